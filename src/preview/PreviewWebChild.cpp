/*
 * Hosts a web view, an enclosure bar and a progress line for a subclass that supplies
 * loadPreview() and the key paths to watch. Setting an item loads it directly, while a change to
 * an observed key marks the page stale and loads it from the event loop, once the widget is
 * visible. Where the engine is refused only the notice exists, so the methods here cope with the
 * other widgets being null.
 */
#include "preview/PreviewWebChild.h"

#include "model/feed/NVLFeedItem.h"
#include "model/feed/NVLItemEnclosure.h"
#include "platform/store/ManagedObjectContext.h"
#include "preview/NVLMinimalProgressIndicator.h"
#include "preview/NVLPreviewWebView.h"
#include "preview/PreviewWebEngine.h"
#include "preview/podcast/NVLEnclosurePreviewController.h"

#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

PreviewWebChild::PreviewWebChild(QWidget* parent) : QWidget(parent), m_stack(new QVBoxLayout(this))
{
    m_stack->setContentsMargins(0, 0, 0, 0);
    m_stack->setSpacing(0);
    // Asked before the web view is made. On refusal the early return leaves m_webView,
    // m_enclosureBar and m_progress null for good.
    if (const QString refusal = PreviewWebEngine::sandboxRefusal(); !refusal.isEmpty()) {
        m_refusal = new QLabel(this);
        m_refusal->setObjectName(QStringLiteral("previewEngineRefusal"));
        m_refusal->setTextFormat(Qt::RichText);
        m_refusal->setText(QStringLiteral("<p><b>%1</b></p><p>%2</p>")
                               .arg(NVLPreviewWebView::errorTitle().toHtmlEscaped(), refusal.toHtmlEscaped()));
        m_refusal->setWordWrap(true);
        m_refusal->setAlignment(Qt::AlignCenter);
        m_refusal->setMargin(24);
        m_stack->addWidget(m_refusal, 1);
        return;
    }
    m_webView = new NVLPreviewWebView(this);
    m_stack->addWidget(m_webView, 1);
    m_enclosureBar = new NVLEnclosurePreviewController(this);
    m_enclosureBar->hide();
    m_stack->addWidget(m_enclosureBar);
    // Kept out of m_stack, so it lies over the bottom edge and takes no space from the page;
    // placeProgress() positions it.
    m_progress = new NVLMinimalProgressIndicator(this);
    m_progress->setObjectName(QStringLiteral("previewProgress"));
    m_progress->hide();
    connect(m_webView, &NVLPreviewWebView::progressChanged, m_progress, &NVLMinimalProgressIndicator::setCompleted);
    connect(m_webView, &NVLPreviewWebView::loadingChanged, m_progress, [this](bool loading) {
        m_progress->setVisible(loading);
        if (loading) {
            placeProgress();
            m_progress->raise();
        }
    });
}

void PreviewWebChild::setItem(NVLFeedItem* item)
{
    m_item = item;
    observeItem();
    updateEnclosureBar();
    if (m_webView) {
        // Cleared first, so a load still queued for an earlier change finds nothing to do. The
        // item may be null here, and loadPreview() is called all the same.
        m_needsLoad = false;
        loadPreview();
    }
}

void PreviewWebChild::setNeedsLoad()
{
    if (!m_webView) {
        return;
    }
    m_needsLoad = true;
    if (!isVisible() || m_loadQueued) {
        return;
    }
    // Several keys change in one edit: one load after them.
    m_loadQueued = true;
    // Of three changes in a row, the first queues this and the other two only set m_needsLoad, so
    // loadPreview() runs once. If the widget was hidden meanwhile, the mark stays and showEvent()
    // queues the load again.
    QTimer::singleShot(0, this, [this] {
        m_loadQueued = false;
        if (m_needsLoad && isVisible()) {
            m_needsLoad = false;
            loadPreview();
        }
    });
}

void PreviewWebChild::observeItem()
{
    m_observations.clear();
    if (!m_item || !m_item->managedObjectContext()) {
        return;
    }
    for (const QString& keyPath : observedKeyPaths()) {
        m_observations.push_back(m_item->managedObjectContext()->observe(m_item, keyPath, [this] { setNeedsLoad(); }));
    }
    if (m_enclosureBar) {
        m_observations.push_back(m_item->managedObjectContext()->observe(m_item, QStringLiteral("enclosure.url"),
                                                                         [this] { updateEnclosureBar(); }));
    }
}

void PreviewWebChild::updateEnclosureBar()
{
    if (!m_enclosureBar) {
        return;
    }
    NVLItemEnclosure* enclosure = m_item ? m_item->enclosure() : nullptr;
    m_enclosureBar->setEnclosure(enclosure);
    m_enclosureBar->setVisible(enclosure && !enclosure->url().isEmpty());
}

void PreviewWebChild::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The widget counts as visible by now, so setNeedsLoad() queues the load it had put off.
    if (m_needsLoad) {
        setNeedsLoad();
    }
}

void PreviewWebChild::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeProgress();
}

void PreviewWebChild::placeProgress()
{
    if (m_progress) {
        m_progress->setGeometry(0, height() - m_progress->height(), width(), m_progress->height());
    }
}
