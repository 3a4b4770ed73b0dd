#pragma once

#include "cloud/CloudOperationQueues.h"
#include "platform/cloudkit/CloudDatabase.h"

#include <QHash>

#include <functional>
#include <memory>

class NVLFetchRecordChangesOperation;
class NVLLibraryChangeManager;
class NVLLibraryImportManager;
class NVLLibraryManager;

namespace nvl {
class ManagedObjectContext;
} // namespace nvl

namespace nvl::cloud {

// The change fetches of the coordinator: each download of what changed in a database since its
// token, merged with the edits not sent yet, and the fetches that a failed upload's wait put off.
class CloudChangeFetches final {
public:
    // What the fetches ask of the coordinator that owns them.
    class Owner : public virtual CoordinatorPartOwner {
    public:
        virtual CloudDatabases fetchDatabases() = 0;
        virtual std::unique_ptr<ManagedObjectContext> newFetchContext() const = 0;
        virtual void prepareFetch(NVLCloudOperation& operation) const = 0;
        // The library's change manager, made when due; null while the library has none.
        virtual NVLLibraryChangeManager* fetchChangeManager() = 0;
        virtual void addFetch(const std::shared_ptr<NVLCloudOperation>& operation) = 0;
        // Runs `retry` when the error allows it, after the wait it asks for.
        virtual void handleError(const Error& error, std::function<void()> retry) = 0;
    };

    CloudChangeFetches(Owner& owner, CloudOperationQueues& queues, Clock& clock, NVLLibraryManager* libraryManager,
                       NVLLibraryImportManager* importManager);

    // A change fetch of the scope on a context of its own, with the import inbox as the taker of
    // the share tool's records; null without a library manager.
    std::shared_ptr<NVLFetchRecordChangesOperation> newFetchOperation(DatabaseScope scope);
    // Both databases.
    void fetchRecordChanges(bool initial);
    void fetchRecordChanges(bool initial, bool toAcceptShare, const QString& notificationID, DatabaseScope scope);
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
