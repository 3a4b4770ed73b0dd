/*
 * Drives real library managers through load, save, close, recovery, import, backup and migration,
 * and checks the files they leave on disk. A typical test builds and closes a library, keeps its
 * snapshot with the volatile keys taken out, damages or edits files in the package, then opens a
 * second manager on the same package and compares. The container directory and the user defaults
 * are shared state, renewed around every test row, so the path helpers are meaningful only while a
 * row runs. Results arrive through completion handlers, and the helpers spin the event loop until
 * they do. The program also has a second role: with an environment variable set, it only holds the
 * library's lock for a parent process.
 */
#include "library/NVLLibraryBackupManager.h"
#include "library/NVLLibraryImportManager.h"
#include "library/NVLLibraryManager.h"
#include "library/NVLLibrarySnapshotWriter.h"
#include "library/NVLLibraryVersionUpdateManager.h"
#include "library/NVLSnapshotReuse.h"
#include "model/NVLFolder.h"
#include "model/NVLLibrary.h"
#include "model/NVLRootFolder.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedChannelAttributes.h"
#include "model/feed/NVLFeedItem.h"
#include "model/feed/NVLFeedSettings.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/plist/PropertyListSerialization.h"
#include "platform/store/FetchRequest.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/PersistentStore.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLockFile>
#include <QLoggingCategory>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <unistd.h>

using namespace nvl;

namespace {

// main() spells this name out again as a literal. The two must change together, or the child
// started by LockHolder would run the whole test suite instead of holding the lock.
const QString HoldLockVariable = QStringLiteral("NIVOLO_TEST_HOLD_LOCK");

// Asked for anew at every call and never cached, because init() points the container variable at a
// new directory for each row.
QString storePath()
{
    return NVLLibraryManager::libraryDatabaseFileURL().toLocalFile();
}

QString packagePath()
{
    return NVLLibraryManager::libraryFileURL().toLocalFile();
}

// The lock lies inside the package, so a package that cannot be written to also keeps a stale lock
// from being replaced. The tests with a full, read-only or immutable package rely on that.
QString lockPath()
{
    return packagePath() + u'/' + NVLLibraryManager::LibraryLockFileName;
}

// The snapshot without the change stamps, which every save of an object renews, and without the
// device that schedules the feeds: devices are no part of the library's snapshot, each computer
// records itself again at every load.
QVariant withoutStamps(const QVariant& value)
{
    // The metatype is compared exactly, so only a QVariantMap or a QVariantList is descended into.
    // Other values, a QStringList among them, pass through unchanged as leaves.
    if (value.metaType() == QMetaType::fromType<QVariantMap>()) {
        QVariantMap map = value.toMap();
        map.remove(QStringLiteral("dateRecordChanged"));
        map.remove(QStringLiteral("scheduledFeedsDevice"));
        // The application's start-up refresh of the feeds' pictures stamps this.
        map.remove(QStringLiteral("lastDateAssetsFetched"));
        // The publishing manager recounts the unpublished items after the load (the fixture's
        // library never had one running).
        map.remove(QStringLiteral("unpublishedItemsCount"));
        // A category's items have no order: each store gives them in an order of its own.
        if (map.value(NVLLibraryObject::SnapshotEntityNameKey) == QStringLiteral("Category")) {
            // With the members sorted, B, A and A, B compare equal. This is done for categories
            // alone: the items of a feed are ordered, and a changed order there must still show as
            // a difference. The sorted value is stored as a QStringList, which the loop below
            // leaves as it is.
            QStringList members = map.value(QStringLiteral("items")).toStringList();
            members.sort();
            map.insert(QStringLiteral("items"), members);
        }
        // Descends into the values that remain, so the keys above are removed at every depth, for
        // instance from an item inside a feed inside a folder. Only values are assigned here,
        // never keys, so the iterator stays valid.
        for (auto it = map.begin(); it != map.end(); ++it) {
            it.value() = withoutStamps(it.value());
        }
        return map;
    }
    if (value.metaType() == QMetaType::fromType<QVariantList>()) {
        QVariantList list = value.toList();
        for (QVariant& member : list) {
            member = withoutStamps(member);
        }
        return list;
    }
    return value;
}

// Where two snapshots differ first, for the failure message; empty when they are equal.
QString firstDifference(const QVariant& left, const QVariant& right, const QString& path = QStringLiteral("/"))
{
    // The path grows by one key or index per level: key feeds and then index 0 turn "/" into
    // "/feeds/0/". Both sides must be maps to be compared key by key; a map against a list falls
    // through to the plain comparison at the end and is reported there.
    if (left.metaType() == QMetaType::fromType<QVariantMap>() &&
        right.metaType() == QMetaType::fromType<QVariantMap>()) {
        const QVariantMap a = left.toMap();
        const QVariantMap b = right.toMap();
        // The keys of both sides are joined, so a key that only the right map has is visited too.
        // On the side that lacks it, value() gives an invalid QVariant, which differs from any
        // valid value.
        QStringList keys = a.keys() + b.keys();
        keys.removeDuplicates();
        for (const QString& key : std::as_const(keys)) {
            if (QString difference = firstDifference(a.value(key), b.value(key), path + key + u'/');
                !difference.isEmpty()) {
                return difference;
            }
        }
        return {};
    }
    if (left.metaType() == QMetaType::fromType<QVariantList>() &&
        right.metaType() == QMetaType::fromType<QVariantList>()) {
        const QVariantList a = left.toList();
        const QVariantList b = right.toList();
        // Runs to the longer length. Past the end of the shorter list, value() gives an invalid
        // QVariant instead of failing, so a list of two against a list of three is reported at
        // index 2.
        for (qsizetype index = 0; index < std::max(a.size(), b.size()); ++index) {
            if (QString difference =
                    firstDifference(a.value(index), b.value(index), path + QString::number(index) + u'/');
                !difference.isEmpty()) {
                return difference;
            }
        }
        return {};
    }
    // Reached by leaves and by values of different shape. A text is returned only when they
    // differ, and it is never empty then because it begins with the path; the callers above take
    // an empty string as equality.
    if (left == right) {
        return {};
    }
    QString description;
    QDebug(&description) << left << "against" << right;
    return path + QStringLiteral(": ") + description;
}

// A negative offset replaces the whole file. An offset of zero or more overwrites bytes in place
// and keeps the rest, so passing 0 is not the same as leaving the argument out: it spoils the
// start of the file and keeps its length.
bool writeBytes(const QString& path, const QByteArray& data, qint64 offset = -1)
{
    QFile file(path);
    if (!file.open(offset < 0 ? QIODevice::WriteOnly | QIODevice::Truncate : QIODevice::ReadWrite)) {
        return false;
    }
    if (offset >= 0 && !file.seek(offset)) {
        return false;
    }
    return file.write(data) == data.size();
}

// A file that cannot be opened reads as empty. This lets a test poll a log that does not exist
// yet: the search in it simply finds nothing until the file appears.
QByteArray readBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The bytes come from the global generator and differ in every run, so a test using them must not
// depend on which kind of damage the store reader notices first. The bound of 256 is exclusive,
// giving 0 to 255.
QByteArray randomBytes(qsizetype size)
{
    QByteArray bytes(size, '\0');
    for (char& byte : bytes) {
        byte = char(QRandomGenerator::global()->bounded(256));
    }
    return bytes;
}

// Looks at the very path that runPython starts. An interpreter elsewhere on the search path does
// not count.
bool hasPython()
{
    return QFileInfo(QStringLiteral("/usr/bin/python3")).isExecutable();
}

// Runs a Python script with arguments; its standard output, or an error text.
Result<QByteArray> runPython(const QString& script, const QStringList& arguments)
{
    QProcess process;
    // With -c, Python puts "-c" itself into sys.argv[0], so the arguments given here begin at
    // sys.argv[1]. A script expecting five of them reads sys.argv[1:6].
    process.start(QStringLiteral("/usr/bin/python3"), QStringList{QStringLiteral("-c"), script} + arguments);
    // Not starting, running longer than 60 seconds, crashing and a non-zero exit code all end in
    // the same error, which carries whatever the script wrote to standard error. A failed assert
    // in a script thus arrives here as its traceback.
    if (!process.waitForStarted() || !process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        return Unexpected(Error(QStringLiteral("Test"), 1, QString::fromUtf8(process.readAllStandardError())));
    }
    return process.readAllStandardOutput();
}

// The two identifiers do different work: feedIdentifier chooses the feed that receives the item,
// and itemIdentifier becomes the identifier of the new item, by which a second delivery of the
// same share is recognised.
QVariantMap importDictionary(const QString& itemIdentifier, const QString& feedIdentifier, const QString& title)
{
    return {
        {QStringLiteral("itemIdentifier"), itemIdentifier},
        {QStringLiteral("feedIdentifier"), feedIdentifier},
        {QStringLiteral("title"), title},
        {QStringLiteral("link"), QStringLiteral("https://example.com/shared")},
        {QStringLiteral("descriptionText"), QStringLiteral("Shared from the browser.")},
    };
}

// Also used for the names of files put into the import folder, so that several files in one test
// do not overwrite each other.
QString newIdentifier()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

// The library's lock, held by this test program started again as a child process.
class LockHolder final {
public:
    // Returns true only after the child has printed its line, which it does once it has the lock;
    // from then on the caller can count on the lock being held. A child that cannot take the lock
    // exits without printing, so the wait for output ends and this returns false.
    bool start()
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(HoldLockVariable, lockPath());
        m_process.setProcessEnvironment(environment);
        m_process.start(QCoreApplication::applicationFilePath(), {});
        return m_process.waitForStarted() && m_process.waitForReadyRead(10000) &&
               m_process.readLine().trimmed() == "locked";
    }
    // Closing the channel gives the child the end of its input. Its read loop ends, main() returns
    // normally, and the QLockFile there is destroyed, which unlocks it. The caller should go on
    // only after this wait, when the child has had time to leave.
    void stop()
    {
        m_process.closeWriteChannel();
        m_process.waitForFinished(10000);
    }
    // A failed QVERIFY returns from the test before stop() is reached. Killing the child here
    // keeps it from outliving the test and holding the lock. After a normal stop() the process is
    // no longer running and nothing happens.
    ~LockHolder()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }

private:
    QProcess m_process;
};

} // namespace

// Qt Test calls init() before and cleanup() after every row of a slot's _data function, so rows
// never see each other's files. The helpers that return values cannot use QVERIFY, which returns
// from a void function; they report failure through their result and the slot checks it.
class LibraryLifecycleTest final : public QObject {
    Q_OBJECT

private:
    // The order of the members matters. They are destroyed in reverse, so the import and backup
    // managers, which were built with a reference to the library manager, go before it. The
    // destructor body runs earlier still, while all three are alive.
    struct OpenLibrary {
        std::unique_ptr<NVLLibraryManager> manager;
        std::shared_ptr<NVLLibraryBackupManager> backup;
        std::shared_ptr<NVLLibraryImportManager> imports;

        ~OpenLibrary()
        {
            // The import queue uses the manager: it stops first.
            if (imports) {
                imports->libraryWillClose();
            }
        }
    };

    // Holds the container, the defaults file and the scratch files of the current row. The
    // directory and everything in it are removed when the pointer is reset.
    std::unique_ptr<QTemporaryDir> m_directory;
    std::unique_ptr<UserDefaults> m_defaults;

    // Only wires the objects together; nothing is opened until load(). The version is the one the
    // application claims to be, so a test gets a library of an older version by running a first
    // session with, say, 4.1. Without updates given, the real migration manager is used.
    std::unique_ptr<OpenLibrary> makeLibrary(const QString& version = QStringLiteral("5.0.0"),
                                             std::shared_ptr<LibraryVersionUpdating> updates = nullptr)
    {
        auto open = std::make_unique<OpenLibrary>();
        NVLLibraryManager::Configuration configuration;
        // A plain pointer into the test's own object: every library must be gone before cleanup()
        // resets the defaults. Keeping libraries as locals of the test slots ensures it, as
        // cleanup() runs after the slot has returned.
        configuration.userDefaults = m_defaults.get();
        configuration.modelPath = QStringLiteral(NIVOLO_SOURCE_DIR "/resources/model/Nivolo.model.json");
        configuration.versionNumber = version;
        configuration.buildNumber = QStringLiteral("500");
        open->manager = std::make_unique<NVLLibraryManager>(configuration);
        open->backup = std::make_shared<NVLLibraryBackupManager>(*open->manager);
        open->imports = std::make_shared<NVLLibraryImportManager>(*open->manager);
        NVLLibraryManager::Services services;
        services.backupManager = open->backup;
        services.importManager = open->imports;
        services.versionUpdateManager =
            updates ? updates : std::make_shared<NVLLibraryVersionUpdateManager>(*open->manager);
        open->manager->setServices(services);
        return open;
    }

    // Turns the handler into a plain return value by spinning the event loop for up to 10 seconds.
    // A load that fails also completes, so its error comes back as the result. The events are
    // drained before returning, so that work the load has queued on this thread can run before the
    // test looks.
    static Result<NVLLibrary*> load(NVLLibraryManager& manager)
    {
        std::optional<Result<NVLLibrary*>> outcome;
        manager.loadLibraryWithCompletionHandler([&](const Result<NVLLibrary*>& result) { outcome = result; });
        if (!QTest::qWaitFor([&] { return outcome.has_value(); }, 10000)) {
            return Unexpected(Error(QStringLiteral("Test"), 1, QStringLiteral("The load never completed.")));
        }
        drainEvents();
        return *outcome;
    }

    // For tests that only need the library closed. One that wants to look at the state between the
    // request and its completion must call the manager directly, since this returns only when all
    // is over.
    static Result<void> close(NVLLibraryManager& manager)
    {
        std::optional<Result<void>> outcome;
        manager.saveAndCloseLibraryWithCompletionHandler([&](const Result<void>& result) { outcome = result; });
        // The snapshot is written off the GUI thread: the close completes on a later turn.
        if (!QTest::qWaitFor([&] { return outcome.has_value(); }, 30000)) {
            return Unexpected(Error(QStringLiteral("Test"), 1, QStringLiteral("The close never completed.")));
        }
        return *outcome;
    }

    // Handling an event can post another, which one pass may leave behind; a few passes follow
    // such short chains. The number is fixed and no pass waits for new events, so work still
    // running on another thread is not covered: wait for that first, then drain.
    static void drainEvents()
    {
        for (int round = 0; round < 5; ++round) {
            QCoreApplication::processEvents();
        }
    }

    // The objects exist only in the given context until the caller saves, and the feed has no
    // parent folder until the caller sets one. Items get recognisable content: number 27 of News
    // is titled "News item 27" and described by 400 times the letter b, since 27 % 26 is 1. The
    // long texts also give the store file some bulk.
    static NVLFeed* addFeed(ManagedObjectContext* context, const QString& name, int items)
    {
        auto* feed = context->insertNewObject<NVLFeed>(NVLFeed::entityName());
        (void)feed->setValue(QStringLiteral("name"), name);
        for (int number = 0; number < items; ++number) {
            NVLFeedItem* item = feed->addNewItemAsDraft(false);
            (void)item->setValue(QStringLiteral("title"), QStringLiteral("%1 item %2").arg(name).arg(number));
            (void)item->setValue(QStringLiteral("descriptionText"), QString(400, QChar(u'a' + number % 26)));
        }
        return feed;
    }

    // Identifiers outlive a close while object pointers do not, so tests that reopen the library
    // remember the identifier and look the feed up again here. The result is null when the lookup
    // yields no object or one of another class.
    static NVLFeed* feedWithIdentifier(NVLLibraryManager& manager, const QString& identifier)
    {
        return dynamic_cast<NVLFeed*>(
            NVLLibraryObject::libraryObjectForEntityName(NVLFeed::entityName(), manager.mainContext(), identifier));
    }

    // Gives the list as it is at the moment of the call. To see items that arrive later, call it
    // again, as the retrying checks do by naming it inside their condition.
    static QList<ManagedObject*> items(NVLFeed* feed)
    {
        return feed->value(QStringLiteral("items")).value<QList<ManagedObject*>>();
    }

    // The snapshot of the library as its store holds it, read by a context of its own one object at
    // a time: lists without an order come in the store's order, not in the order a context set them.
    static QVariantMap storedSnapshot(NVLLibraryManager& manager)
    {
        // Managed objects belong to their context, so the library crosses over as an object ID and
        // is fetched again. Only saved data is visible to the new context: a caller must save
        // first. The result is an empty map if the library cannot be fetched.
        std::unique_ptr<ManagedObjectContext> context = manager.newBackgroundContext();
        const ManagedObjectID libraryID = manager.library()->objectID();
        QVariantMap snapshot;
        context->performAndWait([&] {
            if (auto* library = dynamic_cast<NVLLibrary*>(context->existingObjectWithID(libraryID).value_or(nullptr))) {
                snapshot = library->snapshot();
            }
        });
        return snapshot;
    }

    // A library with feeds, items, a folder and an item category shared by reference; closed.
    QVariant makeClosedLibrary()
    {
        // Returns an invalid QVariant at the first failure, which callers must check with
        // isValid() before they use it as the expected content. On success the package on disk is
        // complete, unlocked and ready to be damaged.
        auto open = makeLibrary();
        if (!load(*open->manager)) {
            return {};
        }
        ManagedObjectContext* context = open->manager->mainContext();
        NVLFeed* news = addFeed(context, QStringLiteral("News"), 40);
        addFeed(context, QStringLiteral("Podcast"), 25);
        (void)news->setParentFolder(open->manager->library()->rootFolder());
        auto category = context->insertNewObject(QStringLiteral("Category"));
        if (!category) {
            return {};
        }
        (void)(*category)->setValue(QStringLiteral("name"), QStringLiteral("Shared"));
        (void)(*category)->setValue(QStringLiteral("feed"), QVariant::fromValue<ManagedObject*>(news));
        (void)(*category)->setValue(QStringLiteral("items"),
                                    QVariant::fromValue(QList<ManagedObject*>{items(news).at(3), items(news).at(7)}));
        // The comparison value below is read from the store by another context, which would not
        // see unsaved objects.
        if (!open->manager->saveLibrary()) {
            return {};
        }
        // Has to come before the close, as it reads through the manager's open library. Later
        // comparisons strip the same keys from the other side.
        const QVariant snapshot = withoutStamps(storedSnapshot(*open->manager));
        if (!close(*open->manager)) {
            return {};
        }
        return snapshot;
    }

private Q_SLOTS:
    // Runs once, before the first init(). The feeds' default preferences go into the process-wide
    // defaults, an object separate from the one each row hands to its managers.
    void initTestCase()
    {
        QLoggingCategory::setFilterRules(QStringLiteral("nivolo.model.feed.info=false"));
        UserDefaults::standardUserDefaults().registerDefaults(NVLFeed::defaultPreferences());
    }

    void init()
    {
        m_directory = std::make_unique<QTemporaryDir>();
        QVERIFY(m_directory->isValid());
        // Must be set before a manager is built or a path helper is called, so that they work
        // inside the temporary directory. Child processes started with the system environment
        // inherit the value too.
        qputenv("NIVOLO_CONTAINER_DIR", m_directory->filePath(QStringLiteral("container")).toUtf8());
        m_defaults = std::make_unique<UserDefaults>(m_directory->filePath(QStringLiteral("defaults.ini")));
    }

    void cleanup()
    {
        // The defaults are kept in a file inside the directory, so they go first. The variable is
        // cleared last, so that nothing resolves to the removed directory afterwards.
        m_defaults.reset();
        m_directory.reset();
        qunsetenv("NIVOLO_CONTAINER_DIR");
    }

    void closeWritesSnapshotCheckpointsAndUnlocks()
    {
        const QVariant before = makeClosedLibrary();
        QVERIFY(before.isValid());
        QVERIFY(QFileInfo(NVLLibraryBackupManager::snapshotFileURL().toLocalFile()).size() > 0);
        // The log is in the store file and the lock is gone: the file alone is the library.
        const QFileInfo log(storePath() + QStringLiteral("-wal"));
        QVERIFY(!log.exists() || log.size() == 0);
        QVERIFY(!QFileInfo::exists(lockPath()));

        // The store file is copied without its log. If the version can be read from the copy
        // alone, the close has really brought the log's contents into the main file.
        const QString copy = m_directory->filePath(QStringLiteral("copy.sqlite"));
        QVERIFY(QFile::copy(storePath(), copy));
        auto metadata = PersistentStore::metadataForStoreAtPath(copy);
        // The conditional keeps error() from being asked of a result that succeeded; the same
        // pattern is used for the loads below.
        QVERIFY2(metadata.has_value(), metadata ? "" : qPrintable(metadata.error().debugDescription()));
        QCOMPARE(metadata->value(NVLLibraryVersionNumber).toString(), QStringLiteral("5.0.0"));

        // The snapshot holds the version keys beside the library's own.
        auto snapshot = PropertyListSerialization::propertyListWithContentsOfFile(
            NVLLibraryBackupManager::snapshotFileURL().toLocalFile());
        QVERIFY(snapshot.has_value());
        const QVariantMap dictionary = snapshot->toMap();
        QCOMPARE(dictionary.value(NVLLibraryVersionNumber).toString(), QStringLiteral("5.0.0"));
        QCOMPARE(dictionary.value(NVLLibraryBuildNumber).toString(), QStringLiteral("500"));
        QVERIFY(NVLLibraryManager::unarchivedOperatingSystemVersion(
                    dictionary.value(NVLOperationVersionNumber).toByteArray())
                    .has_value());
        QCOMPARE(dictionary.value(NVLLibraryObject::SnapshotEntityNameKey).toString(), QStringLiteral("Library"));
    }

    // The snapshot is built and written on a context of its own, off the GUI thread: the close
    // completes on a later turn of the event loop, a second close asked for meanwhile completes
    // with it, and the file holds what a plain read of the stored library gives, byte for byte.
    void closeWritesTheSnapshotOffTheGuiThread()
    {
        auto open = makeLibrary();
        QVERIFY(load(*open->manager));
        ManagedObjectContext* context = open->manager->mainContext();
        NVLFeed* news = addFeed(context, QStringLiteral("News"), 300);
        addFeed(context, QStringLiteral("Podcast"), 40);
        (void)news->setParentFolder(open->manager->library()->rootFolder());
        auto category = context->insertNewObject(QStringLiteral("Category"));
        QVERIFY(category);
        (void)(*category)->setValue(QStringLiteral("name"), QStringLiteral("Shared"));
        (void)(*category)->setValue(QStringLiteral("feed"), QVariant::fromValue<ManagedObject*>(news));
        (void)(*category)->setValue(QStringLiteral("items"),
                                    QVariant::fromValue(QList<ManagedObject*>{items(news).at(3), items(news).at(7)}));
        QVERIFY(open->manager->saveLibrary());
        // The expected file is put together by hand: the three version keys, then the library's
        // own snapshot merged in. Here the stamps are kept, unlike in the other comparisons,
        // because the snapshot is read after the save and both files describe the same stored
        // state.
        QVariantMap expected{
            {NVLLibraryVersionNumber, QStringLiteral("5.0.0")},
            {NVLLibraryBuildNumber, QStringLiteral("500")},
            {NVLOperationVersionNumber,
             NVLLibraryManager::archivedOperatingSystemVersion(NVLLibraryManager::currentOperatingSystemVersion())},
        };
        expected.insert(storedSnapshot(*open->manager));
        const QString expectedPath = m_directory->filePath(QStringLiteral("expected.plist"));
        QVERIFY(PropertyListSerialization::writePropertyList(expected, expectedPath, PropertyListFormat::Binary));

        std::optional<Result<void>> first;
        std::optional<Result<void>> second;
        open->manager->saveAndCloseLibraryWithCompletionHandler([&](const Result<void>& result) { first = result; });
        // No event has been processed since the request, so the handler must not have run, and the
        // lock must still be there to protect the files until the write is done. The second
        // request is made in this same state, with the first one still under way.
        QVERIFY(!first.has_value());
        QVERIFY(QFileInfo::exists(lockPath()));
        open->manager->saveAndCloseLibraryWithCompletionHandler([&](const Result<void>& result) { second = result; });
        QVERIFY(QTest::qWaitFor([&] { return first.has_value() && second.has_value(); }, 30000));
        QVERIFY(first->has_value() && second->has_value());
        QVERIFY(!QFileInfo::exists(lockPath()));
        // Equal bytes are a stronger check than equal values: the order in which the objects are
        // written and their encoding must match as well.
        QCOMPARE(readBytes(NVLLibraryBackupManager::snapshotFileURL().toLocalFile()), readBytes(expectedPath));
        // Read back by libplist.
        auto snapshot = PropertyListSerialization::propertyListWithContentsOfFile(
            NVLLibraryBackupManager::snapshotFileURL().toLocalFile());
        QVERIFY(snapshot.has_value());
        QCOMPARE(snapshot->toMap().value(NVLLibraryObject::SnapshotEntityNameKey).toString(),
                 QStringLiteral("Library"));
    }

    // A close after edits keeps the parts of the feeds no save touched from the previous snapshot
    // and builds the rest: the file is byte for byte the one built whole. The changed feeds are
    // those the edit touches; without the history since the last snapshot every feed is built.
    void closeAfterEditsKeepsTheUnchangedFeeds_data()
    {
        // The edit selects a branch in the test. The second column names the feeds expected to be
        // built anew, by the name they had before the edit: the rename row lists News although the
        // feed is called Renamed by the time of the close.
        QTest::addColumn<QString>("edit");
        QTest::addColumn<QStringList>("changed");
        const QStringList all{QStringLiteral("News"), QStringLiteral("Podcast"), QStringLiteral("Notes")};
        QTest::newRow("feed renamed") << "rename" << QStringList{QStringLiteral("News")};
        QTest::newRow("item added") << "add item" << QStringList{QStringLiteral("Podcast")};
        QTest::newRow("item deleted") << "delete item" << QStringList{QStringLiteral("News")};
        QTest::newRow("item edited") << "edit item" << QStringList{QStringLiteral("News")};
        QTest::newRow("items reordered") << "reorder items" << QStringList{QStringLiteral("News")};
        QTest::newRow("enclosure given to an item") << "enclosure" << QStringList{QStringLiteral("Notes")};
        QTest::newRow("item moved to another feed")
            << "move item" << QStringList{QStringLiteral("News"), QStringLiteral("Notes")};
        QTest::newRow("feed moved into a new folder") << "folder" << QStringList{QStringLiteral("Podcast")};
        // Its part of the previous snapshot is left unused: the library no longer holds it.
        QTest::newRow("feed deleted") << "delete feed" << QStringList{};
        QTest::newRow("feed added") << "add feed" << QStringList{QStringLiteral("Added")};
        QTest::newRow("history no longer kept") << "forget history" << all;
    }

    void closeAfterEditsKeepsTheUnchangedFeeds()
    {
        QFETCH(QString, edit);
        QFETCH(QStringList, changed);
        {
            // The first session exists to leave a snapshot and the record of the store's state it
            // was taken from. The block ends its objects before the second session opens the same
            // package.
            auto open = makeLibrary();
            QVERIFY(load(*open->manager));
            ManagedObjectContext* context = open->manager->mainContext();
            NVLFolder* root = open->manager->library()->rootFolder();
            NVLFeed* news = addFeed(context, QStringLiteral("News"), 30);
            addFeed(context, QStringLiteral("Podcast"), 20)->setParentFolder(root);
            addFeed(context, QStringLiteral("Notes"), 5)->setParentFolder(root);
            news->setParentFolder(root);
            auto category = context->insertNewObject(QStringLiteral("Category"));
            QVERIFY(category);
            (void)(*category)->setValue(QStringLiteral("name"), QStringLiteral("Shared"));
            (void)(*category)->setValue(QStringLiteral("feed"), QVariant::fromValue<ManagedObject*>(news));
            (void)(*category)->setValue(QStringLiteral("items"), QVariant::fromValue(QList<ManagedObject*>{
                                                                     items(news).at(3), items(news).at(7)}));
            QVERIFY(open->manager->saveLibrary());
            QVERIFY(close(*open->manager));
        }

        auto open = makeLibrary();
        QVERIFY(load(*open->manager));
        ManagedObjectContext* context = open->manager->mainContext();
        QHash<QString, NVLFeed*> feeds;
        for (ManagedObject* object :
             context->fetch(FetchRequest(NVLFeed::entityName())).value_or(QList<ManagedObject*>())) {
            auto* feed = dynamic_cast<NVLFeed*>(object);
            feeds.insert(feed->value(QStringLiteral("name")).toString(), feed);
        }
        QCOMPARE(feeds.size(), 3);
        // Taken before the edit, because a rename changes the name a feed is found by, and a
        // deletion makes its pointer unusable. From here on the comparison is made with
        // identifiers.
        QHash<QString, QString> identifiers;
        for (auto it = feeds.cbegin(); it != feeds.cend(); ++it) {
            identifiers.insert(it.key(), it.value()->value(QStringLiteral("identifier")).toString());
        }
        // Forgetting the history uses the same edit as the rename. The only difference is the
        // history deleted after the save, so the different outcome of the two rows, one feed
        // rebuilt against all of them, comes from that alone.
        if (edit == QLatin1String("rename") || edit == QLatin1String("forget history")) {
            QVERIFY(feeds.value(QStringLiteral("News"))->setValue(QStringLiteral("name"), QStringLiteral("Renamed")));
        } else if (edit == QLatin1String("add item")) {
            (void)feeds.value(QStringLiteral("Podcast"))
                ->addNewItemAsDraft(false)
                ->setValue(QStringLiteral("title"), QStringLiteral("Added item"));
        } else if (edit == QLatin1String("edit item")) {
            QVERIFY(items(feeds.value(QStringLiteral("News")))
                        .at(5)
                        ->setValue(QStringLiteral("title"), QStringLiteral("Edited")));
        } else if (edit == QLatin1String("reorder items")) {
            QList<ManagedObject*> reordered = items(feeds.value(QStringLiteral("News")));
            // The members stay the same and no item's text changes; only their order differs. The
            // feed must still count as changed, since its part of the snapshot lists the items in
            // order.
            std::reverse(reordered.begin(), reordered.end());
            QVERIFY(
                feeds.value(QStringLiteral("News"))->setValue(QStringLiteral("items"), QVariant::fromValue(reordered)));
        } else if (edit == QLatin1String("delete item")) {
            // Item 7 is also one of the two members of the category Shared, so the deletion alters
            // the category's list along with the feed's. Both belong to News, which is why it
            // remains the only feed to rebuild.
            QVERIFY(context->deleteObject(items(feeds.value(QStringLiteral("News"))).at(7)));
        } else if (edit == QLatin1String("enclosure")) {
            // The change sits two steps away from the feed: a new object, attached to an item of
            // Notes, with no value of the feed itself set. It must still be traced back to Notes.
            auto enclosure = context->insertNewObject(QStringLiteral("ItemEnclosure"));
            QVERIFY(enclosure);
            (void)(*enclosure)->setValue(QStringLiteral("url"), QStringLiteral("https://example.com/a.mp3"));
            QVERIFY(items(feeds.value(QStringLiteral("Notes")))
                        .at(2)
                        ->setValue(QStringLiteral("enclosure"), QVariant::fromValue<ManagedObject*>(*enclosure)));
        } else if (edit == QLatin1String("move item")) {
            // Only the item's feed is set, yet two feeds are expected to change: News loses an
            // entry and Notes gains one.
            QVERIFY(items(feeds.value(QStringLiteral("News")))
                        .at(1)
                        ->setValue(QStringLiteral("feed"),
                                   QVariant::fromValue<ManagedObject*>(feeds.value(QStringLiteral("Notes")))));
        } else if (edit == QLatin1String("folder")) {
            // The new folder is no feed and does not appear in the expected list; the feed moved
            // into it does.
            auto* folder = context->insertNewObject<NVLFolder>(QStringLiteral("Folder"));
            (void)folder->setValue(QStringLiteral("name"), QStringLiteral("Shows"));
            folder->setParentFolder(open->manager->library()->rootFolder());
            feeds.value(QStringLiteral("Podcast"))->setParentFolder(folder);
        } else if (edit == QLatin1String("delete feed")) {
            QVERIFY(context->deleteObject(feeds.value(QStringLiteral("Podcast"))));
        } else if (edit == QLatin1String("add feed")) {
            NVLFeed* added = addFeed(context, QStringLiteral("Added"), 3);
            added->setParentFolder(open->manager->library()->rootFolder());
            identifiers.insert(QStringLiteral("Added"), added->value(QStringLiteral("identifier")).toString());
        }
        QVERIFY(open->manager->saveLibrary());
        const std::shared_ptr<PersistentStore> store = open->manager->libraryPersistentStore();
        if (edit == QLatin1String("forget history")) {
            // The limit lies a minute ahead of now, so that the save made just above falls before
            // it and goes as well. With a limit of the present moment, the newest entry could be
            // left.
            QVERIFY(store->deleteHistoryBefore(QDateTime::currentDateTimeUtc().addSecs(60)));
        }

        // What the close takes from the previous snapshot.
        const qint64 token = store->metadata()
                                 .value(NVLLibraryBackupManager::SnapshotStateKey)
                                 .toString()
                                 .section(u' ', 0, 0)
                                 .toLongLong();
        // The stored state is text parted by spaces, with the history token first: "42 rest" gives
        // 42. A missing key or a first part that is not a number gives 0, which this check
        // catches.
        QVERIFY(token > 0);
        const QString path = NVLLibraryBackupManager::snapshotFileURL().toLocalFile();
        std::unique_ptr<ManagedObjectContext> reader = open->manager->newBackgroundContext();
        QSet<QString> kept;
        // Asks the same question the close will ask, and must do so before it, because the close
        // replaces the snapshot at this path. When no reuse is possible the set stays empty, which
        // is the expected outcome once the history is gone.
        reader->performAndWait([&] {
            if (const auto reuse = NVLSnapshotReuse::make(*reader, *store, token, path)) {
                const QSet<QString> rebuilt = reuse->changedIdentifiers();
                for (const QString& identifier : std::as_const(identifiers)) {
                    if (!rebuilt.contains(identifier)) {
                        kept.insert(identifier);
                    }
                }
            }
        });
        // The kept feeds are those not named as changed: for the rename, the identifiers of
        // Podcast and Notes. For the deleted feed the list of changes is empty, so all three
        // identifiers are expected, Podcast's included, although the library now holds two feeds.
        QSet<QString> expectedKept;
        for (auto it = identifiers.cbegin(); it != identifiers.cend(); ++it) {
            if (!changed.contains(it.key()) && it.key() != QLatin1String("Added")) {
                expectedKept.insert(it.value());
            }
        }
        QCOMPARE(kept, expectedKept);

        // The same store's snapshot built whole.
        const QString wholePath = m_directory->filePath(QStringLiteral("whole.plist"));
        std::optional<Result<void>> whole;
        // Written to a path of its own while the library is still open and after the last save, so
        // that this file and the one written by the close describe the same store.
        open->backup->writeLibrarySnapshot(wholePath, [&](const Result<void>& result) { whole = result; });
        QVERIFY(QTest::qWaitFor([&] { return whole.has_value(); }, 30000));
        QVERIFY(whole->has_value());
        QVERIFY(close(*open->manager));
        QCOMPARE(readBytes(path), readBytes(wholePath));
        auto snapshot = PropertyListSerialization::propertyListWithContentsOfFile(path);
        QVERIFY(snapshot.has_value());
        QCOMPARE(snapshot->toMap().value(NVLLibraryObject::SnapshotEntityNameKey).toString(),
                 QStringLiteral("Library"));
    }

    void damagedStoreIsRecoveredFromSnapshot_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::newRow("overwritten with garbage") << "garbage";
        QTest::newRow("truncated") << "truncated";
        QTest::newRow("garbage pages") << "pages";
        QTest::newRow("emptied") << "empty";
    }

    void damagedStoreIsRecoveredFromSnapshot()
    {
        QFETCH(QString, damage);
        const QVariant before = makeClosedLibrary();
        QVERIFY(before.isValid());
        const QByteArray original = readBytes(storePath());
        // The page damage covers six blocks from byte 16384 up to byte 40960. A file larger than
        // 65536 bytes makes sure that this falls inside existing data and does not merely append
        // to it. The first 16384 bytes, with SQLite's header, stay intact, so the damage shows
        // only when deeper pages are read.
        QVERIFY(original.size() > 16 * 4096);
        if (damage == QLatin1String("garbage")) {
            QVERIFY(writeBytes(storePath(), randomBytes(original.size())));
        } else if (damage == QLatin1String("truncated")) {
            QVERIFY(writeBytes(storePath(), original.left(original.size() / 3)));
        } else if (damage == QLatin1String("pages")) {
            QVERIFY(writeBytes(storePath(), randomBytes(6 * 4096), 4 * 4096));
        } else {
            // SQLite takes a file of no bytes as a new, empty database and opens it without an
            // error. This row therefore checks that the load does not accept such a file as an
            // empty library.
            QVERIFY(writeBytes(storePath(), QByteArray()));
        }

        auto open = makeLibrary();
        auto loaded = load(*open->manager);
        QVERIFY2(loaded.has_value(), loaded ? "" : qPrintable(loaded.error().debugDescription()));
        // The expected value was read from the store before the damage, not from the snapshot
        // file, so the whole round trip through the snapshot is checked.
        const QString difference = firstDifference(withoutStamps((*loaded)->snapshot()), before);
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
        QVERIFY(open->backup->attemptedRecoveryFromSnapshot());
        // The damaged file is kept aside under a stamped name.
        const QStringList moved = QDir(packagePath()).entryList({QStringLiteral("Moved_*_Nivolo.sqlite")});
        QCOMPARE(moved.size(), 1);
        QVERIFY(close(*open->manager).has_value());
        open.reset();

        // A second damaged start keeps the first set of moved files.
        QVERIFY(writeBytes(storePath(), randomBytes(8192)));
        QTest::qWait(1100); // another time stamp
        auto again = makeLibrary();
        auto reloaded = load(*again->manager);
        QVERIFY(reloaded.has_value());
        QVERIFY2(firstDifference(withoutStamps((*reloaded)->snapshot()), before).isEmpty(),
                 qPrintable(firstDifference(withoutStamps((*reloaded)->snapshot()), before)));
        QCOMPARE(QDir(packagePath()).entryList({QStringLiteral("Moved_*_Nivolo.sqlite")}).size(), 2);
        QVERIFY(QDir(packagePath()).entryList().contains(moved.first()));
    }

    // What the load reports about a rebuild from the snapshot, and that a damaged snapshot never
    // leaves an empty store in the library's place: each start keeps the moved store and says so.
    void damagedStoreWithSnapshotIsReported_data()
    {
        QTest::addColumn<bool>("snapshotDamaged");
        QTest::addColumn<bool>("backupMade");
        QTest::newRow("good snapshot") << false << false;
        QTest::newRow("both damaged") << true << false;
        QTest::newRow("both damaged, with a backup") << true << true;
    }

    void damagedStoreWithSnapshotIsReported()
    {
        QFETCH(bool, snapshotDamaged);
        QFETCH(bool, backupMade);
        const QVariant before = makeClosedLibrary();
        QVERIFY(before.isValid());
        const QString snapshotPath = NVLLibraryBackupManager::snapshotFileURL().toLocalFile();
        // Taken before the load: a later clean close writes the snapshot again and gives the file
        // a new time.
        const QDateTime written = QFileInfo(snapshotPath).lastModified().toUTC();
        if (backupMade) {
            // The backup is made while the store and the snapshot are still good, by a manager
            // that never loads the library. The block ends that manager before the files are
            // damaged.
            auto maker = makeLibrary();
            QVERIFY(maker->backup->createBackupWithVersionNumber(QStringLiteral("4.5.0")).has_value());
        }
        const QByteArray damagedStore = randomBytes(8192);
        QVERIFY(writeBytes(storePath(), damagedStore));
        if (snapshotDamaged) {
            QVERIFY(writeBytes(snapshotPath, randomBytes(4096)));
        }

        // The second start meets what the first one left: no store file, only the moved copy. It
        // must report the same error again and must not begin an empty library. There is nothing
        // left to move, so the count of moved files stays at 1; the wait in between gives a
        // wrongly made second copy a name of its own, so that it would be counted.
        for (int start = 0; start < (snapshotDamaged ? 2 : 1); ++start) {
            if (start > 0) {
                QTest::qWait(1100); // another time stamp
            }
            auto open = makeLibrary();
            auto loaded = load(*open->manager);
            const QStringList moved = QDir(packagePath()).entryList({QStringLiteral("Moved_*_Nivolo.sqlite")});
            if (!snapshotDamaged) {
                QVERIFY(loaded.has_value());
                const auto& recovery = open->manager->snapshotRecovery();
                QVERIFY(recovery.has_value());
                QCOMPARE(recovery->snapshotDate, written);
                QCOMPARE(moved.size(), 1);
                // The report must name the very file found in the package, as the user is told
                // where the damaged store went.
                QCOMPARE(recovery->movedStorePath, QDir(packagePath()).filePath(moved.first()));
                QVERIFY(close(*open->manager).has_value());
                continue;
            }
            QVERIFY(!loaded.has_value());
            const Error& error = loaded.error();
            QCOMPARE(error.domain(), NVLLibraryManagerErrorDomain);
            QCOMPARE(error.code(), NVLLibraryManagerError::LibraryAndSnapshotDamaged);
            QVERIFY(!open->manager->snapshotRecovery().has_value());
            // The damaged store stays where it was moved, whole; nothing takes the library's place.
            QCOMPARE(moved.size(), 1);
            const QString movedPath = QDir(packagePath()).filePath(moved.first());
            QCOMPARE(readBytes(movedPath), damagedStore);
            QVERIFY2(error.localizedDescription().contains(movedPath), qPrintable(error.localizedDescription()));
            QVERIFY(!QFileInfo::exists(storePath()));
            const QString suggestion = error.userInfo().value(ErrorKey::LocalizedRecoverySuggestion).toString();
            // Every backup must be named in the suggestion. Without a backup the loop has nothing
            // to check, which is why the comparison before it makes sure that the list is empty in
            // just those rows.
            const QList<QUrl> backups = NVLLibraryBackupManager::allBackupFileURLs();
            QCOMPARE(backups.isEmpty(), !backupMade);
            for (const QUrl& backup : backups) {
                QVERIFY2(suggestion.contains(backup.toLocalFile()), qPrintable(suggestion));
            }
        }
    }

    // What a user sees: the application started on a library whose store was overwritten and
    // whose lock file is garbled opens the library of the last clean close, and closes it again.
    void applicationRecoversADamagedLibrary()
    {
        const QVariant before = makeClosedLibrary();
        QVERIFY(before.isValid());
        QVERIFY(writeBytes(storePath(), randomBytes(QFileInfo(storePath()).size())));
        QVERIFY(writeBytes(lockPath(), QByteArray("garbage")));

        // Runs the built application as a process of its own. Home and settings folders are
        // redirected into the temporary directory to keep the real user's files out of it. The
        // container variable set by init() comes along with the system environment, so the
        // application opens the damaged package prepared above.
        QProcess application;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), m_directory->filePath(QStringLiteral("home")));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_directory->filePath(QStringLiteral("home/.config")));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), m_directory->filePath(QStringLiteral("home/.local")));
        application.setProcessEnvironment(environment);
        application.start(QStringLiteral(NIVOLO_APPLICATION), {});
        // The application logs into the container; once the library is loaded, a session's
        // SIGTERM quits it through the one close path.
        const QString logPath = qEnvironmentVariable("NIVOLO_CONTAINER_DIR") + QStringLiteral("/Logs/Nivolo.log");
        // The log is the only sign from outside that the load is over. Asking the process to quit
        // earlier would test an interrupted start and not a clean close.
        QVERIFY(QTest::qWaitFor([&] { return readBytes(logPath).contains("Library loaded from"); }, 60000));
        application.terminate();
        QVERIFY(application.waitForFinished(60000));
        const QByteArray output = readBytes(logPath);
        // A process ended by an unhandled SIGTERM is reported as crashed. A normal exit with code
        // 0 therefore shows that the signal was caught and the application left in its own way.
        QVERIFY2(application.exitStatus() == QProcess::NormalExit && application.exitCode() == 0, output.constData());
        QVERIFY(!QFileInfo::exists(lockPath()));

        auto open = makeLibrary();
        auto loaded = load(*open->manager);
        QVERIFY2(loaded.has_value(), loaded ? "" : qPrintable(loaded.error().debugDescription()));
        QVERIFY2(firstDifference(withoutStamps((*loaded)->snapshot()), before).isEmpty(),
                 qPrintable(firstDifference(withoutStamps((*loaded)->snapshot()), before)));
        // The application has already rebuilt the store and closed it cleanly, so this load must
        // find a good store and have no need of the snapshot.
        QVERIFY(!open->backup->attemptedRecoveryFromSnapshot());
    }

    void lockedLibraryIsNotTouched()
    {
        QVERIFY(makeClosedLibrary().isValid());
        // Offset 0 overwrites the first 4096 bytes, SQLite's header among them, and keeps the rest
        // of the file. The whole file is then read back as the state that must not change.
        QVERIFY(writeBytes(storePath(), randomBytes(4096), 0));
        const QByteArray damaged = readBytes(storePath());
        {
            LockHolder holder;
            QVERIFY(holder.start());
            auto open = makeLibrary();
            auto loaded = load(*open->manager);
            // The store is damaged on purpose: a load that looked at it before minding the lock
            // would move it aside and rebuild it under the other process. Unchanged bytes and no
            // moved files show that the lock is decided first.
            QVERIFY(!loaded.has_value());
            QVERIFY2(loaded.error().is(NVLLibraryManagerErrorDomain, NVLLibraryManagerError::LibraryInUse),
                     qPrintable(loaded.error().debugDescription()));
            QCOMPARE(readBytes(storePath()), damaged);
            QVERIFY(QDir(packagePath()).entryList({QStringLiteral("Moved_*")}).isEmpty());
            holder.stop();
        }
        // Its process gone, the lock is stale and the library recovers.
        auto open = makeLibrary();
        auto loaded = load(*open->manager);
        QVERIFY2(loaded.has_value(), loaded ? "" : qPrintable(loaded.error().debugDescription()));
        QVERIFY(open->backup->attemptedRecoveryFromSnapshot());
    }

    void unusableLockIsTakenOver_data()
    {
        QTest::addColumn<QByteArray>("contents");
        // A QLockFile holds the process id, the application name, the host name and the machine's
        // id, each on a line. The first two rows give no usable owner. The last two name a process
        // that cannot be looked up from here, because the host or the installation is a different
        // one.
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("garbled") << QByteArray("\x01\xff garbage\n\n\n", 14);
        QTest::newRow("other computer") << QByteArray("4242\nnivolo\nsome-other-computer.example\n");
        // A library restored onto a reinstalled computer of the same name.
        QTest::newRow("other installation") << QByteArray("4242\nnivolo\n" + QSysInfo::machineHostName().toUtf8() +
                                                          "\n0123456789abcdef0123456789abcdef\n");
    }

    void unusableLockIsTakenOver()
    {
        QFETCH(QByteArray, contents);
        QVERIFY(makeClosedLibrary().isValid());
        QVERIFY(writeBytes(lockPath(), contents));
        auto open = makeLibrary();
        // More than silencing: Qt Test fails the test if the announced warning does not come, so
        // taking a lock over without logging it is an error as well.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("takes the lock over")));
        auto loaded = load(*open->manager);
        QVERIFY2(loaded.has_value(), loaded ? "" : qPrintable(loaded.error().debugDescription()));
        QVERIFY(close(*open->manager).has_value());
        QVERIFY(!QFileInfo::exists(lockPath()));
    }

    void staleLockOnUnwritableDiskNamesTheCause_data()
    {
        QTest::addColumn<bool>("fullDisk");
        QTest::addColumn<int>("code");
        QTest::newRow("read-only") << false << int(CocoaError::FileWriteNoPermission);
        QTest::newRow("full") << true << int(CocoaError::FileWriteOutOfSpace);
    }

    // The lock of a killed process cannot be replaced when nothing can be written beside it: the
    // error says why, not that another Nivolo has the library.
    void staleLockOnUnwritableDiskNamesTheCause()
    {
        QFETCH(bool, fullDisk);
        QFETCH(int, code);
        if (::geteuid() != 0) {
            QSKIP("Needs root for a read-only bind mount and a small tmpfs");
        }
        QVERIFY(makeClosedLibrary().isValid());
        QProcess ended;
        // A short-lived program supplies a process id that was real and is now free. Waiting for
        // its end matters: until then the process would still exist and its lock would not be
        // stale.
        ended.start(QStringLiteral("true"));
        QVERIFY(ended.waitForStarted());
        const qint64 endedProcess = ended.processId();
        QVERIFY(ended.waitForFinished());
        // Host name and machine id are those of this computer, so the lock counts as local and its
        // process id can be checked. That makes it a plain stale lock, which could be replaced if
        // the disk allowed it.
        const QByteArray staleLock = QByteArray::number(endedProcess) + "\nnivolo\n" +
                                     QSysInfo::machineHostName().toUtf8() + '\n' + QSysInfo::machineUniqueId() + "\n";
        auto run = [](const QString& program, const QStringList& arguments) {
            return QProcess::execute(program, arguments) == 0;
        };
        // Undoes the mount. It must be called before the temporary directory is removed, since a
        // mounted folder cannot be deleted.
        std::function<void()> restore;
        if (fullDisk) {
            // The real package steps aside, and an empty folder of the same name becomes the mount
            // point. Its files are copied back into the small file system afterwards, so the
            // library is complete there.
            const QString aside = packagePath() + QStringLiteral(".aside");
            QVERIFY(QDir().rename(packagePath(), aside));
            QVERIFY(QDir().mkpath(packagePath()));
            qint64 bytes = 0;
            for (QDirIterator files(aside, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
                 files.hasNext();) {
                bytes += files.nextFileInfo().size();
            }
            // The size leaves room for the copied files and about one MiB more. With 300000 bytes
            // of files it is 300000 / 1024 + 1024, that is 292 + 1024 = 1316 KiB.
            QVERIFY(run(QStringLiteral("mount"),
                        {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                         QStringLiteral("size=%1k").arg(bytes / 1024 + 1024), QStringLiteral("tmpfs"), packagePath()}));
            restore = [run] { run(QStringLiteral("umount"), {packagePath()}); };
            QVERIFY(run(QStringLiteral("cp"), {QStringLiteral("-a"), aside + QStringLiteral("/."), packagePath()}));
            QVERIFY(writeBytes(lockPath(), staleLock));
            QFile filler(packagePath() + QStringLiteral("/filler"));
            QVERIFY(filler.open(QIODevice::WriteOnly));
            const QByteArray block(4096, 'f');
            // QFile buffers what it is given, so a full disk may show only when the buffer is
            // flushed; both calls are checked. The loop ends when no further block fits, leaving
            // no room for a new lock file.
            while (filler.write(block) == block.size() && filler.flush()) {
            }
        } else {
            // A read-only bind mount of the package over itself.
            QVERIFY(writeBytes(lockPath(), staleLock));
            // The bind mount turns the package into a mount point of its own, so that the remount
            // below makes only this folder read-only and not the file system around it.
            QVERIFY(run(QStringLiteral("mount"), {QStringLiteral("--bind"), packagePath(), packagePath()}));
            restore = [run] { run(QStringLiteral("umount"), {packagePath()}); };
            QVERIFY(
                run(QStringLiteral("mount"), {QStringLiteral("-o"), QStringLiteral("remount,ro,bind"), packagePath()}));
        }
        auto open = makeLibrary();
        auto loaded = load(*open->manager);
        // The manager goes first, because files it still has open would keep the folder from being
        // unmounted. The unmount comes before the checks, because a failed check returns at once
        // and would leave the mount behind.
        open.reset();
        restore();
        QVERIFY(!loaded.has_value());
        QVERIFY2(loaded.error().is(ErrorDomain::Cocoa, code), qPrintable(loaded.error().debugDescription()));
    }

    void unwritablePackageReportsItsCause()
    {
        QVERIFY(makeClosedLibrary().isValid());
        QFile package(packagePath());
        const QFileDevice::Permissions permissions = package.permissions();
        std::function<void()> restore;
        if (::geteuid() == 0) {
            // Root ignores permissions; an immutable folder is closed to everyone.
            if (QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), packagePath()}) != 0) {
                QSKIP("chattr +i is not available here");
            }
            restore = [] { QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), packagePath()}); };
        } else {
            // Reading and entering stay allowed and only writing is taken away. Existing files can
            // still be opened, but no file can be created in the package, a lock included.
            QVERIFY(package.setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner));
            restore = [&] { package.setPermissions(permissions); };
        }
        auto open = makeLibrary();
        auto loaded = load(*open->manager);
        // Undone before the first check for the same reason as the mounts above: a failing check
        // leaves the function, and the temporary directory could then not be removed.
        restore();
        QVERIFY(!loaded.has_value());
        QVERIFY2(loaded.error().is(ErrorDomain::Cocoa, CocoaError::FileWriteNoPermission),
                 qPrintable(loaded.error().debugDescription()));
        QVERIFY(QDir(packagePath()).entryList({QStringLiteral("Moved_*")}).isEmpty());
    }

    // A snapshot without version keys counts as written by 4.5.6, build 6084: the load's
    // migrations start from there.
    void snapshotVersionsDriveTheMigrations()
    {
        QVERIFY(makeClosedLibrary().isValid());
        const QString snapshotPath = NVLLibraryBackupManager::snapshotFileURL().toLocalFile();
        auto snapshot = PropertyListSerialization::propertyListWithContentsOfFile(snapshotPath);
        QVERIFY(snapshot.has_value());
        QVariantMap dictionary = snapshot->toMap();
        dictionary.remove(NVLLibraryVersionNumber);
        dictionary.remove(NVLLibraryBuildNumber);
        QVERIFY(PropertyListSerialization::writePropertyList(dictionary, snapshotPath, PropertyListFormat::Binary));
        QVERIFY(writeBytes(storePath(), randomBytes(4096)));

        // Takes the place of the real migrations and writes down which version and build the load
        // passes on. It reports success, so the load goes through.
        class RecordingUpdates final : public LibraryVersionUpdating {
        public:
            QStringList versions;
            Result<void> performUpdatesForVersionNumber(const QString& version, const QString& build,
                                                        const QVersionNumber&) override
            {
                versions.append(version + u'/' + build);
                return ok();
            }
        };
        auto updates = std::make_shared<RecordingUpdates>();
        auto open = makeLibrary(QStringLiteral("5.0.0"), updates);
        QVERIFY(load(*open->manager).has_value());
        // One entry and no more: the migrations are asked for once, with the assumed version and
        // not with the 5.0.0 of the running application.
        QCOMPARE(updates->versions, QStringList{QStringLiteral("4.5.6/6084")});
        // The recorder ran no real step, so the table of steps is asked separately what that
        // version would lead to.
        QCOMPARE(NVLLibraryVersionUpdateManager::stepsForVersionNumber(QStringLiteral("4.5.6")),
                 QList<NVLLibraryVersionUpdateManager::Step>{NVLLibraryVersionUpdateManager::Step::Update_4_6});
    }

    void importFileBecomesOneItemAtTheTop()
    {
        QString feedIdentifier;
        QString itemIdentifier = newIdentifier();
        {
            auto open = makeLibrary();
            QVERIFY(load(*open->manager).has_value());
            NVLFeed* feed = addFeed(open->manager->mainContext(), QStringLiteral("Links"), 3);
            QVERIFY(open->manager->saveLibrary().has_value());
            feedIdentifier = feed->value(QStringLiteral("identifier")).toString();
            QVERIFY(close(*open->manager).has_value());
        }
        const QDir inbox(NVLLibraryImportManager::importFolderURL().toLocalFile());
        const QString importPath = inbox.filePath(newIdentifier() + QStringLiteral(".nvlimport"));
        // Written while no library is open, so the next load has to find files that arrived in the
        // meantime.
        QVERIFY(PropertyListSerialization::writePropertyList(
            importDictionary(itemIdentifier, feedIdentifier, QStringLiteral("Shared page")), importPath,
            PropertyListFormat::Binary));
        // The same share a second time, a half-written file, and files that are no imports.
        const QString duplicatePath = inbox.filePath(newIdentifier() + QStringLiteral(".nvlimport"));
        QVERIFY(QFile::copy(importPath, duplicatePath));
        const QString halfPath = inbox.filePath(newIdentifier() + QStringLiteral(".nvlimport"));
        // The first 20 bytes of a binary property list lack the trailer at its end, without which
        // it cannot be read. It stands for a file whose writer has not finished, which is why the
        // import must leave it in place.
        QVERIFY(writeBytes(halfPath, readBytes(importPath).left(20)));
        const QString otherPath = inbox.filePath(QStringLiteral("notes.txt"));
        const QString hiddenPath = inbox.filePath(QStringLiteral(".hidden.nvlimport"));
        QVERIFY(QFile::copy(importPath, otherPath));
        QVERIFY(QFile::copy(importPath, hiddenPath));

        auto open = makeLibrary();
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("Cannot get import dict")));
        QVERIFY(load(*open->manager).has_value());
        // Two waits are needed: the first for the import queue to finish its work, the second for
        // this thread to handle the events by which the new items become visible here.
        open->imports->waitUntilIdle();
        drainEvents();
        NVLFeed* feed = feedWithIdentifier(*open->manager, feedIdentifier);
        QVERIFY(feed);
        const QList<ManagedObject*> feedItems = items(feed);
        // Three items from the first session and one import. The duplicate carries the same item
        // identifier and must add nothing, although its file is used up like the first one.
        QCOMPARE(feedItems.size(), 4);
        ManagedObject* top = feedItems.first();
        QCOMPARE(top->value(QStringLiteral("identifier")).toString(), itemIdentifier);
        QCOMPARE(top->value(QStringLiteral("title")).toString(), QStringLiteral("Shared page"));
        QCOMPARE(top->value(QStringLiteral("link")).toUrl(), QUrl(QStringLiteral("https://example.com/shared")));
        QCOMPARE(top->value(QStringLiteral("descriptionText")).toString(), QStringLiteral("Shared from the browser."));
        QVERIFY(!top->value(QStringLiteral("isDraft")).toBool());
        QVERIFY(!QFileInfo::exists(importPath));
        QVERIFY(!QFileInfo::exists(duplicatePath));
        // Left where they are: the half-written file (logged once) and what is no import.
        QVERIFY(QFileInfo::exists(halfPath));
        QVERIFY(QFileInfo::exists(otherPath));
        QVERIFY(QFileInfo::exists(hiddenPath));

        // While the library is open, a new file is taken as it arrives; one for a feed that is
        // gone is dropped.
        const QString laterIdentifier = newIdentifier();
        const QString laterPath = inbox.filePath(newIdentifier() + QStringLiteral(".nvlimport"));
        QVERIFY(PropertyListSerialization::writePropertyList(
            importDictionary(laterIdentifier, feedIdentifier, QStringLiteral("Later")), laterPath,
            PropertyListFormat::Binary));
        const QString orphanPath = inbox.filePath(newIdentifier() + QStringLiteral(".nvlimport"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("Cannot get feed with identifier")));
        QVERIFY(PropertyListSerialization::writePropertyList(
            importDictionary(newIdentifier(), newIdentifier(), QStringLiteral("Orphan")), orphanPath,
            PropertyListFormat::Binary));
        // Both files must go, for different reasons: one has become an item, the other names a
        // feed that does not exist. Only the count below tells the two cases apart, growing from 4
        // to 5.
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(laterPath) && !QFileInfo::exists(orphanPath), 10000);
        open->imports->waitUntilIdle();
        QTRY_COMPARE(items(feed).size(), 5);
        QCOMPARE(items(feed).first()->value(QStringLiteral("identifier")).toString(), laterIdentifier);

        // The cloud record of a share already taken from its file adds nothing; a new one adds one.
        QVERIFY(
            open->imports
                ->processSharletCloudImport(importDictionary(laterIdentifier, feedIdentifier, QStringLiteral("Later")))
                .has_value());
        const QString cloudIdentifier = newIdentifier();
        QVERIFY(
            open->imports
                ->processSharletCloudImport(importDictionary(cloudIdentifier, feedIdentifier, QStringLiteral("Cloud")))
                .has_value());
        // Six is five plus the new cloud record. A second item for the share already imported
        // would make it seven, so this count checks both calls at once.
        QTRY_COMPARE(items(feed).size(), 6);
        QCOMPARE(items(feed).first()->value(QStringLiteral("identifier")).toString(), cloudIdentifier);
        QVERIFY(close(*open->manager).has_value());
    }

    // Any program of the user can write to the inbox: an item takes only a link Sharlet would offer.
    void importedLinksAreChecked_data()
    {
        // The second column is what the item must hold in the end; an invalid QUrl means that the
        // link is left out. The accepted row has spaces around its address, so trimming is checked
        // as well.
        QTest::addColumn<QString>("link");
        QTest::addColumn<QUrl>("kept");
        QTest::newRow("https") << QStringLiteral(" https://example.com/page ")
                               << QUrl(QStringLiteral("https://example.com/page"));
        QTest::newRow("script") << QStringLiteral("javascript:alert(1)") << QUrl();
        QTest::newRow("script, in capitals") << QStringLiteral("JavaScript:alert(1)") << QUrl();
        QTest::newRow("vbscript") << QStringLiteral("vbscript:msgbox") << QUrl();
        QTest::newRow("data") << QStringLiteral("data:text/html,<script>alert(1)</script>") << QUrl();
        QTest::newRow("local file") << QStringLiteral("file:///etc/passwd") << QUrl();
        QTest::newRow("relative") << QStringLiteral("../etc/passwd") << QUrl();
    }

    void importedLinksAreChecked()
    {
        QFETCH(QString, link);
        QFETCH(QUrl, kept);
        auto open = makeLibrary();
        QVERIFY(load(*open->manager).has_value());
        NVLFeed* feed = addFeed(open->manager->mainContext(), QStringLiteral("Links"), 0);
        QVERIFY(open->manager->saveLibrary().has_value());
        const QString feedIdentifier = feed->value(QStringLiteral("identifier")).toString();
        QVariantMap import = importDictionary(newIdentifier(), feedIdentifier, QStringLiteral("Shared"));
        import.insert(QStringLiteral("link"), link);
        const QDir inbox(NVLLibraryImportManager::importFolderURL().toLocalFile());
        const QString path = inbox.filePath(newIdentifier() + QStringLiteral(".nvlimport"));
        // A link that is not taken does not cost the item: it still arrives with its title and its
        // file is removed, and a warning is logged. The expectation must be set before the file is
        // written, because the open library picks it up at once.
        if (!kept.isValid()) {
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("link is not taken")));
        }
        QVERIFY(PropertyListSerialization::writePropertyList(import, path, PropertyListFormat::Binary));
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(path), 10000);
        open->imports->waitUntilIdle();
        QTRY_COMPARE(items(feed).size(), 1);
        ManagedObject* item = items(feed).first();
        QCOMPARE(item->value(QStringLiteral("title")).toString(), QStringLiteral("Shared"));
        QCOMPARE(item->value(QStringLiteral("link")).toUrl(), kept);
        QVERIFY(close(*open->manager).has_value());
    }

    void libraryInfoFileListsTheFeeds()
    {
        auto open = makeLibrary();
        QVERIFY(load(*open->manager).has_value());
        ManagedObjectContext* context = open->manager->mainContext();
        addFeed(context, QStringLiteral("Zebra 10"), 0);
        addFeed(context, QStringLiteral("zebra 9"), 0);
        // Has no name of its own, so the info file must fall back on the title of its channel.
        NVLFeed* untitled = addFeed(context, QString(), 0);
        (void)untitled->channel()->setValue(QStringLiteral("title"), QStringLiteral("Channel Title"));
        open->manager->library()->setStoreInCloudDatabase(true);
        QVERIFY(open->manager->saveLibrary().has_value());
        // The info file is checked only after the import queue has come to rest, so that the state
        // just saved has been written to it.
        open->imports->waitUntilIdle();

        auto info = PropertyListSerialization::propertyListWithContentsOfFile(
            NVLLibraryImportManager::libraryInfoFileURL().toLocalFile());
        QVERIFY2(info.has_value(), info ? "" : qPrintable(info.error().debugDescription()));
        const QVariantMap dictionary = info->toMap();
        QCOMPARE(dictionary.value(QStringLiteral("Info")).toMap().value(QStringLiteral("UseCloud")).toBool(), true);
        QStringList names;
        for (const QVariant& feed : dictionary.value(QStringLiteral("Feeds")).toList()) {
            names.append(feed.toMap().value(QStringLiteral("Name")).toString());
            QVERIFY(!feed.toMap().value(QStringLiteral("Identifier")).toString().isEmpty());
        }
        // The order ignores case and reads digits as numbers: 9 comes before 10. By plain
        // character codes "Zebra 10" would come before "zebra 9", since capitals sort before small
        // letters.
        QCOMPARE(names,
                 (QStringList{QStringLiteral("Channel Title"), QStringLiteral("zebra 9"), QStringLiteral("Zebra 10")}));
        QVERIFY(close(*open->manager).has_value());
    }

    void pythonReadsAndWritesOurPropertyLists()
    {
        if (!hasPython()) {
            QSKIP("/usr/bin/python3 is not installed");
        }
        const QVariant before = makeClosedLibrary();
        QVERIFY(before.isValid());
        const QString snapshotPath = NVLLibraryBackupManager::snapshotFileURL().toLocalFile();
        const QString infoPath = NVLLibraryImportManager::libraryInfoFileURL().toLocalFile();
        auto info = PropertyListSerialization::propertyListWithContentsOfFile(infoPath);
        QVERIFY(info.has_value());
        // The chain stands any missing part: value() on a short list or an absent key gives an
        // invalid QVariant, which turns into an empty map, list or string. The check that follows
        // then needs to look at the final string alone.
        const QString feedIdentifier = info->toMap()
                                           .value(QStringLiteral("Feeds"))
                                           .toList()
                                           .value(0)
                                           .toMap()
                                           .value(QStringLiteral("Identifier"))
                                           .toString();
        QVERIFY(!feedIdentifier.isEmpty());

        // Python reads our snapshot and info file, writes the snapshot back in its own binary
        // form, and writes an import file as the share tool would.
        const QString itemIdentifier = newIdentifier();
        // Written outside the import folder first and renamed into it later, so that the open
        // library finds the file complete and never half-written.
        const QString pythonImport = m_directory->filePath(newIdentifier() + QStringLiteral(".nvlimport"));
        // The snapshot is replaced by Python's own encoding of the same content, so the load
        // afterwards must read a file that this program's writer did not produce. Each failed
        // assert ends the script with a non-zero code and fails the test.
        const QString script = QStringLiteral(R"(
import plistlib, sys
snapshot_path, info_path, import_path, feed, item = sys.argv[1:6]
with open(snapshot_path, 'rb') as f:
    snapshot = plistlib.load(f)
assert snapshot['NVLLibraryVersionNumber'] == '5.0.0'
with open(info_path, 'rb') as f:
    info = plistlib.load(f)
assert info['Info']['UseCloud'] is False, info
assert [entry['Name'] for entry in info['Feeds']] == ['News', 'Podcast'], info
with open(snapshot_path, 'wb') as f:
    plistlib.dump(snapshot, f, fmt=plistlib.FMT_BINARY)
with open(import_path, 'wb') as f:
    plistlib.dump({'itemIdentifier': item, 'feedIdentifier': feed, 'title': 'From Python',
                   'link': 'https://example.org/'}, f, fmt=plistlib.FMT_BINARY)
)");
        auto ran = runPython(script, {snapshotPath, infoPath, pythonImport, feedIdentifier, itemIdentifier});
        QVERIFY2(ran.has_value(), ran ? "" : qPrintable(ran.error().localizedDescription()));

        // The library rebuilt from Python's snapshot is the library.
        QVERIFY(writeBytes(storePath(), randomBytes(4096)));
        // The store has just been overwritten with garbage, which forces this load to use the
        // snapshot written by Python.
        auto open = makeLibrary();
        auto loaded = load(*open->manager);
        QVERIFY2(loaded.has_value(), loaded ? "" : qPrintable(loaded.error().debugDescription()));
        QVERIFY2(firstDifference(withoutStamps((*loaded)->snapshot()), before).isEmpty(),
                 qPrintable(firstDifference(withoutStamps((*loaded)->snapshot()), before)));

        // Python's import becomes an item.
        const QString importPath =
            NVLLibraryImportManager::importFolderURL().toLocalFile() + u'/' + QFileInfo(pythonImport).fileName();
        QVERIFY(QFile::rename(pythonImport, importPath));
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(importPath), 10000);
        open->imports->waitUntilIdle();
        NVLFeed* feed = feedWithIdentifier(*open->manager, feedIdentifier);
        QVERIFY(feed);
        QTRY_COMPARE(items(feed).first()->value(QStringLiteral("title")).toString(), QStringLiteral("From Python"));
        QCOMPARE(items(feed).first()->value(QStringLiteral("identifier")).toString(), itemIdentifier);
    }

    void backupsFollowTheVersion_data()
    {
        QTest::addColumn<QString>("lastVersion");
        QTest::addColumn<QStringList>("backups");
        // Both older starts below leave a backup of the same version, and the second one takes a
        // number to keep the names apart. The lists are given in sorted order: the space before
        // the 1 sorts before the dot of the suffix.
        QTest::newRow("4.5.9") << "4.5.9"
                               << QStringList{QStringLiteral("Nivolo Library (4.5.9) 1.nvllib"),
                                              QStringLiteral("Nivolo Library (4.5.9).nvllib")};
        QTest::newRow("4.0") << "4.0"
                             << QStringList{QStringLiteral("Nivolo Library (4.0) 1.nvllib"),
                                            QStringLiteral("Nivolo Library (4.0).nvllib")};
        QTest::newRow("4.6") << "4.6" << QStringList{};
        QTest::newRow("5.0") << "5.0" << QStringList{};
    }

    void backupsFollowTheVersion()
    {
        QFETCH(QString, lastVersion);
        QFETCH(QStringList, backups);
        // Two starts of this version on a library the older one wrote; no updates in between.
        for (int start = 0; start < 3; ++start) {
            // Start 0 creates the library as the older version; starts 1 and 2 open it as 5.0.0
            // and should each make one backup when the version calls for it. That gives the two
            // names of the first rows.
            auto open = makeLibrary(start == 0 ? lastVersion : QStringLiteral("5.0.0"));
            QVERIFY(load(*open->manager).has_value());
            // A load by 5.0.0 records its own version in the store. Putting the older one back
            // after each load makes the next start meet an old library again. The current metadata
            // is read first and one key changed, so the other entries survive.
            QVERIFY(open->manager->libraryPersistentStore()
                        ->setMetadata([&] {
                            QVariantMap metadata = open->manager->libraryPersistentStore()->metadata();
                            metadata.insert(NVLLibraryVersionNumber, lastVersion);
                            return metadata;
                        }())
                        .has_value());
            QVERIFY(close(*open->manager).has_value());
        }
        QStringList names;
        for (const QUrl& url : NVLLibraryBackupManager::allBackupFileURLs()) {
            names.append(url.fileName());
        }
        std::sort(names.begin(), names.end());
        QCOMPARE(names, backups);
        for (const QString& name : std::as_const(backups)) {
            // A backup must hold the store but not the lock, which belongs to the session that
            // made the copy and would follow it when the backup is restored.
            const QDir backup(NVLLibraryBackupManager::backupFolderURL().toLocalFile() + u'/' + name);
            QVERIFY(backup.exists(QStringLiteral("Nivolo.sqlite")));
            QVERIFY(!backup.exists(NVLLibraryManager::LibraryLockFileName));
        }
    }

    void migrationStepsFollowTheVersion_data()
    {
        using Step = NVLLibraryVersionUpdateManager::Step;
        // The column's type must be exactly the one fetched in the test, a QList of the manager's
        // Step; Qt Test compares the type names.
        QTest::addColumn<QString>("version");
        QTest::addColumn<QList<Step>>("steps");
        QTest::newRow("none") << "" << QList<Step>{};
        QTest::newRow("4.1") << "4.1"
                             << QList<Step>{Step::Update_4_2, Step::Update_4_2_2, Step::Update_4_5, Step::Update_4_6,
                                            Step::Update_4_6_1};
        // The steps are no simple range by version: 4.1.5 needs Update_4_2 but not Update_4_2_2,
        // and 4.5.0 and 4.6 need Update_4_6_1 while 4.5.2, which lies between them, does not. The
        // lists also fix the order in which the steps run.
        QTest::newRow("4.1.5") << "4.1.5" << QList<Step>{Step::Update_4_2, Step::Update_4_5, Step::Update_4_6};
        QTest::newRow("4.5.2") << "4.5.2" << QList<Step>{Step::Update_4_6};
        QTest::newRow("4.5.0") << "4.5.0" << QList<Step>{Step::Update_4_6, Step::Update_4_6_1};
        QTest::newRow("4.6") << "4.6" << QList<Step>{Step::Update_4_6_1};
        QTest::newRow("4.6.1") << "4.6.1" << QList<Step>{};
        QTest::newRow("4.7") << "4.7" << QList<Step>{};
        QTest::newRow("5.0") << "5.0" << QList<Step>{};
        QTest::newRow("3.9") << "3.9" << QList<Step>{};
    }

    void migrationStepsFollowTheVersion()
    {
        QFETCH(QString, version);
        QFETCH(QList<NVLLibraryVersionUpdateManager::Step>, steps);
        QCOMPARE(NVLLibraryVersionUpdateManager::stepsForVersionNumber(version), steps);
    }

    void migrationsRunOnceAtLoad()
    {
        QString podcastIdentifier;
        QString breaksIdentifier;
        QString htmlIdentifier;
        // Two paragraphs with a single line break between them. The same text goes into two feeds
        // that differ in their editing mode, so that a change made to one and not to the other
        // shows the effect of the mode.
        const QString description = QStringLiteral("<p>One</p>\n<p>Two</p>");
        {
            // This session runs as 4.1 and records that version in the store. It then puts the
            // objects into the state that the migration steps are meant to change.
            auto open = makeLibrary(QStringLiteral("4.1"));
            QVERIFY(load(*open->manager).has_value());
            ManagedObjectContext* context = open->manager->mainContext();
            NVLFeed* podcast = addFeed(context, QStringLiteral("Podcast"), 1);
            (void)podcast->settings()->setValue(QStringLiteral("usePodcastsExtension"), true);
            (void)podcast->settings()->setValue(QStringLiteral("feedType"), qint64(0));
            NVLFeed* breaks = addFeed(context, QStringLiteral("Breaks"), 1);
            (void)breaks->settings()->setValue(QStringLiteral("itemEditingMode"), qint64(0));
            NVLFeed* html = addFeed(context, QStringLiteral("HTML"), 1);
            (void)html->settings()->setValue(QStringLiteral("itemEditingMode"), qint64(1));
            for (NVLFeed* feed : {breaks, html}) {
                (void)items(feed).first()->setValue(QStringLiteral("descriptionText"), description);
            }
            for (ManagedObject* object :
                 context->fetch(FetchRequest(QStringLiteral("ItemViewSettings"))).value_or(QList<ManagedObject*>())) {
                (void)object->setValue(QStringLiteral("wordPressAttributes"), QVariant());
            }
            podcastIdentifier = podcast->value(QStringLiteral("identifier")).toString();
            breaksIdentifier = breaks->value(QStringLiteral("identifier")).toString();
            htmlIdentifier = html->value(QStringLiteral("identifier")).toString();
            QVERIFY(close(*open->manager).has_value());
        }
        // A failed count gives -1, which cannot be mistaken for a library with no such objects.
        auto countWordPress = [](NVLLibraryManager& manager) {
            return manager.mainContext()->count(FetchRequest(QStringLiteral("WordPressItemViewSettings"))).value_or(-1);
        };
        // The list must not be empty: std::all_of is true for an empty range, and a fetch that
        // failed would otherwise pass as success.
        auto everyViewSettingsHasWordPress = [](NVLLibraryManager& manager) {
            const QList<ManagedObject*> settings = manager.mainContext()
                                                       ->fetch(FetchRequest(QStringLiteral("ItemViewSettings")))
                                                       .value_or(QList<ManagedObject*>());
            return !settings.isEmpty() && std::all_of(settings.begin(), settings.end(), [](ManagedObject* object) {
                return object->value(QStringLiteral("wordPressAttributes")).value<ManagedObject*>() != nullptr;
            });
        };
        qint64 wordPressObjects = 0;
        {
            auto open = makeLibrary();
            QVERIFY(load(*open->manager).has_value());
            NVLFeed* podcast = feedWithIdentifier(*open->manager, podcastIdentifier);
            QCOMPARE(podcast->value(QStringLiteral("settings.feedType")).toLongLong(), qint64(1));
            QVERIFY(podcast->value(QStringLiteral("settings.useSpotifyExtension")).toBool());
            QVERIFY(podcast->value(QStringLiteral("settings.usePodcastIndexExtension")).toBool());
            QVERIFY(podcast->value(QStringLiteral("publishingSettings.transcriptSettings")).value<ManagedObject*>());
            // In the feed with editing mode 0 the line break between the paragraphs is doubled; in
            // the one with mode 1 the text stays exactly as it was.
            QCOMPARE(items(feedWithIdentifier(*open->manager, breaksIdentifier))
                         .first()
                         ->value(QStringLiteral("descriptionText"))
                         .toString(),
                     QStringLiteral("<p>One</p>\n\n<p>Two</p>"));
            QCOMPARE(items(feedWithIdentifier(*open->manager, htmlIdentifier))
                         .first()
                         ->value(QStringLiteral("descriptionText"))
                         .toString(),
                     description);
            QVERIFY(everyViewSettingsHasWordPress(*open->manager));
            // Kept for the last session. A migration that ran again would create further objects,
            // and the count would grow.
            wordPressObjects = countWordPress(*open->manager);
            QCOMPARE(open->manager->libraryPersistentStore()->metadata().value(NVLLibraryVersionNumber).toString(),
                     QStringLiteral("5.0.0"));
            QVERIFY(close(*open->manager).has_value());
        }
        // Recorded: a second start adds nothing.
        auto open = makeLibrary();
        QVERIFY(load(*open->manager).has_value());
        QCOMPARE(countWordPress(*open->manager), wordPressObjects);
    }

    void failedMigrationLeavesTheLibraryAndRunsAgain()
    {
        // Changes the root folder's name, then fails.
        class FailingUpdates final : public LibraryVersionUpdating {
        public:
            explicit FailingUpdates(NVLLibraryManager& manager) : m_manager(manager) {}
            // Counts only calls for version 4.1, since the others return before it is raised. Each
            // start has an object of its own, so the expected value is 1 both times.
            int runs = 0;
            bool fail = true;
            Result<void> performUpdatesForVersionNumber(const QString& version, const QString&,
                                                        const QVersionNumber&) override
            {
                if (version != QLatin1String("4.1")) {
                    return ok();
                }
                ++runs;
                // The change is made before the failure on purpose: the load has to take it back,
                // which the test sees by the root folder still being called Feeds.
                m_manager.library()->rootFolder()->setName(QStringLiteral("Migrated"));
                if (fail) {
                    return Unexpected(Error(QStringLiteral("Test"), 1, QStringLiteral("Step failed")));
                }
                return ok();
            }

        private:
            NVLLibraryManager& m_manager;
        };
        {
            auto open = makeLibrary(QStringLiteral("4.1"));
            QVERIFY(load(*open->manager).has_value());
            QVERIFY(close(*open->manager).has_value());
        }
        // Two starts on the same package. In the first the step fails: the library still opens,
        // with its old name and with 4.1 kept in the store. Because of that the second start asks
        // for the same migration again, which now succeeds and records 5.0.0.
        for (const bool fail : {true, false}) {
            auto open = makeLibrary();
            // Needs the manager, which exists only after makeLibrary() has returned. So the
            // services are set a second time here, with the same backup and import managers,
            // before anything is loaded.
            auto updates = std::make_shared<FailingUpdates>(*open->manager);
            updates->fail = fail;
            NVLLibraryManager::Services services;
            services.backupManager = open->backup;
            services.importManager = open->imports;
            services.versionUpdateManager = updates;
            open->manager->setServices(services);
            if (fail) {
                QTest::ignoreMessage(QtWarningMsg,
                                     QRegularExpression(QStringLiteral("trying again at the next start")));
            }
            auto loaded = load(*open->manager);
            QVERIFY(loaded.has_value());
            QCOMPARE(updates->runs, 1);
            QCOMPARE((*loaded)->rootFolder()->name(), fail ? QStringLiteral("Feeds") : QStringLiteral("Migrated"));
            QCOMPARE(open->manager->libraryPersistentStore()->metadata().value(NVLLibraryVersionNumber).toString(),
                     fail ? QStringLiteral("4.1") : QStringLiteral("5.0.0"));
            QVERIFY(close(*open->manager).has_value());
        }
    }
};

// Started with the variable set, the program only holds the library lock until its input closes.
int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    // Decided before the test object exists, so that the child never runs a test. The path comes
    // from the parent, whose container directory this process does not have to know.
    if (const QString path = qEnvironmentVariable("NIVOLO_TEST_HOLD_LOCK"); !path.isEmpty()) {
        QLockFile lock(path);
        // A time of 0 means no waiting: if the lock is taken, the child leaves at once without
        // printing, and the parent's start() reports failure.
        if (!lock.tryLock(0)) {
            return 1;
        }
        std::fputs("locked\n", stdout);
        // Standard output to a pipe is buffered. Without the flush the line would stay in this
        // process while the parent waits for it.
        std::fflush(stdout);
        char buffer[16];
        // Blocks until the parent closes the channel; what is read is ignored. The end of input
        // also comes when the parent dies, so the child does not stay behind with the lock.
        while (std::fread(buffer, 1, sizeof buffer, stdin) > 0) {
        }
        return 0;
    }
    LibraryLifecycleTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_librarylifecycle.moc"
