#pragma once

#include <QPlainTextEdit>

// The description field: draws "Description" in the middle while it is empty.
class NVLShareTextView final : public QPlainTextEdit {
    Q_OBJECT

public:
    explicit NVLShareTextView(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};
