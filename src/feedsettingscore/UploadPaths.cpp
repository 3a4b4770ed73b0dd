/*
 * Works out where an upload goes: it turns a folder chosen on disk into a server path and back
 * into a start folder, finds the server and default path of each upload kind, and previews the web
 * address. The lookups by kind accept a null feed or absent settings and then answer null, false
 * or an empty path. proposalForFile() builds on them, starting from the feed's values and changing
 * them for a picture.
 */
#include "feedsettingscore/UploadPaths.h"

#include "model/feed/NVLFeed.h"
#include "model/publishing/NVLEnclosurePublishingSettings.h"
#include "model/publishing/NVLFeedPublishingSettings.h"
#include "model/publishing/NVLImagePublishingSettings.h"
#include "model/publishing/NVLServer.h"
#include "text/StringExtensions.h"

#include <QDir>
#include <QFileInfo>
#include <QMimeDatabase>

namespace nvl::feedsettings {

namespace {

// The canonical path of an existing folder, else the absolute clean path.
QString resolvedPath(const QString& path)
{
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    // canonicalFilePath() is empty for a path that does not exist. The fallback then tidies "."
    // and ".." but leaves symbolic links unresolved.
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

} // namespace

std::optional<QString> serverPathForChosenFolder(const QString& siteFolder, const QString& folder)
{
    if (siteFolder.isEmpty() || folder.isEmpty()) {
        return std::nullopt;
    }
    const QString site = resolvedPath(siteFolder);
    const QString chosen = resolvedPath(folder);
    if (chosen == site) {
        return QString();
    }
    // The closing slash keeps siblings out: "/srv/site2" begins with "/srv/site" but not with
    // "/srv/site/". A site folder of "/" already ends in one, and a second would match no path.
    const QString prefix = site.endsWith(QLatin1Char('/')) ? site : site + QLatin1Char('/');
    if (!chosen.startsWith(prefix)) {
        return std::nullopt;
    }
    // For the site "/srv/site" and the folder "/srv/site/a/b" this leaves "a/b", with no slash at
    // either end.
    const QStringList components = chosen.mid(prefix.size()).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return components.join(QLatin1Char('/'));
}

QString startFolderForServerPath(const QString& siteFolder, const QString& serverPath)
{
    QString folder = siteFolder;
    // For "a/b/c" with only "a/b" on disk, the loop stops at "c" and the answer is the site folder
    // followed by "/a/b".
    for (const QString& component : serverPath.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        // A dot component abandons the descent made so far instead of being followed.
        if (component == QLatin1String("..") || component == QLatin1String(".")) {
            return siteFolder;
        }
        const QString next = folder + QLatin1Char('/') + component;
        if (!QFileInfo(next).isDir()) {
            break;
        }
        folder = next;
    }
    return folder;
}

NVLServer* serverForKind(const NVLFeed* feed, quint64 kind)
{
    const NVLFeedPublishingSettings* settings = feed ? feed->publishingSettings() : nullptr;
    if (!settings) {
        return nullptr;
    }
    // The enum's underlying type is quint64, so casting any number is well defined. One other than
    // 0, 1 or 2 matches no case and reaches the null return below.
    switch (HTMLUploadServerKind(kind)) {
    case HTMLUploadServerKind::Feed:
        return settings->server();
    case HTMLUploadServerKind::Enclosures:
        return settings->enclosureSettings() ? settings->enclosureSettings()->server() : nullptr;
    case HTMLUploadServerKind::Images:
        return settings->imageSettings() ? settings->imageSettings()->server() : nullptr;
    }
    return nullptr;
}

QString defaultServerPathForKind(const NVLFeed* feed, quint64 kind)
{
    const NVLFeedPublishingSettings* settings = feed ? feed->publishingSettings() : nullptr;
    if (!settings) {
        return {};
    }
    // The path is answered even when the kind shares the feed's server; proposalForFile() relies
    // on this to put pictures in the images folder there.
    switch (HTMLUploadServerKind(kind)) {
    case HTMLUploadServerKind::Feed:
        return settings->serverPath();
    case HTMLUploadServerKind::Enclosures:
        return settings->enclosureSettings() ? settings->enclosureSettings()->serverPath() : QString();
    case HTMLUploadServerKind::Images:
        return settings->imageSettings() ? settings->imageSettings()->serverPath() : QString();
    }
    return {};
}

bool enablesEnclosuresServer(const NVLFeed* feed)
{
    const NVLFeedPublishingSettings* settings = feed ? feed->publishingSettings() : nullptr;
    // Absent settings count as having no server of their own.
    return settings && settings->enclosureSettings() && !settings->enclosureSettings()->useFeedServer();
}

bool enablesImagesServer(const NVLFeed* feed)
{
    const NVLFeedPublishingSettings* settings = feed ? feed->publishingSettings() : nullptr;
    return settings && settings->imageSettings() && !settings->imageSettings()->useFeedServer();
}

bool isImageFile(const QUrl& fileURL)
{
    const QMimeType type = QMimeDatabase().mimeTypeForFile(fileURL.toLocalFile());
    // A file of no recognized type gets Qt's default type, "application/octet-stream", and so is
    // no picture.
    return type.isValid() && type.name().startsWith(QLatin1String("image/"));
}

HTMLUploadProposal proposalForFile(const NVLFeed* feed, const QUrl& fileURL)
{
    HTMLUploadProposal proposal;
    proposal.serverKind = quint64(HTMLUploadServerKind::Feed);
    proposal.serverPath = defaultServerPathForKind(feed, proposal.serverKind);
    if (isImageFile(fileURL)) {
        // A picture goes into the images folder even when the images share the feed's server.
        proposal.serverPath = defaultServerPathForKind(feed, quint64(HTMLUploadServerKind::Images));
        // The images path has replaced the feed's by now, even if it is empty; only the server
        // still depends on the images settings.
        if (enablesImagesServer(feed)) {
            proposal.serverKind = quint64(HTMLUploadServerKind::Images);
        }
    }
    proposal.serverFilename = StringExtensions::stringSanitizedForOnlineFileName(fileURL.fileName());
    return proposal;
}

QUrl previewServerURL(const QUrl& webAddress, const QString& serverPath, const QString& serverFilename)
{
    if (webAddress.isEmpty() || !webAddress.isValid()) {
        return {};
    }
    QUrl url = webAddress;
    // Empty pieces are skipped, so stray slashes vanish: the path "/blog/", the server path
    // "img//new" and the file "a.png" give "/blog/img/new/a.png".
    QStringList components = url.path().split(QLatin1Char('/'), Qt::SkipEmptyParts);
    components += serverPath.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (!serverFilename.isEmpty()) {
        components.append(serverFilename);
    }
    // Only the path is replaced, so the web address keeps its scheme, host and any query. path()
    // and setPath() work on decoded text by default, so a "%" in a file name is taken literally
    // and encoded in the address.
    url.setPath(QLatin1Char('/') + components.join(QLatin1Char('/')));
    return url;
}

} // namespace nvl::feedsettings
