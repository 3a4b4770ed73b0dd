#pragma once

#include "feedsettingscore/NVLServerFile.h"

#include "platform/foundation/Error.h"

#include <QList>
#include <QString>
#include <QVariantMap>

#include <optional>

// What the remote folder browser decides without a display: the chain of parent folders (deepest
// first), the back and forward history, whether the user may go up or pick a folder of the chain,
// what a listing turns into and which path the choice hands back. The view shows it and forwards
// the user's steps; the connection's answers come in through listingArrived.
//
// Staying inside the site folder is decided on normalised paths (NVLServerFile::isPathInside), so
// "/www2" is not inside "/www" and a link is judged by where it points.
class ServerBrowserState final {
public:
    inline static const QString ErrorDomain = QStringLiteral("Server Browser");

    struct Server {
        qint64 protocol = 0;
        // The server's site folder as stored: absolute, relative to the home folder, or empty.
        QString path;
        // The name of the chain's root.
        QString rootPathDisplayName;
    };

    // What a step to another folder needs next.
    enum class Step { Nothing, ShowListed, List };

    void setServer(const Server& server);
    const Server& server() const { return m_server; }
    bool isAmazonS3() const;

    bool canChooseFolders = false;
    bool canChooseFiles = false;
    bool canCreateFolders = false;
    bool canBrowseBelowServerPath = false;

    // The connection's login folder; none before it is known (and always for S3). hasConnection is
    // false until a connection exists.
    void setHomeDirectory(const std::optional<QString>& home) { m_homeDirectory = home; }
    const std::optional<QString>& homeDirectory() const { return m_homeDirectory; }
    bool hasConnection = false;

    // The folder a browse starts in for the given path (relative to the site folder while
    // browsing stays inside it).
    QString startPath(const QString& given) const;
    // The site folder as an absolute path: the server's absolute path, or the home folder with the
    // server's path below it; none while the home folder is unknown.
    std::optional<QString> siteRoot() const;

    const NVLServerFile::Pointer& currentFolder() const { return m_currentFolder; }
    const QList<NVLServerFile::Pointer>& parentFolders() const { return m_parentFolders; }
    const QList<NVLServerFile::Pointer>& history() const { return m_history; }

    // Forgets the folders (the start of a new browse).
    void reset();
    void clearHistory() { m_history.clear(); }

    // Makes a chain of folder nodes for the path (the root named by the server), which takes over
    // the current folder's files and its place in the history and becomes current.
    void rebuildParentFoldersForPath(const QString& path);
    void addFolderToHistory(const NVLServerFile::Pointer& folder);
    bool canGoBack() const;
    bool canGoForward() const;
    // The folder back or forward leads to; none when it cannot go.
    NVLServerFile::Pointer backFolder() const;
    NVLServerFile::Pointer forwardFolder() const;

    // A step to another folder: history, chain and current folder follow; answers whether the
    // folder is shown from its last listing or needs one.
    Step setCurrentFolder(const NVLServerFile::Pointer& folder);

    bool canShowParent() const;
    NVLServerFile::Pointer parentFolder() const;
    // Whether a folder of the chain may become current; the error says why not.
    [[nodiscard]] nvl::Result<void> validateCurrentFolder(const NVLServerFile::Pointer& folder) const;

    // A listing of path arrived: the visible entries (no dot files, no names that are not one
    // path component) become the current folder's files, and the chain follows the path reported.
    void listingArrived(const QList<QVariantMap>& entries, const QString& path);

    // The selection rule of the list.
    bool isSelectable(const NVLServerFile& file) const;
    // The path handed back for the chosen node (the current folder when none is selected):
    // relative to the home folder while choosing the site folder, else to the site folder; the
    // absolute path when it lies outside that base; empty for the base itself.
    QString selectedPath(const NVLServerFile::Pointer& selected) const;

    // A name clash of a new folder with the current folder's files, ignoring case: the existing
    // node, none when the name is free.
    NVLServerFile::Pointer existingFileNamed(const QString& name) const;
    // Why a typed folder name cannot be made in the current folder: a name holding "/" or a control
    // character, or "." or "..", would make another folder than the one asked for. None when fine.
    static std::optional<QString> refusalOfNewFolderName(const QString& name);
    // The path a new folder of that name gets in the current folder.
    QString pathForNewFolder(const QString& name) const;

private:
    qsizetype historyIndexOf(const NVLServerFile::Pointer& folder) const;
    void dropDuplicatePaths(const NVLServerFile::Pointer& keep);
    void followCurrentFolder(const NVLServerFile::Pointer& folder);

    Server m_server;
    std::optional<QString> m_homeDirectory;
    NVLServerFile::Pointer m_currentFolder;
    QList<NVLServerFile::Pointer> m_parentFolders;
    QList<NVLServerFile::Pointer> m_history;
};
