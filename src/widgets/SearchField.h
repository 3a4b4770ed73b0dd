#pragma once

#include <QLineEdit>

// The toolbar's search field. A key's press shows the cursor and restarts its blinking; a line
// edit does both again at the key's release, a repaint of its own with nothing new in it, and
// where a web view shares the window each repaint composites the whole window.
class SearchField final : public QLineEdit {
    Q_OBJECT

public:
    using QLineEdit::QLineEdit;

protected:
    void keyReleaseEvent(QKeyEvent* event) override;
};
