/*
 * Sets up the web engine the previews share and serves large pages to it from memory. The order is
 * registerSchemes(), then sandboxRefusal(), then profile(), which builds one profile with its
 * filter, handler and settings. servePage() stores a page under a new private address; when the
 * engine requests that address, PageSchemeHandler looks it up in the same mutex-guarded table and
 * replies with it, until forgetPage() removes it.
 */
#include "preview/PreviewWebEngine.h"

#include "preview/PreviewLogging.h"
#include "previewcore/PreviewNavigation.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QHash>
#include <QMutex>
#include <QStandardPaths>
#include <QTimer>
#include <QUuid>
#include <QWebEngineCookieStore>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>

namespace PreviewWebEngine {

namespace {

// Lets through what the previews may load and blocks everything else, file: sub-resources
// included. Runs on the engine's IO thread.
class RequestFilter final : public QWebEngineUrlRequestInterceptor {
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;

    // Only ever blocks: a request whose scheme is allowed goes on unchanged.
    void interceptRequest(QWebEngineUrlRequestInfo& info) override
    {
        if (!PreviewNavigation::allowsRequestScheme(info.requestUrl().scheme())) {
            info.block(true);
        }
    }
};

// The pages too large for a data: address, by their address.
struct ServedPages {
    QMutex mutex;
    QHash<QString, QByteArray> pages;
};

// Made on first use and shared by PageSchemeHandler, servePage() and forgetPage(). Hold the mutex
// whenever pages is touched.
ServedPages& servedPages()
{
    static ServedPages pages;
    return pages;
}

class PageSchemeHandler final : public QWebEngineUrlSchemeHandler {
public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;

    void requestStarted(QWebEngineUrlRequestJob* job) override
    {
        // Pages are stored under the bare address, so a request with a fragment such as #notes
        // added still finds its page.
        const QString address = job->requestUrl().adjusted(QUrl::RemoveFragment | QUrl::RemoveQuery).toString();
        QByteArray page;
        {
            ServedPages& served = servedPages();
            QMutexLocker lock(&served.mutex);
            const auto found = served.pages.constFind(address);
            if (found == served.pages.constEnd()) {
                job->fail(QWebEngineUrlRequestJob::UrlNotFound);
                return;
            }
            // Copied under the lock, so a later forgetPage() cannot take the bytes away from this
            // reply.
            page = *found;
        }
        // The engine reads the buffer after this call returns, so the job owns it. setData() has
        // to precede open(), as an open QBuffer refuses new data.
        auto* buffer = new QBuffer(job);
        buffer->setData(page);
        buffer->open(QIODevice::ReadOnly);
        job->reply(QByteArrayLiteral("text/html;charset=utf-8"), buffer);
    }
};

void applySettings(QWebEngineSettings* settings)
{
    using S = QWebEngineSettings;
    for (const S::WebAttribute off :
         {S::JavascriptEnabled, S::JavascriptCanOpenWindows, S::JavascriptCanAccessClipboard, S::JavascriptCanPaste,
          S::LocalContentCanAccessFileUrls, S::LocalContentCanAccessRemoteUrls, S::LocalStorageEnabled,
          S::PluginsEnabled, S::PdfViewerEnabled, S::WebGLEnabled, S::Accelerated2dCanvasEnabled,
          S::ScreenCaptureEnabled, S::FullScreenSupportEnabled, S::NavigateOnDropEnabled, S::DnsPrefetchEnabled,
          S::ErrorPageEnabled, S::AllowRunningInsecureContent, S::AllowGeolocationOnInsecureOrigins,
          S::AutoLoadIconsForPage}) {
        settings->setAttribute(off, false);
    }
    // Media in a description waits for the person: the playback gesture stays required.
    settings->setAttribute(S::PlaybackRequiresUserGesture, true);
    settings->setAttribute(S::AutoLoadImages, true);
    // A navigation then does not pull the keyboard focus into the web view.
    settings->setAttribute(S::FocusOnNavigationEnabled, false);
}

} // namespace

void registerSchemes()
{
    QWebEngineUrlScheme scheme(PreviewNavigation::privateScheme().toLatin1());
    // Path syntax has no host part, which fits the addresses servePage() builds: the scheme, then
    // :/page/ and an id.
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Path);
    QWebEngineUrlScheme::registerScheme(scheme);
}

QString sandboxRefusal()
{
    // Worked out once: later calls return the stored text, so the warning appears at most once and
    // a later change to the environment has no effect.
    static const QString refusal = [] {
        const QString why = PreviewNavigation::sandboxRefusal(PreviewNavigation::currentEnvironment());
        if (!why.isEmpty()) {
            qCWarning(previewLog) << "The web previews stay off: running as root, and the web engine's sandbox is "
                                     "on (QTWEBENGINE_DISABLE_SANDBOX is unset and no --no-sandbox switch was "
                                     "given); Chromium would end the process.";
        }
        return why;
    }();
    return refusal;
}

QWebEngineProfile* profile()
{
    static QWebEngineProfile* const shared = [] {
        const QString folder =
            QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QStringLiteral("/Nivolo/Preview");
        QDir().mkpath(folder);
        // The name makes this a profile that can keep data on disk, not an off-the-record one. The
        // application object becomes its parent, so it has to exist before the first call.
        auto* made = new QWebEngineProfile(QStringLiteral("NivoloPreview"), QCoreApplication::instance());
        made->setCachePath(folder + QStringLiteral("/Cache"));
        made->setPersistentStoragePath(folder + QStringLiteral("/Storage"));
        made->setHttpCacheType(QWebEngineProfile::DiskHttpCache);
        made->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
        made->setSpellCheckEnabled(false);
        // The profile does not take ownership of a filter or a handler, so both get it as their
        // parent. They are in place before the profile is handed out, and so before a page can
        // load through it.
        made->setUrlRequestInterceptor(new RequestFilter(made));
        made->installUrlSchemeHandler(PreviewNavigation::privateScheme().toLatin1(), new PageSchemeHandler(made));
        applySettings(made->settings());
        return made;
    }();
    return shared;
}

QString servePage(const QByteArray& utf8)
{
    // The id is new on each call, so the same bytes served twice get two addresses, and forgetting
    // one leaves the other.
    const QString address = PreviewNavigation::privateScheme() + QStringLiteral(":/page/") +
                            QUuid::createUuid().toString(QUuid::WithoutBraces);
    ServedPages& served = servedPages();
    QMutexLocker lock(&served.mutex);
    served.pages.insert(address, utf8);
    return address;
}

void forgetPage(const QString& address)
{
    ServedPages& served = servedPages();
    QMutexLocker lock(&served.mutex);
    served.pages.remove(address);
}

void emptyWebCache(std::function<void()> done)
{
    // A refused engine has nothing to clear, and calling profile() here would create the engine
    // object that must not exist.
    if (sandboxRefusal().isEmpty()) {
        QWebEngineProfile* shared = profile();
        shared->clearHttpCache();
        shared->cookieStore()->deleteAllCookies();
        shared->clearAllVisitedLinks();
    }
    // Queued even when nothing was cleared, so done does not run before emptyWebCache() returns.
    // An empty done is allowed.
    QTimer::singleShot(0, QCoreApplication::instance(), [done = std::move(done)] {
        if (done) {
            done();
        }
    });
}

} // namespace PreviewWebEngine
