#pragma once

#include <QPlainTextEdit>

// A field of the link and image sheets: one wrapped value that grows with its text up to a number
// of lines and scrolls beyond. Return is the sheet's (Insert), Tab moves on, and line breaks never
// enter the value.
class NVLSheetTextField final : public QPlainTextEdit {
    Q_OBJECT

public:
    explicit NVLSheetTextField(int maximumNumberOfLines, QWidget* parent = nullptr);

    QString text() const { return toPlainText(); }
    void setText(const QString& text);
    int maximumNumberOfLines() const { return m_maximumNumberOfLines; }
    // The height of the text's lines, at most the maximum, with the frame.
    int heightForText() const;
    // The wrapped lines of the text as laid out.
    int lineCount() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void insertFromMimeData(const QMimeData* source) override;

private:
    void updateHeight();

    int m_maximumNumberOfLines;
};
