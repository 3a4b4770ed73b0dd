#pragma once

#include <QUrl>
#include <QWebEnginePage>

#include <functional>

// A preview's page: decides its navigations. The load the preview started goes ahead with its
// redirects; a link click on an http, https or mailto address goes to the default browser, a link
// to a fragment of the shown page stays, and every other navigation (back, forward, reload, a form,
// a meta refresh, a frame, any other link) is cancelled. A link that asks for a new window goes the
// same way as a click.
class NVLPreviewWebPage final : public QWebEnginePage {
    Q_OBJECT

public:
    explicit NVLPreviewWebPage(QObject* parent = nullptr);

    // The next main-frame load the preview starts: a page string (data: or the private scheme) or
    // an address. shownURL is what fragment links compare with (a page string's base).
    void expectLoad(const QUrl& address, const QUrl& shownURL);
    const QUrl& shownURL() const { return m_shownURL; }

    // Where links leave for; ExternalURL's opener over the page's view unless set.
    std::function<void(const QUrl&)> openInBrowser;

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage* createWindow(WebWindowType type) override;

private:
    void openLink(const QUrl& url);

    QUrl m_expectedAddress;
    QUrl m_shownURL;
    bool m_expecting = false;
    // Between the start of the preview's own load and its end: its redirects go ahead.
    bool m_inStartedLoad = false;
};
