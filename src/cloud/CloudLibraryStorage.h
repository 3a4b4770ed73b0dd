#pragma once

#include "cloud/CloudChangeFetches.h"
#include "cloud/CloudOperationQueues.h"
#include "cloud/CoordinatorJobOwner.h"
#include "platform/foundation/ObserverToken.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class NVLLibrary;
class NVLLibraryManager;

namespace nvl::cloud {

// Into and out of the cloud: the first upload of the whole library (with the zone made when
// missing) and its library record, the initial downloads of the private and shared databases,
// and taking the library out of the cloud, locally and on the server. It follows the library's
// "store in the cloud" setting.
class CloudLibraryStorage final {
public:
    // What moving the library asks of the coordinator that owns it.
    class Owner : public virtual CoordinatorJobOwner {
    public:
        virtual void runDatabaseStep(const QString& name, CloudOperationQueues::DatabaseStep work,
                                     std::function<void(const std::optional<Error>&)> done,
                                     DatabaseScope scope = DatabaseScope::Private) = 0;
        virtual QString currentDeviceIdentifier() const = 0;
        virtual void setShouldProcessChanges(bool shouldProcess) = 0;
        virtual bool hasChangeManager() const = 0;
        // Closes the library's change manager and removes its journal.
        virtual void removeChangeManager() = 0;
        // What a finished download starts.
        virtual void registerForPushNotifications() = 0;
        virtual void checkForDatabaseSubscriptionInDatabase(DatabaseScope scope) = 0;
        virtual void checkForLibraryRecordSubscription() = 0;
        // The application's notices.
        virtual void initialSaveDidFail(const Error& error) = 0;
        virtual void initialFetchWillStart(const std::shared_ptr<NVLCloudOperation>& operation) = 0;
        virtual void initialFetchDidEnd() = 0;
        virtual void sharedRecordFetchDidFail(const Error& error, std::function<void(bool retry)> retryHandler) = 0;
        virtual void sharedRecordFetchDidEnd() = 0;
        // The library is out of the cloud; `removedRemotely` when another machine took it out.
        virtual void libraryDidLeaveCloud(bool removedRemotely) = 0;
        virtual void serverCopyRemains(const Error& error) = 0;
    };

    // The library record's ID, in the library zone.
    static RecordID libraryRecordID();
    static std::optional<Error> libraryZoneExists(CloudDatabase& database, bool& exists);

    CloudLibraryStorage(Owner& owner, CloudOperationQueues& queues, CloudChangeFetches& fetches, Clock& clock,
                        NVLLibraryManager* libraryManager);
    ~CloudLibraryStorage();

    // The library's setting is followed while observed; a removal holds it back.
    void observeLibrarySetting(bool observe);
    void libraryStoreInCloudSettingDidChange();
    // False while a removal is under way.
    bool canEnableCloudStorage() const { return m_canEnableCloudStorage; }
    void setCanEnableCloudStorage(bool can) { m_canEnableCloudStorage = can; }
    bool isInitialSaveInProgress() const { return m_initialSaveInProgress; }
    bool isInitialFetchInProgress() const { return m_initialFetchInProgress; }
    // Since when the library record has stood in the cloud; none while the first upload runs.
    std::optional<std::chrono::steady_clock::time_point> libraryRecordStoredSince() const;

    // ---- into the cloud
    void storeLibraryInCloudDatabase();
    void saveFullLibraryForNewZone(bool newZone, int retryAttemptCount);
    void saveFullLibrary();
    // The start of a library uploaded but not downloaded yet: its library record is saved first
    // when the server's copy does not say that the upload completed.
    void fetchFullLibraryAfterLibraryRecordCheck();
    void fetchFullLibrary();
    void fetchAllSharedRecords();

    // ---- out of the cloud
    void removeCloudDataFromLibraryWithCompletionHandler(std::function<void()> completion);
    void clearCloudDataFromLibraryIncludingSharedRecords(bool includingSharedRecords);
    void removeLibraryFromCloud();
    // The server's copy has another generation: the library leaves the cloud and joins it anew.
    void libraryGenerationChanged(const Error& error);
    // The server reported a missing zone: when the library's zone is gone, so is the library.
    void zoneNotFound();
    // Another machine took the library out of the cloud: the removal that follows says so.
    void databaseRemovedRemotely() { m_tellRemovedRemotely = true; }

private:
    void zoneFetchedForFirstUpload(const Result<bool>& exists, const QString& serverGeneration);
    void prepareLibraryForFullUpload(bool newZone);
    void fullUploadFinished(bool newZone, int retryAttemptCount, const std::optional<Error>& error,
                            bool cancelledByGoingOffline);
    void saveLibraryRecord(bool newZone);
    void initialFetchSucceeded();
    void sharedFetchSucceeded();
    void finishRemovingCloudData(std::function<void()> completion);
    void zoneDeletionEnded(const std::optional<Error>& error);
    // Changes the library's cloud state in a context of its own, saves, and merges the change into
    // the main context.
    void changeLibrary(const std::function<void(NVLLibrary& library, ManagedObjectContext& context)>& change);
    // Saves the context's changes; a failure is logged with what was under way.
    bool saveChanges(ManagedObjectContext* context, const QString& during) const;

    Owner& m_owner;
    CloudOperationQueues& m_queues;
    CloudChangeFetches& m_fetches;
    Clock& m_clock;
    NVLLibraryManager* m_libraryManager;
    ObserverToken m_settingObserver;
    std::atomic<bool> m_canEnableCloudStorage{false};
    std::atomic<bool> m_initialSaveInProgress{false};
    std::atomic<bool> m_initialFetchInProgress{false};
    // A first upload is on its way; a second request for one waits for its end.
    bool m_firstUploadRunning = false;
    // When the first upload's library record reached the server; the maximum while that upload
    // has not stored it; the clock's start for a record stored before this launch. Set on the
    // job's thread as soon as the save returns, read by the push handling.
    std::atomic<std::chrono::steady_clock::time_point> m_libraryRecordStoredAt{};
    // The removal under way was caused by another machine; the application hears of it at its end.
    bool m_tellRemovedRemotely = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace nvl::cloud
