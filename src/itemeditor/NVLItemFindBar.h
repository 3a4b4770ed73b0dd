#pragma once

#include <QPlainTextEdit>
#include <QPointer>
#include <QWidget>

class QLabel;
class QLineEdit;

class QToolButton;

// A small bar over the description's source editor: the text to find, Previous, Next and Done.
// Finding wraps around the text and selects the match; Escape closes the bar and gives the editor
// the focus back.
class NVLItemFindBar final : public QWidget {
    Q_OBJECT

public:
    explicit NVLItemFindBar(QWidget* parent = nullptr);

    void setTextView(QPlainTextEdit* textView) { m_textView = textView; }
    QPlainTextEdit* textView() const { return m_textView; }
    QLineEdit* findField() const { return m_field; }

    // Shows the bar with the field focused and its text selected.
    void showFindBar();
    void closeFindBar();
    // Selects the next (previous) match after (before) the selection; false when there is none.
    bool findNext(bool backwards = false);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QPointer<QPlainTextEdit> m_textView;
    QLineEdit* m_field;
    QLabel* m_status;
};
