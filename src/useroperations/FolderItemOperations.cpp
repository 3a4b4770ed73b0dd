/*
 * Carries out the sidebar's edits on feeds and folders by driving the model objects and returning
 * what went wrong as a Result. Apart from the expansion setter, the public functions first check
 * their arguments and only then open an UndoGroup, so a refused call starts no undo step and the
 * changes made until the return fall within one. A step that fails after an object was detached or
 * created is taken back by hand, by reinserting or deleting that object. Errors come either from
 * the model unchanged or from operationError with a translated text.
 */
#include "useroperations/FolderItemOperations.h"

#include "platform/foundation/UndoManager.h"
#include "useroperations/UndoGroup.h"

#include "model/NVLFolder.h"
#include "model/NVLLibrary.h"
#include "model/NVLRootFolder.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedSettings.h"
#include "model/feedxml/NVLFeedXMLReader.h"
#include "model/feedxml/NVLFeedXMLWriter.h"
#include "model/publishing/NVLFeedPublishingSettings.h"
#include "platform/store/ManagedObjectContext.h"
#include "retrieval/NVLDownloadFeedOperation.h"
#include "retrieval/NVLFeedAssetsManager.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>

namespace FolderItemOperations {

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("FolderItemOperations", text);
}

nvl::Error operationError(const QString& description)
{
    return nvl::Error(nvl::ErrorDomain::Cocoa, nvl::CocoaError::Validation, description);
}

// One folder in the selection is enough for the folder wording: a folder and two feeds give
// "Remove Folders", two feeds give "Remove Feeds".
QString removeActionName(const QList<NVLFolderItem*>& items)
{
    const bool folders = std::any_of(items.cbegin(), items.cend(),
                                     [](const NVLFolderItem* item) { return dynamic_cast<const NVLFolder*>(item); });
    if (items.size() == 1) {
        return folders ? tr("Remove Folder") : tr("Remove Feed");
    }
    return folders ? tr("Remove Folders") : tr("Remove Feeds");
}

void writeFeedsToTrash(NVLFolderItem* item)
{
    if (auto* feed = dynamic_cast<NVLFeed*>(item)) {
        NVLFeedXMLWriter::writeToTrash(*feed);
    } else if (auto* folder = dynamic_cast<NVLFolder*>(item)) {
        for (NVLFeed* feed : folder->allFeeds()) {
            NVLFeedXMLWriter::writeToTrash(*feed);
        }
    }
}

// Detaches the item from its folder and deletes it; when the deletion fails the item goes back.
nvl::Result<void> detachAndDelete(NVLFolderItem* item)
{
    // Context, parent and index are read while the item is still in place, because putting it back
    // after a failed deletion needs all three.
    nvl::ManagedObjectContext* context = item->managedObjectContext();
    NVLFolder* parent = item->parentFolder();
    // The -1 of an item without a parent is never used as an index, since both uses are guarded by
    // parent. Such an item skips the detaching and is only deleted.
    const qsizetype index = parent ? parent->orderedChildren().indexOf(item) : -1;
    if (parent) {
        if (const nvl::Result<void> removed = parent->removeChildAtIndex(index); !removed) {
            return removed;
        }
    }
    if (const nvl::Result<void> deleted = context->deleteObject(item); !deleted) {
        if (parent) {
            (void)parent->insertChild(item, index);
        }
        return deleted;
    }
    return nvl::ok();
}

} // namespace

nvl::Result<void> removeFolderItems(const QList<NVLFolderItem*>& items)
{
    if (items.isEmpty()) {
        return nvl::ok();
    }
    // The whole list is checked before any file is written or item removed, so one root folder in
    // the selection refuses the entire call.
    for (NVLFolderItem* item : items) {
        if (auto* folder = dynamic_cast<NVLFolder*>(item); folder && folder->isRootFolder()) {
            return nvl::Unexpected(operationError(tr("The library's top folder cannot be removed.")));
        }
    }
    // The group takes the first item's context for the whole list, so the items are expected to
    // share one. It closes at whichever return ends the function.
    UndoGroup group(items.first()->managedObjectContext(), removeActionName(items));
    // The last state of every feed stays findable in the Trash (writing it may touch the feed, so
    // inside the step).
    for (NVLFolderItem* item : items) {
        // All files are written before the first deletion, while the folders still hold their
        // feeds and the feeds can still be read.
        writeFeedsToTrash(item);
    }
    for (NVLFolderItem* item : items) {
        // A selection can hold a folder and also a feed inside it; if deleting the folder has
        // already deleted the feed, it must not be detached and deleted a second time.
        if (item->isDeleted()) {
            continue;
        }
        // The first failure ends the loop: that item is handled by detachAndDelete, and the ones
        // after it are not touched.
        if (const nvl::Result<void> removed = detachAndDelete(item); !removed) {
            return removed;
        }
    }
    return nvl::ok();
}

void setFolderExpanded(NVLFolder* folder, bool expanded, bool recording)
{
    // An unchanged value returns here, before undo registration is touched and without marking the
    // folder as edited.
    if (!folder || folder->expanded() == expanded) {
        return;
    }
    nvl::ManagedObjectContext* context = folder->managedObjectContext();
    nvl::UndoManager* undo = context ? context->undoManager() : nullptr;
    // The disable here and the enable below depend on the same condition and must stay paired,
    // with no return between them, or registration would stay off for later edits.
    if (!recording && undo) {
        undo->disableUndoRegistration();
    }
    folder->setExpanded(expanded);
    if (!recording && undo) {
        // The change is processed while registration is still off, so that anything the context
        // registers while processing it is left out of the undo stack too.
        context->processPendingChanges();
        undo->enableUndoRegistration();
    }
}

nvl::Result<NVLFeed*> duplicateFeed(NVLFeed* feed)
{
    // A null feed and a feed outside any folder both end up as a null parent, so one check refuses
    // them both.
    NVLFolder* parent = feed ? feed->parentFolder() : nullptr;
    if (!parent) {
        return nvl::Unexpected(operationError(tr("Only a feed in the library can be duplicated.")));
    }
    UndoGroup group(feed->managedObjectContext(), tr("Duplicate Feed"));
    const nvl::Result<NVLLibraryObject*> copied = feed->copy();
    if (!copied) {
        return nvl::Unexpected(copied.error());
    }
    auto* copy = dynamic_cast<NVLFeed*>(*copied);
    if (!copy) {
        return nvl::Unexpected(operationError(tr("The feed couldn't be copied.")));
    }
    copy->setName(tr("Copy of %1").arg(feed->name()));
    // The original's index plus one puts the copy directly below it: a feed at 2 gets its copy at
    // 3. If the insertion fails, the copy is deleted, as it would otherwise remain in the context
    // without a folder.
    if (const nvl::Result<void> inserted = parent->insertChild(copy, parent->orderedChildren().indexOf(feed) + 1);
        !inserted) {
        (void)copy->managedObjectContext()->deleteObject(copy);
        return nvl::Unexpected(inserted.error());
    }
    return copy;
}

nvl::Result<void> moveFolderItems(const QList<NVLFolderItem*>& items, NVLFolder* destination, qsizetype index)
{
    // The destination is checked before the empty list, so a null destination is an error even
    // when there is nothing to move.
    if (!destination) {
        return nvl::Unexpected(operationError(tr("There is no folder to move into.")));
    }
    if (items.isEmpty()) {
        return nvl::ok();
    }
    UndoGroup group(destination->managedObjectContext(), items.size() == 1 ? tr("Move Item") : tr("Move Items"));
    qsizetype position = index;
    for (NVLFolderItem* item : items) {
        // The old folder is read before the insertion, which gives the item a new parent.
        NVLFolder* previous = item->parentFolder();
        if (const nvl::Result<void> inserted = destination->insertChild(item, position); !inserted) {
            return inserted;
        }
        // Stepping the position keeps the items in their given order: three items moved to index 2
        // are inserted at 2, 3 and 4.
        ++position;
        // The folder an item has left is renumbered to close the gap; a move within the same
        // folder skips this.
        if (previous && previous != destination) {
            previous->updateIndexesOfOrderedChildren();
        }
    }
    return nvl::ok();
}

nvl::Result<NVLFeed*> importFeedFile(NVLLibrary* library, const QUrl& url, NVLFolder* folder, qsizetype index,
                                     NVLFeedAssetsManager* assets)
{
    NVLFolder* target = folder ? folder : library->rootFolder();
    if (!target) {
        return nvl::Unexpected(operationError(tr("There is no folder to import into.")));
    }
    nvl::ManagedObjectContext* context = library->managedObjectContext();
    UndoGroup group(context, tr("Import Feed"));
    // The file name's suffix alone picks the reader, in any letter case: "News.NVLFEED" is read as
    // a document, everything else as feed XML.
    const bool feedDocument =
        QFileInfo(url.toLocalFile()).suffix().compare(QLatin1String("nvlfeed"), Qt::CaseInsensitive) == 0;
    const nvl::Result<NVLFeed*> feed = feedDocument ? NVLFeed::feedFromSelfContainedFileAtURL(url, context)
                                                    : NVLFeedXMLReader::feedWithFileAtURL(url, context);
    if (!feed) {
        return feed;
    }
    // The reload date is set for both kinds of file. The server file name is derived only for feed
    // XML, and an empty result leaves the publishing settings as they are.
    if (NVLFeedSettings* settings = (*feed)->settings()) {
        settings->setDateLastReloaded(QDateTime::currentDateTimeUtc());
        NVLFeedPublishingSettings* publishing = (*feed)->publishingSettings();
        const QString serverFilename = NVLDownloadFeedOperation::serverFilenameForSourceURL(settings->sourceURL());
        if (!feedDocument && publishing && !serverFilename.isEmpty()) {
            publishing->setServerFilename(serverFilename);
        }
    }
    // The reader has already created the feed in the context, so a failed insertion has to delete
    // it again.
    if (const nvl::Result<void> inserted = target->insertChild(*feed, index); !inserted) {
        (void)context->deleteObject(*feed);
        return nvl::Unexpected(inserted.error());
    }
    // Fetching starts only once the feed is in its folder, so a failed import fetches nothing.
    if (assets) {
        assets->fetchAssetsForFeed(*feed);
    }
    return feed;
}

} // namespace FolderItemOperations
