#pragma once

#include "platform/foundation/Error.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariantMap>

class NVLFeedItem;

namespace nvl {
class ManagedObjectContext;
}

// The unsaved work that item windows leave beside the library when they do not close (a crash, a
// killed process, a quit that wrote it): at the next launch each item with an autosave file opens
// again with that work, as unsaved work, new items included.
namespace ItemAutosaveRecovery {

// The item snapshot that autosave data holds; an error when the data does not parse, holds no
// snapshot of a feed item, or names another item.
nvl::Result<QVariantMap> itemSnapshot(const QByteArray& data, const QString& itemIdentifier);

// A new item that its window has never saved: the window deletes it when it closes unsaved.
bool isNewItemNeverSaved(const NVLFeedItem* item);

struct RecoveredItem {
    NVLFeedItem* item = nullptr;
    // Made for its window and never saved: it goes again when the window closes unsaved.
    bool isNewItem = false;
};

// The items of the library's context that have autosave files, by their feeds' folders and the
// files' names. An item the store does not have (a new one lost with a damaged store) is made
// again in its feed, as a new item with the file's identifier, from which its window restores the
// rest. Files of feeds the library lacks, of items now in another feed, and files that hold no
// snapshot of their item are left as they are (and logged).
QList<RecoveredItem> itemsWithAutosaveFiles(nvl::ManagedObjectContext* context);

} // namespace ItemAutosaveRecovery
