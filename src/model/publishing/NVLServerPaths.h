#pragma once

#include "platform/foundation/Error.h"

#include <QString>

class NVLServer;
#include <QUrl>

// How publishing joins a server's web address or root path with a folder and a file name, shared
// by the feed and asset publishing settings and the uploads.
class NVLServerPaths final {
public:
    static inline const QString ErrorDomain = QStringLiteral("NVLServerPathsErrorDomain");
    enum ErrorCode { PathOutsideFolderError = 10001, NoFolderError = 10002 };

    // The web address with the folder's components and the file name appended to its path, which
    // starts with "/"; an empty folder adds nothing.
    static QUrl publicURL(const QUrl& webAddress, const QString& folder, const QString& filename);
    // The web address with the folder's components appended; the path ends with "/" when it has
    // components besides the root.
    static QUrl folderURL(const QUrl& webAddress, const QString& folder);
    // Each component of the folder appended to the root path, then the file name.
    static QString pathByAppendingComponents(const QString& rootPath, const QString& folder, const QString& filename);
    // A chosen folder relative to the site folder: empty when they are the same, the part below
    // the site folder when it lies inside it, else the chosen path itself (paths cleaned).
    static QString relativeFolderPath(const QString& chosenPath, const QString& sitePath);

    // The local folder joined with a folder and a file name, for copying into an export folder.
    // Refused without an absolute folder path, and when the folder has a ".." component, or the file name is empty, "."
    // or "..", or holds a separator: such values, typed or read from a file, must not reach outside it.
    [[nodiscard]] static nvl::Result<QString> localPathInFolder(const QString& folderPath, const QString& folder,
                                                                const QString& filename);

    // The site folder of a local-folder server; empty for any other server or none.
    static QString siteFolderPath(const NVLServer* server);

    // The non-empty components of a path, without "/".
    static QStringList components(const QString& path);
};
