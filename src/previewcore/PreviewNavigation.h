#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

// What the web previews let through: which navigations go ahead, which links leave for the
// default browser, which requests load, whether the engine may start at all, and which dropped
// files become drafts. Decided without a web engine.
namespace PreviewNavigation {

enum class Kind {
    // The load the preview itself started (a page string, a request, the error page) and the
    // server's redirects of it.
    Started,
    // A click on a link.
    Link,
    // Back, forward, reload, a form's submission, a meta refresh and every other navigation.
    Other,
};

enum class Decision { Allow, OpenInBrowser, Cancel };

// url is the target, resolved against the page; currentURL the shown page's address (for a page
// string the base it went in with). A link to a fragment of the shown page itself stays in the
// page; any other link goes to the default browser when it is http, https or mailto, and nowhere
// otherwise.
Decision decide(Kind kind, const QUrl& url, const QUrl& currentURL);

// http, https and mailto: the addresses the default browser is given.
bool opensInBrowser(const QUrl& url);

// The private scheme large pages are served through.
QString privateScheme();
// http, https, data, qrc (our templates' own files) and the private scheme; file:, ftp: and
// everything else is blocked, for the page itself and for what it loads.
bool allowsRequestScheme(const QString& scheme);

// Pages whose UTF-8 text is larger go in through the private scheme: a page string travels as a
// base64 data: address, which the engine refuses beyond 2 MB.
constexpr qsizetype LargestPageString = 1024 * 1024;
// The page with a <base> element carrying baseURL as the head's first child (the private scheme's
// address would be the base otherwise).
QString pageWithBase(const QString& html, const QUrl& baseURL);

// Why the web engine must not start: as root Chromium ends the whole process unless its sandbox
// was turned off by QTWEBENGINE_DISABLE_SANDBOX, by --no-sandbox in QTWEBENGINE_CHROMIUM_FLAGS or
// by --no-sandbox after --webEngineArgs among the arguments. Empty when it may start.
struct Environment {
    bool runningAsRoot = false;
    QString disableSandbox;
    QString chromiumFlags;
    QStringList arguments;
};
QString sandboxRefusal(const Environment& environment);
Environment currentEnvironment();

// The local regular files dropped on the empty podcast placeholder, in their order; empty when
// the drop is refused (nothing dropped, an address that is not a local file, a folder, a FIFO,
// a device or a file that cannot be read).
QList<QUrl> droppedMediaFiles(const QList<QUrl>& urls);

} // namespace PreviewNavigation
