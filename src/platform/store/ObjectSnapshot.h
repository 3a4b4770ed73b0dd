#pragma once

#include "platform/store/ManagedObjectID.h"
#include "platform/store/PropertyMap.h"
#include "platform/store/StoreTypes.h"

#include <QHash>
#include <QList>
#include <QStringList>
#include <QVariant>

namespace nvl {

// An object's values as they travel between a context and its parent: one slot per property
// (attributes as typed values, to-one relationships as ManagedObjectID, UnloadedValue for what
// has not been read) plus the row version the values were read at.
struct ObjectSnapshot {
    ManagedObjectID objectID;
    QList<QVariant> values;
    qint64 version = 0;
};

// One object in a save: its values now, the full content of its changed to-many relationships,
// and for updates the values it had before (by property index) with the names of those
// properties, sorted.
struct ChangedObject {
    ObjectSnapshot snapshot;
    PropertyMap<QList<ManagedObjectID>> lists;
    PropertyValues committedValues;
    QStringList changedKeys;
};

struct SaveRequest {
    QList<ChangedObject> inserted;
    QList<ChangedObject> updated;
    QList<ChangedObject> deleted;
    QString contextName;
    QString author;
    MergePolicy mergePolicy = MergePolicy::Error;
    const void* origin = nullptr;
};

struct SaveResult {
    // The row versions after the save, by position in the request's lists (empty when the
    // source keeps no versions).
    QList<qint64> insertedVersions;
    QList<qint64> updatedVersions;
    // Objects whose store values won over the saved ones (store-trump merging).
    QList<ObjectSnapshot> storeValues;
};

// What a save changed, by object ID: sent as did-save, merged into other contexts.
struct SaveNotification {
    QList<ManagedObjectID> inserted;
    QList<ManagedObjectID> updated;
    QList<ManagedObjectID> deleted;
    QHash<ManagedObjectID, QStringList> updatedKeys;
    QString contextName;
    // The context that saved (or nullptr); only compared, never dereferenced across threads.
    const void* context = nullptr;
};

} // namespace nvl

Q_DECLARE_METATYPE(nvl::SaveNotification)
