#pragma once

#include <QPointer>
#include <QTextCursor>
#include <QTextDocument>
#include <QWidget>

class QLabel;
class QLineEdit;

class QToolButton;

// A small bar over the description's editor (the source editor or the rich one): the text to find,
// Previous, Next and Done.
// Finding wraps around the text and selects the match; Escape closes the bar and gives the editor
// the focus back.
class NVLItemFindBar final : public QWidget {
    Q_OBJECT

public:
    explicit NVLItemFindBar(QWidget* parent = nullptr);

    // The editor searched: a QPlainTextEdit or a QTextEdit; none for any other widget.
    void setTextView(QWidget* textView);
    QWidget* textView() const { return m_textView; }
    QLineEdit* findField() const { return m_field; }

    // Shows the bar with the field focused and its text selected.
    void showFindBar();
    void closeFindBar();
    // Selects the next (previous) match after (before) the selection; false when there is none.
    bool findNext(bool backwards = false);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    // The editor's calls, whichever kind it is.
    bool find(const QString& text, QTextDocument::FindFlags flags);
    QTextCursor textCursor() const;
    void setTextCursor(const QTextCursor& cursor);
    QRect cursorRect() const;

    QPointer<QWidget> m_textView;
    QLineEdit* m_field;
    QLabel* m_status;
};
