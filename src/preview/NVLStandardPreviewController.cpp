/*
 * Shows the page ItemPreviewPage builds for an item and feeds a status overlay with the address
 * under the pointer. Palette and default changes lead to reload, which only marks the page, and
 * loadPreview then builds and loads it. The overlay also needs the pointer's position, so an event
 * filter on the widget the engine paints into passes mouse moves to it.
 */
#include "preview/NVLStandardPreviewController.h"

#include "model/feed/NVLFeedItem.h"
#include "model/feed/NVLItemEnclosure.h"
#include "platform/foundation/UserDefaults.h"
#include "preview/NVLPreviewWebView.h"
#include "preview/NVLWebViewStatusController.h"
#include "preview/podcast/NVLEnclosurePreviewController.h"
#include "previewcore/ItemPreviewPage.h"

#include <QMouseEvent>

namespace {

const QString UseAccentColorKey = QStringLiteral("NVLFeedItemPreviewUseAccentColor");

} // namespace

NVLStandardPreviewController::NVLStandardPreviewController(nvl::UserDefaults& defaults, QWidget* parent)
    : PreviewWebChild(parent)
{
    setObjectName(QStringLiteral("standardPreview"));
    // Comes before the early return, so the defaults are registered even when there is no web
    // view.
    ItemPreviewPage::registerDefaults();
    NVLPreviewWebView* view = webView();
    if (!view) {
        return;
    }
    m_status = new NVLWebViewStatusController(view);
    // The overlay is the context object of this connection, so the lambda cannot run once the
    // overlay is gone.
    connect(view->page(), &QWebEnginePage::linkHovered, m_status, [this](const QString& address) {
        m_status->setStatusText(address);
        watchPointer();
    });
    connect(view, &NVLPreviewWebView::paletteChanged, this, &NVLStandardPreviewController::reload);
    // Pointing at the enclosure bar's address shows it as it will be published.
    connect(enclosureBar(), &NVLEnclosurePreviewController::mouseDidEnterLinkField, m_status, [this] {
        const NVLItemEnclosure* enclosure = item() ? item()->enclosure() : nullptr;
        // Without an item or enclosure the text is empty, which hides the overlay.
        m_status->setStatusText(enclosure ? enclosure->urlToPublish().toString(QUrl::FullyEncoded) : QString());
    });
    connect(enclosureBar(), &NVLEnclosurePreviewController::mouseDidExitLinkField, m_status,
            [this] { m_status->setStatusText(QString()); });
    connect(view, &QWebEngineView::loadFinished, this, &NVLStandardPreviewController::watchPointer);
    // The page builder reads the standard defaults.
    m_defaultsConnection = connect(&defaults, &nvl::UserDefaults::valueChanged, this, [this](const QString& key) {
        if (key == UseAccentColorKey) {
            reload();
        }
    });
}

NVLStandardPreviewController::~NVLStandardPreviewController()
{
    // Qt would drop the connection only in the QObject destructor, after this class's members are
    // gone. When the constructor returned early the connection is empty and this does nothing.
    disconnect(m_defaultsConnection);
}

void NVLStandardPreviewController::reload()
{
    // While hidden (another child is shown, its item perhaps gone) it waits until it is shown again.
    setNeedsLoad();
}

void NVLStandardPreviewController::loadPreview()
{
    if (!item()) {
        m_previewHTML.clear();
        // Replaces the page of the item shown before.
        webView()->loadPageString(QString());
        return;
    }
    m_previewHTML = ItemPreviewPage::previewHTML(item());
    if (!m_previewHTML.isEmpty()) {
        webView()->loadPageString(m_previewHTML);
    }
}

QStringList NVLStandardPreviewController::observedKeyPaths() const
{
    return ItemPreviewPage::dependencies();
}

// Called on hover and after each load, because the proxy may not exist yet or may have been
// replaced; a proxy already watched is skipped.
void NVLStandardPreviewController::watchPointer()
{
    // The view's focus proxy (the widget the engine paints into) is made with the first page.
    QWidget* proxy = webView()->focusProxy();
    if (proxy && proxy != m_watchedProxy) {
        // Without tracking, move events arrive only while a button is held.
        proxy->setMouseTracking(true);
        proxy->installEventFilter(this);
        m_watchedProxy = proxy;
    }
}

bool NVLStandardPreviewController::eventFilter(QObject* watched, QEvent* event)
{
    // m_watchedProxy serves only for comparison and is never dereferenced, so events from an
    // earlier proxy are ignored.
    if (watched == m_watchedProxy && m_status) {
        if (event->type() == QEvent::MouseMove) {
            const auto* move = static_cast<QMouseEvent*>(event);
            // The overlay compares the point with its own geometry, which is in the view's
            // coordinates.
            m_status->pointerMoved(static_cast<QWidget*>(watched)->mapTo(webView(), move->position().toPoint()));
        } else if (event->type() == QEvent::Leave) {
            // A point outside the view; its negative x also tells the overlay's place() that there
            // is no pointer to test.
            m_status->pointerMoved(QPoint(-1, -1));
        }
    }
    return PreviewWebChild::eventFilter(watched, event);
}
