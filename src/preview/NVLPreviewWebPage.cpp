/*
 * Sorts each navigation of a preview page into a kind, lets PreviewNavigation::decide rule on it,
 * and sends links meant for the browser out through openInBrowser. The view has to call expectLoad
 * before it starts a load, or that load is not recognised as the preview's own. m_expecting lasts
 * until the matching request arrives; m_inStartedLoad then covers its redirects until
 * loadFinished.
 */
#include "preview/NVLPreviewWebPage.h"

#include "preview/PreviewWebEngine.h"
#include "previewcore/PreviewNavigation.h"
#include "widgets/ExternalURL.h"

#include <QPointer>
#include <QTimer>
#include <QWebEngineView>

namespace {

// The page a link asking for a new window gets: its first navigation is that link's target, which
// is treated as a click on the opener's page; then it goes.
class NewWindowCatcher final : public QWebEnginePage {
public:
    // The opener is also the QObject parent, so a catcher that never navigates is deleted with it.
    NewWindowCatcher(QWebEngineProfile* profile, NVLPreviewWebPage* opener)
        : QWebEnginePage(profile, opener), m_opener(opener)
    {
    }

protected:
    // Refuses every navigation, so this page never loads anything; m_handled lets only the first
    // one reach the browser.
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool) override
    {
        if (m_opener && !m_handled) {
            m_handled = true;
            const PreviewNavigation::Decision decision =
                PreviewNavigation::decide(PreviewNavigation::Kind::Link, url, QUrl());
            if (decision == PreviewNavigation::Decision::OpenInBrowser && m_opener->openInBrowser) {
                m_opener->openInBrowser(url);
            }
        }
        QTimer::singleShot(0, this, &QObject::deleteLater);
        return false;
    }

private:
    QPointer<NVLPreviewWebPage> m_opener;
    bool m_handled = false;
};

} // namespace

NVLPreviewWebPage::NVLPreviewWebPage(QObject* parent) : QWebEnginePage(PreviewWebEngine::profile(), parent)
{
    openInBrowser = [this](const QUrl& url) {
        // Looked up at each click, because the view creates this page before it calls setPage.
        QWebEngineView* view = QWebEngineView::forPage(this);
        ExternalURL::open(url, view ? view->window() : nullptr);
    };
    connect(this, &QWebEnginePage::loadFinished, this, [this] { m_inStartedLoad = false; });
}

// An empty address announces a page string. A second call before the load arrives replaces the
// first.
void NVLPreviewWebPage::expectLoad(const QUrl& address, const QUrl& shownURL)
{
    m_expecting = true;
    m_expectedAddress = address;
    m_shownURL = shownURL;
}

bool NVLPreviewWebPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame)
{
    using PreviewNavigation::Kind;
    Kind kind = Kind::Other;
    // A frame's request never uses up the expected load, which is matched in the main frame only.
    if (!isMainFrame) {
        kind = type == NavigationTypeLinkClicked ? Kind::Link : Kind::Other;
    } else if (type == NavigationTypeRedirect) {
        // A redirect's address differs from the expected one, so it is judged by the running load
        // and not by comparison.
        kind = m_inStartedLoad ? Kind::Started : Kind::Other;
    } else if (type == NavigationTypeLinkClicked) {
        kind = Kind::Link;
    } else if (m_expecting) {
        // A page string arrives as a data: address; a request as the address asked for.
        const bool pageString = m_expectedAddress.isEmpty() && url.scheme() == QLatin1String("data");
        if (pageString || url == m_expectedAddress) {
            kind = Kind::Started;
            // One announcement covers one load: a later request for the same address is
            // Kind::Other again.
            m_expecting = false;
            m_inStartedLoad = true;
        }
    }
    const PreviewNavigation::Decision decision = PreviewNavigation::decide(kind, url, m_shownURL);
    if (decision == PreviewNavigation::Decision::OpenInBrowser) {
        openLink(url);
    }
    return decision == PreviewNavigation::Decision::Allow;
}

QWebEnginePage* NVLPreviewWebPage::createWindow(WebWindowType)
{
    // The engine sends the link's target to the page returned here, where the catcher picks it up.
    return new NewWindowCatcher(profile(), this);
}

void NVLPreviewWebPage::openLink(const QUrl& url)
{
    if (openInBrowser) {
        // Not from inside the engine's decision.
        QTimer::singleShot(0, this, [this, url] {
            // Tested again because the handler may have been cleared while the call was queued.
            if (openInBrowser) {
                openInBrowser(url);
            }
        });
    }
}
