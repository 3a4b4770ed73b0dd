/*
 * Keeps the editor exactly as tall as its wrapped text, without scroll bars. Changes of text and
 * of width both lead to heightForText, and the size hints report the same height to the
 * surrounding layout.
 */
#include "widgets/NVLResizingTextField.h"

#include <QAbstractTextDocumentLayout>
#include <QTextDocument>

NVLResizingTextField::NVLResizingTextField(QWidget* parent) : QPlainTextEdit(parent)
{
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setTabChangesFocus(true);
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        setFixedHeight(heightForText());
        updateGeometry();
    });
    setFixedHeight(heightForText());
}

int NVLResizingTextField::heightForText() const
{
    // QPlainTextEdit's document layout gives its height in lines, not pixels. Three lines at a
    // spacing of 16, with a document margin of 4 and frame margins of 1, need 48 + 8 + 2 = 58; an
    // empty field counts as one line.
    const int lines = qMax(1, int(document()->documentLayout()->documentSize().height()));
    const QMargins margins = contentsMargins();
    return lines * fontMetrics().lineSpacing() + int(2 * document()->documentMargin()) + margins.top() +
           margins.bottom();
}

QSize NVLResizingTextField::sizeHint() const
{
    return {QPlainTextEdit::sizeHint().width(), heightForText()};
}

QSize NVLResizingTextField::minimumSizeHint() const
{
    return {QPlainTextEdit::minimumSizeHint().width(), heightForText()};
}

void NVLResizingTextField::resizeEvent(QResizeEvent* event)
{
    QPlainTextEdit::resizeEvent(event);
    // A new width rewraps the text.
    if (const int height = heightForText(); height != this->height()) {
        // This causes another resize event, which stops at the check above once the height
        // matches.
        setFixedHeight(height);
    }
}
