/*
 * Copies a library folder to a free name beside it and hands that copy to the Trash, leaving the
 * original where it is; a separate step then empties the library's root folder and saves. The copy
 * walks the tree entry by entry and leaves out the files of an open store, which is written last
 * through its own callback. The first step returns its errors to the caller, while the second logs
 * them and carries on.
 */
#include "appcore/LibraryFolderCopy.h"

#include "library/NVLLibraryManager.h"
#include "model/NVLFolderItem.h"
#include "model/NVLLibrary.h"
#include "model/NVLRootFolder.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/system/Trash.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

namespace LibraryFolderCopy {

namespace {

// The message shows just the file's name; the full path travels in the error's user info.
nvl::Error copyError(const QString& path, const QString& reason)
{
    return nvl::Error(nvl::ErrorDomain::Cocoa, nvl::CocoaError::FileWriteUnknown,
                      QCoreApplication::translate("LibraryFolderCopy", "“%1” couldn’t be copied: %2")
                          .arg(QFileInfo(path).fileName(), reason),
                      {{nvl::ErrorKey::FilePath, path}});
}

// A free name beside the folder: "Nivolo Files", then "Nivolo Files 2", ….
QString freeSibling(const QString& folder)
{
    // The copy goes into the parent, outside the folder being copied, so the walk over the source
    // never meets its own output.
    const QDir parent = QFileInfo(folder).dir();
    QString candidate = parent.filePath(CopyName);
    for (int number = 2; QFileInfo::exists(candidate); ++number) {
        candidate = parent.filePath(QStringLiteral("%1 %2").arg(CopyName).arg(number));
    }
    return candidate;
}

nvl::Result<void> copyFolder(const QString& source, const QString& target, const std::optional<OpenStore>& store)
{
    // These are compared as text with absolute paths from the walk, so the store's path has to be
    // absolute and spelled the same way for its files to be left out.
    const QStringList storeFiles =
        store ? QStringList{store->path, store->path + QStringLiteral("-wal"), store->path + QStringLiteral("-shm")}
              : QStringList();
    if (!QDir().mkpath(target)) {
        return nvl::Unexpected(copyError(source, QStringLiteral("cannot create “%1”").arg(target)));
    }
    QDirIterator entries(source, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                         QDirIterator::Subdirectories);
    while (entries.hasNext()) {
        const QString path = entries.next();
        const QFileInfo info = entries.fileInfo();
        const QString copy = target + u'/' + QDir(source).relativeFilePath(path);
        if (storeFiles.contains(info.absoluteFilePath())) {
            continue;
        }
        // isDir() follows links, so a link to a folder has to be told apart first. Otherwise it
        // would turn into an empty folder in the copy, as the iterator does not descend into
        // links.
        if (info.isDir() && !info.isSymLink()) {
            if (!QDir().mkpath(copy)) {
                return nvl::Unexpected(copyError(path, QStringLiteral("cannot create “%1”").arg(copy)));
            }
        } else if (info.isSymLink()) {
            if (!QFile::link(info.symLinkTarget(), copy)) {
                return nvl::Unexpected(copyError(path, QStringLiteral("cannot link “%1”").arg(copy)));
            }
        } else if (QFile file(path); !file.copy(copy)) {
            return nvl::Unexpected(copyError(path, file.errorString()));
        }
    }
    // The store comes after the walk because by then the subfolder it may lie in exists in the
    // copy. A store with no file on disk is passed over without an error.
    if (store && QFileInfo::exists(store->path)) {
        const QString copy = target + u'/' + QDir(source).relativeFilePath(store->path);
        if (auto copied = store->copyTo(copy); !copied) {
            return nvl::Unexpected(copyError(store->path, copied.error().localizedDescription()));
        }
    }
    return nvl::ok();
}

} // namespace

nvl::Result<QString> trashCopyOfFolder(const QString& folder, nvl::Trash& trash, const std::optional<OpenStore>& store)
{
    if (!QFileInfo(folder).isDir()) {
        return nvl::Unexpected(copyError(folder, QStringLiteral("it is not a folder")));
    }
    const QString copy = freeSibling(folder);
    if (auto copied = copyFolder(folder, copy, store); !copied) {
        // The name was free when it was chosen, so this removes the partial copy and not something
        // that was there before.
        QDir(copy).removeRecursively();
        return nvl::Unexpected(copied.error());
    }
    auto trashed = trash.moveToTrash(copy);
    if (!trashed) {
        QDir(copy).removeRecursively();
    }
    return trashed;
}

void removeLocalFeeds(NVLLibraryManager& libraryManager)
{
    NVLLibrary* current = libraryManager.library();
    NVLRootFolder* root = current ? current->rootFolder() : nullptr;
    if (!root) {
        return;
    }
    // The list is kept before the root lets go of its children, because the loop below still needs
    // them for deletion.
    const QList<NVLFolderItem*> children = root->children();
    root->setChildren({});
    for (NVLFolderItem* child : children) {
        // A failed deletion does not stop the loop. That child has already left the root folder,
        // and the save below still runs.
        if (auto deleted = current->managedObjectContext()->deleteObject(child); !deleted) {
            qWarning("Cannot delete %s: %s", qUtf8Printable(child->name()),
                     qUtf8Printable(deleted.error().debugDescription()));
        }
    }
    if (auto saved = libraryManager.saveLibrary(); !saved) {
        qWarning("Cannot save the library after replacing its feeds: %s",
                 qUtf8Printable(saved.error().debugDescription()));
    }
}

} // namespace LibraryFolderCopy
