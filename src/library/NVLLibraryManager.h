#pragma once

#include "library/LibraryAccess.h"
#include "library/LibraryManagerSeams.h"
#include "library/NVLSecureURLAccessCounter.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/ObserverToken.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/system/HostName.h"

#include <QDateTime>
#include <QHash>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QVersionNumber>

#include <functional>
#include <memory>
#include <optional>

class NVLLibrary;
class NVLLibraryManager;
class NVLLibraryPersistentContainer;
class NVLSecureResourceHandling;
class QLockFile;

namespace nvl {
class ManagedObjectModel;
class NotificationCenter;
class PersistentStore;
class Trash;
class UndoManager;
class UserDefaults;
} // namespace nvl

inline const QString NVLLibraryManagerErrorDomain = QStringLiteral("NVLLibraryManagerErrorDomain");

namespace NVLLibraryManagerError {
// Loading or saving the library failed in a way that has no error of its own.
constexpr int SaveFailed = 10001;
// The store opened read-only.
constexpr int ReadOnlyStore = 10002;
// Another process has the library open.
constexpr int LibraryInUse = 10003;
// The store could not be read and its snapshot could not be restored either.
constexpr int LibraryAndSnapshotDamaged = 10004;
} // namespace NVLLibraryManagerError

// Store metadata keys.
inline const QString NVLLibraryVersionNumber = QStringLiteral("NVLLibraryVersionNumber");
inline const QString NVLLibraryBuildNumber = QStringLiteral("NVLLibraryBuildNumber");
inline const QString NVLOperationVersionNumber = QStringLiteral("NVLOperationVersionNumber");
inline const QString NVLLibraryDatesForPersistentStoreHistoryKey =
    QStringLiteral("NVLLibraryDatesForPersistentStoreHistoryKey");

inline const QString NVLPodcastsUseStrictValidation = QStringLiteral("NVLPodcastsUseStrictValidation");
inline const QString NVLCloudDatabaseManagerDidRemoveLibraryFromCloudNotification =
    QStringLiteral("NVLCloudDatabaseManagerDidRemoveLibraryFromCloudNotification");

class NVLLibraryManagerDelegate {
public:
    // On the main thread, after a coalesced save failed.
    virtual void libraryManagerDidFailToSave(NVLLibraryManager* manager, const nvl::Error& error) = 0;

protected:
    ~NVLLibraryManagerDelegate() = default;
};

// The one owner of the library's store in the application: loads it (with backup, recovery,
// migrations and the device record), keeps the main context, hands out background contexts,
// saves on a short coalescing timer, merges other contexts' saves through persistent history,
// and counts who holds access to which security-scoped file.
//
// Everything runs on the main thread except newBackgroundContext() and the access counting.
class NVLLibraryManager final : public QObject, public LibraryAccess {
    Q_OBJECT

public:
    // The parts of other subsystems the manager calls; each defaults to one that does nothing.
    struct Services {
        std::shared_ptr<LibraryBackupManaging> backupManager;
        std::shared_ptr<LibraryVersionUpdating> versionUpdateManager;
        std::shared_ptr<LibraryImportManaging> importManager;
        std::shared_ptr<LibraryFeedMaintaining> feedMaintenance;
        std::shared_ptr<CloudDatabaseManaging> cloudDatabaseManager;
        std::shared_ptr<SecureResourceAccessing> secureResourceAccess;
        std::shared_ptr<nvl::HostName> hostName;
    };

    struct Configuration {
        // Drives the save timer.
        nvl::Clock* clock = nullptr;
        nvl::UserDefaults* userDefaults = nullptr;
        nvl::NotificationCenter* notificationCenter = nullptr;
        // The model file; the library model from the resources when empty.
        QString modelPath;
        // The application's version and build, recorded in the store; QCoreApplication's version
        // when empty.
        QString versionNumber;
        QString buildNumber;
        // Where the library's objects move files a person may want back; the freedesktop Trash when null.
        std::shared_ptr<nvl::Trash> trash;
        // Called with each new container before its stores load (store options in tests).
        std::function<void(NVLLibraryPersistentContainer&)> configureContainer;
    };

    // What the last load restored from the snapshot: the changes after it are lost.
    struct SnapshotRecovery {
        // When the snapshot was written (its file's modification time).
        QDateTime snapshotDate;
        // Where the damaged store file was moved.
        QString movedStorePath;
    };

    using LoadCompletion = std::function<void(const nvl::Result<NVLLibrary*>& result)>;
    using CloseCompletion = std::function<void(const nvl::Result<void>& result)>;

    static constexpr std::chrono::milliseconds SaveDelay{500};
    // In the library package; held while the library is open.
    static inline const QString LibraryLockFileName = QStringLiteral(".library.lock");
    // How many steps the library's undo history keeps (a registered default).
    static inline const QString UndoLevelsKey = QStringLiteral("NVLLibraryUndoLevels");
    static constexpr int DefaultUndoLevels = 100;
    static QVariantMap defaultPreferences() { return {{UndoLevelsKey, DefaultUndoLevels}}; }

    explicit NVLLibraryManager(QObject* parent = nullptr);
    NVLLibraryManager(const Configuration& configuration, QObject* parent = nullptr);
    ~NVLLibraryManager() override;

    // Set when the last load rebuilt the library from its snapshot.
    const std::optional<SnapshotRecovery>& snapshotRecovery() const { return m_snapshotRecovery; }

    // Replaces the defaults of the services; call before the library loads.
    void setServices(const Services& services);
    // The publishing manager the library's feeds and items report to; call before the library
    // loads. None does nothing.
    void setPublishingManager(std::shared_ptr<NVLPublishingManaging> publishingManager);

    // The folder "Nivolo" in the application-group container.
    static QUrl libraryFolderURL();
    // The library package, "Nivolo Library.nvllib", in libraryFolderURL().
    static QUrl libraryFileURL();
    static QUrl libraryDatabaseFileURL();
    // The user's scripts folder of the application (not created here); empty when it cannot be had.
    static QUrl userScriptsFolderURL();

    NVLLibraryPersistentContainer* container() const { return m_container.get(); }
    const std::shared_ptr<const nvl::ManagedObjectModel>& managedObjectModel() const { return m_managedObjectModel; }
    // The store whose file is libraryDatabaseFileURL(); null when there is none.
    std::shared_ptr<nvl::PersistentStore> libraryPersistentStore() const;
    nvl::ManagedObjectContext* mainContext() const override;
    NVLLibrary* library() const override { return m_library; }
    NVLLibraryManagerDelegate* delegate() const { return m_delegate; }
    void setDelegate(NVLLibraryManagerDelegate* delegate) { m_delegate = delegate; }
    // Whether a coalesced save is pending.
    bool isSaveTimerPending() const { return m_saveTimer.isActive(); }

    // The application's version and build, recorded in the store and the snapshot.
    const QString& versionNumber() const { return m_configuration.versionNumber; }
    const QString& buildNumber() const { return m_configuration.buildNumber; }

    // The operating system's version (major, minor, patch), and its keyed archive as the store
    // metadata and the snapshot keep it; nothing for an archive that does not decode.
    static QVersionNumber currentOperatingSystemVersion();
    static QByteArray archivedOperatingSystemVersion(const QVersionNumber& version);
    static std::optional<QVersionNumber> unarchivedOperatingSystemVersion(const QByteArray& archive);

    // Calls completion once, on the main thread, with the library or the error.
    void loadLibraryWithCompletionHandler(const LoadCompletion& completion);
    // Saves the main context now; succeeds at once when there is nothing to save.
    [[nodiscard]] nvl::Result<void> saveLibrary() override;
    // Saves, then ends the use of the library: the import inbox and cloud sync stop, the snapshot
    // is written, access to files ends, the write-ahead log is moved into the store file and the
    // library lock is released. Nothing is closed when the save fails; closing again does nothing.
    // The one way the library is closed, at quit and on a termination signal alike. The snapshot
    // is written off the GUI thread: completion runs later, on the main thread, once it is done
    // (at once when the close fails or there is no snapshot to write); a close asked for meanwhile
    // completes with it.
    void saveAndCloseLibraryWithCompletionHandler(const CloseCompletion& completion);

    // A new private-queue context named "NVLBackgroundContext", owned by the caller; null before
    // the library loads. Callable from any thread.
    std::unique_ptr<nvl::ManagedObjectContext> newBackgroundContext() const override;

    // Records this computer in the Device entity.
    void checkAndUpdateCurrentDevice();
    // Replaces every device by one for this computer, in the main context, without saving.
    void resetDevices();

    // Access counting, callable from any thread.
    void ownerDidStartAccessingSecureURL(NVLSecureResourceHandling* owner, const QUrl& url);
    void ownerNoLongerRequiresAccessToSecureURL(NVLSecureResourceHandling* owner, const QUrl& url);
    // The owners of a URL's access right now.
    QSet<NVLSecureResourceHandling*> secureURLOwners(const QUrl& url) const;

    // This application's entry in the store's history dates; invalid when there is none.
    QDateTime lastDateForPersistentHistory() const;
    void setLastDateForPersistentHistory(const QDateTime& date);

    // Merges the saves of other contexts into the main context (normally scheduled by the store's
    // remote-change notification).
    void updatePersistentStoreHistory();
    void validatePodcastFeeds();

private:
    struct LoadState;

    void startLoad(const std::shared_ptr<LoadState>& state);
    void continueLoadAfterStoreLoad(const std::shared_ptr<LoadState>& state, const nvl::Result<void>& result);
    void finishLoad(const std::shared_ptr<LoadState>& state, const nvl::Result<NVLLibrary*>& result);
    [[nodiscard]] nvl::Result<void> acquireLibraryLock();
    static QString lockTakeOverReason(QLockFile& lock);
    static bool lockHolderHasEnded(QLockFile& lock);
    static nvl::Error lockCreationError(const QString& lockPath);
    [[nodiscard]] nvl::Result<void> checkStoreNotEmptied() const;
    [[nodiscard]] nvl::Result<void> loadManagedObjectModel();
    void performBackupIfNecessary();
    // newStore: the store was made empty by the load after the damaged one was moved aside.
    [[nodiscard]] nvl::Result<void> checkLibrary(bool newStore);
    // After a failed rebuild from the snapshot: a new, empty store goes (so that no later start
    // opens it as the library), the moved one stays where it is.
    nvl::Error snapshotRecoveryFailed(const nvl::Error& cause, bool newStore);
    void registerForNotifications();
    [[nodiscard]] nvl::Result<void> performLibraryVersionUpdates();
    void setUpMainContext();
    void validateAllFeeds();
    void updateAllFeedsPublicationStatus();
    void forEachFeed(const QStringList& prefetch, const std::function<void(NVLFeed*)>& action);

    void managedObjectContextObjectsDidChange(const nvl::ManagedObjectContext::ObjectsDidChange& changes);
    void managedObjectContextWillSave();
    void remoteLibraryDidSave();
    void cloudDatabaseManagerDidRemoveLibraryFromCloud();
    void saveTimerDidFire();
    // Logs a failed save and tells the delegate, for saves nobody waits for.
    void reportSaveFailure(const nvl::Error& error);
    void invalidateSaveTimer();
    void followHostName();
    void hostNameMightHaveChanged();
    // The close after the snapshot: access to files ends, the log goes into the store file, the lock goes.
    void finishClose();

    bool isLibraryStoredInCloud() const;
    LibraryChangeManaging* changeManager() const;
    QString applicationIdentifier() const;

    Configuration m_configuration;
    Services m_services;
    std::shared_ptr<const nvl::ManagedObjectModel> m_managedObjectModel;
    std::unique_ptr<NVLLibraryPersistentContainer> m_container;
    // Guards m_container's store for background contexts made on other threads.
    mutable QMutex m_containerMutex;
    // The store file of the last load.
    QUrl m_loadedDatabaseURL;
    NVLLibrary* m_library = nullptr;
    NVLLibraryManagerDelegate* m_delegate = nullptr;
    std::unique_ptr<nvl::UndoManager> m_undoManager;
    nvl::TimerHandle m_saveTimer;
    bool m_loading = false;
    bool m_notificationsRegistered = false;
    bool m_closed = false;
    // From the save of a close to its end; the completions waiting for it.
    bool m_closing = false;
    QList<CloseCompletion> m_closeCompletions;
    QString m_lastHostName;
    std::optional<SnapshotRecovery> m_snapshotRecovery;

    // Held from the load to the close, so that a second process cannot open the same library.
    std::unique_ptr<QLockFile> m_libraryLock;

    std::shared_ptr<NVLSecureURLAccessCounter> m_accessCounter;
    std::shared_ptr<NVLPublishingManaging> m_publishingManager;

    QList<QMetaObject::Connection> m_connections;
    nvl::ObserverToken m_cloudRemovalObserver;
    nvl::ObserverToken m_strictValidationObserver;
    QMetaObject::Connection m_hostNameConnection;
};
