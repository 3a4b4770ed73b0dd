#pragma once

// One application instance for the coordinator tests: its own container (library folder), user
// defaults, notification centre, device identifier and change journal; its library manager and
// cloud coordinator; a record database reached through a fault wrapper. Instances of one test
// share a clock and the database behind the wrappers, and a pump drains their queues.

#include "cloud/NVLCloudDatabaseManager.h"
#include "library/NVLLibraryManager.h"
#include "platform/cloudkit/FaultInjectingCloudDatabase.h"
#include "platform/foundation/ManualClock.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"

#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <memory>

class NVLFeed;
class NVLSaveCloudShareOperation;
class NVLLibraryImportManager;
class NVLLibraryObject;

// Answers the coordinator's questions as the test sets them and records what it was told.
class TestCloudDelegate final : public NVLCloudDatabaseManagerDelegate {
public:
    bool useExistingCloudLibrary = true;
    bool retryWhenAsked = false;
    QStringList calls;
    std::optional<nvl::Error> lastError;
    // Run when the initial download is about to be queued.
    std::function<void()> initialFetchWillStart;

    void cloudDatabaseManagerInvalidCloudAccountStatus(NVLCloudDatabaseManager*, nvl::cloud::AccountStatus status,
                                                       const std::optional<nvl::Error>& error,
                                                       RetryHandler retryHandler) override;
    void cloudDatabaseManagerDidEncounterError(NVLCloudDatabaseManager*, const nvl::Error& error) override;
    void cloudDatabaseManagerDidEncounterErrorWithRetry(NVLCloudDatabaseManager*, const nvl::Error& error,
                                                        RetryHandler retryHandler) override;
    void cloudDatabaseManagerInitialSaveDidFail(NVLCloudDatabaseManager*, const nvl::Error& error) override;
    void cloudDatabaseManagerDatabaseRemovedRemotely(NVLCloudDatabaseManager*) override;
    void cloudDatabaseManagerServerCopyRemains(NVLCloudDatabaseManager*, const nvl::Error& error) override;
    void cloudDatabaseManagerShouldPerformInitialFetch(NVLCloudDatabaseManager*, InitialFetchAnswer answer) override;
    void cloudDatabaseManagerInitialFetchWillStart(NVLCloudDatabaseManager*,
                                                   const std::shared_ptr<NVLCloudOperation>&) override;
    void cloudDatabaseManagerCloudDatabaseIsAvailable(NVLCloudDatabaseManager*, bool storedLibraryExists) override;
};

class CloudInstance {
public:
    using Opener = std::function<std::unique_ptr<nvl::cloud::CloudDatabase>(const QString& clientID)>;

    // With `pushes`, the coordinator listens for the database's notifications on a connection of
    // its own; with `imports`, the library has the import inbox, and the coordinator hands it the
    // share tool's records. The database is opened as the client the coordinator names (its
    // container's client identifier); the device identifier is "DEVICE-<name>" unless given, as
    // for two containers on one machine.
    // `retryDelay` is how long the cloud stays offline after a lost connection.
    CloudInstance(const QString& name, nvl::ManualClock& clock, Opener openDatabase, bool pushes = false,
                  bool imports = false, const QString& deviceIdentifier = {},
                  std::chrono::milliseconds retryDelay = NVLCloudDatabaseManager::DefaultRetryDelay);
    ~CloudInstance();

    // Loads the library (false on failure, with the reason logged).
    bool load();
    void close();
    // Quits and starts again on the same library, defaults and journal, and loads the library.
    bool relaunch();

    const QString& name() const { return m_name; }
    NVLLibraryManager& manager() { return *m_manager; }
    NVLCloudDatabaseManager& cloud() { return *m_cloud; }
    NVLLibrary* library() { return m_manager->library(); }
    nvl::ManagedObjectContext* context() { return m_manager->mainContext(); }
    nvl::cloud::FaultInjectingCloudDatabase& faults() { return *m_faults; }
    // Cuts the instance's connections to the database, or restores them: those of its jobs and
    // those its pushes are polled over (PostgreSQL's pushes wait on a connection of their own,
    // which only a relay cuts).
    void cutOff(bool cut);
    TestCloudDelegate& delegate() { return m_delegate; }
    nvl::UserDefaults& defaults() { return *m_defaults; }
    QString journalFolder() const { return m_folder.filePath(QStringLiteral("journal")); }

    // The library as text: folders, feeds and items with their synced values, sorted.
    QStringList tree();
    // The titles of every item of the library, sorted.
    QStringList itemTitles();
    // A feed at the top of the library with items of these titles, saved.
    NVLFeed* addFeed(const QString& name, const QStringList& titles);
    // The object of that entity and identifier in the main context (after merging other saves).
    NVLLibraryObject* object(const QString& entityName, const QString& identifier);
    void set(NVLLibraryObject* object, const QString& key, const QVariant& value);
    void save();

    // Puts the loaded library into the cloud; true once its first upload and both first
    // downloads are done and it has a change manager.
    bool storeInCloud();
    // Queues the share of the feed with the participant.
    std::shared_ptr<NVLSaveCloudShareOperation> shareFeed(const QString& feedIdentifier, const QString& participant);

    // Runs `body` with this instance's container as the application's.
    void within(const std::function<void()>& body);

    // Drains every instance's queues and main-queue work, moving the clock on in steps.
    // Opens the SQLite cloud file at path as that user, for the client the coordinator names.
    static Opener sqliteOpener(const QString& path, const QString& user);
    static void pump(nvl::ManualClock& clock, const QList<CloudInstance*>& instances,
                     std::chrono::milliseconds duration = std::chrono::seconds(5));

private:
    // Makes the library manager and the cloud coordinator.
    void start();

    QString m_name;
    QString m_deviceIdentifier;
    std::chrono::milliseconds m_retryDelay;
    bool m_withPushes = false;
    bool m_withImports = false;
    QTemporaryDir m_folder;
    nvl::ManualClock& m_clock;
    Opener m_openDatabase;
    std::unique_ptr<nvl::UserDefaults> m_defaults;
    nvl::NotificationCenter m_center;
    std::unique_ptr<NVLLibraryManager> m_manager;
    std::shared_ptr<NVLLibraryImportManager> m_imports;
    std::shared_ptr<NVLCloudDatabaseManager> m_cloud;
    std::unique_ptr<nvl::cloud::CloudDatabase> m_database;
    std::unique_ptr<nvl::cloud::CloudDatabase> m_pushDatabase;
    nvl::cloud::FaultInjectingCloudDatabase* m_faults = nullptr;
    nvl::cloud::FaultInjectingCloudDatabase* m_pushFaults = nullptr;
    TestCloudDelegate m_delegate;
    bool m_loaded = false;
};
