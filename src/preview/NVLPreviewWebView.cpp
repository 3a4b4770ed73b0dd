/*
 * Loads page strings and addresses into the preview's page and puts an error page in place of a
 * load that failed. Each load first announces itself with expectLoad, since the page refuses
 * main-frame loads it does not expect, and only then starts. handleLoading follows the outcome and
 * may start the error page, with m_showingError keeping that from repeating. A page too large for
 * setHtml is registered with PreviewWebEngine, and its address stays in m_servedPage until another
 * page replaces it or the view is destroyed.
 */
#include "preview/NVLPreviewWebView.h"

#include "preview/NVLPreviewWebPage.h"
#include "preview/PreviewLogging.h"
#include "preview/PreviewWebEngine.h"
#include "previewcore/PreviewNavigation.h"

#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QFile>
#include <QMenu>
#include <QPointer>
#include <QWebEngineLoadingInfo>

// Q_INIT_RESOURCE declares a function and so cannot be used inside a namespace, which is why this
// stands outside the unnamed one.
static void registerPreviewResources()
{
    Q_INIT_RESOURCE(NivoloPreview);
}

namespace {

// Chromium's net::ERR_ABORTED: a load cancelled by the preview (a link it sent to the browser, a
// navigation it refused) or replaced by the next one.
constexpr int AbortedLoad = -3;

} // namespace

NVLPreviewWebView::NVLPreviewWebView(QWidget* parent) : QWebEngineView(parent), m_page(new NVLPreviewWebPage(this))
{
    setPage(m_page);
    setContextMenuPolicy(Qt::DefaultContextMenu);
    connect(m_page, &QWebEnginePage::loadingChanged, this, &NVLPreviewWebView::handleLoading);
    // The engine reports 0 to 100 and the signal carries a fraction: 45 becomes 0.45.
    connect(m_page, &QWebEnginePage::loadProgress, this,
            [this](int progress) { Q_EMIT progressChanged(progress / 100.0); });
}

NVLPreviewWebView::~NVLPreviewWebView()
{
    forgetServedPage();
}

void NVLPreviewWebView::loadPageString(const QString& html, const QUrl& baseURL)
{
    m_showingError = false;
    forgetServedPage();
    const QByteArray utf8 = html.toUtf8();
    // setHtml passes the content on as a data: address, which the engine limits in length. The
    // size is counted in UTF-8 bytes, not characters, and a page of exactly the limit still goes
    // this way.
    if (utf8.size() <= PreviewNavigation::LargestPageString) {
        m_page->expectLoad(QUrl(), baseURL);
        m_page->setHtml(html, baseURL);
        return;
    }
    // A served page has an address of its own, so the base has to be written into the HTML.
    m_servedPage = PreviewWebEngine::servePage(PreviewNavigation::pageWithBase(html, baseURL).toUtf8());
    const QUrl address(m_servedPage);
    // Fragment links are compared with the base when there is one, otherwise with the served
    // address.
    m_page->expectLoad(address, baseURL.isEmpty() ? address : baseURL);
    m_page->load(address);
}

void NVLPreviewWebView::loadAddress(const QUrl& address)
{
    m_showingError = false;
    forgetServedPage();
    m_page->expectLoad(address, address);
    m_page->load(address);
}

// Expects the address the page has now, which after a redirect is not the one first asked for,
// while shownURL stays as it was. The served page is not forgotten here, as it may be the very
// page being reloaded.
void NVLPreviewWebView::reloadFromOrigin()
{
    const QUrl address = m_page->url();
    m_showingError = false;
    m_page->expectLoad(address, m_page->shownURL());
    m_page->triggerAction(QWebEnginePage::ReloadAndBypassCache);
}

QUrl NVLPreviewWebView::shownURL() const
{
    return m_page->shownURL();
}

QString NVLPreviewWebView::errorTitle()
{
    return tr("An error occurred trying to load the web page.");
}

// Fills the placeholders of the resource page. Title and description are escaped, so a "<" in an
// error text shows as a character. The result is empty when the resource cannot be opened, and
// showError then leaves the view as it is.
QString NVLPreviewWebView::errorPageHTML(const QString& description)
{
    registerPreviewResources();
    QFile file(QStringLiteral(":/preview/WebErrorPage.html"));
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    QString page = QString::fromUtf8(file.readAll());
    page.replace(QStringLiteral("%ERROR-TITLE%"), errorTitle().toHtmlEscaped());
    page.replace(QStringLiteral("%ERROR-MESSAGE%"),
                 (description.isEmpty() ? tr("An unknown error occurred.") : description).toHtmlEscaped());
    page.replace(QStringLiteral("%DOWNLOAD-LINK%"), QStringLiteral("#"));
    // Hides the template's download part, whose link leads nowhere here.
    page.replace(QStringLiteral("%DISPLAY-DOWNLOAD%"), QStringLiteral("none"));
    return page;
}

void NVLPreviewWebView::showError(const QString& description)
{
    const QString page = errorPageHTML(description);
    if (page.isEmpty()) {
        return;
    }
    forgetServedPage();
    // Set before the load, so a failure of the error page itself ends in handleLoading instead of
    // calling this again.
    m_showingError = true;
    const QUrl base(QStringLiteral("qrc:/preview/"));
    m_page->expectLoad(QUrl(), base);
    m_page->setHtml(page, base);
}

void NVLPreviewWebView::handleLoading(const QWebEngineLoadingInfo& info)
{
    const bool loading = info.status() == QWebEngineLoadingInfo::LoadStartedStatus;
    // Success, failure and stop all count as not loading, so the signal goes out only on a real
    // change. It is sent before showError starts the next load.
    if (loading != m_loading) {
        m_loading = loading;
        Q_EMIT loadingChanged(loading);
    }
    if (info.status() != QWebEngineLoadingInfo::LoadFailedStatus) {
        return;
    }
    // A status code comes with the server's own page, which stays.
    if (info.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain || info.errorCode() == AbortedLoad) {
        return;
    }
    qCInfo(previewLog) << "Preview load failed:" << info.url().toDisplayString() << info.errorCode()
                       << info.errorString();
    if (m_showingError) {
        // The error page itself did not load: nothing more to show.
        return;
    }
    showError(info.errorString());
}

void NVLPreviewWebView::contextMenuEvent(QContextMenuEvent* event)
{
    QPointer<QMenu> menu = createStandardContextMenu();
    const QAction* copy = pageAction(QWebEnginePage::Copy);
    const QAction* copyLink = pageAction(QWebEnginePage::CopyLinkToClipboard);
    for (QAction* action : menu->actions()) {
        // Separators and submenus stay; the check further down drops a menu left with separators
        // alone.
        if (!action->isSeparator() && !action->menu() && action != copy && action != copyLink) {
            menu->removeAction(action);
        }
    }
    if (extendContextMenu) {
        extendContextMenu(menu);
    }
    bool any = false;
    for (const QAction* action : menu->actions()) {
        any = any || !action->isSeparator();
    }
    if (!any) {
        delete menu;
        return;
    }
    // popup() returns at once, so the menu has to delete itself when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

void NVLPreviewWebView::changeEvent(QEvent* event)
{
    QWebEngineView::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        Q_EMIT paletteChanged();
    }
}

void NVLPreviewWebView::forgetServedPage()
{
    if (!m_servedPage.isEmpty()) {
        PreviewWebEngine::forgetPage(m_servedPage);
        // Cleared so that a second call does nothing.
        m_servedPage.clear();
    }
}
