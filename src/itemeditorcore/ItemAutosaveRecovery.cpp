/*
 * Finds the items that have autosave files by walking the autosave folder, where each subfolder is
 * named after a feed and each file after an item. An item the store still has is taken as it is; a
 * lost one is built again in its feed, but only once itemSnapshot has confirmed that the file
 * belongs to it. The snapshot serves here as a check and its values are not applied to the item.
 * Whatever matches no feed, or an item of another feed, is logged and skipped, and the walk goes
 * on.
 */
#include "itemeditorcore/ItemAutosaveRecovery.h"

#include "model/LibraryLocations.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedItem.h"
#include "model/feed/NVLItemAutosaveFile.h"
#include "platform/foundation/UndoManager.h"
#include "platform/plist/PropertyListSerialization.h"
#include "platform/store/ManagedObjectContext.h"

#include <QCoreApplication>
#include <QDir>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcAutosaveRecovery, "nivolo.itemwindow.recovery")

namespace ItemAutosaveRecovery {

namespace {

nvl::Error recoveryError(const char* description)
{
    return nvl::Error(nvl::ErrorDomain::Cocoa, nvl::CocoaError::FileReadCorruptFile,
                      QCoreApplication::translate("ItemAutosaveRecovery", description));
}

// The item again, in its feed, with the identifier that names its file; undoing it is nobody's
// step, so the library's undo stack does not see it.
NVLFeedItem* rebuildItem(NVLFeed* feed, const QString& identifier)
{
    // The context may have no undo manager. Where there is one, both the insertion and the
    // identifier change must fall between the disable and enable calls, or the user could undo the
    // recovery.
    nvl::UndoManager* undo = feed->managedObjectContext()->undoManager();
    if (undo) {
        undo->disableUndoRegistration();
    }
    NVLFeedItem* item = feed->addNewItemAsDraft(true);
    item->setIdentifier(identifier);
    if (undo) {
        undo->enableUndoRegistration();
    }
    return item;
}

} // namespace

nvl::Result<QVariantMap> itemSnapshot(const QByteArray& data, const QString& itemIdentifier)
{
    const auto parsed =
        nvl::PropertyListSerialization::propertyListWithData(data, nullptr, NVLItemAutosaveFile::MaximumSize);
    if (!parsed) {
        return nvl::Unexpected(parsed.error());
    }
    // Tested before toMap, which turns a value of another type into an empty map; the error would
    // then speak of another item instead of data without one.
    if (parsed->metaType().id() != QMetaType::QVariantMap) {
        return nvl::Unexpected(recoveryError("The autosave data holds no item."));
    }
    QVariantMap snapshot = parsed->toMap();
    // A missing key reads as an empty string, so a snapshot without its entity name or identifier
    // is refused here too.
    if (snapshot.value(NVLLibraryObject::SnapshotEntityNameKey).toString() != NVLFeedItem::entityName() ||
        snapshot.value(QStringLiteral("identifier")).toString() != itemIdentifier) {
        return nvl::Unexpected(recoveryError("The autosave data belongs to another item."));
    }
    return snapshot;
}

bool isNewItemNeverSaved(const NVLFeedItem* item)
{
    // A null item counts as not new, so callers need no check of their own.
    return item && item->isDraft() && !item->draftSavedFirstTime();
}

QList<RecoveredItem> itemsWithAutosaveFiles(nvl::ManagedObjectContext* context)
{
    QList<RecoveredItem> recovered;
    const QDir root(LibraryLocations::autosaveFolderURL().toLocalFile());
    // A missing folder simply means there is nothing to recover, and the list comes back empty.
    if (!context || !root.exists()) {
        return recovered;
    }
    // Sorting by name here and in the inner loop gives the same order of items for the same files:
    // by feed identifier, then by item identifier.
    for (const QString& feedIdentifier : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        auto* feed = dynamic_cast<NVLFeed*>(
            NVLLibraryObject::libraryObjectForEntityName(NVLFeed::entityName(), context, feedIdentifier));
        if (!feed) {
            qCInfo(lcAutosaveRecovery, "Autosave folder of no feed left alone: %s", qUtf8Printable(feedIdentifier));
            continue;
        }
        const QDir folder(root.filePath(feedIdentifier));
        for (const QString& itemIdentifier : folder.entryList(QDir::Files, QDir::Name)) {
            // The address is built from the feed and the item identifier instead of the directory
            // entry; a name that yields none is passed over.
            const QUrl file = NVLItemAutosaveFile::fileURL(feed->autosaveFolderURL(), itemIdentifier);
            if (file.isEmpty()) {
                continue;
            }
            auto* item = dynamic_cast<NVLFeedItem*>(
                NVLLibraryObject::libraryObjectForEntityName(NVLFeedItem::entityName(), context, itemIdentifier));
            // An item the store lacks falls through this test to the rebuilding below.
            if (item && item->feed() != feed) {
                qCInfo(lcAutosaveRecovery, "Autosave file of an item of another feed left alone: %s",
                       qUtf8Printable(itemIdentifier));
                continue;
            }
            if (!item) {
                // Only a file that is an autosave of this very item brings it back.
                if (const auto snapshot = itemSnapshot(NVLItemAutosaveFile::read(file), itemIdentifier); !snapshot) {
                    qCWarning(lcAutosaveRecovery, "Autosave file %s left alone: %s", qUtf8Printable(file.toLocalFile()),
                              qUtf8Printable(snapshot.error().localizedDescription()));
                    continue;
                }
                // Reached only with a valid snapshot, so a stray file in a feed's folder cannot
                // create an item.
                item = rebuildItem(feed, itemIdentifier);
            }
            // The flag is worked out from the item's present state, so an item found in the store
            // also counts as new if it is a draft that was never saved.
            recovered.append({item, isNewItemNeverSaved(item)});
        }
    }
    return recovered;
}

} // namespace ItemAutosaveRecovery
