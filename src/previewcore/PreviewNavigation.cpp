/*
 * Holds the rules for what the preview's web view may open, load and accept, apart from the view
 * itself. decide sorts navigations and hands links to opensInBrowser, while allowsRequestScheme
 * covers the requests a page makes. Other functions give a page its base address, explain why the
 * web engine cannot run as root and check dropped files.
 */
#include "previewcore/PreviewNavigation.h"

#include "platform/foundation/FileUtilities.h"

#include <QCoreApplication>
#include <QRegularExpression>

#include <unistd.h>

namespace PreviewNavigation {

Decision decide(Kind kind, const QUrl& url, const QUrl& currentURL)
{
    switch (kind) {
    case Kind::Started:
        return Decision::Allow;
    case Kind::Link:
        // A jump within the page shown stays in the view: both addresses are compared without
        // their fragments. The same address without a fragment goes on to the browser test.
        if (url.hasFragment() && currentURL.isValid() &&
            url.adjusted(QUrl::RemoveFragment) == currentURL.adjusted(QUrl::RemoveFragment)) {
            return Decision::Allow;
        }
        return opensInBrowser(url) ? Decision::OpenInBrowser : Decision::Cancel;
    case Kind::Other:
        break;
    }
    return Decision::Cancel;
}

bool opensInBrowser(const QUrl& url)
{
    if (!url.isValid()) {
        return false;
    }
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("mailto")) {
        // A mail address stands in the path and has no host, so it needs its own test; a mailto
        // link without a recipient is refused.
        return !url.path().isEmpty();
    }
    return (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty();
}

QString privateScheme()
{
    return QStringLiteral("nivolo-preview");
}

bool allowsRequestScheme(const QString& scheme)
{
    const QString lower = scheme.toLower();
    // The file scheme is not listed, so requests for it get false. Schemes are compared in lower
    // case.
    return lower == QLatin1String("http") || lower == QLatin1String("https") || lower == QLatin1String("data") ||
           lower == QLatin1String("qrc") || lower == privateScheme();
}

QString pageWithBase(const QString& html, const QUrl& baseURL)
{
    if (!baseURL.isValid() || baseURL.isEmpty()) {
        return html;
    }
    const QString base = QStringLiteral("<base href=\"%1\">").arg(baseURL.toString(QUrl::FullyEncoded).toHtmlEscaped());
    // White space is required before attributes, so a header tag does not match as a head tag.
    static const QRegularExpression head(QStringLiteral("<head(\\s[^>]*)?>"),
                                         QRegularExpression::CaseInsensitiveOption);
    if (const QRegularExpressionMatch match = head.match(html); match.hasMatch()) {
        QString page = html;
        // The base goes straight after the opening tag, ahead of the relative addresses in the
        // head that depend on it.
        page.insert(match.capturedEnd(), base);
        return page;
    }
    return base + html;
}

namespace {

// "--no-sandbox" among the Chromium switches of a flags variable (split at white space).
bool namesNoSandbox(const QStringList& switches)
{
    return switches.contains(QStringLiteral("--no-sandbox"));
}

} // namespace

// Chromium does not start as root with its sandbox on, so this returns the text to show in place
// of the page. An empty result means that there is no objection: not root, or the sandbox turned
// off in one of three ways.
QString sandboxRefusal(const Environment& environment)
{
    if (!environment.runningAsRoot) {
        return {};
    }
    bool ok = false;
    // The variable counts only as a number other than zero: "1" passes, while "0", "yes" and an
    // unset variable do not. toInt sets ok before the right side reads it.
    if (environment.disableSandbox.trimmed().toInt(&ok) != 0 && ok) {
        return {};
    }
    if (namesNoSandbox(
            environment.chromiumFlags.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts))) {
        return {};
    }
    // Switches count for the engine only after this argument, so a "--no-sandbox" before it is
    // ignored.
    const qsizetype engineArguments = environment.arguments.indexOf(QStringLiteral("--webEngineArgs"));
    if (engineArguments >= 0 && namesNoSandbox(environment.arguments.mid(engineArguments + 1))) {
        return {};
    }
    return QCoreApplication::translate("PreviewNavigation",
                                       "The preview cannot show web pages while Nivolo runs as the administrator "
                                       "(root) with the web engine's sandbox on. Start Nivolo as another user, or "
                                       "with QTWEBENGINE_DISABLE_SANDBOX=1 set if you accept running without it.");
}

Environment currentEnvironment()
{
    Environment environment;
    // The effective user is what counts, so a program started through sudo is root here.
    environment.runningAsRoot = ::geteuid() == 0;
    environment.disableSandbox = qEnvironmentVariable("QTWEBENGINE_DISABLE_SANDBOX");
    environment.chromiumFlags = qEnvironmentVariable("QTWEBENGINE_CHROMIUM_FLAGS");
    // The arguments come from the application object, which must exist by now.
    environment.arguments = QCoreApplication::arguments();
    return environment;
}

QList<QUrl> droppedMediaFiles(const QList<QUrl>& urls)
{
    QList<QUrl> files;
    for (const QUrl& url : urls) {
        if (!url.isLocalFile()) {
            // One unsuitable entry refuses the whole drop, so the caller gets every file or none.
            return {};
        }
        const nvl::Result<QString> file = nvl::FileUtilities::regularFileForURL(url);
        if (!file) {
            return {};
        }
        // The address is rebuilt from the path the check returned, not copied from the drop.
        files.append(QUrl::fromLocalFile(*file));
    }
    return files;
}

} // namespace PreviewNavigation
