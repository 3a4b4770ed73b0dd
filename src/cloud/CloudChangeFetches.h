#pragma once

#include "cloud/CloudOperationQueues.h"
#include "cloud/CoordinatorJobOwner.h"
#include "platform/cloudkit/CloudDatabase.h"

#include <QHash>

#include <functional>
#include <memory>

class NVLFetchRecordChangesOperation;
class NVLLibraryChangeManager;
class NVLLibraryImportManager;
class NVLLibraryManager;

namespace nvl::cloud {

// The change fetches of the coordinator: each download of what changed in a database since its
// token, merged with the edits not sent yet, and the fetches that a failed upload's wait put off.
class CloudChangeFetches final {
public:
    // What the fetches ask of the coordinator that owns them.
    class Owner : public virtual CoordinatorJobOwner {
    public:
        // The library's change manager, made when due; null while the library has none.
        virtual NVLLibraryChangeManager* fetchChangeManager() = 0;
    };

    CloudChangeFetches(Owner& owner, CloudOperationQueues& queues, Clock& clock, NVLLibraryManager* libraryManager,
                       NVLLibraryImportManager* importManager);

    // A change fetch of the scope on a context of its own, with the import inbox as the taker of
    // the share tool's records; null without a library manager.
    std::shared_ptr<NVLFetchRecordChangesOperation> newFetchOperation(DatabaseScope scope);
    // Both databases.
    void fetchRecordChanges(bool initial);
    void fetchRecordChanges(bool initial, bool toAcceptShare, const QString& notificationID, DatabaseScope scope);
    // The application became active: both databases, unless a change fetch waits or runs already
    // or the cloud is offline.
    void applicationDidBecomeActive();
    // After an upload failure took the cloud offline: the fetches that waited were cancelled with
    // it and are queued again.
    void requeueFetchesAfterUploadFailure();

private:
    void recordChangesFetched(const std::shared_ptr<NVLFetchRecordChangesOperation>& operation);

    Owner& m_owner;
    CloudOperationQueues& m_queues;
    Clock& m_clock;
    NVLLibraryManager* m_libraryManager;
    NVLLibraryImportManager* m_importManager;
    // The notification each waiting change fetch answers; under the queues' state lock.
    QHash<const NVLCloudOperation*, QString> m_fetchNotificationIDs;
};

} // namespace nvl::cloud
