/*
 * Implements a text field whose fixed height follows its wrapped line count. Text changes and
 * resizes both lead to updateHeight, which applies heightForText and switches the scroll bar once
 * the cap is passed. Text that is set, pasted or dropped goes through withoutLineBreaks first.
 */
#include "editors/NVLSheetTextField.h"

#include <QAbstractTextDocumentLayout>
#include <QKeyEvent>
#include <QMimeData>
#include <QTextBlock>

#include <algorithm>

namespace {
QString withoutLineBreaks(QString text)
{
    // Pairs go first, so that "a\r\nb" becomes "a b" with one space rather than two.
    text.replace(QLatin1String("\r\n"), QLatin1String(" "));
    for (const QChar breakCharacter :
         {QChar(u'\n'), QChar(u'\r'), QChar(QChar::LineSeparator), QChar(QChar::ParagraphSeparator)}) {
        text.replace(breakCharacter, QLatin1Char(' '));
    }
    return text;
}
} // namespace

NVLSheetTextField::NVLSheetTextField(int maximumNumberOfLines, QWidget* parent)
    : QPlainTextEdit(parent), m_maximumNumberOfLines(std::max(1, maximumNumberOfLines))
{
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setTabChangesFocus(true);
    connect(this, &QPlainTextEdit::textChanged, this, &NVLSheetTextField::updateHeight);
    updateHeight();
}

void NVLSheetTextField::setText(const QString& text)
{
    setPlainText(withoutLineBreaks(text));
    moveCursor(QTextCursor::End);
}

int NVLSheetTextField::lineCount() const
{
    // A plain-text layout counts the wrapped lines of each block.
    int lines = 0;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        // A block not yet laid out reports no lines, but still counts as one.
        lines += std::max(1, block.layout() != nullptr ? block.layout()->lineCount() : 1);
    }
    return lines;
}

int NVLSheetTextField::heightForText() const
{
    const int lines = std::clamp(lineCount(), 1, m_maximumNumberOfLines);
    const QMargins margins = contentsMargins();
    // With a line spacing of 16, a document margin of 4 and no contents margins, three lines give
    // 48 + 8 = 56 pixels; under a cap of 10, fourteen lines give 168.
    return lines * fontMetrics().lineSpacing() + int(2 * document()->documentMargin()) + margins.top() +
           margins.bottom();
}

QSize NVLSheetTextField::sizeHint() const
{
    return {QPlainTextEdit::sizeHint().width(), heightForText()};
}

QSize NVLSheetTextField::minimumSizeHint() const
{
    return {fontMetrics().averageCharWidth() * 20, heightForText()};
}

void NVLSheetTextField::updateHeight()
{
    // Below the cap every line shows; only past it does the field scroll.
    setVerticalScrollBarPolicy(lineCount() > m_maximumNumberOfLines ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    // Setting the height triggers resizeEvent, which calls this method again; the comparison ends
    // that loop once the height fits.
    if (const int height = heightForText(); height != this->height()) {
        setFixedHeight(height);
        updateGeometry();
    }
}

void NVLSheetTextField::keyPressEvent(QKeyEvent* event)
{
    // Return and Enter end the sheet through its default button.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // An ignored key event passes on to the parent, so the dialog can press its default
        // button.
        event->ignore();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void NVLSheetTextField::resizeEvent(QResizeEvent* event)
{
    QPlainTextEdit::resizeEvent(event);
    // A new width rewraps the text.
    updateHeight();
}

void NVLSheetTextField::insertFromMimeData(const QMimeData* source)
{
    if (source != nullptr && source->hasText()) {
        insertPlainText(withoutLineBreaks(source->text()));
        return;
    }
    QPlainTextEdit::insertFromMimeData(source);
}
