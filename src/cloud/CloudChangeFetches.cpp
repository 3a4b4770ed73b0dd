/*
 * Builds and queues the jobs that download record changes from the private and shared databases,
 * then folds their results into the library. A fetch queued here ends on the main thread, either
 * in recordChangesFetched or in the owner's error handling, which may start a new fetch in its
 * place. The hash from a job to its notification identifier is used from more than one thread, so
 * it is touched only under the queues' state lock. It lets waiting fetches be queued again after
 * an upload failure with the notification each one answers.
 */
#include "cloud/CloudChangeFetches.h"

#include "cloud/NVLFetchRecordChangesOperation.h"
#include "cloud/NVLLibraryChangeManager.h"
#include "library/NVLLibraryManager.h"
#include "model/NVLLibrary.h"

namespace nvl::cloud {

CloudChangeFetches::CloudChangeFetches(Owner& owner, CloudOperationQueues& queues, Clock& clock,
                                       NVLLibraryManager* libraryManager, NVLLibraryImportManager* importManager)
    : m_owner(owner), m_queues(queues), m_clock(clock), m_libraryManager(libraryManager), m_importManager(importManager)
{
}

// Callers must check for null, which means that no context could be had or that the shared scope
// was asked for with no shared database open. The job comes back neither queued nor given a
// completion block; the caller does both.
std::shared_ptr<NVLFetchRecordChangesOperation> CloudChangeFetches::newFetchOperation(DatabaseScope scope)
{
    auto context = m_owner.newContext();
    const auto all = m_owner.databases();
    if (!context || (scope == DatabaseScope::Shared && !all.sharedDatabase)) {
        return nullptr;
    }
    auto operation = std::make_shared<NVLFetchRecordChangesOperation>(all, context.get(), scope, m_clock);
    // The job was built on the raw pointer, so it takes the context over and keeps it alive for as
    // long as it runs.
    operation->setOwnedContext(std::move(context));
    m_owner.prepareOperation(*operation);
    // The change manager, once the library has one, holds the edits not sent yet (at launch, from
    // the last session's journal), which the download merges with; it deletes the records of
    // taken imports.
    auto* changeManager = m_owner.fetchChangeManager();
    if (changeManager) {
        operation->setPendingChangedKeysProvider(changeManager->pendingChangedKeysProvider());
    }
    if (m_importManager) {
        operation->setSharletImportHandlers(m_importManager, changeManager);
    }
    return operation;
}

void CloudChangeFetches::fetchRecordChanges(bool initial)
{
    fetchRecordChanges(initial, false, {}, DatabaseScope::Private);
    fetchRecordChanges(initial, false, {}, DatabaseScope::Shared);
}

void CloudChangeFetches::fetchRecordChanges(bool initial, bool toAcceptShare, const QString& notificationID,
                                            DatabaseScope scope)
{
    auto operation = newFetchOperation(scope);
    if (!operation) {
        return;
    }
    // The entry is made before the job is queued, so the completion block cannot run first and
    // leave a stale entry behind. The key is the job's address, which a later job could reuse.
    if (!notificationID.isEmpty()) {
        std::scoped_lock lock(m_queues.stateMutex());
        m_fetchNotificationIDs.insert(operation.get(), notificationID);
    }
    operation->setInitialFetch(initial && scope == DatabaseScope::Private);
    // The job owns its completion block, so a strong pointer captured there would keep the job
    // alive for good.
    std::weak_ptr<NVLFetchRecordChangesOperation> weak = operation;
    operation->setCloudOperationCompletionBlock([this, weak, toAcceptShare, notificationID,
                                                 scope](const std::optional<Error>& error) {
        auto fetched = weak.lock();
        {
            std::scoped_lock lock(m_queues.stateMutex());
            m_fetchNotificationIDs.remove(fetched.get());
        }
        // The strong pointer travels along, so the job still exists when the main thread reads its
        // changed keys.
        m_owner.onMain([this, fetched, error, toAcceptShare, notificationID, scope] {
            if (!error) {
                recordChangesFetched(fetched);
                return;
            }
            m_owner.handleError(*error, [this, toAcceptShare, notificationID, scope] {
                m_owner.log(
                    1, QStringLiteral("Retrying fetchRecordChanges:toAcceptShare:withNotificationID:databaseScope:"));
                fetchRecordChanges(false, toAcceptShare, notificationID, scope);
            });
        });
    });
    m_owner.addCloudOperation(operation);
}

void CloudChangeFetches::applicationDidBecomeActive()
{
    auto* library = m_owner.library();
    if (!library || !library->storeInCloudDatabase() || !library->firstCloudStoreCompleted()) {
        return;
    }
    const auto operations = m_queues.allCloudOperations();
    // One fetch of either scope, waiting or running, is enough to start nothing.
    if (std::any_of(operations.cbegin(), operations.cend(), [](const auto& operation) {
            return dynamic_cast<NVLFetchRecordChangesOperation*>(operation.get()) != nullptr;
        })) {
        return;
    }
    m_owner.log(1, QStringLiteral("App did become active"));
    if (m_queues.cloudOperationsAreSuspended()) {
        m_owner.log(0, QStringLiteral("Not fetching changes because cloud operations are suspended."));
        return;
    }
    fetchRecordChanges(false);
}

void CloudChangeFetches::recordChangesFetched(const std::shared_ptr<NVLFetchRecordChangesOperation>& operation)
{
    if (!m_libraryManager) {
        return;
    }
    // The download saved in its own context; the main context learns of it now.
    m_libraryManager->updatePersistentStoreHistory();
    // The keys are handed over after the history update, so that the change manager, which is
    // built on the main context, finds the downloaded values there.
    if (operation && !operation->changedKeysByModifiedRecordIDs().isEmpty()) {
        if (auto* changeManager = m_owner.fetchChangeManager()) {
            changeManager->processChangedKeysByRecordID(operation->changedKeysByModifiedRecordIDs());
        }
    }
    m_libraryManager->checkAndUpdateCurrentDevice();
}

void CloudChangeFetches::requeueFetchesAfterUploadFailure()
{
    // The fetches that waited were cancelled by going offline; they are queued again, the plain
    // fetch of the private database standing for all of them when one was plain.
    QList<std::pair<QString, DatabaseScope>> notified;
    bool plain = false;
    for (const auto& operation : m_queues.operationQueue().operations()) {
        auto* fetch = dynamic_cast<NVLFetchRecordChangesOperation*>(operation.get());
        if (!fetch) {
            continue;
        }
        std::scoped_lock lock(m_queues.stateMutex());
        // A job without an entry gives an empty string here, and that is what marks it as plain.
        const auto notification = m_fetchNotificationIDs.value(fetch);
        notification.isEmpty() ? void(plain = true) : notified.append({notification, fetch->databaseScope()});
        fetch->cancel();
    }
    // Two notified fetches and a plain one become a single private fetch. Without the plain one,
    // the two are queued again, each with its own identifier and scope.
    if (plain) {
        fetchRecordChanges(false, false, {}, DatabaseScope::Private);
        return;
    }
    // Queuing waits until the loop is over, because fetchRecordChanges takes the state lock itself
    // and adds to the queue that the loop walks.
    for (const auto& [notificationID, scope] : std::as_const(notified)) {
        fetchRecordChanges(false, false, notificationID, scope);
    }
}

} // namespace nvl::cloud
