#include "preview/podcast/NVLPodcastPreviewTextViewController.h"

#include "editors/NVLEditorTextView.h"
#include "editors/NVLStackViewTextView.h"
#include "widgets/ExternalURL.h"

#include <QAbstractTextDocumentLayout>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <cmath>

NVLPodcastPreviewTextViewController::NVLPodcastPreviewTextViewController(QWidget* parent)
    : QWidget(parent), m_textView(new NVLStackViewTextView(this))
{
    m_textView->setAutoFillBackground(false);
    m_textView->viewport()->setAutoFillBackground(false);
    m_textView->setMaximumWidth(540);
    // The page sizes the view to the laid-out document: the editor helper's block measure leaves
    // out the block margins of a restyled note, which cut its last line.
    m_textView->textView()->setGrowsWithText(false);
    m_textView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QSizePolicy policy = m_textView->sizePolicy();
    policy.setHorizontalPolicy(QSizePolicy::Preferred);
    policy.setVerticalPolicy(QSizePolicy::Fixed);
    m_textView->setSizePolicy(policy);
    m_textView->viewport()->setMouseTracking(true);
    m_textView->viewport()->installEventFilter(this);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(17, 0, 17, 0);
    layout->addWidget(m_textView, 1);
    layout->addStretch(0);
}

QTextDocument* NVLPodcastPreviewTextViewController::newDocument() const
{
    auto* document = new QTextDocument;
    document->setDocumentMargin(0);
    document->setDefaultFont(m_textView->document()->defaultFont());
    // The view's wrapping, which it would otherwise set on the filled document (a second layout).
    document->setDefaultTextOption(m_textView->document()->defaultTextOption());
    // A null page size keeps the text unlaid-out until the view gives it its width. With the
    // default (no width) the view laid it out once unwrapped on taking it and again at its width
    // (preview_bench_podcast).
    document->setPageSize(QSizeF(0, 0));
    return document;
}

void NVLPodcastPreviewTextViewController::applyLinkColor(QTextDocument* document, const QColor& color)
{
    QTextCharFormat tint;
    tint.setForeground(color);
    QTextCursor cursor(document);
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment) {
            const QTextFragment piece = fragment.fragment();
            if (piece.isValid() && piece.charFormat().isAnchor() && piece.charFormat().foreground().color() != color) {
                cursor.setPosition(piece.position());
                cursor.setPosition(piece.position() + piece.length(), QTextCursor::KeepAnchor);
                cursor.mergeCharFormat(tint);
            }
        }
    }
}

void NVLPodcastPreviewTextViewController::showDocument(QTextDocument* document)
{
    m_textView->adoptDocument(document);
    connect(document->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            &NVLPodcastPreviewTextViewController::fitHeight, Qt::UniqueConnection);
    ensureTextLaidOut();
}

void NVLPodcastPreviewTextViewController::fitHeight()
{
    const int height = std::max(20, static_cast<int>(std::ceil(m_textView->document()->size().height())));
    if (m_textView->minimumHeight() != height || m_textView->maximumHeight() != height) {
        m_textView->setFixedHeight(height);
    }
}

void NVLPodcastPreviewTextViewController::ensureTextLaidOut()
{
    // Lays out what the view left for later (it lays out as far as it shows), so the view takes
    // the whole text's height.
    m_textView->document()->documentLayout()->documentSize();
    fitHeight();
    m_textView->updateGeometry();
}

bool NVLPodcastPreviewTextViewController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_textView->viewport()) {
        if (event->type() == QEvent::MouseMove) {
            const auto* move = static_cast<QMouseEvent*>(event);
            const bool overLink = !m_textView->anchorAt(move->position().toPoint()).isEmpty();
            m_textView->viewport()->setCursor(overLink ? Qt::PointingHandCursor : Qt::IBeamCursor);
        } else if (event->type() == QEvent::MouseButtonRelease) {
            const auto* release = static_cast<QMouseEvent*>(event);
            const QUrl link(m_textView->anchorAt(release->position().toPoint()));
            if (release->button() == Qt::LeftButton && !m_textView->textCursor().hasSelection() &&
                ExternalURL::opensWithoutAsking(link)) {
                ExternalURL::open(link, window());
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}
