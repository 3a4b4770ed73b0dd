/*
 * Keeps a text editor as tall as its text, so that the scroll area around it does the scrolling.
 * Block heights are cached in m_blocks: a document change re-measures the blocks it touched, while
 * a new width or document re-measures the whole text. From there updateHeight asks intrinsicHeight
 * for a height and fixes the editor to it. Focus, move and viewport resize events reach the same
 * step through the event filter. The cache must hold one entry per block, since documentDidChange
 * works out the removed blocks from its count.
 */
#include "editors/NVLEditorTextView.h"

#include <QAbstractScrollArea>
#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QEvent>
#include <QFontMetricsF>
#include <QPalette>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>

#include <cmath>

NVLEditorTextView::NVLEditorTextView(QAbstractScrollArea* editor, QTextDocument* document, double insetWidth,
                                     double insetHeight)
    : QObject(editor), m_editor(editor), m_document(document), m_insetWidth(insetWidth), m_insetHeight(insetHeight)
{
    // The form's scroll area scrolls the editor; it has no scroll bars of its own.
    editor->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    editor->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    editor->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    editor->installEventFilter(this);
    connect(document, &QTextDocument::contentsChange, this, &NVLEditorTextView::documentDidChange);
    relayout();
}

void NVLEditorTextView::setDocument(QTextDocument* document)
{
    if (document == m_document) {
        return;
    }
    if (m_document) {
        // Without this the old document's edits would go on altering the heights cached for the
        // new one.
        disconnect(m_document, nullptr, this, nullptr);
    }
    m_document = document;
    if (document != nullptr) {
        connect(document, &QTextDocument::contentsChange, this, &NVLEditorTextView::documentDidChange);
    }
    relayout();
}

void NVLEditorTextView::setOverscrollEnabled(bool enabled)
{
    m_overscrollEnabled = enabled;
    updateHeight();
}

void NVLEditorTextView::setForceOverscrollWhenNotFirstResponder(bool force)
{
    m_forceOverscroll = force;
    updateHeight();
}

void NVLEditorTextView::setFillRemainingScrollViewHeight(bool fill)
{
    m_fill = fill;
    updateHeight();
}

bool NVLEditorTextView::shouldUseOverscroll() const
{
    // Focus and forcing count only while overscroll is enabled.
    return m_overscrollEnabled && (m_forceOverscroll || m_editor->hasFocus());
}

namespace {

// A change of more blocks than this is measured after it, not while it is made.
constexpr int LargeChangeBlocks = 256;

} // namespace

QList<double> NVLEditorTextView::blockHeights(int first, int last) const
{
    QList<double> heights;
    if (!m_document) {
        return heights;
    }
    QAbstractTextDocumentLayout* layout = m_document->documentLayout();
    heights.reserve(last - first + 1);
    for (QTextBlock block = m_document->findBlockByNumber(first); block.isValid() && block.blockNumber() <= last;
         block = block.next()) {
        heights.append(layout->blockBoundingRect(block).height());
    }
    return heights;
}

void NVLEditorTextView::relayout()
{
    if (!m_document) {
        return;
    }
    // Remembered so that a Resize event can tell a new width from a mere change of height.
    m_width = m_editor->width();
    m_blocks.reset(blockHeights(0, m_document->blockCount() - 1));
    updateHeight();
}

void NVLEditorTextView::documentDidChange(int position, int charsRemoved, int charsAdded)
{
    Q_UNUSED(charsRemoved);
    if (!m_document) {
        return;
    }
    // Only the blocks the change touched are laid out and measured again.
    const int first = m_document->findBlock(position).blockNumber();
    const QTextBlock lastBlock = m_document->findBlock(position + charsAdded);
    // A change can reach past the last block, and then the last block closes the range.
    const int last = lastBlock.isValid() ? lastBlock.blockNumber() : m_document->blockCount() - 1;
    // m_blocks still has the count from before the change. Splitting one block of ten gives 11 -
    // 10 = 1 added and a range of two, so removed is 1: one old height makes way for two. Joining
    // two blocks gives -1 added, a range of one and 2 removed.
    const int added = m_document->blockCount() - static_cast<int>(m_blocks.count());
    const int removed = (last - first + 1) - added;
    if (first < 0 || removed < 0) {
        relayout();
        return;
    }
    if (last - first + 1 > LargeChangeBlocks) {
        // A new text: its blocks are measured once the change is through, as the colouring
        // that follows lays them out again (measured now, each would be laid out twice).
        m_blocks.replace(first, removed, QList<double>(last - first + 1, 0.0));
        // The zeros keep one entry per block until this runs from the event loop, so a further
        // change before then still counts correctly.
        QMetaObject::invokeMethod(this, &NVLEditorTextView::relayout, Qt::QueuedConnection);
        return;
    }
    m_blocks.replace(first, removed, blockHeights(first, last));
    updateHeight();
    if (m_editor->hasFocus()) {
        m_scrollSelectionOnLayout = true;
    }
    if (m_scrollSelectionOnLayout) {
        // Cleared even when there is nothing to scroll, so one request serves one layout.
        m_scrollSelectionOnLayout = false;
        if (QScrollArea* scrollArea = enclosingScrollArea(); scrollArea && m_caretRectangle) {
            const QRect caret = m_caretRectangle();
            const QPoint center = m_editor->mapTo(scrollArea->widget(), caret.center());
            // The margin is a full caret height around its centre: a caret 16 high centred at 200
            // asks for 184 to 216, which leaves 8 spare above and below.
            scrollArea->ensureVisible(center.x(), center.y(), 0, caret.height());
        }
    }
}

QScrollArea* NVLEditorTextView::enclosingScrollArea() const
{
    for (QWidget* parent = m_editor->parentWidget(); parent; parent = parent->parentWidget()) {
        if (auto* scrollArea = qobject_cast<QScrollArea*>(parent)) {
            return scrollArea;
        }
    }
    return nullptr;
}

void NVLEditorTextView::setLowestObjectBottom(double bottom)
{
    if (bottom != m_lowestObjectBottom) {
        m_lowestObjectBottom = bottom;
        updateHeight();
    }
}

double NVLEditorTextView::intrinsicHeight() const
{
    EditorTextViewHeight::Inputs inputs;
    inputs.textHeight = textHeight();
    inputs.insetHeight = m_insetHeight;
    inputs.useOverscroll = shouldUseOverscroll();
    inputs.fillRemainingHeight = m_fill;
    if (QScrollArea* scrollArea = enclosingScrollArea(); scrollArea && scrollArea->widget()) {
        // Compared on each call so that the filter follows the editor into another scroll area.
        if (m_watchedViewport != scrollArea->viewport()) {
            // A taller or shorter window changes what is left to fill.
            m_watchedViewport = scrollArea->viewport();
            m_watchedViewport->installEventFilter(const_cast<NVLEditorTextView*>(this));
        }
        inputs.hasScrollView = true;
        inputs.scrollViewFrame = QRectF(QPointF(0, 0), scrollArea->viewport()->size());
        inputs.frameInScrollView =
            QRectF(m_editor->mapTo(scrollArea->viewport(), QPoint(0, 0)), QSizeF(m_editor->size()));
        // Unlike the frame above, this does not change with scrolling: scrolled by 100, an editor
        // at 250 in the content sits at 150 in the viewport.
        inputs.topInContent = m_editor->mapTo(scrollArea->widget(), QPoint(0, 0)).y();
        inputs.verticalLineScroll = scrollArea->verticalScrollBar()->singleStep();
    }
    const QFont font = m_document ? m_document->defaultFont() : m_editor->font();
    const QFontMetricsF metrics(font);
    // A font sized in pixels reports a point size of -1; its line height is used instead.
    inputs.fontPointSize = font.pointSizeF() > 0 ? font.pointSizeF() : metrics.height();
    inputs.ascender = metrics.ascent();
    // Qt gives the descent as a positive distance; it is passed on as negative, below the
    // baseline.
    inputs.descender = -metrics.descent();
    return EditorTextViewHeight::intrinsicHeight(inputs);
}

void NVLEditorTextView::setGrowsWithText(bool grows)
{
    m_growsWithText = grows;
    if (grows) {
        updateHeight();
    } else {
        // Undoes setFixedHeight, which pins both limits.
        m_editor->setMinimumHeight(0);
        m_editor->setMaximumHeight(QWIDGETSIZE_MAX);
    }
}

void NVLEditorTextView::updateHeight()
{
    if (!m_growsWithText) {
        return;
    }
    // Rounded up, as 120.2 cut to 120 would clip the last line.
    const int height = static_cast<int>(std::ceil(intrinsicHeight()));
    // The minimum is compared too: after setGrowsWithText(false) the height may already match
    // while nothing holds it there.
    if (m_editor->height() != height || m_editor->minimumHeight() != height) {
        m_editor->setFixedHeight(height);
    }
}

void NVLEditorTextView::scrollPageUp()
{
    QScrollArea* scrollArea = enclosingScrollArea();
    if (!scrollArea) {
        return;
    }
    QScrollBar* bar = scrollArea->verticalScrollBar();
    bar->setValue(static_cast<int>(
        EditorTextViewHeight::pageUpOrigin(bar->value(), scrollArea->viewport()->height(), bar->singleStep())));
}

void NVLEditorTextView::selectionDidChange()
{
    Q_EMIT updateFontPanel();
    Q_EMIT updateRuler();
}

bool NVLEditorTextView::isDarkAppearance(const QPalette& palette)
{
    return palette.color(QPalette::WindowText).lightness() > palette.color(QPalette::Window).lightness();
}

bool NVLEditorTextView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_editor) {
        switch (event->type()) {
        case QEvent::FocusIn:
        case QEvent::FocusOut:
            // The overscroll follows the focus.
            updateHeight();
            break;
        case QEvent::Move:
            // The fill and the overscroll depend on where the editor sits in the scroll area.
            updateHeight();
            break;
        case QEvent::Resize:
            // updateHeight itself causes resizes of height alone, which need no new measuring.
            // Storing the width at once keeps a second event of the same width from queueing
            // another pass.
            if (m_editor->width() != m_width) {
                // A new width wraps every block anew: measured once, after the editor laid out.
                m_width = m_editor->width();
                QMetaObject::invokeMethod(this, &NVLEditorTextView::relayout, Qt::QueuedConnection);
            }
            break;
        default:
            break;
        }
    }
    if (watched == m_watchedViewport && event->type() == QEvent::Resize) {
        updateHeight();
    }
    // The base returns false, so the events watched here still reach their widgets.
    return QObject::eventFilter(watched, event);
}
