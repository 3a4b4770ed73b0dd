/*
 * Joins web addresses, root paths and local folders with a folder and a file name. The shared step
 * is components(), which splits at "/" and drops empty parts, so doubled or trailing slashes in a
 * folder add nothing to the result. The URL functions rebuild the whole path from such parts,
 * while the plain path functions append to the root as it was given. Only localPathInFolder() can
 * refuse its input, and it returns an error instead of a path.
 */
#include "model/publishing/NVLServerPaths.h"

#include "model/publishing/NVLFileExportServerSettings.h"
#include "model/publishing/NVLServer.h"

#include <QCoreApplication>
#include <QDir>

QStringList NVLServerPaths::components(const QString& path)
{
    return path.split(u'/', Qt::SkipEmptyParts);
}

QString NVLServerPaths::siteFolderPath(const NVLServer* server)
{
    // Equal to NVLServer::FileExportProtocol; if the two numbers differed, file export servers
    // would get an empty path here.
    constexpr qint64 LocalFolderProtocol = 3;
    if (server == nullptr || server->protocol() != LocalFolderProtocol || server->fileExportSettings() == nullptr) {
        return {};
    }
    const QUrl site = server->fileExportSettings()->pathURL().toUrl();
    return site.isLocalFile() ? site.toLocalFile() : QString();
}

QUrl NVLServerPaths::publicURL(const QUrl& webAddress, const QString& folder, const QString& filename)
{
    // The path is split decoded and set again in DecodedMode, so each character is encoded once:
    // "/my%20pods/" with folder "50%" and file "a.mp3" becomes "/my%20pods/50%25/a.mp3".
    QStringList parts = components(webAddress.path(QUrl::FullyDecoded));
    parts.append(components(folder));
    parts.append(filename);
    QUrl url = webAddress;
    url.setPath(u'/' + parts.join(u'/'), QUrl::DecodedMode);
    return url;
}

QUrl NVLServerPaths::folderURL(const QUrl& webAddress, const QString& folder)
{
    QStringList parts = components(webAddress.path(QUrl::FullyDecoded));
    parts.append(components(folder));
    QUrl url = webAddress;
    // Without components the path is "/" alone, as the general form would give "//".
    url.setPath(parts.isEmpty() ? QStringLiteral("/") : u'/' + parts.join(u'/') + u'/', QUrl::DecodedMode);
    return url;
}

QString NVLServerPaths::pathByAppendingComponents(const QString& rootPath, const QString& folder,
                                                  const QString& filename)
{
    // The root is kept as given and one "/" is put between parts: "/www/" with "pod//img" and
    // "a.png" gives "/www/pod/img/a.png". An empty root with folder "pod" stays relative,
    // "pod/a.png".
    QString path = rootPath;
    const auto append = [&path](const QString& component) {
        if (component.isEmpty()) {
            return;
        }
        if (path.isEmpty()) {
            path = component;
        } else if (path.endsWith(u'/')) {
            path += component;
        } else {
            path += u'/' + component;
        }
    };
    // An absolute folder under an empty root keeps its leading "/".
    if (path.isEmpty() && folder.startsWith(u'/')) {
        path = QStringLiteral("/");
    }
    for (const QString& component : components(folder)) {
        append(component);
    }
    append(filename);
    return path;
}

QString NVLServerPaths::relativeFolderPath(const QString& chosenPath, const QString& sitePath)
{
    const QString chosen = QDir::cleanPath(chosenPath);
    const QString site = QDir::cleanPath(sitePath);
    if (chosen == site) {
        return QStringLiteral("");
    }
    // Only a folder inside the site folder has a path below it; "/site2" is not inside "/site".
    if (!site.isEmpty() && chosen.startsWith(site.endsWith(u'/') ? site : site + u'/')) {
        // "/site/a/b" under "/site" skips 5 + 1 characters and gives "a/b"; a site of "/" already
        // ends with the separator, so "/a" skips only 1.
        return chosen.mid(site.size() + (site.endsWith(u'/') ? 0 : 1));
    }
    return chosen;
}

nvl::Result<QString> NVLServerPaths::localPathInFolder(const QString& folderPath, const QString& folder,
                                                       const QString& filename)
{
    const auto refuse = [](const QString& value) {
        return nvl::Unexpected(nvl::Error(
            ErrorDomain, PathOutsideFolderError,
            QCoreApplication::translate("Localizable", "The path “%1” leads outside the export folder.").arg(value)));
    };
    if (!folderPath.startsWith(u'/')) {
        return nvl::Unexpected(nvl::Error(ErrorDomain, NoFolderError,
                                          QCoreApplication::translate("Localizable", "There is no export folder.")));
    }
    // Whole components are compared, so a folder named "a..b" passes while "a/../b" is refused.
    const QStringList folderComponents = components(folder);
    if (folderComponents.contains(QStringLiteral("..")) || folder.contains(QChar(u'\0'))) {
        return refuse(folder);
    }
    // The file name must be exactly one path component, since it is appended unsplit.
    if (filename.isEmpty() || filename == u"." || filename == u".." || filename.contains(u'/') ||
        filename.contains(QChar(u'\0'))) {
        return refuse(filename);
    }
    QString path = QDir::cleanPath(folderPath);
    for (const QString& component : folderComponents) {
        if (component != u".") {
            path += u'/' + component;
        }
    }
    return path + u'/' + filename;
}
