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

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

private:
    void textDidLayOut();

    NVLEditorTextView* m_textView;
};
