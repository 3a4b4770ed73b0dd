/*
 * Manages a tree of feeds and folders in which the order of siblings lives in each child's index,
 * not in the stored list. The editing methods sort a copy of the children, check positions against
 * it, rearrange it and renumber it from 0, so a refused edit changes nothing. Searches, counts and
 * depth recurse over the parent and child links and rely on insertChild refusing cycles. Exporting
 * makes a directory and lets each child write itself into it, so subfolders recurse.
 */
#include "model/NVLFolder.h"

#include "model/NVLFolderPasteboardWriter.h"
#include "model/NVLPasteboard.h"
#include "model/feed/NVLFeed.h"
#include "text/StringExtensions.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMimeData>

#include <algorithm>

namespace {

nvl::Error indexError(const QString& description)
{
    return nvl::Error(nvl::ErrorDomain::Cocoa, nvl::CocoaError::Validation, description);
}

// The children that are feeds, or folders, in stored order.
template <class T>
QList<T*> childrenOfClass(const QList<NVLFolderItem*>& children)
{
    // Children of the other class are left out, so the result holds no null pointers.
    QList<T*> matching;
    for (NVLFolderItem* child : children) {
        if (auto* object = dynamic_cast<T*>(child)) {
            matching.append(object);
        }
    }
    return matching;
}

} // namespace

QString NVLFolder::untitledFolderName()
{
    return QCoreApplication::translate("NVLFolder", "Untitled");
}

// The base class wakes up first; the default name is then set over whatever it left.
void NVLFolder::awakeFromInsert()
{
    NVLFolderAccessors::awakeFromInsert();
    setName(untitledFolderName());
}

// Searches depth first through all levels below. A folder does not count as containing itself, so
// callers that care must compare the two as well.
bool NVLFolder::containsFolder(const NVLFolder* folder) const
{
    for (NVLFolder* child : foldersArray()) {
        if (child == folder || child->containsFolder(folder)) {
            return true;
        }
    }
    return false;
}

// The stable sort keeps children with equal indexes in stored order: A, B and C with indexes 1, 0
// and 0 come out as B, C, A.
QList<NVLFolderItem*> NVLFolder::orderedChildren() const
{
    QList<NVLFolderItem*> ordered = children();
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const NVLFolderItem* a, const NVLFolderItem* b) { return a->index() < b->index(); });
    return ordered;
}

// In stored order, not by index; use orderedChildren where the order matters.
QList<NVLFeed*> NVLFolder::feedsArray() const
{
    return childrenOfClass<NVLFeed>(children());
}

QList<NVLFolder*> NVLFolder::foldersArray() const
{
    return childrenOfClass<NVLFolder>(children());
}

// Gathers the feeds of this folder and of all levels below, without any order.
QSet<NVLFeed*> NVLFolder::allFeeds() const
{
    const QList<NVLFeed*> feeds = feedsArray();
    QSet<NVLFeed*> all(feeds.begin(), feeds.end());
    for (const NVLFolder* folder : foldersArray()) {
        all.unite(folder->allFeeds());
    }
    return all;
}

quint64 NVLFolder::totalNumberOfFeeds() const
{
    quint64 total = feedsArray().size();
    for (const NVLFolder* folder : foldersArray()) {
        total += folder->totalNumberOfFeeds();
    }
    return total;
}

bool NVLFolder::isRootFolder() const
{
    return parentFolder() == nullptr;
}

// Counts from 1 at the root, so a folder directly inside the root has depth 2.
quint64 NVLFolder::depth() const
{
    const NVLFolder* parent = parentFolder();
    return parent ? parent->depth() + 1 : 1;
}

// Also serves to move a child within the folder. The checks come before any change, so an error
// leaves children and indexes as they were.
nvl::Result<void> NVLFolder::insertChild(NVLFolderItem* item, qsizetype index)
{
    if (!item) {
        return nvl::Unexpected(indexError(QStringLiteral("No item to insert into folder.")));
    }
    // Refuses this folder itself and any folder above it; either would close a loop in which the
    // recursive methods never end.
    if (const auto* folder = dynamic_cast<const NVLFolder*>(item);
        folder && (folder == this || folder->containsFolder(this))) {
        return nvl::Unexpected(indexError(QStringLiteral("A folder cannot be put inside itself.")));
    }
    QList<NVLFolderItem*> ordered = orderedChildren();
    // Inserting a child that is already here moves it.
    ordered.removeOne(item);
    // The index counts positions without the item itself. Among A, B, C, moving A to 2 gives B, C,
    // A, while 3 is refused because only two others remain. An index equal to the size appends.
    if (index < 0 || index > ordered.size()) {
        return nvl::Unexpected(
            indexError(QStringLiteral("Index %1 is outside the folder's %2 children.").arg(index).arg(ordered.size())));
    }
    ordered.insert(index, item);
    // Gives the new child its index before it is attached, and shifts the siblings after it.
    renumber(ordered);
    addChildrenObject(item);
    return nvl::ok();
}

// The target is the position after the child has been taken out: from 0 to 2, A, B, C becomes B,
// C, A. It must therefore be below the number of children, unlike the index for an insertion,
// which may equal it.
nvl::Result<void> NVLFolder::moveChildAtIndex(qsizetype fromIndex, qsizetype toIndex)
{
    QList<NVLFolderItem*> ordered = orderedChildren();
    if (fromIndex < 0 || fromIndex >= ordered.size() || toIndex < 0 || toIndex >= ordered.size()) {
        return nvl::Unexpected(indexError(QStringLiteral("Cannot move the child at %1 to %2 among %3 children.")
                                              .arg(fromIndex)
                                              .arg(toIndex)
                                              .arg(ordered.size())));
    }
    NVLFolderItem* item = ordered.takeAt(fromIndex);
    ordered.insert(toIndex, item);
    renumber(ordered);
    return nvl::ok();
}

// The index refers to the sorted order, not the stored one. The remaining children close up, while
// the removed one keeps its old index because renumbering no longer sees it.
nvl::Result<void> NVLFolder::removeChildAtIndex(qsizetype index)
{
    QList<NVLFolderItem*> ordered = orderedChildren();
    if (index < 0 || index >= ordered.size()) {
        return nvl::Unexpected(
            indexError(QStringLiteral("Index %1 is outside the folder's %2 children.").arg(index).arg(ordered.size())));
    }
    NVLFolderItem* item = ordered.takeAt(index);
    removeChildrenObject(item);
    renumber(ordered);
    return nvl::ok();
}

// Repairs gaps and duplicates without changing the order: indexes 0, 2, 2, 5 become 0, 1, 2, 3.
void NVLFolder::updateIndexesOfOrderedChildren()
{
    renumber(orderedChildren());
}

void NVLFolder::renumber(const QList<NVLFolderItem*>& ordered)
{
    for (qsizetype position = 0; position < ordered.size(); ++position) {
        // Writes only the indexes that differ, so children already in place are not touched; of 0,
        // 1, 3 just the last is set.
        if (ordered.at(position)->index() != position) {
            ordered.at(position)->setIndex(position);
        }
    }
}

// A blank name is not an error: the current name is put back in its place. Other names pass
// unchanged, including spaces around them.
nvl::Result<void> NVLFolder::validateName(QVariant& value) const
{
    if (value.toString().trimmed().isEmpty()) {
        value = name();
    }
    return nvl::ok();
}

QStringList NVLFolder::writableTypesForPasteboard() const
{
    return {NVLPasteboard::FolderType};
}

std::unique_ptr<QMimeData> NVLFolder::pasteboardWriter()
{
    return std::make_unique<NVLFolderPasteboardWriter>(this);
}

QStringList NVLFolder::readableTypesForPasteboard(const QMimeData& mimeData)
{
    return NVLPasteboard::availableTypes(mimeData, {NVLPasteboard::FolderType});
}

NVLFolder* NVLFolder::fromPasteboardPropertyList(const QString& propertyList, const QString& type,
                                                 nvl::ManagedObjectContext* context)
{
    if (type != NVLPasteboard::FolderType) {
        return nullptr;
    }
    // Gives null when no object is found for the list or when the object found is not a folder.
    return dynamic_cast<NVLFolder*>(
        NVLPasteboard::objectForPropertyList(propertyList, context, QStringLiteral("Folder")));
}

QString NVLFolder::promiseFileName() const
{
    return StringExtensions::stringSanitizedForFileName(name());
}

// Creates the directory at the URL and writes the children into it. The first failure ends the
// export and is returned; what was written before it stays on disk.
nvl::Result<void> NVLFolder::writePromiseToURL(const QUrl& url)
{
    const QString path = url.toLocalFile();
    // mkpath also succeeds when the directory already exists, so an existing one is filled rather
    // than refused.
    if (path.isEmpty() || !QDir().mkpath(path)) {
        return nvl::Unexpected(
            nvl::Error(nvl::ErrorDomain::Cocoa, nvl::CocoaError::FileWriteUnknown,
                       QCoreApplication::translate("NVLFolder", "The folder “%1” could not be created.").arg(path))
                .setUserInfoValue(nvl::ErrorKey::FilePath, path));
    }
    const QDir directory(path);
    for (NVLFolderItem* child : children()) {
        QString fileName = child->promiseFileName();
        // A child without a usable name still gets exported, under the untitled name.
        if (fileName.isEmpty()) {
            fileName = untitledFolderName();
        }
        // Done child by child, after the earlier siblings have been written, so that two children
        // of the same name get different files.
        fileName = StringExtensions::makeFilenameUniqueInDirectoryAtURL(fileName, url);
        const QString childPath = directory.filePath(fileName);
        // Sanitised names stay in the directory; checked anyway, since the name comes from the user.
        if (fileName.isEmpty() || QFileInfo(childPath).absoluteDir() != QDir(directory.absolutePath())) {
            return nvl::Unexpected(nvl::Error(nvl::ErrorDomain::Cocoa, nvl::CocoaError::FileWriteUnknown,
                                              QCoreApplication::translate("NVLFolder", "“%1” is not a valid file name.")
                                                  .arg(child->promiseFileName())));
        }
        // A subfolder lands in this same method with its own path, so a failure deep in the tree
        // comes back up through every level.
        if (auto written = child->writePromiseToURL(QUrl::fromLocalFile(childPath)); !written) {
            return written;
        }
    }
    return nvl::ok();
}
