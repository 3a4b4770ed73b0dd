#pragma once

#include "platform/store/ObjectSnapshot.h"

#include <QDateTime>

namespace nvl {

struct HistoryChange {
    enum class Type { Insert = 0, Update = 1, Delete = 2 };
    Type changeType = Type::Insert;
    ManagedObjectID objectID;
    QString entityName;
    QStringList updatedKeys;
    // For deletions: what the object leaves behind (its "identifier" attribute).
    QVariantMap tombstone;
};

// One save as the persistent history keeps it.
struct HistoryTransaction {
    qint64 token = 0;
    QDateTime timestamp;
    QString author;
    QString contextName;
    QString bundleIdentifier;
    QList<HistoryChange> changes;

    // The changes in the form contexts merge.
    SaveNotification objectIDNotification() const
    {
        SaveNotification notification;
        notification.contextName = contextName;
        for (const HistoryChange& change : changes) {
            switch (change.changeType) {
            case HistoryChange::Type::Insert:
                notification.inserted.append(change.objectID);
                break;
            case HistoryChange::Type::Update:
                notification.updated.append(change.objectID);
                notification.updatedKeys.insert(change.objectID, change.updatedKeys);
                break;
            case HistoryChange::Type::Delete:
                notification.deleted.append(change.objectID);
                break;
            }
        }
        return notification;
    }
};

} // namespace nvl
