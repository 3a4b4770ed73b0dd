/*
 * Drives the library manager from first start to closing on a real SQLite store in a temporary
 * folder, with fakes for backup, cloud, file access and host name. Tests build a manager with
 * makeManager() and open it with load(), which waits for the completion; a second manager on the
 * same folder plays the next start and needs the first to be gone. Commits from background
 * contexts reach the main context when queued events run or the history is merged by hand, so
 * tests drain events before looking. The save timer moves only with the manual clock.
 */
#include "library/NVLLibraryManager.h"
#include "library/NVLLibraryPersistentContainer.h"
#include "model/NVLDevice.h"
#include "model/NVLLibrary.h"
#include "model/NVLRootFolder.h"
#include "model/NVLSecureResourceHandling.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedItem.h"
#include "model/feed/NVLItemSettings.h"
#include "platform/foundation/ManualClock.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UndoManager.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/plist/KeyedUnarchiver.h"
#include "platform/store/FetchRequest.h"
#include "platform/store/HistoryTransaction.h"
#include "platform/store/PersistentStore.h"
#include "platform/store/Predicate.h"
#include "platform/system/FakeHostName.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

using namespace nvl;
using namespace std::chrono_literals;

namespace {

// Counts what the manager asks of it and lets a test script the answers: whether recovery is
// possible, and what preparation leaves on disk.
class FakeBackupManager final : public LibraryBackupManaging {
public:
    // Off by default, so a load that fails ends in its error unless a test opts in to recovery.
    bool canRecover = false;
    // What preparation does to the store files; by default it removes them.
    std::function<Result<void>()> prepare = [] {
        const QString store = NVLLibraryManager::libraryDatabaseFileURL().toLocalFile();
        // The database, its write-ahead log and its shared-memory file go together; a log left
        // behind would not belong to the new database that takes the place of the old one.
        for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")}) {
            QFile::remove(store + suffix);
        }
        return ok();
    };
    int backupChecks = 0;
    int preparations = 0;
    int recoveries = 0;
    int snapshots = 0;
    // Not owned, and only compared with the library that the load returned.
    NVLLibrary* recoveredLibrary = nullptr;

    void backupIfNecessaryForVersionNumber(const QString&, const QString&) override { ++backupChecks; }
    bool canAttemptRecoveryFromSnapshot() override { return canRecover; }
    Result<void> prepareToRecoverFromSnapshot() override
    {
        // Counted before the work is done, so a preparation that fails or leaves everything as it
        // was is counted too.
        ++preparations;
        return prepare();
    }
    Result<void> attemptRecoveryFromSnapshot(NVLLibrary* library) override
    {
        ++recoveries;
        recoveredLibrary = library;
        // What a snapshot brings back.
        library->rootFolder()->setName(QStringLiteral("Restored"));
        return ok();
    }
    void createLibrarySnapshot(std::function<void()> done) override
    {
        ++snapshots;
        // Runs the callback at once. This is why the closing tests can look at their result right
        // after the call, without waiting.
        done();
    }
};

// Keeps a journal of what the manager forwards: changes in the main context, its saves, and
// transactions merged from the store's history.
class FakeChangeManager final : public LibraryChangeManaging {
public:
    QList<ManagedObjectContext::ObjectsDidChange> changes;
    QStringList transactionContexts;
    int didSaveCount = 0;
    int finishCount = 0;
    // Runs inside the first history merge that reaches the change manager.
    std::function<void()> duringFirstMerge;

    void libraryManagedObjectContextObjectsDidChange(const ManagedObjectContext::ObjectsDidChange& change) override
    {
        changes.append(change);
    }
    void libraryManagedObjectContextDidSave() override { ++didSaveCount; }
    void updateForPersistentHistoryTransaction(const HistoryTransaction& transaction, ManagedObjectContext*) override
    {
        // The context's name tells who committed, so a test can see both how many transactions
        // arrived and from where.
        transactionContexts.append(transaction.contextName);
        if (duringFirstMerge) {
            // The hook is emptied before it runs. A merge that reached this point from inside the
            // hook would find nothing to call, so it runs once only.
            std::exchange(duringFirstMerge, nullptr)();
        }
    }
    void finishProcessingTransactions() override { ++finishCount; }
};

// Holds the change manager by value, so references the tests take to it stay valid as long as the
// fixture keeps this object.
class FakeCloudDatabaseManager final : public CloudDatabaseManaging {
public:
    FakeChangeManager changeManagerInstance;
    int loads = 0;
    int closes = 0;
    void libraryDidLoad(NVLLibrary*) override { ++loads; }
    void libraryWillClose() override { ++closes; }
    LibraryChangeManaging* changeManager() override { return &changeManagerInstance; }
};

// Writes down the paths whose access ended, in order, so that tests can tell one release of a file
// from two.
class RecordingSecureAccess final : public SecureResourceAccessing {
public:
    QStringList stopped;
    void stopAccessingSecurityScopedResource(const QString& path) override { stopped.append(path); }
};

// An object holding access to files, releasing it when told to stop.
class TestOwner final : public NVLSecureResourceHandling {
public:
    // The manager is not owned and must outlive the calls made here.
    TestOwner(NVLLibraryManager* manager, QList<QUrl> urls) : m_manager(manager), m_urls(std::move(urls)) {}
    int stopCount = 0;
    void start()
    {
        for (const QUrl& url : std::as_const(m_urls)) {
            m_manager->ownerDidStartAccessingSecureURL(this, url);
        }
    }
    // Calls back into the manager for each file while the manager is still closing the library, so
    // the manager's record of owners changes during its own pass.
    void stopAccessingSecureResources() override
    {
        ++stopCount;
        for (const QUrl& url : std::as_const(m_urls)) {
            m_manager->ownerNoLongerRequiresAccessToSecureURL(this, url);
        }
    }

private:
    NVLLibraryManager* m_manager;
    QList<QUrl> m_urls;
};

// Worked out anew on each call from the container folder in the environment, so it is meaningful
// only after init() has set that.
QString storePath()
{
    return NVLLibraryManager::libraryDatabaseFileURL().toLocalFile();
}

} // namespace

// The fixture owns the clock, defaults and notification centre, and managers hold bare pointers to
// them. Managers are locals of the tests, so they are gone before cleanup() or the next init()
// replaces these objects.
class LibraryManagerTest final : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_directory;
    std::unique_ptr<UserDefaults> m_defaults;
    std::unique_ptr<ManualClock> m_clock;
    std::unique_ptr<NotificationCenter> m_center;
    // The services are shared with the manager, which lets a test change their answers and read
    // their counters while it runs.
    std::shared_ptr<FakeBackupManager> m_backup;
    std::shared_ptr<FakeCloudDatabaseManager> m_cloud;
    std::shared_ptr<RecordingSecureAccess> m_access;
    std::shared_ptr<nvl::FakeHostName> m_hostName;

    // Builds a manager that is ready to load but has loaded nothing. Calling it again with the
    // same fixture gives a new start on the same library. The optional function can alter the
    // container before the store is opened.
    std::unique_ptr<NVLLibraryManager>
    makeManager(std::function<void(NVLLibraryPersistentContainer&)> configureContainer = {})
    {
        NVLLibraryManager::Configuration configuration;
        configuration.clock = m_clock.get();
        configuration.userDefaults = m_defaults.get();
        configuration.notificationCenter = m_center.get();
        configuration.modelPath = QStringLiteral(NIVOLO_SOURCE_DIR "/resources/model/Nivolo.model.json");
        // firstStartCreatesLibraryWithRootFolder() looks for this version and build number in the
        // store's metadata.
        configuration.versionNumber = QStringLiteral("5.0.0");
        configuration.buildNumber = QStringLiteral("500");
        configuration.configureContainer = std::move(configureContainer);
        auto manager = std::make_unique<NVLLibraryManager>(configuration);
        NVLLibraryManager::Services services;
        services.backupManager = m_backup;
        services.cloudDatabaseManager = m_cloud;
        services.secureResourceAccess = m_access;
        services.hostName = m_hostName;
        // Has to precede the load, which already calls on the backup and cloud services.
        manager->setServices(services);
        return manager;
    }

    // Turns the asynchronous load into a plain call. A load that never ends and a completion that
    // runs more than once become errors of their own, with codes 1 and 2 in the "Test" domain.
    static Result<NVLLibrary*> load(NVLLibraryManager& manager)
    {
        std::optional<Result<NVLLibrary*>> outcome;
        int calls = 0;
        manager.loadLibraryWithCompletionHandler([&](const Result<NVLLibrary*>& result) {
            ++calls;
            outcome = result;
        });
        // Runs the event loop while waiting, at most five seconds; the load could not finish
        // without it if its completion is queued.
        if (!QTest::qWaitFor([&] { return outcome.has_value(); }, 5000)) {
            return Unexpected(Error(QStringLiteral("Test"), 1, QStringLiteral("The load never completed.")));
        }
        // Gives a second completion that may be waiting in the queue the chance to run before the
        // calls are counted.
        QCoreApplication::processEvents();
        if (calls != 1) {
            return Unexpected(
                Error(QStringLiteral("Test"), 2, QStringLiteral("The completion ran %1 times.").arg(calls)));
        }
        return *outcome;
    }

    // Lets queued merges and notifications run.
    static void drainEvents()
    {
        // Handling one event can queue another, as when a merge sends a notification. Several
        // rounds let such short chains finish.
        for (int round = 0; round < 5; ++round) {
            QCoreApplication::processEvents();
        }
    }

    // Commits a change from a context of its own. On return the change is in the store, but the
    // main context does not show it until the merge has run.
    static void saveInBackground(NVLLibraryManager& manager, const std::function<void(ManagedObjectContext&)>& change)
    {
        auto background = manager.newBackgroundContext();
        QVERIFY(background);
        // Checks inside the function passed here leave only that function when they fail. The test
        // is marked as failed but goes on.
        background->performAndWait([&] {
            change(*background);
            auto saved = background->save();
            // The error may be read only when there is one, hence the empty text for success.
            QVERIFY2(saved.has_value(), saved ? "" : qPrintable(saved.error().debugDescription()));
        });
    }

    // An object belongs to one context, so the background context has to find its own copy of the
    // library by the object's ID. Null when it cannot.
    static NVLLibrary* backgroundLibrary(ManagedObjectContext& context, const NVLLibraryManager& manager)
    {
        return dynamic_cast<NVLLibrary*>(context.existingObjectWithID(manager.library()->objectID()).value_or(nullptr));
    }

    // Oldest first by date of change. A failed fetch gives an empty list, which the size checks of
    // the callers then catch.
    static QList<NVLDevice*> devices(ManagedObjectContext& context)
    {
        QList<NVLDevice*> result;
        FetchRequest request(QStringLiteral("Device"));
        request.setSortDescriptors({{QStringLiteral("dateRecordChanged"), true}});
        for (ManagedObject* object : context.fetch(request).value_or(QList<ManagedObject*>())) {
            result.append(dynamic_cast<NVLDevice*>(object));
        }
        return result;
    }

    // Saves and drains at once, so that the traces of this setting are already in the journal when
    // a test clears it.
    static void setStoredInCloud(NVLLibraryManager& manager, bool inCloud)
    {
        manager.library()->setStoreInCloudDatabase(inCloud);
        QVERIFY(manager.saveLibrary().has_value());
        drainEvents();
    }

private Q_SLOTS:
    // Runs before every test function and before every data row, so each one starts without a
    // library and with all counters at zero.
    void init()
    {
        m_directory = std::make_unique<QTemporaryDir>();
        QVERIFY(m_directory->isValid());
        // Must come before the first manager or storePath(), as all library locations derive from
        // it.
        qputenv("NIVOLO_CONTAINER_DIR", m_directory->filePath(QStringLiteral("container")).toUtf8());
        // A file in the temporary folder keeps the tests out of the user's own settings.
        m_defaults = std::make_unique<UserDefaults>(m_directory->filePath(QStringLiteral("defaults.ini")));
        m_clock = std::make_unique<ManualClock>();
        m_center = std::make_unique<NotificationCenter>();
        m_backup = std::make_shared<FakeBackupManager>();
        m_cloud = std::make_shared<FakeCloudDatabaseManager>();
        m_access = std::make_shared<RecordingSecureAccess>();
        m_hostName = std::make_shared<nvl::FakeHostName>(QStringLiteral("Test Host"));
    }

    void cleanup()
    {
        m_backup.reset();
        m_cloud.reset();
        // The defaults go before the folder that holds their file, since resetting m_directory
        // deletes that folder.
        m_defaults.reset();
        m_directory.reset();
        qunsetenv("NIVOLO_CONTAINER_DIR");
    }

    void locationsFollowTheContainer()
    {
        const QString container = m_directory->filePath(QStringLiteral("container"));
        QCOMPARE(NVLLibraryManager::libraryFolderURL().toLocalFile(), container + QStringLiteral("/Nivolo"));
        // The library "file" is a folder with an extension, and the SQLite store lies inside it.
        QCOMPARE(NVLLibraryManager::libraryFileURL().toLocalFile(),
                 container + QStringLiteral("/Nivolo/Nivolo Library.nvllib"));
        QCOMPARE(storePath(), container + QStringLiteral("/Nivolo/Nivolo Library.nvllib/Nivolo.sqlite"));
        // The container and the manager each name this place. If they differed, the manager would
        // check one store and open another.
        QCOMPARE(NVLLibraryPersistentContainer::defaultDirectoryURL(), NVLLibraryManager::libraryFileURL());
    }

    void firstStartCreatesLibraryWithRootFolder()
    {
        // Makes sure that the library found below was created by this load.
        QVERIFY(!QFileInfo::exists(NVLLibraryManager::libraryFileURL().toLocalFile()));
        auto manager = makeManager();
        auto loaded = load(*manager);
        QVERIFY2(loaded.has_value(), loaded ? "" : qPrintable(loaded.error().debugDescription()));
        NVLLibrary* library = *loaded;
        QCOMPARE(library, manager->library());
        QVERIFY(QFileInfo(storePath()).isFile());
        QCOMPARE(library->identifier(), QStringLiteral("Library"));
        NVLRootFolder* root = library->rootFolder();
        QVERIFY(root);
        QCOMPARE(root->identifier(), QStringLiteral("RootFolder"));
        QCOMPARE(root->name(), QStringLiteral("Feeds"));
        QCOMPARE(m_cloud->loads, 1);
        QCOMPARE(m_backup->backupChecks, 0); // no store yet
        // The new library and root folder were already saved during the load, so nothing is left
        // for the save timer.
        QVERIFY(!manager->mainContext()->hasChanges());
        QCOMPARE(manager->mainContext()->name(), QStringLiteral("NVLMainContext"));
        QVERIFY(manager->mainContext()->undoManager());

        // The versions that loaded it are in the store.
        const QVariantMap metadata = manager->libraryPersistentStore()->metadata();
        QCOMPARE(metadata.value(NVLLibraryVersionNumber).toString(), QStringLiteral("5.0.0"));
        QCOMPARE(metadata.value(NVLLibraryBuildNumber).toString(), QStringLiteral("500"));
        // The system version is a keyed archive inside the metadata. Unarchiving names the classes
        // it accepts, here a dictionary of numbers.
        auto system =
            KeyedUnarchiver::unarchivedObjectOfClasses({QStringLiteral("NSDictionary"), QStringLiteral("NSNumber")},
                                                       metadata.value(NVLOperationVersionNumber).toByteArray());
        QVERIFY(system.has_value());
        QVERIFY(system->toMap().contains(QStringLiteral("majorVersion")));

        // This computer is recorded and schedules the feeds.
        drainEvents();
        QVERIFY(library->scheduledFeedsDevice());
        QCOMPARE(library->scheduledFeedsDevice()->deviceIdentifier(), NVLDevice::currentDeviceIdentifier());
        QCOMPARE(library->scheduledFeedsDevice()->name(), QStringLiteral("Test Host"));
        // A renamed computer renames its device.
        m_hostName->setLocalizedName(QStringLiteral("Renamed Host"));
        drainEvents();
        // The new name takes a way through queued work, so the check is repeated until it holds or
        // the time is up.
        QTRY_COMPARE(library->scheduledFeedsDevice()->name(), QStringLiteral("Renamed Host"));
        m_hostName->setLocalizedName(QStringLiteral("Test Host"));
        // Changing the name back shows that the manager goes on watching after the first change.
        QTRY_COMPARE(library->scheduledFeedsDevice()->name(), QStringLiteral("Test Host"));

        // A second start finds the same library and does not add another.
        manager.reset();
        // The first manager had to be destroyed before this, because a library that is open in one
        // manager is refused to another.
        auto again = makeManager();
        auto reloaded = load(*again);
        QVERIFY(reloaded.has_value());
        QCOMPARE((*reloaded)->rootFolder()->name(), QStringLiteral("Feeds"));
        // A failed count becomes -1, so it shows up as a wrong number and cannot pass for an empty
        // result.
        QCOMPARE(again->mainContext()->count(FetchRequest(QStringLiteral("Library"))).value_or(-1), 1);
        QCOMPARE(again->mainContext()->count(FetchRequest(QStringLiteral("RootFolder"))).value_or(-1), 1);
        QCOMPARE(again->mainContext()->count(FetchRequest(QStringLiteral("Device"))).value_or(-1), 1);
        // The first start found no store to back up, so the only check comes from the second.
        QCOMPARE(m_backup->backupChecks, 1);
    }

    void identifiersAndLookup_data()
    {
        QTest::addColumn<QString>("entity");
        QTest::addColumn<QString>("identifier");
        QTest::addColumn<bool>("found");
        QTest::addColumn<bool>("systemObject");
        QTest::newRow("library") << "Library"
                                 << "Library" << true << true;
        QTest::newRow("root folder") << "RootFolder"
                                     << "RootFolder" << true << true;
        // Asking for "Folder" also finds the root folder, yet "Folder" itself is no system entity:
        // that answer depends on the entity's name and not on the object found.
        QTest::newRow("root folder as folder") << "Folder"
                                               << "RootFolder" << true << false;
        // The entity is still a system one although nothing has this identifier, so the two
        // expectations vary independently.
        QTest::newRow("unknown identifier") << "Library"
                                            << "NOPE" << false << true;
        // An unknown entity gives null and false, not a failure.
        QTest::newRow("unknown entity") << "Nothing"
                                        << "Library" << false << false;
    }

    void identifiersAndLookup()
    {
        QFETCH(QString, entity);
        QFETCH(QString, identifier);
        QFETCH(bool, found);
        QFETCH(bool, systemObject);
        auto manager = makeManager();
        QVERIFY(load(*manager).has_value());
        ManagedObjectContext* context = manager->mainContext();
        NVLLibraryObject* object = NVLLibraryObject::libraryObjectForEntityName(entity, context, identifier);
        QCOMPARE(object != nullptr, found);
        if (object) {
            QCOMPARE(object->value(QStringLiteral("identifier")).toString(), identifier);
        }
        QCOMPARE(NVLLibraryObject::libraryObjectForEntityNameIsSystemObject(entity, context), systemObject);

        // Every other object gets a fresh upper-case UUID.
        auto* first = context->insertNewObject<NVLDevice>(QStringLiteral("Device"));
        // Neither device is given an identifier here, so what the checks below find was set on
        // insertion.
        auto* second = context->insertNewObject<NVLDevice>(QStringLiteral("Device"));
        // Anchored at both ends and without lower-case letters, so braces, extra text or a
        // lower-case UUID would fail.
        const QRegularExpression uuid(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
        QVERIFY(uuid.match(first->identifier()).hasMatch());
        QVERIFY(first->identifier() != second->identifier());
        // Unsaved changes survive the lookup.
        first->setName(QStringLiteral("Unsaved"));
        QCOMPARE(NVLLibraryObject::libraryObjectForEntityName(QStringLiteral("Device"), context, first->identifier()),
                 first);
        // The lookup returned the object already registered in the context and did not load stored
        // values over the pending name.
        QCOMPARE(first->name(), QStringLiteral("Unsaved"));
    }

    // Leaves two libraries in the store, then starts again and expects one library, one root
    // folder and no lost folder.
    void severalLibrariesAreReducedToOne()
    {
        QString movedFolder;
        {
            auto manager = makeManager();
            QVERIFY(load(*manager).has_value());
            // A second library object with a folder of its own, as a bad merge might leave.
            saveInBackground(*manager, [&](ManagedObjectContext& context) {
                // The new library comes with a root folder, which the next lines use without
                // having made it; so the store now holds two of each.
                auto* extra = context.insertNewObject<NVLLibrary>(QStringLiteral("Library"));
                ManagedObject* folder = context.insertNewObject(QStringLiteral("Folder")).value_or(nullptr);
                QVERIFY(extra && folder);
                QVERIFY(folder
                            ->setValue(QStringLiteral("parentFolder"),
                                       QVariant::fromValue<ManagedObject*>(extra->rootFolder()))
                            .has_value());
                // Only the identifier is kept, since the object itself goes away with the
                // background context.
                movedFolder = folder->value(QStringLiteral("identifier")).toString();
            });
            drainEvents();
        }
        auto manager = makeManager();
        auto loaded = load(*manager);
        QVERIFY(loaded.has_value());
        ManagedObjectContext* context = manager->mainContext();
        // The extra library has to take its root folder with it, so both counts are checked.
        QCOMPARE(context->count(FetchRequest(QStringLiteral("Library"))).value_or(-1), 1);
        QCOMPARE(context->count(FetchRequest(QStringLiteral("RootFolder"))).value_or(-1), 1);
        ManagedObject* folder =
            NVLLibraryObject::libraryObjectForEntityName(QStringLiteral("Folder"), context, movedFolder);
        QVERIFY(folder);
        // The folder now hangs below the surviving root. Had it been deleted along with its old
        // parent, the lookup above would have found nothing.
        QCOMPARE(folder->value(QStringLiteral("parentFolder")).value<ManagedObject*>(),
                 static_cast<ManagedObject*>((*loaded)->rootFolder()));
    }

    void forcedRebuildWithoutSnapshotFails()
    {
        {
            auto manager = makeManager();
            QVERIFY(load(*manager).has_value());
        }
        // A flag in the defaults, read at the next load, makes a healthy store count as one that
        // must be rebuilt.
        m_defaults->setValue(NVLLibraryPersistentContainerForceRebuildOnLoadKey, true);
        auto manager = makeManager();
        auto loaded = load(*manager);
        QVERIFY(!loaded.has_value());
        QVERIFY(loaded.error().is(NVLLibraryPersistentContainerErrorDomain, 10001));
        // The flag is gone although the load failed. If it stayed, every later start would fail in
        // the same way.
        QVERIFY(!m_defaults->hasStoredValue(NVLLibraryPersistentContainerForceRebuildOnLoadKey));
        // Without a snapshot nothing may be prepared, because preparing removes the store files
        // and nothing could take their place.
        QCOMPARE(m_backup->preparations, 0);
        QVERIFY(!manager->library());
        // The store itself is untouched and loads next time.
        manager.reset();
        auto next = makeManager();
        QVERIFY(load(*next).has_value());
    }

    void forcedRebuildRecoversFromSnapshot()
    {
        {
            auto manager = makeManager();
            QVERIFY(load(*manager).has_value());
        }
        m_defaults->setValue(NVLLibraryPersistentContainerForceRebuildOnLoadKey, true);
        // The only difference from the test before: a snapshot is available, so the same flag now
        // leads to recovery and a successful load.
        m_backup->canRecover = true;
        auto manager = makeManager();
        auto loaded = load(*manager);
        QVERIFY2(loaded.has_value(), loaded ? "" : qPrintable(loaded.error().debugDescription()));
        QVERIFY(!m_defaults->hasStoredValue(NVLLibraryPersistentContainerForceRebuildOnLoadKey));
        QCOMPARE(m_backup->preparations, 1);
        QCOMPARE(m_backup->recoveries, 1);
        // The snapshot was restored into the very library object that the caller receives, and not
        // into one that was dropped on the way.
        QCOMPARE(m_backup->recoveredLibrary, *loaded);
        QCOMPARE((*loaded)->rootFolder()->name(), QStringLiteral("Restored"));
        // The history of the store that was replaced is gone; what is left starts after recovery.
        QVERIFY(!manager->mainContext()->hasChanges());
    }

    void failingStoreIsRecoveredAtMostOnce()
    {
        // No manager has run yet, so the package folder has to be made by hand before a file can
        // be put into it.
        QVERIFY(QDir().mkpath(NVLLibraryManager::libraryFileURL().toLocalFile()));
        QFile garbage(storePath());
        QVERIFY(garbage.open(QIODevice::WriteOnly));
        // 4096 bytes of "x" lack the header that SQLite expects, so opening the store fails.
        garbage.write(QByteArray(4096, 'x'));
        garbage.close();
        m_backup->canRecover = true;
        m_backup->prepare = [] { return ok(); }; // leaves the broken file where it is
        auto manager = makeManager();
        auto loaded = load(*manager);
        QVERIFY(!loaded.has_value());
        // Preparation reported success but the second attempt met the same broken file. One
        // preparation shows that the manager gives up then and does not try for ever.
        QCOMPARE(m_backup->preparations, 1);
        // Restoring needs a library in an open store, and the load never got that far.
        QCOMPARE(m_backup->recoveries, 0);
    }

    void readOnlyStoreIsRefused()
    {
        {
            auto manager = makeManager();
            QVERIFY(load(*manager).has_value());
        }
        auto manager = makeManager([](NVLLibraryPersistentContainer& container) {
            // Changed after the container has set up its description but before the store is
            // opened, which is the point of makeManager()'s optional function.
            container.persistentStoreDescriptions().first().options.readOnly = true;
        });
        auto loaded = load(*manager);
        QVERIFY(!loaded.has_value());
        // The same domain and code as for an immutable file in the next test, so callers need to
        // know only one error for a library that cannot be written.
        QVERIFY(loaded.error().is(NVLLibraryManagerErrorDomain, 10002));
        QCOMPARE(loaded.error().localizedDescription(),
                 QStringLiteral("Nivolo does not have permission to save changes to its library file."));
        QCOMPARE(m_backup->preparations, 0);
    }

    void immutableStoreFileIsRefused()
    {
        {
            auto manager = makeManager();
            QVERIFY(load(*manager).has_value());
        }
        // Root ignores permissions; an immutable file is read-only for everyone.
        const QStringList files{storePath()};
        // Setting the flag needs privileges and a file system that knows it. Where either is
        // lacking, the test is skipped and does not fail.
        if (QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), storePath()}) != 0) {
            QSKIP("chattr +i is not available here");
        }
        auto manager = makeManager();
        auto loaded = load(*manager);
        // Taken back before the first check. A failing check returns at once, and the temporary
        // folder could not delete a file that is still immutable.
        QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), storePath()});
        QVERIFY(!loaded.has_value());
        QVERIFY2(loaded.error().is(NVLLibraryManagerErrorDomain, 10002), qPrintable(loaded.error().debugDescription()));
    }

    void secondManagerCannotOpenTheLibrary()
    {
        auto first = makeManager();
        QVERIFY(load(*first).has_value());

        // Recovery is made possible on purpose: if the manager mistook the lock for a broken
        // store, the preparation counter below would show it.
        m_backup->canRecover = true;
        auto second = makeManager();
        auto refused = load(*second);
        QVERIFY(!refused.has_value());
        QVERIFY2(refused.error().is(NVLLibraryManagerErrorDomain, NVLLibraryManagerError::LibraryInUse),
                 qPrintable(refused.error().debugDescription()));
        QVERIFY(!refused.error().localizedDescription().isEmpty());
        // Being locked out is no reason to touch the store files.
        QCOMPARE(m_backup->preparations, 0);
        // The refused attempt must not harm the manager that has the library open.
        QVERIFY(first->library()->isValid());

        // Destroying the first manager gives up its hold on the library, and the third one can
        // then open it.
        first.reset();
        auto third = makeManager();
        QVERIFY(load(*third).has_value());
    }

    void tenChangesMakeOneSaveHalfASecondAfterTheFirst()
    {
        auto manager = makeManager();
        QVERIFY(load(*manager).has_value());
        drainEvents();
        // The load and the device step must leave no timer running, or the 500 ms below would be
        // counted from the wrong moment.
        QVERIFY(!manager->isSaveTimerPending());
        ManagedObjectContext* context = manager->mainContext();
        QSignalSpy saves(context, &ManagedObjectContext::didSave);

        NVLRootFolder* root = manager->library()->rootFolder();
        for (int change = 0; change < 10; ++change) {
            root->setName(QStringLiteral("Name %1").arg(change));
            // Publishes the change now; otherwise the manager would hear of it only later and the
            // timer would not start at the first change.
            context->processPendingChanges();
            // Ten steps of 45 ms make 450 ms, with the last change at 405 ms. A timer restarted by
            // each change would be due at 905 ms, one that runs from the first change at 500 ms.
            m_clock->advance(45ms);
        }
        QVERIFY(manager->isSaveTimerPending());
        // At 450 ms the timer started by the first change is still waiting.
        QCOMPARE(saves.count(), 0);
        m_clock->advance(49ms); // 499 ms after the first change
        QCOMPARE(saves.count(), 0);
        // Reaches exactly 500 ms after the first change: 450 + 49 + 1.
        m_clock->advance(1ms);
        QCOMPARE(saves.count(), 1);
        QVERIFY(!context->hasChanges());
        drainEvents();
        m_clock->advance(2s);
        // Two more seconds bring no second save, so stamping the date while saving did not start
        // the timer again.
        QCOMPARE(saves.count(), 1);
        // Stamped with the time of the save.
        QCOMPARE(root->dateRecordChanged(), QDateTime(QDate(2024, 1, 1), QTime(12, 0), Qt::UTC).addMSecs(500));
        // The stamp is no step of its own on the undo stack: one undo takes back the last name.
        context->undoManager()->undo();
        // Goes back to the name before the first change, not to "Name 8": the ten changes form one
        // step on the undo stack.
        QCOMPARE(root->name(), QStringLiteral("Feeds"));
    }

    void saveLibraryCancelsThePendingTimer()
    {
        auto manager = makeManager();
        QVERIFY(load(*manager).has_value());
        drainEvents();
        ManagedObjectContext* context = manager->mainContext();
        QSignalSpy saves(context, &ManagedObjectContext::didSave);

        manager->library()->rootFolder()->setName(QStringLiteral("Changed"));
        context->processPendingChanges();
        QVERIFY(manager->isSaveTimerPending());
        // Saves at once and also stops the waiting timer, which would otherwise fire later with
        // nothing left for it to do.
        QVERIFY(manager->saveLibrary().has_value());
        QVERIFY(!manager->isSaveTimerPending());
        QCOMPARE(saves.count(), 1);
        drainEvents();
        // Well past the half second at which the cancelled timer would have fired.
        m_clock->advance(1s);
        QCOMPARE(saves.count(), 1);

        // Nothing to save: success without a save.
        QVERIFY(manager->saveLibrary().has_value());
        QCOMPARE(saves.count(), 1);
    }

    void backgroundSaveIsMergedOnce()
    {
        auto manager = makeManager();
        QVERIFY(load(*manager).has_value());
        setStoredInCloud(*manager, true);
        drainEvents();
        FakeChangeManager& journal = m_cloud->changeManagerInstance;
        // Cleared after the cloud setting was saved and drained, so the journal holds only what
        // this test causes.
        journal.transactionContexts.clear();
        NVLRootFolder* root = manager->library()->rootFolder();
        // Empties the undo stack, so that anything found on it later could come only from the
        // merge.
        manager->mainContext()->undoManager()->removeAllActions();

        saveInBackground(*manager, [&](ManagedObjectContext& context) {
            backgroundLibrary(context, *manager)->rootFolder()->setName(QStringLiteral("From the background"));
        });
        // The commit is in the store, yet the main context still shows the old name because no
        // event has run since.
        QCOMPARE(root->name(), QStringLiteral("Feeds"));
        drainEvents();
        QCOMPARE(root->name(), QStringLiteral("From the background"));
        // One entry for one commit: the rounds of event processing do not merge the same
        // transaction again.
        QCOMPARE(journal.transactionContexts, QStringList{QStringLiteral("NVLBackgroundContext")});
        // The merge cannot be undone.
        QVERIFY(!manager->mainContext()->undoManager()->canUndo());

        // The main context's own save reaches the journal through its save, not the merge.
        root->setName(QStringLiteral("From the main context"));
        QVERIFY(manager->saveLibrary().has_value());
        drainEvents();
        // Reads the history once more by hand. The main context's own transaction is in it and is
        // not passed on, so the list stays as it was.
        manager->updatePersistentStoreHistory();
        QCOMPARE(journal.transactionContexts, QStringList{QStringLiteral("NVLBackgroundContext")});
        // Only a lower bound, because the save of the cloud setting may have been counted as well.
        QVERIFY(journal.didSaveCount >= 1);
    }

    void saveDuringMergeIsMergedByTheNextRun()
    {
        auto manager = makeManager();
        QVERIFY(load(*manager).has_value());
        setStoredInCloud(*manager, true);
        drainEvents();
        FakeChangeManager& journal = m_cloud->changeManagerInstance;
        journal.transactionContexts.clear();
        NVLRootFolder* root = manager->library()->rootFolder();

        // While the merge of the first background save runs, another context commits.
        journal.duringFirstMerge = [&] {
            // Commits from inside the running merge, which creates a transaction that the merge in
            // progress did not know about when it read the history.
            saveInBackground(*manager, [&](ManagedObjectContext& context) {
                backgroundLibrary(context, *manager)->rootFolder()->setName(QStringLiteral("Second"));
            });
            // Let the wall clock pass that commit, so that "now" would lie after it.
            const QDateTime committed =
                manager->libraryPersistentStore()->historyTransactionsAfter(QDateTime()).value().last().timestamp;
            // Without running the event loop: that would start the next merge inside this one.
            while (QDateTime::currentDateTimeUtc() <= committed) {
            }
        };
        // Changes another attribute than the name, so the name "Second" can only come from the
        // commit made in the hook.
        saveInBackground(*manager, [&](ManagedObjectContext& context) {
            backgroundLibrary(context, *manager)->rootFolder()->setExpanded(false);
        });
        // Called directly, without running events first, so that each call is one merge and the
        // runs can be counted.
        manager->updatePersistentStoreHistory();
        // The second commit is already in the store here, but this run passes on only the first.
        QCOMPARE(journal.transactionContexts.size(), 1);
        // If the first run had recorded the current time as its date, the second commit would lie
        // before it and be skipped for good.
        manager->updatePersistentStoreHistory();
        QCOMPARE(journal.transactionContexts.size(), 2);
        QCOMPARE(root->name(), QStringLiteral("Second"));

        // The recorded date is the commit time of the last merged transaction.
        const auto history = manager->libraryPersistentStore()->historyTransactionsAfter(QDateTime()).value();
        // Guards last(), which needs at least one transaction.
        QVERIFY(!history.isEmpty());
        QCOMPARE(manager->lastDateForPersistentHistory(), history.last().timestamp);
    }

    void everyChangeNotificationReachesTheJournal()
    {
        auto manager = makeManager();
        QVERIFY(load(*manager).has_value());
        setStoredInCloud(*manager, true);
        FakeChangeManager& journal = m_cloud->changeManagerInstance;
        journal.changes.clear();
        ManagedObjectContext* context = manager->mainContext();
        NVLRootFolder* root = manager->library()->rootFolder();
        root->setName(QStringLiteral("One"));
        // Ends the first batch of changes. Without it both changes could be reported together as
        // one notification.
        context->processPendingChanges();
        root->setExpanded(false);
        context->processPendingChanges();
        QVERIFY(manager->isSaveTimerPending());
        // The second change arrives while the save timer is already waiting, and it is forwarded
        // all the same.
        QCOMPARE(journal.changes.size(), 2);
        // The notification maps each updated object to the attributes that changed, so the journal
        // learns what to record and not only where.
        QVERIFY(journal.changes.at(1).updated.value(root).contains(QStringLiteral("expanded")));
    }

    void accessCounting()
    {
        // Owners are counted without a library, so nothing is loaded here.
        auto manager = makeManager();
        const QUrl url = QUrl::fromLocalFile(QStringLiteral("/media/podcast/episode.mp3"));
        // Written differently, but the same file once the ".." is resolved. Both owners must count
        // for one entry.
        const QUrl sameFile = QUrl::fromLocalFile(QStringLiteral("/media/podcast/../podcast/episode.mp3"));
        TestOwner first(manager.get(), {url});
        TestOwner second(manager.get(), {sameFile});
        first.start();
        second.start();
        QCOMPARE(manager->secureURLOwners(url).size(), 2);

        manager->ownerNoLongerRequiresAccessToSecureURL(&first, url);
        // One of the two owners still needs the file, so access goes on.
        QVERIFY(m_access->stopped.isEmpty());
        manager->ownerNoLongerRequiresAccessToSecureURL(&second, sameFile);
        // The second owner gave the longer spelling, and the file is still released once, under
        // its cleaned path.
        QCOMPARE(m_access->stopped, QStringList{QStringLiteral("/media/podcast/episode.mp3")});

        // The empty set stays; releasing an owner that never held access stops nothing.
        TestOwner stranger(manager.get(), {url});
        manager->ownerNoLongerRequiresAccessToSecureURL(&stranger, url);
        // An entry without owners is not the same as one whose last owner just left; a check for
        // emptiness alone would release the file a second time.
        QCOMPARE(m_access->stopped.size(), 1);
        QVERIFY(manager->secureURLOwners(url).isEmpty());
    }

    void saveAndCloseReleasesEveryOwner()
    {
        auto manager = makeManager();
        QVERIFY(load(*manager).has_value());
        const QUrl one = QUrl::fromLocalFile(QStringLiteral("/files/one"));
        const QUrl two = QUrl::fromLocalFile(QStringLiteral("/files/two"));
        TestOwner both(manager.get(), {one, two});
        TestOwner onlyTwo(manager.get(), {two});
        both.start();
        onlyTwo.start();
        // Left unsaved on purpose, so that closing has something to write.
        manager->library()->rootFolder()->setName(QStringLiteral("Unsaved"));

        std::optional<Result<void>> closed;
        manager->saveAndCloseLibraryWithCompletionHandler([&](const Result<void>& result) { closed = result; });
        // The result is there as soon as the call returns, because the fake snapshot reports its
        // end immediately.
        QVERIFY(closed.has_value() && closed->has_value());
        QVERIFY(!manager->mainContext()->hasChanges());
        // This owner holds two files but is told to stop only once, and it gives up both in that
        // one call.
        QCOMPARE(both.stopCount, 1);
        QCOMPARE(onlyTwo.stopCount, 1);
        // Two releases for two files, although "/files/two" had two owners.
        QCOMPARE(m_access->stopped.size(), 2);
        QVERIFY(manager->secureURLOwners(one).isEmpty());
        QCOMPARE(m_cloud->closes, 1);
        QCOMPARE(m_backup->snapshots, 1);
    }

    // A library written while both columns of each one-to-one pair were indexed opens with its
    // items and their companions, without those indexes and with the ones lists load by.
    void olderLibraryOpensWithoutIndexesOfOneToOneColumns()
    {
        // Carries the feed over to the second manager as text, since objects do not outlive their
        // context.
        QString feedIdentifier;
        {
            auto manager = makeManager();
            QVERIFY(load(*manager).has_value());
            auto* feed = manager->mainContext()->insertNewObject<NVLFeed>(NVLFeed::entityName());
            feedIdentifier = feed->value(QStringLiteral("identifier")).toString();
            QVERIFY(!feedIdentifier.isEmpty());
            // Only the item is made by hand; the checks at the end expect it to have settings that
            // point back to it.
            feed->addNewItemAsDraft(false)->setTitle(QStringLiteral("Kept"));
            std::optional<Result<void>> closed;
            // Closing saves the feed and its item. Merely destroying the manager would leave that
            // to the save timer, which the manual clock never lets fire here.
            manager->saveAndCloseLibraryWithCompletionHandler([&](const Result<void>& result) { closed = result; });
            QVERIFY(closed.has_value() && closed->has_value());
        }
        // Runs SQL on the store file through a connection of its own, beside the manager, and
        // returns the first column of each row. A failure shows only as missing rows.
        const auto run = [](const char* sql) {
            sqlite3* database = nullptr;
            QStringList rows;
            if (sqlite3_open(storePath().toUtf8().constData(), &database) == SQLITE_OK) {
                (void)sqlite3_exec(
                    database, sql,
                    [](void* found, int, char** values, char**) {
                        static_cast<QStringList*>(found)->append(QString::fromUtf8(values[0]));
                        // Zero tells SQLite to go on with the next row; any other value would stop
                        // the query.
                        return 0;
                    },
                    &rows, nullptr);
            }
            // SQLite wants the handle closed even when opening failed, and closing a null handle
            // does nothing.
            sqlite3_close(database);
            return rows;
        };
        // Puts back the indexes of an older library while no manager has the store open. The
        // manager below must then drop them.
        run("CREATE INDEX Z_FeedItem_enclosure_INDEX ON FeedItem_MAIN (enclosure);"
            "CREATE INDEX Z_FeedItem_settings_INDEX ON FeedItem_MAIN (settings);"
            "CREATE INDEX Z_ItemEnclosure_item_INDEX ON ItemEnclosure (item);");
        auto manager = makeManager();
        QVERIFY(load(*manager).has_value());
        const QStringList indexes = run("SELECT name FROM sqlite_master WHERE type = 'index' AND (tbl_name LIKE "
                                        "'FeedItem%' OR tbl_name = 'ItemEnclosure') ORDER BY name");
        // Checked first because the loop below would pass on an empty list, as a failed query
        // returns.
        QVERIFY2(indexes.contains(QStringLiteral("Z_FeedItem_feed_guid_INDEX")), qPrintable(indexes.join(',')));
        for (const QString& name : indexes) {
            // The underscores on both sides limit the match to a whole column name: "_item_" finds
            // Z_ItemEnclosure_item_INDEX but not Z_FeedItem_feed_guid_INDEX.
            QVERIFY2(!name.contains(QStringLiteral("_enclosure_")) && !name.contains(QStringLiteral("_settings_")) &&
                         !name.contains(QStringLiteral("_item_")),
                     qPrintable(name));
        }
        FetchRequest request(NVLFeed::entityName());
        request.setPredicate(Predicate::equal(QStringLiteral("identifier"), feedIdentifier));
        const QList<ManagedObject*> feeds = manager->mainContext()->fetch(request).value_or(QList<ManagedObject*>());
        QCOMPARE(feeds.size(), 1);
        const QList<NVLFeedItem*> items = static_cast<NVLFeed*>(feeds.first())->items();
        QCOMPARE(items.size(), 1);
        QCOMPARE(items.first()->title(), QStringLiteral("Kept"));
        QVERIFY(items.first()->settings());
        // Follows the pair in both directions, since it is the link back that lost its index.
        QCOMPARE(items.first()->settings()->item(), items.first());
    }

    void duplicateDevicesAreReduced_data()
    {
        QTest::addColumn<QString>("scheduled");
        QTest::addColumn<QString>("expectedScheduled");
        QTest::newRow("older scheduled") << "older"
                                         << "older";
        // The scheduled device is the duplicate to be removed, so the schedule has to move to the
        // one that stays.
        QTest::newRow("newer scheduled") << "newer"
                                         << "older";
        // A schedule held by another computer is not touched by clearing up this computer's
        // duplicates.
        QTest::newRow("other computer scheduled") << "other"
                                                  << "other";
    }

    void duplicateDevicesAreReduced()
    {
        QFETCH(QString, scheduled);
        QFETCH(QString, expectedScheduled);
        auto manager = makeManager();
        QVERIFY(load(*manager).has_value());
        drainEvents();
        const QString thisComputer = NVLDevice::currentDeviceIdentifier();
        // The dates are far apart: base for "older", one day later for "other", three days later
        // for "newer". The order cannot depend on how fast the test runs.
        const QDateTime base(QDate(2023, 5, 1), QTime(8, 0), Qt::UTC);
        saveInBackground(*manager, [&](ManagedObjectContext& context) {
            // Removes the device that the load recorded. The loop goes over a finished list, so
            // deleting from the context does not upset it.
            for (NVLDevice* device : devices(context)) {
                QVERIFY(context.deleteObject(device).has_value());
            }
            QHash<QString, NVLDevice*> made;
            const QList<std::tuple<QString, QString, QDateTime>> rows{
                {QStringLiteral("older"), thisComputer, base},
                {QStringLiteral("newer"), thisComputer, base.addDays(3)},
                {QStringLiteral("other"), QStringLiteral("ANOTHER-COMPUTER"), base.addDays(1)},
            };
            for (const auto& [label, identifier, date] : rows) {
                auto* device = context.insertNewObject<NVLDevice>(QStringLiteral("Device"));
                device->setDeviceIdentifier(identifier);
                device->setName(label);
                device->setDateRecordChanged(date);
                made.insert(label, device);
            }
            NVLLibrary* library = backgroundLibrary(context, *manager);
            library->setStoreInCloudDatabase(true); // so that the device step keeps what it finds
            // The row's label picks the device, so each row starts from a different scheduled one.
            library->setScheduledFeedsDevice(made.value(scheduled));
        });
        drainEvents();

        manager->checkAndUpdateCurrentDevice();
        drainEvents();
        // A new context reads what was committed, not what the main context happens to hold.
        auto check = manager->newBackgroundContext();
        check->performAndWait([&] {
            const QList<NVLDevice*> remaining = devices(*check);
            // Three devices became two: one of the duplicates has gone and the other computer's
            // device remains.
            QCOMPARE(remaining.size(), 2);
            NVLDevice* mine = nullptr;
            for (NVLDevice* device : remaining) {
                if (device->deviceIdentifier() == thisComputer) {
                    mine = device;
                }
            }
            QVERIFY(mine);
            QCOMPARE(mine->dateRecordChanged(), base); // the older one is kept
            // The label "older" was replaced by the computer's name, while the date checked above
            // stayed the same; updating the name does not make the record look newer.
            QCOMPARE(mine->name(), QStringLiteral("Test Host"));
            NVLDevice* scheduledDevice = backgroundLibrary(*check, *manager)->scheduledFeedsDevice();
            QVERIFY(scheduledDevice);
            if (expectedScheduled == QLatin1String("other")) {
                QCOMPARE(scheduledDevice->deviceIdentifier(), QStringLiteral("ANOTHER-COMPUTER"));
            } else {
                // Compares object IDs, which shows that the schedule points to the kept record and
                // not merely to one with an equal identifier.
                QCOMPARE(scheduledDevice->objectID(), mine->objectID());
            }
        });
    }

    void scheduledFeedsDeviceRules_data()
    {
        QTest::addColumn<bool>("inCloud");
        QTest::addColumn<bool>("otherScheduled");
        QTest::addColumn<bool>("expectThisComputer");
        // A local library is always scheduled on this computer, so another computer's claim is
        // replaced. In the cloud such a claim stands, and this computer steps in only when there
        // is none.
        QTest::newRow("local, other scheduled") << false << true << true;
        QTest::newRow("local, none scheduled") << false << false << true;
        QTest::newRow("cloud, other scheduled") << true << true << false;
        QTest::newRow("cloud, none scheduled") << true << false << true;
    }

    void scheduledFeedsDeviceRules()
    {
        QFETCH(bool, inCloud);
        QFETCH(bool, otherScheduled);
        QFETCH(bool, expectThisComputer);
        {
            // Prepares the state and closes the library; the rules are then applied by the next
            // start.
            auto manager = makeManager();
            QVERIFY(load(*manager).has_value());
            drainEvents();
            saveInBackground(*manager, [&](ManagedObjectContext& context) {
                NVLLibrary* library = backgroundLibrary(context, *manager);
                library->setStoreInCloudDatabase(inCloud);
                NVLDevice* other = nullptr;
                if (otherScheduled) {
                    other = context.insertNewObject<NVLDevice>(QStringLiteral("Device"));
                    other->setDeviceIdentifier(QStringLiteral("ANOTHER-COMPUTER"));
                }
                // Passing null clears the device that the first load had set, which the "none
                // scheduled" rows depend on.
                library->setScheduledFeedsDevice(other);
            });
            drainEvents();
        }
        // Loads what the block above left in the store, so the answer is not influenced by objects
        // still in memory.
        auto manager = makeManager();
        QVERIFY(load(*manager).has_value());
        drainEvents();
        NVLDevice* scheduled = manager->library()->scheduledFeedsDevice();
        if (expectThisComputer) {
            QVERIFY(scheduled);
            QCOMPARE(scheduled->deviceIdentifier(), NVLDevice::currentDeviceIdentifier());
        } else {
            QVERIFY(scheduled);
            QCOMPARE(scheduled->deviceIdentifier(), QStringLiteral("ANOTHER-COMPUTER"));
        }
    }

    void resetDevicesLeavesOnlyThisComputer()
    {
        auto manager = makeManager();
        QVERIFY(load(*manager).has_value());
        drainEvents();
        ManagedObjectContext* context = manager->mainContext();
        for (int index = 0; index < 3; ++index) {
            auto* device = context->insertNewObject<NVLDevice>(QStringLiteral("Device"));
            device->setDeviceIdentifier(QStringLiteral("OTHER-%1").arg(index));
        }
        // Saved first, so the reset has to delete stored records and not just discard unsaved
        // ones.
        QVERIFY(manager->saveLibrary().has_value());
        manager->resetDevices();
        QVERIFY(context->hasChanges()); // not saved
        QVERIFY(manager->saveLibrary().has_value());
        const QList<NVLDevice*> remaining = devices(*context);
        // The three others are gone; had the reset added a new record for this computer beside the
        // old one, there would be two.
        QCOMPARE(remaining.size(), 1);
        QCOMPARE(remaining.first()->deviceIdentifier(), NVLDevice::currentDeviceIdentifier());
        QCOMPARE(remaining.first()->name(), QStringLiteral("Test Host"));
        // Both come from the main context, where one record is one object, so comparing pointers
        // is enough.
        QCOMPARE(manager->library()->scheduledFeedsDevice(), remaining.first());
    }

    void deviceIdentifierSources_data()
    {
        QTest::addColumn<QByteArray>("first");
        QTest::addColumn<QByteArray>("second");
        QTest::addColumn<QString>("expectedSource");
        // The second file is also present but must not be used while the first gives an ID.
        QTest::newRow("machine id") << QByteArray("3d1219c7c4c5404aaa1f6d2a48adfda4\n") << QByteArray("ffff")
                                    << "first";
        // The first file exists but holds only a line break, which counts as no ID after trimming.
        QTest::newRow("empty machine id, D-Bus id")
            << QByteArray("\n") << QByteArray("0123456789abcdef0123456789abcdef") << "second";
        // The word "uninitialized" is no ID, although the file is not empty.
        QTest::newRow("uninitialized, D-Bus id") << QByteArray("uninitialized\n") << QByteArray("abcd") << "second";
        // Null arrays mean that neither file is written at all, so an ID has to be made up and
        // stored.
        QTest::newRow("neither") << QByteArray() << QByteArray() << "random";
    }

    void deviceIdentifierSources()
    {
        QFETCH(QByteArray, first);
        QFETCH(QByteArray, second);
        QFETCH(QString, expectedSource);
        const QString firstPath = m_directory->filePath(QStringLiteral("machine-id"));
        const QString secondPath = m_directory->filePath(QStringLiteral("dbus-machine-id"));
        const QString storedPath = m_directory->filePath(QStringLiteral("stored/DeviceIdentifier"));
        const auto write = [](const QString& path, const QByteArray& contents) {
            // A null array is told apart from one with contents: the file is then left out
            // altogether.
            if (contents.isNull()) {
                return;
            }
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(contents);
        };
        write(firstPath, first);
        write(secondPath, second);

        const QString identifier = NVLDevice::deviceIdentifierFromMachineIDFiles({firstPath, secondPath}, storedPath);
        // Always 32 characters, even for the row whose ID file holds just "abcd", so the
        // identifier is derived and not copied.
        QCOMPARE(identifier.size(), 32);
        QCOMPARE(identifier, identifier.toUpper());
        // The same question gives the same answer. In the "neither" row this holds only because
        // the made-up identifier was stored.
        QCOMPARE(NVLDevice::deviceIdentifierFromMachineIDFiles({firstPath, secondPath}, storedPath), identifier);
        // Never the private machine id itself.
        QVERIFY(!identifier.contains(QString::fromLatin1(first.trimmed()), Qt::CaseInsensitive) ||
                first.trimmed().isEmpty());
        if (expectedSource == QLatin1String("first")) {
            // Asking with this file alone gives the same identifier, which proves that it was the
            // source.
            QCOMPARE(NVLDevice::deviceIdentifierFromMachineIDFiles({firstPath}, storedPath), identifier);
            // An ID derived from a file can be worked out again at any time, so nothing is stored
            // for it.
            QVERIFY(!QFileInfo::exists(storedPath));
        } else if (expectedSource == QLatin1String("second")) {
            QCOMPARE(NVLDevice::deviceIdentifierFromMachineIDFiles({secondPath}, storedPath), identifier);
            QVERIFY(!QFileInfo::exists(storedPath));
        } else {
            QVERIFY(QFileInfo::exists(storedPath));
            // Without any ID file the stored value is read back, so the computer keeps its
            // identity from one start to the next.
            QCOMPARE(NVLDevice::deviceIdentifierFromMachineIDFiles({}, storedPath), identifier);
        }
    }

    // Sets passwords on three kinds of objects, saves, and then searches the raw files of the
    // package for them.
    void noColumnHoldsASecret()
    {
        const QString secret = QStringLiteral("s3cr3t-Pa55phrase-x9");
        {
            auto manager = makeManager();
            QVERIFY(load(*manager).has_value());
            ManagedObjectContext* context = manager->mainContext();
            for (const auto& [entity, key] : QList<std::pair<QString, QString>>{
                     {QStringLiteral("Server"), QStringLiteral("password")},
                     {QStringLiteral("SFTPServerSettings"), QStringLiteral("keysPassphrase")},
                     {QStringLiteral("Weblog"), QStringLiteral("password")},
                 }) {
                ManagedObject* object = context->insertNewObject(entity).value_or(nullptr);
                QVERIFY(object);
                QVERIFY(object->setValue(key, secret).has_value());
                // The object still gives the value back, so the search below is not passed merely
                // because the value was dropped.
                QCOMPARE(object->value(key).toString(), secret);
            }
            // Without a save the files would hold nothing of these objects, and the search would
            // prove nothing.
            QVERIFY(manager->saveLibrary().has_value());
            drainEvents();
        }
        // Every file of the package, the write-ahead log included.
        QDir package(NVLLibraryManager::libraryFileURL().toLocalFile());
        // Hidden files are listed too. Only the top level of the package is searched.
        for (const QString& name : package.entryList(QDir::Files | QDir::Hidden)) {
            QFile file(package.filePath(name));
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QByteArray contents = file.readAll();
            QVERIFY2(!contents.contains(secret.toUtf8()), qPrintable(name));
            // Looks for the value in Base64 as well, the form it would take if it had only been
            // encoded before storing.
            QVERIFY2(!contents.contains(secret.toUtf8().toBase64()), qPrintable(name));
        }
    }
};

// Supplies main(). The moc include that follows is needed because the Q_OBJECT class is defined in
// this .cpp file.
QTEST_MAIN(LibraryManagerTest)
#include "tst_librarymanager.moc"
