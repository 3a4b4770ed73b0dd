#include "preview/podcast/NVLPodcastPreviewTextViewController.h"

#include "editors/NVLStackViewTextView.h"
#include "widgets/ExternalURL.h"

#include <QAbstractTextDocumentLayout>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QTextDocument>

NVLPodcastPreviewTextViewController::NVLPodcastPreviewTextViewController(QWidget* parent)
    : QWidget(parent), m_textView(new NVLStackViewTextView(this))
{
    m_textView->setAutoFillBackground(false);
    m_textView->viewport()->setAutoFillBackground(false);
    m_textView->setMaximumWidth(540);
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

void NVLPodcastPreviewTextViewController::showDocument(QTextDocument* document)
{
    m_textView->adoptDocument(document);
    ensureTextLaidOut();
}

void NVLPodcastPreviewTextViewController::ensureTextLaidOut()
{
    QTextDocument* document = m_textView->document();
    document->setTextWidth(m_textView->viewport()->width());
    // Asking for the size lays out every block.
    document->documentLayout()->documentSize();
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
