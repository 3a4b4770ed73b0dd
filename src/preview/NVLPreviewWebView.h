#pragma once

#include <QUrl>
#include <QWebEngineView>

#include <functional>

class NVLPreviewWebPage;
class QWebEngineLoadingInfo;

// The web view of the HTML and appcast previews, on the preview profile: loads page strings (large
// ones through the private scheme) and addresses, shows the error page when a load fails (a
// cancelled load shows nothing), cuts the context menu to Copy and Copy Link Address, and reports a
// palette change.
class NVLPreviewWebView final : public QWebEngineView {
    Q_OBJECT

public:
    explicit NVLPreviewWebView(QWidget* parent = nullptr);
    ~NVLPreviewWebView() override;

    NVLPreviewWebPage* previewPage() const { return m_page; }

    // baseURL: what relative addresses resolve against (none for about:blank).
    void loadPageString(const QString& html, const QUrl& baseURL = {});
    void loadAddress(const QUrl& address);
    // The shown address again, past every cache.
    void reloadFromOrigin();
    // The "WebErrorPage" page with the description (or "An unknown error occurred.").
    void showError(const QString& description);
    // The shown page's address; for a page string the base it went in with.
    QUrl shownURL() const;
    bool isLoading() const { return m_loading; }

    // Adds to the context menu after it was cut (the appcast preview's Reload).
    std::function<void(QMenu*)> extendContextMenu;

    // The error page's text for a description, as the page and the native notice show it.
    static QString errorPageHTML(const QString& description);
    static QString errorTitle();

Q_SIGNALS:
    void loadingChanged(bool loading);
    void progressChanged(double completed);
    // The palette changed: the page's colours follow it once it is built again.
    void paletteChanged();

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void handleLoading(const QWebEngineLoadingInfo& info);
    void forgetServedPage();

    NVLPreviewWebPage* m_page;
    QString m_servedPage;
    bool m_loading = false;
    bool m_showingError = false;
};
