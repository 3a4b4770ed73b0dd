/*
 * Opens, saves, merges and closes the library's store, and keeps one main context with the single
 * library object in it. A load runs from startLoad through continueLoadAfterStoreLoad to
 * finishLoad: lock, backup, store, library object, version updates, save, then the services. It
 * may pass through startLoad a second time when a damaged store is replaced from a snapshot.
 * Afterwards, changes in the main context start a delayed save, and saves by other contexts come
 * in through the store's history. Closing saves, merges once more, has a snapshot made, and gives
 * up the lock last. The container pointer is shared with other threads under m_containerMutex.
 */
#include "library/NVLLibraryManager.h"

#include "model/LibraryLocations.h"
#include "model/NVLLibraryServices.h"

#include "library/NVLLibraryBackupManager.h"
#include "library/NVLLibraryPersistentContainer.h"
#include "model/NVLDevice.h"
#include "model/NVLFeedValidation.h"
#include "model/NVLLibrary.h"
#include "model/NVLLibraryObject.h"
#include "model/NVLRootFolder.h"
#include "model/NVLSecureResourceHandling.h"
#include "model/feed/NVLFeed.h"
#include "model/feedxml/NVLFeedXMLDocumentWriting.h"
#include "platform/foundation/ContainerDirectory.h"
#include "platform/foundation/FileUtilities.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/foundation/UndoManager.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/plist/KeyedArchiver.h"
#include "platform/plist/KeyedUnarchiver.h"
#include "platform/store/HistoryTransaction.h"
#include "platform/store/ManagedObjectModel.h"
#include "platform/store/PersistentStore.h"
#include "platform/system/SystemHostName.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QLoggingCategory>
#include <QMutexLocker>
#include <QPointer>
#include <QStandardPaths>
#include <QSysInfo>
#include <QThread>
#include <QUuid>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include <algorithm>

using namespace nvl;

Q_LOGGING_CATEGORY(libraryManagerLog, "nivolo.model.librarymanager")

namespace {

// The main context's name is also a marker in the store's history: updatePersistentStoreHistory
// skips transactions that carry it together with this application's identifier. Background
// contexts need a different name, or their saves would never be merged.
const QString MainContextName = QStringLiteral("NVLMainContext");
const QString BackgroundContextName = QStringLiteral("NVLBackgroundContext");

// Keys of the archived system version. Writer and reader both use them, and the reader takes an
// absent key as 0, so renaming one would change how already stored versions are read.
const QString MajorVersionKey = QStringLiteral("majorVersion");
const QString MinorVersionKey = QStringLiteral("minorVersion");
const QString PatchVersionKey = QStringLiteral("patchVersion");

// Stands in when no backup manager is provided. It reports that no recovery is possible, so the
// load does not try one. createLibrarySnapshot must still call done, because a close is finished
// from that callback.
class NoBackupManager final : public LibraryBackupManaging {
public:
    void backupIfNecessaryForVersionNumber(const QString&, const QString&) override {}
    bool canAttemptRecoveryFromSnapshot() override { return false; }
    [[nodiscard]] Result<void> prepareToRecoverFromSnapshot() override
    {
        return Unexpected(Error(NVLLibraryManagerErrorDomain, NVLLibraryManagerError::SaveFailed,
                                QCoreApplication::translate("NVLLibraryManager", "No library snapshot is available.")));
    }
    [[nodiscard]] Result<void> attemptRecoveryFromSnapshot(NVLLibrary*) override
    {
        return prepareToRecoverFromSnapshot();
    }
    void createLibrarySnapshot(std::function<void()> done) override { done(); }
};

// Reports success with nothing done, so the load goes on to record the current version in the
// store.
class NoVersionUpdates final : public LibraryVersionUpdating {
public:
    Result<void> performUpdatesForVersionNumber(const QString&, const QString&, const QVersionNumber&) override
    {
        return ok();
    }
};

class NoImportManager final : public LibraryImportManaging {
public:
    void checkForImports() override {}
    void updateSharletInfoFile() override {}
    void libraryWillClose() override {}
};

class NoFeedMaintenance final : public LibraryFeedMaintaining {
public:
    void updateItemsPublishingStatus(NVLFeed* feed) override { feed->updateItemsPublishingStatus(); }
};

// A dynamic_cast of a null pointer gives null, so a null feed is passed over; validatePodcastFeeds
// relies on this.
void validateFeed(NVLFeed* feed)
{
    if (auto* validating = dynamic_cast<NVLFeedValidation*>(feed)) {
        validating->validate();
    }
}

class NoCloudDatabaseManager final : public CloudDatabaseManaging {
public:
    void libraryDidLoad(NVLLibrary*) override {}
    void libraryWillClose() override {}
    // Null means that there is no change journal; the callers test for it before use.
    LibraryChangeManaging* changeManager() override { return nullptr; }
};

class PathBasedSecureResourceAccess final : public SecureResourceAccessing {
public:
    void stopAccessingSecurityScopedResource(const QString& path) override
    {
        qCDebug(libraryManagerLog) << "No longer accessing" << path;
    }
};

// A service nobody provided: the one that does nothing (or the system's).
template <class Default, class Service>
void provideIfMissing(std::shared_ptr<Service>& service)
{
    if (!service) {
        service = std::make_shared<Default>();
    }
}

// After this each service pointer is set, which is why the rest of the class uses them without a
// null test. Any service added to the struct needs a default here as well.
NVLLibraryManager::Services completedServices(NVLLibraryManager::Services services)
{
    provideIfMissing<NoBackupManager>(services.backupManager);
    provideIfMissing<NoVersionUpdates>(services.versionUpdateManager);
    provideIfMissing<NoImportManager>(services.importManager);
    provideIfMissing<NoFeedMaintenance>(services.feedMaintenance);
    provideIfMissing<NoCloudDatabaseManager>(services.cloudDatabaseManager);
    provideIfMissing<PathBasedSecureResourceAccess>(services.secureResourceAccess);
    provideIfMissing<nvl::SystemHostName>(services.hostName);
    return services;
}

// Several devices with one identifier: keeps the oldest of each identifier (by dateRecordChanged)
// and deletes the others. The library's scheduled-feeds device stays on the kept device of its
// identifier. Answers the kept device of each reduced identifier.
[[nodiscard]] Result<QHash<QString, NVLDevice*>> reduceDuplicateDevices(ManagedObjectContext* context,
                                                                        NVLLibrary* library)
{
    // Yields one row per device identifier with the number of devices that carry it, so only
    // identifiers with duplicates need a fetch of their own.
    FetchRequest grouping(QStringLiteral("Device"));
    auto groups = context->groupedCount(grouping, {QStringLiteral("deviceIdentifier")});
    if (!groups) {
        return Unexpected(groups.error());
    }
    // Read before anything is deleted: the relationship has no inverse to follow the deletion.
    NVLDevice* scheduled = library->scheduledFeedsDevice();
    // The identifier is copied as text, because the scheduled device may be among the objects
    // deleted below.
    const QString scheduledIdentifier = scheduled ? scheduled->deviceIdentifier() : QString();
    const bool hasScheduled = scheduled != nullptr;

    QHash<QString, NVLDevice*> kept;
    for (const QVariantMap& group : std::as_const(*groups)) {
        // Identifiers with a single device are left out of the result. The caller asks only after
        // it has found several devices for its own identifier.
        if (group.value(QStringLiteral("count")).toLongLong() <= 1) {
            continue;
        }
        const QVariant identifier = group.value(QStringLiteral("deviceIdentifier"));
        FetchRequest request(QStringLiteral("Device"));
        request.setPredicate(Predicate::equal(QStringLiteral("deviceIdentifier"), identifier));
        // The identifier breaks ties, so that every machine keeps the same row.
        request.setSortDescriptors({{QStringLiteral("dateRecordChanged"), true}, {QStringLiteral("identifier"), true}});
        auto devices = context->fetch(request);
        if (!devices) {
            return Unexpected(devices.error());
        }
        if (devices->isEmpty()) {
            continue;
        }
        // The ascending sort puts the oldest first: of three rows dated 1, 2 and 3, position 0 is
        // kept and positions 1 and 2 are deleted.
        auto* first = dynamic_cast<NVLDevice*>(devices->first());
        for (qsizetype position = 1; position < devices->size(); ++position) {
            // Deletions are only made in the context; the caller saves. An early return therefore
            // leaves nothing changed in the store.
            if (auto deleted = context->deleteObject(devices->at(position)); !deleted) {
                return Unexpected(deleted.error());
            }
        }
        // hasScheduled is tested separately because a null QString equals an empty one: without
        // it, a library with no scheduled device would match a device that has no identifier.
        if (first && hasScheduled && first->deviceIdentifier() == scheduledIdentifier) {
            library->setScheduledFeedsDevice(first);
        }
        kept.insert(identifier.toString(), first);
    }
    return kept;
}

} // namespace

// What one load carries across its callbacks. It is held by shared pointer and handed on to the
// second startLoad after a recovery, so the completion and the flags survive the restart.
struct NVLLibraryManager::LoadState {
    LoadCompletion completion;
    // A store that fails again after recovery was prepared ends the load.
    bool recoveryPrepared = false;
    // The store file was made by this load: nothing of the library was in it.
    bool newStore = false;
    // Set by finishLoad; later callbacks of the same load see it and do nothing, so the completion
    // runs once.
    bool finished = false;
};

NVLLibraryManager::NVLLibraryManager(QObject* parent) : NVLLibraryManager(Configuration{}, parent)
{
}

// Fills unset configuration entries with the system's defaults and starts with the default
// services until setServices is called. The access counter is made from m_services, so that member
// has to be initialised first.
NVLLibraryManager::NVLLibraryManager(const Configuration& configuration, QObject* parent)
    : QObject(parent), m_configuration(configuration), m_services(completedServices({})),
      m_accessCounter(std::make_shared<NVLSecureURLAccessCounter>(m_services.secureResourceAccess))
{
    if (!m_configuration.clock) {
        m_configuration.clock = &Clock::system();
    }
    if (!m_configuration.userDefaults) {
        m_configuration.userDefaults = &UserDefaults::standardUserDefaults();
    }
    if (!m_configuration.notificationCenter) {
        m_configuration.notificationCenter = &NotificationCenter::defaultCenter();
    }
    if (m_configuration.versionNumber.isEmpty()) {
        m_configuration.versionNumber = QCoreApplication::applicationVersion();
    }
    if (m_configuration.buildNumber.isEmpty()) {
        // Must follow the version fallback above: with neither set, the build number also becomes
        // the application's version.
        m_configuration.buildNumber = m_configuration.versionNumber;
    }

    // Both observations reach the main thread before they touch the library.
    m_strictValidationObserver =
        m_configuration.userDefaults->observe(NVLPodcastsUseStrictValidation, [this](const QVariant&) {
            // The call is queued, so a preference changed on another thread is handled in this
            // object's own thread.
            QMetaObject::invokeMethod(this, &NVLLibraryManager::validatePodcastFeeds, Qt::QueuedConnection);
        });
    followHostName();
}

// Stops everything that could call back first: the timer, the observers and the connections. The
// library pointer is cleared before the container goes, since it points to an object of the
// container's context.
NVLLibraryManager::~NVLLibraryManager()
{
    m_saveTimer.cancel();
    m_strictValidationObserver.remove();
    m_cloudRemovalObserver.remove();
    for (const auto& connection : std::as_const(m_connections)) {
        disconnect(connection);
    }
    m_library = nullptr;
    {
        QMutexLocker locker(&m_containerMutex);
        m_container.reset();
    }
    // Comes after the container, whose main context was given a raw pointer to this undo manager
    // in setUpMainContext.
    m_undoManager.reset();
}

// The access counter gets the new service instead of being replaced, because the store's services
// share this same counter after a load. The host name signal is connected again, as its sender may
// have changed.
void NVLLibraryManager::setServices(const Services& services)
{
    m_services = completedServices(services);
    followHostName();
    m_accessCounter->setSecureResourceAccess(m_services.secureResourceAccess);
}

void NVLLibraryManager::setPublishingManager(std::shared_ptr<NVLPublishingManaging> publishingManager)
{
    // The load hands the manager held at that moment to the store's services, so it has to be set
    // before the library is loaded.
    m_publishingManager = std::move(publishingManager);
}

// ---- locations

QUrl NVLLibraryManager::libraryFolderURL()
{
    return LibraryLocations::libraryFolderURL();
}

QUrl NVLLibraryManager::libraryFileURL()
{
    return LibraryLocations::libraryFileURL();
}

QUrl NVLLibraryManager::libraryDatabaseFileURL()
{
    return LibraryLocations::libraryDatabaseFileURL();
}

QUrl NVLLibraryManager::userScriptsFolderURL()
{
    return LibraryLocations::userScriptsFolderURL();
}

std::shared_ptr<PersistentStore> NVLLibraryManager::libraryPersistentStore() const
{
    // The lock covers the lookup only; the returned shared pointer keeps the store alive after the
    // container has been replaced.
    QMutexLocker locker(&m_containerMutex);
    // The store the load opened, wherever the container override points now.
    return m_container ? m_container->persistentStoreForURL(m_loadedDatabaseURL.isEmpty() ? libraryDatabaseFileURL()
                                                                                          : m_loadedDatabaseURL)
                       : nullptr;
}

// Reads the container without the mutex, so it belongs to the thread that loads and closes the
// library; other threads take newBackgroundContext. Null until a store is being opened and after a
// failed load.
ManagedObjectContext* NVLLibraryManager::mainContext() const
{
    return m_container ? m_container->viewContext() : nullptr;
}

// Callable from other threads, such as the import queue. It answers null while no container
// exists, so callers have to test the result. The caller owns the context.
std::unique_ptr<ManagedObjectContext> NVLLibraryManager::newBackgroundContext() const
{
    std::unique_ptr<ManagedObjectContext> context;
    {
        QMutexLocker locker(&m_containerMutex);
        if (!m_container) {
            return nullptr;
        }
        context = m_container->newBackgroundContext();
    }
    if (context) {
        context->setName(BackgroundContextName);
        context->setMergePolicy(MergePolicy::ObjectTrump);
    }
    return context;
}

QString NVLLibraryManager::applicationIdentifier() const
{
    // What the store records as the bundle identifier of every history transaction.
    return QCoreApplication::applicationName();
}

// ---- load

void NVLLibraryManager::loadLibraryWithCompletionHandler(const LoadCompletion& completion)
{
    if (m_library) {
        completion(m_library);
        return;
    }
    if (m_loading || m_closed) {
        completion(
            Unexpected(Error(NVLLibraryManagerErrorDomain, NVLLibraryManagerError::SaveFailed,
                             m_closed ? tr("The library has been closed.") : tr("The library is already loading."))));
        return;
    }
    // Refuses a second load until finishLoad clears the flag, so that two loads never work on the
    // container and the lock at once.
    m_loading = true;
    auto state = std::make_shared<LoadState>();
    state->completion = completion;
    startLoad(state);
}

// The single exit of a load. Only the first result counts, and m_loading is cleared before the
// completion runs, so the completion may itself start another load after a failure.
void NVLLibraryManager::finishLoad(const std::shared_ptr<LoadState>& state, const Result<NVLLibrary*>& result)
{
    if (state->finished) {
        return;
    }
    state->finished = true;
    m_loading = false;
    if (!result) {
        // Another process may open the library once this one has closed its store and given up
        // on it.
        m_library = nullptr;
        {
            QMutexLocker locker(&m_containerMutex);
            m_container.reset();
        }
        // The lock goes after the container, so that the store is closed here before another
        // process can take the library.
        m_libraryLock.reset();
    }
    state->completion(result);
}

// Why a lock that is not ours may be taken over; empty when its process is alive on this computer
// (or cannot be told apart from one that is).
QString NVLLibraryManager::lockTakeOverReason(QLockFile& lock)
{
    qint64 processIdentifier = 0;
    QString hostName;
    QString applicationName;
    if (!lock.getLockInfo(&processIdentifier, &hostName, &applicationName)) {
        return tr("its lock file is empty or cannot be read");
    }
    // A lock without a host name is not taken as foreign; the machine id below still gets its say.
    if (!hostName.isEmpty() && hostName != QSysInfo::machineHostName()) {
        return tr("its lock was written on the computer “%1”, whose process cannot run here").arg(hostName);
    }
    // The fourth line holds the machine id of the computer that wrote the lock: a reinstalled or
    // another computer under the same name has its own.
    QFile file(lock.fileName());
    if (file.open(QIODevice::ReadOnly)) {
        const QList<QByteArray> lines = file.read(4096).split('\n');
        // Index 3 is the fourth line. For a file with fewer lines value(3) is empty, so no reason
        // is found and the lock counts as one of this computer.
        const QByteArray machineIdentifier = lines.value(3).trimmed();
        if (!machineIdentifier.isEmpty() && machineIdentifier != QSysInfo::machineUniqueId()) {
            return tr("its lock was written by another installation on a computer named “%1”").arg(hostName);
        }
    }
    // No reason found: the caller then asks lockHolderHasEnded about the process, whose number
    // means something only on this computer.
    return {};
}

// Whether the process named in the lock has ended (a process of this computer that is gone).
bool NVLLibraryManager::lockHolderHasEnded(QLockFile& lock)
{
    qint64 processIdentifier = 0;
    QString hostName;
    QString applicationName;
    // Zero and negative numbers must not reach kill, which would take them as process groups and
    // not as one process.
    if (!lock.getLockInfo(&processIdentifier, &hostName, &applicationName) || processIdentifier <= 0) {
        return false;
    }
    // Signal 0 delivers nothing and only asks whether the process exists. ESRCH means that it does
    // not; EPERM means that it exists under another user, so that counts as still running.
    return ::kill(pid_t(processIdentifier), 0) != 0 && errno == ESRCH;
}

// Why nothing can be created beside the lock: a file made and written there tells the system's
// reason (no permission, a read-only or full disk).
Error NVLLibraryManager::lockCreationError(const QString& lockPath)
{
    // A random name, together with O_EXCL below, keeps the probe from opening or overwriting a
    // file that is already there.
    const QString probePath = lockPath + QStringLiteral(".probe-") + QUuid::createUuid().toString(QUuid::Id128);
    const QByteArray nativePath = QFile::encodeName(probePath);
    int errorNumber = 0;
    const int descriptor = ::open(nativePath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (descriptor < 0) {
        errorNumber = errno;
    } else {
        const QByteArray content(256, '\n');
        // Writing may succeed in the cache alone, so fsync makes the system report a full disk
        // now. The error number is stored before close and unlink, which can change errno.
        if (::write(descriptor, content.constData(), size_t(content.size())) < 0 || ::fsync(descriptor) != 0) {
            errorNumber = errno;
        }
        ::close(descriptor);
        ::unlink(nativePath.constData());
    }
    // These values remain when the probe succeeded, that is, when the system gave no reason.
    int code = CocoaError::FileWriteUnknown;
    QString reason = tr("The library cannot be locked for use.");
    // The three share one code because each denies writing; only the text sets a read-only disk
    // apart. A full disk and an exceeded quota are likewise treated as one case below.
    if (errorNumber == EACCES || errorNumber == EPERM || errorNumber == EROFS) {
        code = CocoaError::FileWriteNoPermission;
        reason = errorNumber == EROFS ? tr("The library cannot be locked for use: its disk is read-only.")
                                      : tr("The library cannot be locked for use: Nivolo may not write in its folder.");
    } else if (errorNumber == ENOSPC || errorNumber == EDQUOT) {
        code = CocoaError::FileWriteOutOfSpace;
        reason = tr("The library cannot be locked for use: its disk is full.");
    } else if (errorNumber != 0) {
        // Any other number keeps the general code and shows the system's own text for it.
        reason = tr("The library cannot be locked for use: %1").arg(QString::fromLocal8Bit(std::strerror(errorNumber)));
    }
    Error error(ErrorDomain::Cocoa, code, reason);
    error.setUserInfoValue(ErrorKey::FilePath, lockPath);
    // Callers read this as a yes or no: acquireLibraryLock tests underlyingError to learn whether
    // the probe failed or whether the folder can be written after all.
    if (errorNumber != 0) {
        error.setUnderlyingError(Error::posix(errorNumber, lockPath));
    }
    return error;
}

Result<void> NVLLibraryManager::acquireLibraryLock()
{
    // Needed for the restart after a recovery: startLoad comes here again while the lock is still
    // held, and a second QLockFile on the same path would fail against the first.
    if (m_libraryLock) {
        return ok();
    }
    const QString lockPath = libraryFileURL().toLocalFile() + u'/' + LibraryLockFileName;
    auto lock = std::make_unique<QLockFile>(lockPath);
    // Only a lock whose process has gone is stale, however old it is.
    lock->setStaleLockTime(0);
    // A timeout of 0 means one attempt without waiting, so a locked library does not block the
    // load.
    if (lock->tryLock(0)) {
        m_libraryLock = std::move(lock);
        return ok();
    }
    // LockFailedError means that somebody holds the lock. Other errors mean that the file could
    // not be made, so the probe is asked for the cause.
    if (lock->error() != QLockFile::LockFailedError) {
        return Unexpected(lockCreationError(lockPath));
    }
    const QString reason = lockTakeOverReason(*lock);
    // The process is checked only when no take-over reason was found, since a process number from
    // another computer could match an unrelated process here.
    if (reason.isEmpty() && lockHolderHasEnded(*lock)) {
        // A stale lock that QLockFile could not replace (it makes a file beside it to do so): the
        // disk is full or read-only, or the folder closed; that is the cause to report, since no
        // other process holds the library.
        Error cause = lockCreationError(lockPath);
        // An underlying error proves that the folder cannot be written. Without one the cause
        // stays unknown, and the code goes on to report the library as in use.
        if (cause.underlyingError()) {
            return Unexpected(cause);
        }
    }
    if (!reason.isEmpty()) {
        // A copied or restored library, or a lock file that was cut short: nobody can be using it
        // through this lock, and refusing would leave the library closed for good. The lock's
        // own file lock still keeps out a process that holds it right now.
        qCWarning(libraryManagerLog, "The library was locked, but %s; Nivolo takes the lock over.",
                  qUtf8Printable(reason));
        // A failed removal matters only while the file is still there; if it has vanished in the
        // meantime, the next branch simply tries to lock again.
        if (!lock->removeStaleLockFile() && QFileInfo::exists(lockPath)) {
            qCWarning(libraryManagerLog, "The library lock cannot be taken over.");
            // When the folder can be written, the failure comes from a holder, and the in-use
            // error at the end is returned.
            if (Error cause = lockCreationError(lockPath); cause.underlyingError()) {
                return Unexpected(cause);
            }
        } else if (lock->tryLock(0)) {
            m_libraryLock = std::move(lock);
            return ok();
        } else if (lock->error() != QLockFile::LockFailedError) {
            return Unexpected(lockCreationError(lockPath));
        }
    }
    qint64 processIdentifier = 0;
    QString hostName;
    QString applicationName;
    // If the lock cannot be read, the process number stays 0 and is left out of the error.
    lock->getLockInfo(&processIdentifier, &hostName, &applicationName);
    Error error(NVLLibraryManagerErrorDomain, NVLLibraryManagerError::LibraryInUse,
                tr("The library is already open in another Nivolo process."));
    if (processIdentifier > 0) {
        error.setUserInfoValue(QStringLiteral("NVLLockingProcessIdentifier"), processIdentifier);
    }
    error.setUserInfoValue(ErrorKey::FilePath, libraryFileURL().toLocalFile());
    return Unexpected(error);
}

// Tells an emptied store from a new one by the snapshot: a store of 0 bytes with no log content
// beside an existing snapshot is an error, while the same store without a snapshot is accepted.
Result<void> NVLLibraryManager::checkStoreNotEmptied() const
{
    const QFileInfo store(libraryDatabaseFileURL().toLocalFile());
    const QFileInfo log(store.filePath() + QStringLiteral("-wal"));
    // An empty file with no log is a new store, unless a library was closed here before.
    if (!store.exists() || store.size() > 0 || (log.exists() && log.size() > 0) ||
        !QFileInfo::exists(NVLLibraryBackupManager::snapshotFileURL().toLocalFile())) {
        return ok();
    }
    Error error(ErrorDomain::Cocoa, CocoaError::FileReadCorruptFile,
                tr("The library file “%1” is empty.").arg(store.fileName()));
    error.setUserInfoValue(ErrorKey::FilePath, store.filePath());
    return Unexpected(error);
}

Result<void> NVLLibraryManager::loadManagedObjectModel()
{
    // The model is kept after the first success, so the second pass of a recovering load uses the
    // same one.
    if (m_managedObjectModel) {
        return ok();
    }
    auto model = NVLLibraryObject::loadLibraryModel(m_configuration.modelPath);
    if (!model) {
        return Unexpected(model.error());
    }
    m_managedObjectModel = *model;
    return ok();
}

void NVLLibraryManager::performBackupIfNecessary()
{
    // Runs after the lock is taken and before the store is opened, so the files are not in use by
    // this manager's container. Without a store file there is nothing to back up.
    const QString storePath = libraryDatabaseFileURL().toLocalFile();
    if (!QFileInfo::exists(storePath)) {
        return;
    }
    QVariantMap metadata;
    if (auto read = PersistentStore::metadataForStoreAtPath(storePath)) {
        metadata = *read;
    } else {
        qCWarning(libraryManagerLog, "Couldn't get metadata for persistent store: %s",
                  qUtf8Printable(read.error().debugDescription()));
    }
    // When the metadata could not be read, both values are empty strings and the backup manager is
    // still asked to decide.
    m_services.backupManager->backupIfNecessaryForVersionNumber(metadata.value(NVLLibraryVersionNumber).toString(),
                                                                metadata.value(NVLLibraryBuildNumber).toString());
}

// Runs once per load, and a second time after a recovery has moved the damaged files away. Each
// step must therefore bear repeating: the lock and the model are kept, the container is made anew.
void NVLLibraryManager::startLoad(const std::shared_ptr<LoadState>& state)
{
    // The package folder and its lock come first, so that no backup or store work starts while
    // another process has the library open.
    const QString packagePath = libraryFileURL().toLocalFile();
    {
        QMutexLocker locker(&m_containerMutex);
        // Fixes the database location for this load, so that libraryPersistentStore later looks
        // for the store that was opened here.
        m_loadedDatabaseURL = libraryDatabaseFileURL();
    }
    if (!QFileInfo(packagePath).isDir() && !QDir().mkpath(packagePath)) {
        Error error(ErrorDomain::Cocoa, CocoaError::FileWriteUnknown,
                    tr("The library folder “%1” cannot be created.").arg(packagePath));
        error.setUserInfoValue(ErrorKey::FilePath, packagePath);
        qCWarning(libraryManagerLog, "Error creating library file: %s", qUtf8Printable(error.debugDescription()));
        finishLoad(state, Unexpected(error));
        return;
    }
    if (auto locked = acquireLibraryLock(); !locked) {
        qCWarning(libraryManagerLog, "Cannot lock the library: %s", qUtf8Printable(locked.error().debugDescription()));
        finishLoad(state, Unexpected(locked.error()));
        return;
    }

    performBackupIfNecessary();

    if (auto loaded = loadManagedObjectModel(); !loaded) {
        finishLoad(state, Unexpected(loaded.error()));
        return;
    }
    // Opening an emptied store would make a new, empty library in it.
    if (auto intact = checkStoreNotEmptied(); !intact) {
        // Takes the same path as a store that failed to open, so that the choice between recovery
        // and giving up is made in one place.
        continueLoadAfterStoreLoad(state, intact);
        return;
    }

    // Has to be worked out before the store is opened, because opening creates the file. After a
    // prepared recovery the old files have been moved, so the store counts as new in any case.
    state->newStore = state->recoveryPrepared || !QFileInfo::exists(libraryDatabaseFileURL().toLocalFile());
    {
        QMutexLocker locker(&m_containerMutex);
        m_container = std::make_unique<NVLLibraryPersistentContainer>(
            LibraryLocations::libraryStoreName(), m_managedObjectModel, *m_configuration.userDefaults);
    }
    if (m_configuration.configureContainer) {
        // The hook runs while no store is loaded yet, so it can still influence how the stores are
        // opened.
        m_configuration.configureContainer(*m_container);
    }
    QPointer<NVLLibraryManager> guard(this);
    m_container->loadPersistentStoresWithCompletionHandler(
        [this, guard, state](const NVLLibraryPersistentContainer::StoreDescription&, const Result<void>& result) {
            // The manager may be destroyed before the callback comes; the guarded pointer is then
            // null and this is not touched.
            if (guard) {
                continueLoadAfterStoreLoad(state, result);
            }
        });
}

// Second half of a load. An error leads either to one recovery attempt or to the end of the load;
// success leads through the checks and updates to the services. Every failure leaves through
// finishLoad, which closes the store and drops the lock.
void NVLLibraryManager::continueLoadAfterStoreLoad(const std::shared_ptr<LoadState>& state, const Result<void>& result)
{
    if (state->finished) {
        return;
    }
    if (!result) {
        LibraryBackupManaging& backupManager = *m_services.backupManager;
        // Only a store that cannot be read is replaced: a lock, a full disk or a missing
        // permission is the user's to resolve, and moving the files would not help.
        const bool damaged = PersistentStore::isDamageError(result.error()) ||
                             result.error().is(NVLLibraryPersistentContainerErrorDomain,
                                               NVLLibraryPersistentContainerError::RebuildRequested);
        // An undamaged store that fails to open is only logged here, and the load ends below with
        // the original error.
        if (!damaged) {
            qCWarning(libraryManagerLog, "Cannot open the library store: %s",
                      qUtf8Printable(result.error().debugDescription()));
        } else if (!state->recoveryPrepared && backupManager.canAttemptRecoveryFromSnapshot()) {
            qCInfo(libraryManagerLog, "Preparing library recovery from snapshot.");
            {
                // The store files are about to move; nothing may hold them open.
                QMutexLocker locker(&m_containerMutex);
                m_container.reset();
            }
            if (auto prepared = backupManager.prepareToRecoverFromSnapshot()) {
                qCInfo(libraryManagerLog, "Prepared to recover from snapshot.");
                // Set before the restart: if the new store fails too, this flag prevents a second
                // recovery and the load ends instead of going round again.
                state->recoveryPrepared = true;
                startLoad(state);
                return;
            } else {
                qCWarning(libraryManagerLog, "Failed to prepare to recover from snapshot: %s",
                          qUtf8Printable(prepared.error().debugDescription()));
            }
        }
        finishLoad(state, Unexpected(result.error()));
        return;
    }

    ManagedObjectContext* context = mainContext();
    // Named from the start, so that the load's own saves are recognised by the history merge.
    context->setName(MainContextName);

    std::shared_ptr<PersistentStore> store = libraryPersistentStore();
    // Checked before anything is created, since the steps below insert objects, write metadata and
    // save.
    if (!store || store->isReadOnly()) {
        finishLoad(state,
                   Unexpected(Error(NVLLibraryManagerErrorDomain, NVLLibraryManagerError::ReadOnlyStore,
                                    tr("Nivolo does not have permission to save changes to its library file."))));
        return;
    }
    // Before any object is read: the library's objects find their services through the store.
    store->setOwnerServices(std::make_shared<NVLLibraryServices>(
        m_accessCounter, m_publishingManager, m_configuration.trash, std::make_shared<NVLFeedXMLDocumentWriting>(),
        m_configuration.userDefaults));

    if (auto checked = checkLibrary(state->newStore); !checked) {
        finishLoad(state, Unexpected(checked.error()));
        return;
    }

    // Comes before the version updates, so that objects saved by them are also stamped in
    // managedObjectContextWillSave.
    registerForNotifications();
    if (auto updated = performLibraryVersionUpdates(); !updated) {
        finishLoad(state, Unexpected(updated.error()));
        return;
    }

    // Saves what the load has made so far. The undo manager is attached only afterwards, so none
    // of this ends up on the user's undo stack.
    if (auto saved = saveLibrary(); !saved) {
        finishLoad(state, Unexpected(saved.error()));
        return;
    }

    setUpMainContext();
    m_services.cloudDatabaseManager->libraryDidLoad(m_library);
    m_services.importManager->checkForImports();
    // The share tool finds the feeds from the start, not only after the first change.
    m_services.importManager->updateSharletInfoFile();
    // Depends on the save above: the device check looks the library up by its object ID in a
    // background context, which reads from the store.
    checkAndUpdateCurrentDevice();
    validateAllFeeds();
    updateAllFeedsPublicationStatus();
    // Remembers the name just recorded, so that hostNameMightHaveChanged writes the device again
    // only for a different name.
    m_lastHostName = m_services.hostName->localizedName();

    // The last step, so that the completion receives a library whose services have been started.
    finishLoad(state, m_library);
}

// Leaves m_library pointing to the one library object. Several are merged into one, a single one
// is used as it is, and an empty store gets a new one, filled from the snapshot when there is a
// usable one.
Result<void> NVLLibraryManager::checkLibrary(bool newStore)
{
    // Clears what an earlier load recorded, so that the value describes this load only.
    m_snapshotRecovery.reset();
    ManagedObjectContext* context = mainContext();
    FetchRequest request(QStringLiteral("Library"));
    request.setSortDescriptors({{QStringLiteral("identifier"), true}});
    auto fetched = context->fetch(request);
    if (!fetched) {
        return Unexpected(fetched.error());
    }
    QList<ManagedObject*> libraries = *fetched;
    if (libraries.size() > 1) {
        // Everything expects one library object. Keep the oldest and move the folders and feeds
        // of the others into its root folder, so that nothing is lost with them.
        std::sort(libraries.begin(), libraries.end(), [](const ManagedObject* left, const ManagedObject* right) {
            // The smallest primary key marks the object taken as the oldest; the sort above by
            // identifier has no say in this case.
            return left->objectID().primaryKey() < right->objectID().primaryKey();
        });
        auto* kept = static_cast<NVLLibrary*>(libraries.first());
        NVLRootFolder* keptRoot = kept->rootFolder();
        if (!keptRoot) {
            keptRoot = context->insertNewObject<NVLRootFolder>(QStringLiteral("RootFolder"));
            kept->setRootFolder(keptRoot);
        }
        // Moved children are placed behind the existing ones: with three children at 0 to 2, the
        // first moved child gets 3, the next 4, and so on across all the extra libraries.
        qint64 nextIndex = keptRoot->value(QStringLiteral("children")).value<QList<ManagedObject*>>().size();
        for (qsizetype position = 1; position < libraries.size(); ++position) {
            auto* extra = static_cast<NVLLibrary*>(libraries.at(position));
            if (NVLRootFolder* extraRoot = extra->rootFolder()) {
                // Works on a copy sorted by index. Setting parentFolder changes the relationship
                // itself, and the sort keeps the children of each library in their former order.
                QList<ManagedObject*> children =
                    extraRoot->value(QStringLiteral("children")).value<QList<ManagedObject*>>();
                std::sort(children.begin(), children.end(), [](const ManagedObject* left, const ManagedObject* right) {
                    return left->value(QStringLiteral("index")).toLongLong() <
                           right->value(QStringLiteral("index")).toLongLong();
                });
                for (ManagedObject* child : std::as_const(children)) {
                    if (auto moved = child->setValue(QStringLiteral("parentFolder"),
                                                     QVariant::fromValue<ManagedObject*>(keptRoot));
                        !moved) {
                        // A refused move ends the load with an error. Nothing of the merge has
                        // been saved at this point, so the store still holds the libraries as they
                        // were.
                        return moved;
                    }
                    if (auto placed = child->setValue(QStringLiteral("index"), nextIndex++); !placed) {
                        return placed;
                    }
                }
            }
            // Deleted only after its children have been given their new parent.
            if (auto deleted = context->deleteObject(extra); !deleted) {
                return deleted;
            }
        }
        qCWarning(libraryManagerLog) << "The store held" << libraries.size() << "library objects; kept one.";
        m_library = kept;
        return ok();
    }
    if (libraries.size() == 1) {
        m_library = static_cast<NVLLibrary*>(libraries.first());
        return ok();
    }

    auto* library = context->insertNewObject<NVLLibrary>(QStringLiteral("Library"));
    if (!library) {
        return Unexpected(Error(NVLLibraryManagerErrorDomain, NVLLibraryManagerError::SaveFailed,
                                tr("The library object cannot be created.")));
    }
    m_library = library;
    LibraryBackupManaging& backupManager = *m_services.backupManager;
    if (!backupManager.canAttemptRecoveryFromSnapshot()) {
        // A plain new library: it is saved later in the load, along with whatever else the load
        // changes.
        return ok();
    }
    if (auto recovered = backupManager.attemptRecoveryFromSnapshot(library); !recovered) {
        // After this call the container may be gone, and with it the context used above, so the
        // only thing left to do is return the error.
        return Unexpected(snapshotRecoveryFailed(recovered.error(), newStore));
    }
    // Keeps the time of the snapshot and the place of the damaged file, so that it can be told
    // afterwards what the library was rebuilt from.
    m_snapshotRecovery =
        SnapshotRecovery{QFileInfo(NVLLibraryBackupManager::snapshotFileURL().toLocalFile()).lastModified().toUTC(),
                         backupManager.movedStoreFilePath()};
    if (auto deleted = libraryPersistentStore()->deleteHistoryBefore(QDateTime::currentDateTimeUtc()); !deleted) {
        qCWarning(libraryManagerLog, "Failed to delete persistent history after snapshot recovery: %s",
                  qUtf8Printable(deleted.error().debugDescription()));
    }
    // Saves at once, so that the rebuilt content is in the store before the version updates, whose
    // failure rolls the context back.
    return context->save();
}

// Builds the error for a library that neither the store nor the snapshot could supply, and clears
// away the store made by this load. It names the kept damaged file and the backups, which are what
// the user can still turn to.
Error NVLLibraryManager::snapshotRecoveryFailed(const Error& cause, bool newStore)
{
    LibraryBackupManaging& backupManager = *m_services.backupManager;
    QString moved = backupManager.movedStoreFilePath();
    if (moved.isEmpty()) {
        // Moved aside by an earlier start whose rebuild failed as well: the newest such file.
        const QDir package(libraryFileURL().toLocalFile());
        const QString storeName = QFileInfo(libraryDatabaseFileURL().toLocalFile()).fileName();
        // The names are listed in reverse order, so the first entry is the one that sorts last and
        // is taken as the newest.
        const QStringList earlier = package.entryList({NVLLibraryBackupManager::MovedFilePrefix + u'*' + storeName},
                                                      QDir::Files, QDir::Name | QDir::Reversed);
        if (!earlier.isEmpty()) {
            moved = package.filePath(earlier.first());
        }
    }
    // Only a store made by this load is removed. Left in place, it would be found at the next
    // start as an existing library with nothing in it.
    if (newStore) {
        m_library = nullptr;
        {
            QMutexLocker locker(&m_containerMutex);
            // The container closes the store before its files are deleted; m_library is cleared
            // first because it points into it.
            m_container.reset();
        }
        const QString store = libraryDatabaseFileURL().toLocalFile();
        // SQLite keeps up to three files: the database, its write-ahead log and the shared memory
        // file. A leftover log must not meet a later database of the same name.
        for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")}) {
            if (QFileInfo::exists(store + suffix) && !QFile::remove(store + suffix)) {
                qCWarning(libraryManagerLog, "Cannot remove the new, empty store file %s",
                          qUtf8Printable(store + suffix));
            }
        }
    }
    QString description = tr("The library and its snapshot are both damaged.");
    if (!moved.isEmpty()) {
        description += u' ' + tr("The damaged library file was kept at “%1”.").arg(moved);
    }
    Error error(NVLLibraryManagerErrorDomain, NVLLibraryManagerError::LibraryAndSnapshotDamaged, description);
    QStringList backups;
    for (const QUrl& backup : backupManager.backupFileURLs()) {
        backups.append(backup.toLocalFile());
    }
    error.setUserInfoValue(ErrorKey::LocalizedRecoverySuggestion,
                           backups.isEmpty()
                               ? tr("No backup of the library is available.")
                               : tr("Backups of the library, newest first:\n%1").arg(backups.join(u'\n')));
    if (!moved.isEmpty()) {
        error.setUserInfoValue(ErrorKey::FilePath, moved);
    }
    // The same paths as in the suggestion text, but as a list, so that code can use them without
    // taking the text apart.
    error.setUserInfoValue(QStringLiteral("NVLLibraryBackupPaths"), backups);
    error.setUnderlyingError(cause);
    qCWarning(libraryManagerLog, "The library cannot be rebuilt from its snapshot: %s",
              qUtf8Printable(cause.debugDescription()));
    return error;
}

void NVLLibraryManager::registerForNotifications()
{
    // Connecting twice would handle each change twice, so later calls return at once.
    if (m_notificationsRegistered) {
        return;
    }
    m_notificationsRegistered = true;
    ManagedObjectContext* context = mainContext();
    // The connections are collected so that the destructor can cut them before it takes the
    // container down.
    m_connections.append(connect(context, &ManagedObjectContext::objectsDidChange, this,
                                 &NVLLibraryManager::managedObjectContextObjectsDidChange));
    m_connections.append(
        connect(context, &ManagedObjectContext::willSave, this, &NVLLibraryManager::managedObjectContextWillSave));
    // Saves of any context, from any thread: the merge runs later, on the main queue.
    m_connections.append(connect(m_container.get(), &NVLLibraryPersistentContainer::persistentStoreRemoteChange, this,
                                 &NVLLibraryManager::remoteLibraryDidSave, Qt::QueuedConnection));
    m_cloudRemovalObserver = m_configuration.notificationCenter->addObserver(
        NVLCloudDatabaseManagerDidRemoveLibraryFromCloudNotification, nullptr, nullptr, [this](const Notification&) {
            QMetaObject::invokeMethod(this, &NVLLibraryManager::cloudDatabaseManagerDidRemoveLibraryFromCloud,
                                      Qt::QueuedConnection);
        });
}

// Runs the updates between the recorded version and this one, and records the new version only
// after they are saved. A failed update does not end the load; only a failure to save the earlier
// work does.
Result<void> NVLLibraryManager::performLibraryVersionUpdates()
{
    std::shared_ptr<PersistentStore> store = libraryPersistentStore();
    const QVariantMap metadata = store->metadata();
    // A store without a recorded version gives an empty string here, and the update manager
    // receives it as it is.
    const QString previousVersion = metadata.value(NVLLibraryVersionNumber).toString();
    const QString previousBuild = metadata.value(NVLLibraryBuildNumber).toString();
    const QVersionNumber currentSystem = currentOperatingSystemVersion();
    // With no readable record the current system is used, so the update manager sees an unchanged
    // system instead of version 0.
    const QVersionNumber previousSystem =
        unarchivedOperatingSystemVersion(metadata.value(NVLOperationVersionNumber).toByteArray())
            .value_or(currentSystem);

    // What the load has made so far stays, whatever the updates do.
    ManagedObjectContext* context = mainContext();
    if (auto saved = context->save(); !saved) {
        return saved;
    }
    auto updated =
        m_services.versionUpdateManager->performUpdatesForVersionNumber(previousVersion, previousBuild, previousSystem);
    if (updated) {
        updated = context->save();
    }
    if (!updated) {
        // Recorded only once saved: the updates run again at the next start.
        qCWarning(libraryManagerLog, "Cannot update the library from version %s; trying again at the next start: %s",
                  qUtf8Printable(previousVersion), qUtf8Printable(updated.error().debugDescription()));
        // Drops only what the updates changed, because the save before them has already put the
        // load's own changes into the store.
        context->rollback();
        return ok();
    }

    // Read again instead of reusing the copy from above, so that metadata written during the
    // updates is not overwritten with older values.
    QVariantMap recorded = store->metadata();
    recorded.insert(NVLLibraryVersionNumber, m_configuration.versionNumber);
    recorded.insert(NVLLibraryBuildNumber, m_configuration.buildNumber);
    recorded.insert(NVLOperationVersionNumber, archivedOperatingSystemVersion(currentSystem));
    if (auto written = store->setMetadata(recorded); !written) {
        qCWarning(libraryManagerLog, "Cannot record the library version: %s",
                  qUtf8Printable(written.error().debugDescription()));
    }
    return ok();
}

void NVLLibraryManager::setUpMainContext()
{
    ManagedObjectContext* context = mainContext();
    m_undoManager = std::make_unique<UndoManager>();
    const QVariant levels =
        m_configuration.userDefaults ? m_configuration.userDefaults->value(UndoLevelsKey) : QVariant();
    // Only an absent setting falls back to the default; a stored 0 is valid and is passed on as 0.
    m_undoManager->setLevelsOfUndo(levels.isValid() ? levels.toInt() : DefaultUndoLevels);
    // The context gets a plain pointer and m_undoManager stays the owner, so it has to outlive the
    // container's context.
    context->setUndoManager(m_undoManager.get());
    context->setMergePolicy(MergePolicy::StoreTrump);
    context->setName(MainContextName);
}

// Calls the action for each feed of the main context. Before a load there is no context and
// nothing happens; a failed fetch is logged and no feed is visited. The prefetch list names
// relationships the action will read, which saves a fetch per feed.
void NVLLibraryManager::forEachFeed(const QStringList& prefetch, const std::function<void(NVLFeed*)>& action)
{
    ManagedObjectContext* context = mainContext();
    if (!context) {
        return;
    }
    FetchRequest request(QStringLiteral("Feed"));
    request.setRelationshipKeyPathsForPrefetching(prefetch);
    auto feeds = context->fetch(request);
    if (!feeds) {
        qCWarning(libraryManagerLog, "Cannot fetch the feeds: %s", qUtf8Printable(feeds.error().debugDescription()));
        return;
    }
    for (ManagedObject* feed : std::as_const(*feeds)) {
        if (auto* typed = dynamic_cast<NVLFeed*>(feed)) {
            action(typed);
        }
    }
}

void NVLLibraryManager::validateAllFeeds()
{
    // The feeds read their items (and the items' enclosures) in batches that they let go
    // again: prefetching them here would keep every item of the library in memory.
    forEachFeed({QStringLiteral("channel"), QStringLiteral("settings"), QStringLiteral("podcastAttributes")},
                validateFeed);
}

void NVLLibraryManager::updateAllFeedsPublicationStatus()
{
    LibraryFeedMaintaining& maintenance = *m_services.feedMaintenance;
    // The recount reads no items in the main context: they are not prefetched for it.
    forEachFeed({QStringLiteral("settings"), QStringLiteral("publishingSettings")},
                [&maintenance](NVLFeed* feed) { maintenance.updateItemsPublishingStatus(feed); });
}

void NVLLibraryManager::validatePodcastFeeds()
{
    ManagedObjectContext* context = mainContext();
    // The call arrives through the event queue after a change of the preference, possibly before a
    // library is loaded.
    if (!context || !m_library) {
        return;
    }
    FetchRequest request(QStringLiteral("Feed"));
    // The path leads through the feed's settings, so only feeds that use the podcasts extension
    // are fetched; the preference does not concern the others.
    request.setPredicate(Predicate::equal(QStringLiteral("settings.usePodcastsExtension"), true));
    auto feeds = context->fetch(request);
    if (!feeds) {
        qCWarning(libraryManagerLog, "Cannot fetch the podcast feeds: %s",
                  qUtf8Printable(feeds.error().debugDescription()));
        return;
    }
    for (ManagedObject* feed : std::as_const(*feeds)) {
        validateFeed(dynamic_cast<NVLFeed*>(feed));
    }
}

// ---- saving

void NVLLibraryManager::invalidateSaveTimer()
{
    m_saveTimer.cancel();
    // An empty handle is not active, so the next change in the main context can start a new timer.
    m_saveTimer = TimerHandle();
}

// Saves the main context at once. A waiting timer is cancelled first, since this save covers what
// it was waiting for. Without changes nothing is written and nobody is told.
Result<void> NVLLibraryManager::saveLibrary()
{
    invalidateSaveTimer();
    ManagedObjectContext* context = mainContext();
    if (!context || !context->hasChanges()) {
        return ok();
    }
    if (auto saved = context->save(); !saved) {
        return saved;
    }
    // Has to follow the save: the info file is built in a background context, which sees the feeds
    // as they are in the store.
    m_services.importManager->updateSharletInfoFile();
    if (LibraryChangeManaging* changes = changeManager()) {
        changes->libraryManagedObjectContextDidSave();
    }
    return ok();
}

void NVLLibraryManager::managedObjectContextObjectsDidChange(const ManagedObjectContext::ObjectsDidChange& changes)
{
    // The delay counts from the first change of a burst, since a running timer is not restarted:
    // three changes within the delay lead to one save, and steady editing cannot put it off for
    // ever.
    if (!m_saveTimer.isActive()) {
        m_saveTimer = m_configuration.clock->schedule(SaveDelay, [this] { saveTimerDidFire(); });
    }
    // The change journal adds up every notification, not only the one that opens a save window.
    if (LibraryChangeManaging* journal = changeManager()) {
        journal->libraryManagedObjectContextObjectsDidChange(changes);
    }
}

void NVLLibraryManager::saveTimerDidFire()
{
    if (auto saved = saveLibrary(); !saved) {
        // A save started by the timer has no caller to return an error to, so the failure goes to
        // the delegate.
        reportSaveFailure(saved.error());
    }
}

void NVLLibraryManager::reportSaveFailure(const Error& error)
{
    qCWarning(libraryManagerLog, "Error saving library: %s", qUtf8Printable(error.debugDescription()));
    if (m_delegate) {
        m_delegate->libraryManagerDidFailToSave(this, error);
    }
}

void NVLLibraryManager::managedObjectContextWillSave()
{
    ManagedObjectContext* context = mainContext();
    // Read once, so that all objects of one save carry the same time.
    const QDateTime now = m_configuration.clock->now();
    // The objects are gathered before any stamp is set, because stamping is itself a change in
    // this context. The set also keeps an object that is both inserted and updated from being
    // stamped twice.
    QSet<ManagedObject*> changed;
    for (ManagedObject* object : context->insertedObjects()) {
        changed.insert(object);
    }
    for (ManagedObject* object : context->updatedObjects()) {
        changed.insert(object);
    }
    // A stamp is bookkeeping: it must not become a step of its own on the user's undo stack.
    UndoManager* undoManager = context->undoManager();
    if (undoManager) {
        // Must be matched by the enable call below on every path; a return added between them
        // would leave undo switched off.
        undoManager->disableUndoRegistration();
    }
    for (ManagedObject* object : std::as_const(changed)) {
        if (auto* libraryObject = dynamic_cast<NVLLibraryObject*>(object); libraryObject && !object->isDeleted()) {
            // Every entity has the stamp, and a date always fits it.
            (void)libraryObject->setValue(QStringLiteral("dateRecordChanged"), now);
        }
    }
    if (undoManager) {
        undoManager->enableUndoRegistration();
    }
}

// ---- history merge

void NVLLibraryManager::remoteLibraryDidSave()
{
    updatePersistentStoreHistory();
}

void NVLLibraryManager::cloudDatabaseManagerDidRemoveLibraryFromCloud()
{
    updatePersistentStoreHistory();
}

// The date up to which this application has merged the history. It is invalid when no store is
// open or nothing has been recorded yet.
QDateTime NVLLibraryManager::lastDateForPersistentHistory() const
{
    std::shared_ptr<PersistentStore> store = libraryPersistentStore();
    if (!store) {
        return {};
    }
    return store->metadata()
        .value(NVLLibraryDatesForPersistentStoreHistoryKey)
        .toMap()
        .value(applicationIdentifier())
        .toDateTime();
}

void NVLLibraryManager::setLastDateForPersistentHistory(const QDateTime& date)
{
    std::shared_ptr<PersistentStore> store = libraryPersistentStore();
    if (!store) {
        return;
    }
    // Reads the whole metadata, changes one date and writes everything back, so the dates of other
    // applications and the recorded versions stay.
    QVariantMap metadata = store->metadata();
    QVariantMap dates = metadata.value(NVLLibraryDatesForPersistentStoreHistoryKey).toMap();
    dates.insert(applicationIdentifier(), date.toUTC());
    metadata.insert(NVLLibraryDatesForPersistentStoreHistoryKey, dates);
    if (auto written = store->setMetadata(metadata); !written) {
        qCWarning(libraryManagerLog, "Cannot record the history date: %s",
                  qUtf8Printable(written.error().debugDescription()));
    }
}

// Brings saves of other contexts and processes into the main context, hands them to the change
// journal, moves this application's date forward and trims history that is no longer needed. It
// runs after saves, after the library's removal from the cloud and before a close.
void NVLLibraryManager::updatePersistentStoreHistory()
{
    ManagedObjectContext* context = mainContext();
    std::shared_ptr<PersistentStore> store = libraryPersistentStore();
    if (!context || !store || !m_library) {
        return;
    }
    // Taken before the date is moved forward. The trimming below uses these older dates, so it
    // goes less far than the new date would allow.
    const QVariantMap datesBefore = store->metadata().value(NVLLibraryDatesForPersistentStoreHistoryKey).toMap();
    const QDateTime lastDate = datesBefore.value(applicationIdentifier()).toDateTime();

    auto fetched = store->historyTransactionsAfter(lastDate);
    if (!fetched) {
        qCWarning(libraryManagerLog, "Failed to get history: %s", qUtf8Printable(fetched.error().debugDescription()));
        return;
    }
    const QList<HistoryTransaction>& transactions = *fetched;
    if (transactions.isEmpty()) {
        return;
    }

    // Merged changes are never undoable.
    UndoManager* undoManager = context->undoManager();
    if (undoManager) {
        undoManager->disableUndoRegistration();
    }
    const QString application = applicationIdentifier();
    for (const HistoryTransaction& transaction : transactions) {
        // The main context already holds what it saved itself, so merging that again is pointless.
        // Both parts are needed: background contexts of this application share the identifier, and
        // other processes may use the same context name.
        if (transaction.bundleIdentifier == application && transaction.contextName == MainContextName) {
            continue;
        }
        context->mergeChangesFromContextDidSave(transaction.objectIDNotification());
        if (LibraryChangeManaging* changes = changeManager()) {
            // The journal is told after the merge, so it finds the merged state in the context.
            changes->updateForPersistentHistoryTransaction(transaction, context);
        }
    }
    if (LibraryChangeManaging* changes = changeManager()) {
        changes->finishProcessingTransactions();
    }

    // Up to the last transaction merged, not up to now: a save committed while this ran comes
    // after it and is merged by the next run.
    setLastDateForPersistentHistory(transactions.last().timestamp);

    QDateTime earliest;
    // The earliest date of all applications limits the trimming: with one at 10:00 and another at
    // 9:00, only history before 9:00 goes, and the slower one still finds what it has not merged.
    for (const QVariant& value : datesBefore) {
        const QDateTime date = value.toDateTime();
        if (date.isValid() && (!earliest.isValid() || date < earliest)) {
            earliest = date;
        }
    }
    // When no application had a date before, nothing is deleted in this run.
    if (earliest.isValid()) {
        if (auto deleted = store->deleteHistoryBefore(earliest); !deleted) {
            qCWarning(libraryManagerLog, "Couldn't delete history before %s: %s",
                      qUtf8Printable(earliest.toString(Qt::ISODateWithMs)),
                      qUtf8Printable(deleted.error().debugDescription()));
        }
    }

    // The merge has probably started the save timer through objectsDidChange; the save below takes
    // its place.
    invalidateSaveTimer();
    if (context->hasChanges()) {
        // Saved while undo registration is still off. This save is itself a change of the store
        // and leads to another run, which skips the main context's own transaction.
        if (auto saved = context->save(); !saved) {
            reportSaveFailure(saved.error());
        }
    }
    if (undoManager) {
        undoManager->enableUndoRegistration();
    }
}

// ---- devices

void NVLLibraryManager::checkAndUpdateCurrentDevice()
{
    if (!m_library) {
        return;
    }
    std::unique_ptr<ManagedObjectContext> context = newBackgroundContext();
    if (!context) {
        return;
    }
    // An object belongs to its context, so only the ID is passed on, and the library is looked up
    // again in the background context.
    const ManagedObjectID libraryID = m_library->objectID();
    const QString deviceIdentifier = NVLDevice::currentDeviceIdentifier();
    // The host name is read here, before the block, which then works on copied values only.
    const QString hostName = m_services.hostName->localizedName();
    ManagedObjectContext* background = context.get();

    background->performAndWait([background, libraryID, deviceIdentifier, hostName] {
        auto fetchedLibrary = background->existingObjectWithID(libraryID);
        auto* library = fetchedLibrary ? dynamic_cast<NVLLibrary*>(*fetchedLibrary) : nullptr;
        if (!library) {
            qCWarning(libraryManagerLog, "Cannot find the library to record this computer.");
            return;
        }
        // An empty identifier is searched for as a null value, which is how a device without an
        // identifier is matched.
        const QVariant identifierValue = deviceIdentifier.isEmpty() ? QVariant() : QVariant(deviceIdentifier);
        FetchRequest request(QStringLiteral("Device"));
        request.setPredicate(Predicate::equal(QStringLiteral("deviceIdentifier"), identifierValue));
        auto devices = background->fetch(request);
        if (!devices) {
            qCWarning(libraryManagerLog, "Cannot fetch the devices: %s",
                      qUtf8Printable(devices.error().debugDescription()));
            return;
        }

        NVLDevice* device = nullptr;
        if (devices->isEmpty()) {
            device = background->insertNewObject<NVLDevice>(QStringLiteral("Device"));
            if (!device) {
                return;
            }
            // Only a new device needs its identifier set; the others were found by it.
            device->setDeviceIdentifier(deviceIdentifier);
        } else if (devices->size() == 1) {
            device = dynamic_cast<NVLDevice*>(devices->first());
        } else {
            auto kept = reduceDuplicateDevices(background, library);
            if (!kept) {
                qCWarning(libraryManagerLog, "Cannot reduce duplicate devices: %s",
                          qUtf8Printable(kept.error().debugDescription()));
                return;
            }
            // The map is keyed by text, in which a null identifier becomes an empty string, so
            // this finds the kept device in that case too.
            device = kept->value(deviceIdentifier);
        }
        if (!device) {
            return;
        }

        device->setName(hostName);
        const bool inCloud = library->storeInCloudDatabase();
        // Outside the cloud this computer takes over the scheduled feeds each time. In the cloud
        // other computers share the library, so it does so only when no device is set and this one
        // does not yet belong to the library.
        if (!inCloud || (!library->scheduledFeedsDevice() && device->library() != library)) {
            library->setScheduledFeedsDevice(device);
        }
        // Without changes nothing is saved, so no history transaction arises that the main context
        // would have to merge.
        if (background->hasChanges()) {
            if (auto saved = background->save(); !saved) {
                qCWarning(libraryManagerLog, "Cannot save this computer's device record: %s",
                          qUtf8Printable(saved.error().debugDescription()));
            }
        }
    });
}

// Replaces all device records by a single one for this computer and makes it the scheduled device.
// It works in the library's own context and does not save; the change is left to that context's
// next save.
void NVLLibraryManager::resetDevices()
{
    ManagedObjectContext* context = m_library ? m_library->managedObjectContext() : nullptr;
    if (!context) {
        return;
    }
    auto devices = context->fetch(FetchRequest(QStringLiteral("Device")));
    if (!devices) {
        qCWarning(libraryManagerLog, "Cannot fetch the devices: %s",
                  qUtf8Printable(devices.error().debugDescription()));
        return;
    }
    for (ManagedObject* device : std::as_const(*devices)) {
        // Of this context, and deleteObject refuses only objects of another.
        (void)context->deleteObject(device);
    }
    auto* device = context->insertNewObject<NVLDevice>(QStringLiteral("Device"));
    if (!device) {
        return;
    }
    device->setDeviceIdentifier(NVLDevice::currentDeviceIdentifier());
    device->setName(m_services.hostName->localizedName());
    m_library->setScheduledFeedsDevice(device);
}

void NVLLibraryManager::followHostName()
{
    // Cuts the link to the previous service first; otherwise a replaced one could still call, or
    // the same one would call twice.
    disconnect(m_hostNameConnection);
    m_hostNameConnection = connect(m_services.hostName.get(), &nvl::HostName::hostNameMightHaveChanged, this,
                                   &NVLLibraryManager::hostNameMightHaveChanged);
}

void NVLLibraryManager::hostNameMightHaveChanged()
{
    if (!m_library) {
        return;
    }
    const QString name = m_services.hostName->localizedName();
    // The signal only says that the name might have changed, so the names are compared before a
    // background context is made and saved.
    if (name != m_lastHostName) {
        m_lastHostName = name;
        checkAndUpdateCurrentDevice();
    }
}

// ---- cloud

bool NVLLibraryManager::isLibraryStoredInCloud() const
{
    // The object is tested for validity before its attribute is read, since m_library may point to
    // one that is no longer usable.
    return m_library && m_library->isValid() && m_library->storeInCloudDatabase();
}

LibraryChangeManaging* NVLLibraryManager::changeManager() const
{
    // Null for a library outside the cloud, which is how callers leave the journal out without
    // asking where the library is stored.
    return isLibraryStoredInCloud() ? m_services.cloudDatabaseManager->changeManager() : nullptr;
}

// ---- security-scoped access

void NVLLibraryManager::ownerDidStartAccessingSecureURL(NVLSecureResourceHandling* owner, const QUrl& url)
{
    m_accessCounter->ownerDidStartAccessingSecureURL(owner, url);
}

void NVLLibraryManager::ownerNoLongerRequiresAccessToSecureURL(NVLSecureResourceHandling* owner, const QUrl& url)
{
    m_accessCounter->ownerNoLongerRequiresAccessToSecureURL(owner, url);
}

QSet<NVLSecureResourceHandling*> NVLLibraryManager::secureURLOwners(const QUrl& url) const
{
    return m_accessCounter->owners(url);
}

// ---- close

void NVLLibraryManager::saveAndCloseLibraryWithCompletionHandler(const CloseCompletion& completion)
{
    if (m_closed) {
        completion(ok());
        return;
    }
    if (m_closing) {
        // A second quit (a termination signal during a close) ends with the first.
        m_closeCompletions.append(completion);
        return;
    }
    if (auto saved = saveLibrary(); !saved) {
        // A failed save ends the attempt while the services, the lock and the library are
        // untouched, so the user can go on working or try again.
        completion(saved);
        return;
    }
    // Waits until the queued imports are saved. It has to precede the merge below, which brings
    // those new items into the main context and so into the snapshot.
    m_services.importManager->libraryWillClose();
    m_services.cloudDatabaseManager->libraryWillClose();
    // Saves of other contexts whose merge has not run yet belong in the snapshot.
    updatePersistentStoreHistory();
    m_closing = true;
    m_closeCompletions.append(completion);
    // Built and written off the GUI thread; the close ends once it is in place.
    const QPointer<NVLLibraryManager> self(this);
    m_services.backupManager->createLibrarySnapshot([self] {
        if (self) {
            // The snapshot callback may come after the manager has gone, hence the guarded
            // pointer. The lock is held until then.
            self->finishClose();
        }
    });
}

void NVLLibraryManager::finishClose()
{
    // The loop runs over a separate set, because owners change the counter's own records while
    // they let go.
    const QSet<NVLSecureResourceHandling*> owners = m_accessCounter->allOwners();
    // Outside the lock: owners report back through ownerNoLongerRequiresAccessToSecureURL.
    for (NVLSecureResourceHandling* owner : std::as_const(owners)) {
        auto* object = dynamic_cast<ManagedObject*>(owner);
        ManagedObjectContext* context = object ? object->managedObjectContext() : nullptr;
        // An owner that belongs to another queue's context may only be touched there, so the call
        // is run on that queue and waited for. Owners that are no managed objects are called
        // directly.
        if (context && !context->isOnQueue()) {
            context->performAndWait([owner] { owner->stopAccessingSecureResources(); });
        } else {
            owner->stopAccessingSecureResources();
        }
    }
    // Drops the entries of owners that did not report back.
    m_accessCounter->clear();
    // A copy of the store file alone is then the whole library.
    if (std::shared_ptr<PersistentStore> store = libraryPersistentStore()) {
        if (auto checkpointed = store->checkpoint(); !checkpointed) {
            qCWarning(libraryManagerLog, "Cannot move the write-ahead log into the library file: %s",
                      qUtf8Printable(checkpointed.error().debugDescription()));
        }
    }
    // Released only after the checkpoint has finished writing to the store, so that another
    // process cannot open it in between.
    m_libraryLock.reset();
    // Both flags are set before the completions run, so one that asks for another close gets its
    // answer at once.
    m_closed = true;
    m_closing = false;
    // The list is emptied before the loop, so a completion that adds to it cannot disturb the
    // iteration.
    const QList<CloseCompletion> completions = std::exchange(m_closeCompletions, {});
    for (const CloseCompletion& completion : completions) {
        completion(ok());
    }
}

// ---- versions

QVersionNumber NVLLibraryManager::currentOperatingSystemVersion()
{
    const QVersionNumber version = QVersionNumber::fromString(QSysInfo::productVersion());
    // Builds exactly three parts, as the stored form has: "24.04" becomes 24.4.0. QVersionNumber
    // ranks 24.4 below 24.4.0, so without this an unchanged system would look like a new one. Text
    // without a number gives 0.0.0.
    return QVersionNumber(version.majorVersion(), version.minorVersion(), version.microVersion());
}

QByteArray NVLLibraryManager::archivedOperatingSystemVersion(const QVersionNumber& version)
{
    auto archived = KeyedArchiver::archivedDataWithRootObject(QVariantMap{
        {MajorVersionKey, qint64(version.majorVersion())},
        {MinorVersionKey, qint64(version.minorVersion())},
        {PatchVersionKey, qint64(version.microVersion())},
    });
    // When archiving fails an empty array is stored, which the reader below treats as no record.
    return archived.value_or(QByteArray());
}

// Reverses archivedOperatingSystemVersion. Empty data, unreadable data and a root object of
// another type all give no value, and the caller then assumes the current system.
std::optional<QVersionNumber> NVLLibraryManager::unarchivedOperatingSystemVersion(const QByteArray& archive)
{
    if (archive.isEmpty()) {
        return std::nullopt;
    }
    // Only the classes that the archive is written with are admitted: a dictionary and its
    // numbers.
    auto decoded = KeyedUnarchiver::unarchivedObjectOfClasses(
        {QStringLiteral("NSDictionary"), QStringLiteral("NSNumber")}, archive);
    if (!decoded || decoded->metaType() != QMetaType::fromType<QVariantMap>()) {
        return std::nullopt;
    }
    const QVariantMap version = decoded->toMap();
    // An absent part reads as 0, so the result has three parts and compares directly with
    // currentOperatingSystemVersion.
    return QVersionNumber(version.value(MajorVersionKey).toInt(), version.value(MinorVersionKey).toInt(),
                          version.value(PatchVersionKey).toInt());
}
