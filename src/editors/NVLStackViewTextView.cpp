/*
 * Keeps a text edit's size hints in step with the laid-out height of its document. A size change
 * reported by the document's layout reaches textDidLayOut, which makes the surrounding layout ask
 * for the hints again, and these take their height from the helper view. The helper and the signal
 * connection are tied to one document, so swapping documents must renew both.
 */
#include "editors/NVLStackViewTextView.h"

#include "editors/NVLEditorTextView.h"

#include <QAbstractTextDocumentLayout>
#include <QPointer>
#include <QTextCursor>

#include <cmath>

NVLStackViewTextView::NVLStackViewTextView(QWidget* parent) : QTextEdit(parent)
{
    setFrameShape(QFrame::NoFrame);
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse);
    document()->setDocumentMargin(0);
    m_textView = new NVLEditorTextView(this, document(), 0, 0);
    // Connected after the helper's own handler, so that the helper has measured the change.
    connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            &NVLStackViewTextView::textDidLayOut);
}

void NVLStackViewTextView::adoptDocument(QTextDocument* document)
{
    // The text edit deletes its own first document when it takes another.
    const QPointer<QTextDocument> previous = this->document();
    if (document == previous) {
        return;
    }
    document->setParent(this);
    document->setDocumentMargin(0);
    setDocument(document);
    m_textView->setDocument(document);
    connect(document->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            &NVLStackViewTextView::textDidLayOut);
    // Null here if setDocument already deleted the old document; one adopted earlier is a child of
    // this view and is deleted here.
    if (previous && previous->parent() == this) {
        previous->deleteLater();
    }
    // The new document may already be laid out and send no signal, so the update is made directly.
    textDidLayOut();
}

double NVLStackViewTextView::textHeight() const
{
    return m_textView->textHeight();
}

QSize NVLStackViewTextView::sizeHint() const
{
    // Rounded up so that no fraction is cut off: 41.2 gives 42.
    return {QTextEdit::sizeHint().width(), int(std::ceil(m_textView->intrinsicHeight()))};
}

QSize NVLStackViewTextView::minimumSizeHint() const
{
    return {0, int(std::ceil(m_textView->intrinsicHeight()))};
}

void NVLStackViewTextView::textDidLayOut()
{
    updateGeometry();
    if (isReadOnly() && textCursor().hasSelection()) {
        QTextCursor cursor = textCursor();
        // Moves the anchor along with the position, which empties the selection.
        cursor.setPosition(0);
        setTextCursor(cursor);
    }
}
