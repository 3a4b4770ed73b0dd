/*
 * Keeps track of where a server file browser stands: the current folder, the chain of its parents
 * (deepest first) and the visited folders (newest first). setCurrentFolder moves to a folder and
 * reports whether it still has to be listed; listingArrived then fills it and rebuilds the chain
 * from the path the server reported. The place in the history is not stored but found by looking
 * up the current folder, so that folder and its history entry have to be the same object. Unless
 * browsing is unrestricted or the server is S3, siteRoot bounds the navigation.
 */
#include "feedsettingscore/ServerBrowserState.h"

#include "connections/NVLFileListEntry.h"
#include "model/publishing/NVLServer.h"
#include "text/StringExtensions.h"

#include <QCoreApplication>

namespace {

QString joinedPath(const QString& folder, const QString& name)
{
    // An empty side adds no slash: an empty folder with "a" gives "a", not the absolute "/a".
    if (folder.isEmpty()) {
        return name;
    }
    if (name.isEmpty()) {
        return folder;
    }
    return folder + u'/' + name;
}

// A listing entry the browser shows: not hidden, and one path component (a name holding "/" would
// name another folder).
bool isVisibleEntryName(const QString& name)
{
    // The leading dot test also drops the "." and ".." entries.
    return !name.isEmpty() && !name.startsWith(u'.') && !name.contains(u'/') && !name.contains(QChar(0));
}

} // namespace

void ServerBrowserState::setServer(const Server& server)
{
    m_server = server;
}

bool ServerBrowserState::isAmazonS3() const
{
    return m_server.protocol == NVLServer::AmazonS3Protocol;
}

QString ServerBrowserState::startPath(const QString& given) const
{
    // In a restricted browser the given path counts as relative to the server's path, even with
    // leading slashes: "/pics" under "/site" means "/site/pics".
    if (!canBrowseBelowServerPath && !m_server.path.isEmpty()) {
        QString below = given;
        while (below.startsWith(u'/')) {
            below.remove(0, 1);
        }
        return NVLServerFile::normalizedPath(joinedPath(m_server.path, below));
    }
    return given;
}

std::optional<QString> ServerBrowserState::siteRoot() const
{
    if (m_server.path.startsWith(u'/')) {
        return NVLServerFile::normalizedPath(m_server.path);
    }
    // A relative server path can only be placed once the home directory is known. Until then there
    // is no root, and canShowParent and validateCurrentFolder refuse in a restricted browser.
    if (!m_homeDirectory || m_homeDirectory->isEmpty()) {
        return std::nullopt;
    }
    return NVLServerFile::normalizedPath(joinedPath(*m_homeDirectory, m_server.path));
}

void ServerBrowserState::reset()
{
    // The server and its home directory are left as they are.
    m_currentFolder.reset();
    m_parentFolders.clear();
    m_history.clear();
}

// Builds new nodes for the whole path and puts the deepest one in the current folder's place, in
// the history too.
void ServerBrowserState::rebuildParentFoldersForPath(const QString& reported)
{
    // The path is never empty from here on, so at least one component results and chain.first()
    // below is valid.
    QString path = reported.isEmpty() ? QStringLiteral("/") : reported;
    // The added slash gives S3 paths a root node like the others.
    if (isAmazonS3() && !path.startsWith(u'/')) {
        path.prepend(u'/');
    }
    QStringList components = path.split(u'/', Qt::SkipEmptyParts);
    // Splitting drops the root, so it is put back as a component: "/a/b" becomes "/", "a", "b",
    // and the chain ends up as b, a, "/".
    if (path.startsWith(u'/')) {
        components.prepend(QStringLiteral("/"));
    }
    QList<NVLServerFile::Pointer> chain;
    NVLServerFile::Pointer previous;
    for (const QString& component : std::as_const(components)) {
        NVLServerFile::Pointer node = NVLServerFile::make(component, NVLFileType::Directory, previous);
        if (!previous) {
            node->setDisplayName(m_server.rootPathDisplayName);
        }
        chain.prepend(node);
        previous = node;
    }
    m_parentFolders = chain;
    const NVLServerFile::Pointer deepest = chain.first();
    // The new node has to take over the listing, since it replaces the folder that held it.
    deepest->setFiles(m_currentFolder ? m_currentFolder->files() : QList<NVLServerFile::Pointer>());
    if (m_currentFolder) {
        const qsizetype index = historyIndexOf(m_currentFolder);
        // Replacing the entry in place keeps the back and forward positions.
        if (index >= 0) {
            m_history[index] = deepest;
        } else {
            addFolderToHistory(deepest);
        }
    }
    m_currentFolder = deepest;
    // The reported path may differ from the one asked for and match another entry, which would
    // then be in the history twice.
    dropDuplicatePaths(deepest);
}

qsizetype ServerBrowserState::historyIndexOf(const NVLServerFile::Pointer& folder) const
{
    return folder ? m_history.indexOf(folder) : -1;
}

void ServerBrowserState::dropDuplicatePaths(const NVLServerFile::Pointer& keep)
{
    m_history.removeIf(
        [&keep](const NVLServerFile::Pointer& entry) { return entry != keep && entry->path() == keep->path(); });
}

void ServerBrowserState::addFolderToHistory(const NVLServerFile::Pointer& folder)
{
    if (!folder) {
        return;
    }
    // Entries ahead of the current folder are the forward ones, and a new visit discards them.
    // With d, c, b, a and b current, visiting e removes d and c and leaves e, b, a.
    if (const qsizetype current = historyIndexOf(m_currentFolder); current > 0) {
        m_history.remove(0, current);
    }
    // A folder is in the history once: seen again, it moves to the front.
    m_history.removeIf(
        [&folder](const NVLServerFile::Pointer& entry) { return entry == folder || entry->path() == folder->path(); });
    m_history.prepend(folder);
}

bool ServerBrowserState::canGoBack() const
{
    // The index is -1 when the current folder is not in the history, and then there is no way back
    // or forward.
    const qsizetype index = historyIndexOf(m_currentFolder);
    return index >= 0 && index + 1 < m_history.size();
}

bool ServerBrowserState::canGoForward() const
{
    return historyIndexOf(m_currentFolder) > 0;
}

NVLServerFile::Pointer ServerBrowserState::backFolder() const
{
    return canGoBack() ? m_history.at(historyIndexOf(m_currentFolder) + 1) : nullptr;
}

NVLServerFile::Pointer ServerBrowserState::forwardFolder() const
{
    return canGoForward() ? m_history.at(historyIndexOf(m_currentFolder) - 1) : nullptr;
}

ServerBrowserState::Step ServerBrowserState::setCurrentFolder(const NVLServerFile::Pointer& folder)
{
    if (folder == m_currentFolder) {
        return Step::Nothing;
    }
    // Going back or forward walks the history; it does not rewrite it.
    if (historyIndexOf(folder) < 0) {
        // Has to run before m_currentFolder changes, because the forward entries are cut relative
        // to the old folder.
        addFolderToHistory(folder);
    }
    m_currentFolder = folder;
    // Clearing the current folder leaves the chain and the history untouched.
    if (!folder) {
        return Step::Nothing;
    }
    followCurrentFolder(folder);
    // A folder listed earlier is shown from its stored files; List means that its files have yet
    // to be retrieved.
    return folder->filesRetrieved() ? Step::ShowListed : Step::List;
}

// Brings the parent chain in line with the new current folder, which is the chain's first element
// in each of the cases below.
void ServerBrowserState::followCurrentFolder(const NVLServerFile::Pointer& folder)
{
    const qsizetype index = m_parentFolders.indexOf(folder);
    if (index >= 0) {
        // A step up to a folder of the chain.
        m_parentFolders.remove(0, index);
        return;
    }
    const NVLServerFile::Pointer parent = folder->parent();
    if (!m_parentFolders.isEmpty() && parent && parent == m_parentFolders.first()) {
        // A step down into a child.
        m_parentFolders.prepend(folder);
        return;
    }
    // Elsewhere (a link, or a folder of the history): the chain of its own path, the folder deepest.
    const QString path = folder->path();
    QStringList components = path.split(u'/', Qt::SkipEmptyParts);
    if (path.startsWith(u'/')) {
        components.prepend(QStringLiteral("/"));
    }
    // The folder itself already stands for the last component.
    components.removeLast();
    QList<NVLServerFile::Pointer> chain{folder};
    NVLServerFile::Pointer previous;
    for (const QString& component : std::as_const(components)) {
        NVLServerFile::Pointer node = NVLServerFile::make(component, NVLFileType::Directory, previous);
        if (!previous) {
            node->setDisplayName(m_server.rootPathDisplayName);
        }
        // Inserting at 1 keeps the folder first while the walk goes down from the root: for "/a/b"
        // the chain grows from b to b, "/" and then to b, a, "/".
        chain.insert(1, node);
        previous = node;
    }
    m_parentFolders = chain;
}

bool ServerBrowserState::canShowParent() const
{
    // The chain includes the current folder, so a parent needs a second element.
    if (m_parentFolders.size() < 2) {
        return false;
    }
    if (canBrowseBelowServerPath || isAmazonS3()) {
        return true;
    }
    if (!hasConnection) {
        return false;
    }
    const std::optional<QString> root = siteRoot();
    // The parent is tested, not the current folder, so the step is ruled out before it would leave
    // the site's root.
    return root && NVLServerFile::isPathInside(m_parentFolders.at(1)->path(), *root);
}

NVLServerFile::Pointer ServerBrowserState::parentFolder() const
{
    // The chain must hold the current folder for its second element to count as the parent; with
    // no current folder there is none.
    if (m_parentFolders.size() > 1 && m_parentFolders.contains(m_currentFolder)) {
        return m_parentFolders.at(1);
    }
    return nullptr;
}

nvl::Result<void> ServerBrowserState::validateCurrentFolder(const NVLServerFile::Pointer& folder) const
{
    if (!folder || canBrowseBelowServerPath || isAmazonS3()) {
        return {};
    }
    const std::optional<QString> root = siteRoot();
    // An unknown root is refused just like a folder outside it.
    if (root && NVLServerFile::isPathInside(folder->path(), *root)) {
        return {};
    }
    return nvl::Unexpected(nvl::Error(
        ErrorDomain, 0,
        QCoreApplication::translate("ServerBrowser", "You cannot navigate above the web site's root folder.")));
}

void ServerBrowserState::listingArrived(const QList<QVariantMap>& entries, const QString& path)
{
    QList<NVLServerFile::Pointer> files;
    files.reserve(entries.size());
    for (const QVariantMap& entry : entries) {
        if (isVisibleEntryName(entry.value(NVLFileListEntry::FileName).toString())) {
            files.append(NVLServerFile::fromEntry(entry, m_currentFolder));
        }
    }
    // The first listing can arrive before a folder was set; the folder is then made from the
    // reported path.
    if (!m_currentFolder) {
        m_currentFolder = NVLServerFile::make(path, NVLFileType::Directory);
    }
    // The files must be set first, because the rebuild copies them to the node that replaces this
    // folder.
    m_currentFolder->setFiles(files);
    rebuildParentFoldersForPath(path);
}

bool ServerBrowserState::isSelectable(const NVLServerFile& file) const
{
    // Choosing folders takes precedence: with both flags set, plain files are not selectable.
    // Links pass along with directories.
    if (canChooseFolders) {
        return file.isDirectory() || file.isLink();
    }
    if (canChooseFiles) {
        return !file.isDirectory();
    }
    return false;
}

QString ServerBrowserState::selectedPath(const NVLServerFile::Pointer& selected) const
{
    // With nothing selected, the current folder itself is the choice.
    const NVLServerFile::Pointer item = selected ? selected : m_currentFolder;
    if (!item) {
        return {};
    }
    // The result is relative to the home directory in an unrestricted browser and to the site's
    // root otherwise; if that is unknown, "/" serves as the base.
    const std::optional<QString> base = canBrowseBelowServerPath ? m_homeDirectory : siteRoot();
    const QString basePath = base && !base->isEmpty() ? NVLServerFile::normalizedPath(*base) : QStringLiteral("/");
    const QString path = item->path();
    if (!NVLServerFile::isPathInside(path, basePath)) {
        return path;
    }
    const QString relative = StringExtensions::relativePathFromPath(basePath, path);
    // A relative path that climbs out of the base is not used; the full path is returned in its
    // place.
    if (relative == u".." || relative.startsWith(QStringLiteral("../"))) {
        return path;
    }
    return relative;
}

NVLServerFile::Pointer ServerBrowserState::existingFileNamed(const QString& name) const
{
    if (!m_currentFolder) {
        return nullptr;
    }
    for (const NVLServerFile::Pointer& file : m_currentFolder->files()) {
        // Case is ignored, so "Feed.xml" finds "feed.xml". Hidden entries are not found, as
        // listingArrived leaves them out.
        if (file->filename().compare(name, Qt::CaseInsensitive) == 0) {
            return file;
        }
    }
    return nullptr;
}

std::optional<QString> ServerBrowserState::refusalOfNewFolderName(const QString& name)
{
    // Characters below 0x20 include tabs and line breaks.
    const bool control =
        std::any_of(name.cbegin(), name.cend(), [](QChar character) { return character.unicode() < 0x20; });
    if (name.isEmpty() || name == u"." || name == u".." || name.contains(u'/') || control) {
        return QCoreApplication::translate("ServerBrowser",
                                           "A folder name cannot be empty, be “.” or “..”, or hold “/”.");
    }
    return std::nullopt;
}

QString ServerBrowserState::pathForNewFolder(const QString& name) const
{
    const QString folder = m_currentFolder ? m_currentFolder->path() : QStringLiteral("/");
    // The root already ends with a slash, so "new" becomes "/new" there and not "//new". The name
    // is not checked here; refusalOfNewFolderName does that.
    return folder.endsWith(u'/') ? folder + name : folder + u'/' + name;
}
