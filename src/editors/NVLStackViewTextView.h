#pragma once

#include <QTextEdit>

class NVLEditorTextView;

// A text view that is as high as its laid-out text (20 pixels at least), so that it sits in a
// column of views and grows with its content, without scroll bars of its own. Read-only unless
// told otherwise; a read-only one keeps no selection after its text is laid out again.
class NVLStackViewTextView final : public QTextEdit {
    Q_OBJECT

public:
    explicit NVLStackViewTextView(QWidget* parent = nullptr);

    // The height of the text as last laid out.
    double textHeight() const;
    NVLEditorTextView* textView() const { return m_textView; }
    // Shows another document (a page fills a new one per item instead of editing the shown one);
    // the view takes it as a child and deletes the document it showed.
    void adoptDocument(QTextDocument* document);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

private:
    void textDidLayOut();

    NVLEditorTextView* m_textView;
};
