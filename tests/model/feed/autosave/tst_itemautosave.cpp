/*
 * Exercises how a feed item keeps its autosave data in a file beside the store: where the file
 * lies, when it appears and disappears, and what stays in memory when it cannot be written. For
 * each test or data row init() makes a store and a main context, and cleanup() drops both and
 * removes the library folder, so files of one row cannot satisfy the next. Tests set data through
 * the item and then look at the disk directly. Two of them open a second context on the same store
 * to see what another user of the library would see.
 */
#include "../../LibraryTestFixture.h"

#include "model/LibraryLocations.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedItem.h"

#include "platform/store/ManagedObjectContext.h"
#include "platform/store/PersistentStore.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QTest>

using nvl::ManagedObjectContext;

class TestItemAutosave final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void filesLiveInTheirFeedsFolders();
    void dataIsReadBackInAnotherContext();
    void settingIsObservedButNoChangeToSave();
    void clearingRemovesTheFile();
    void deletingRemovesTheFiles_data();
    void deletingRemovesTheFiles();
    void identifiersThatCannotNameAFile_data();
    void identifiersThatCannotNameAFile();
    void unwritableFolderKeepsTheDataInMemory();

private:
    NVLFeed* newFeed();
    static QByteArray fileContents(const QUrl& url);
    static QStringList filesBelow(const QString& path);

    // Members are destroyed in reverse order, so the context goes before the store and the fixture
    // goes last.
    LibraryTestFixture m_library;
    std::shared_ptr<nvl::PersistentStore> m_store;
    std::unique_ptr<ManagedObjectContext> m_context;
};

void TestItemAutosave::initTestCase()
{
    // The rule turns off info messages only; warnings that tests expect or forbid still reach
    // QTest.
    QLoggingCategory::setFilterRules(QStringLiteral("nivolo.model.feed.info=false"));
    auto setUp = m_library.setUp();
    // The conditional keeps error() from being called on a result that succeeded.
    QVERIFY2(setUp, qPrintable(setUp ? QString() : setUp.error().debugDescription()));
}

void TestItemAutosave::init()
{
    auto store = m_library.newStore();
    QVERIFY(store);
    // QVERIFY returns from init() on failure, so this dereference is reached only with a store.
    m_store = *store;
    m_context = LibraryTestFixture::newMainContext(m_store);
}

void TestItemAutosave::cleanup()
{
    // The context was made on the store, so it is released first; the folder is removed once the
    // test holds neither.
    m_context.reset();
    m_store.reset();
    QDir(LibraryLocations::libraryFolderURL().toLocalFile()).removeRecursively();
}

NVLFeed* TestItemAutosave::newFeed()
{
    // The feed is inserted but not saved. A test that looks it up from another context, or expects
    // hasChanges() to be false, has to save first.
    return m_context->insertNewObject<NVLFeed>(NVLFeed::entityName());
}

// A missing file and an empty one give equal results here, so a test that cares about the
// difference must check existence as well.
QByteArray TestItemAutosave::fileContents(const QUrl& url)
{
    QFile file(url.toLocalFile());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList TestItemAutosave::filesBelow(const QString& path)
{
    QStringList files;
    // Hidden files and subfolders are searched too, so a stray file is found wherever it lies
    // below the path. Empty folders do not count.
    QDirIterator iterator(path, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (iterator.hasNext()) {
        files.append(iterator.next());
    }
    return files;
}

void TestItemAutosave::filesLiveInTheirFeedsFolders()
{
    NVLFeed* feed = newFeed();
    NVLFeedItem* first = feed->addNewItemAsDraft(false);
    NVLFeedItem* second = feed->addNewItemAsDraft(false);
    NVLFeedItem* elsewhere = newFeed()->addNewItemAsDraft(false);
    const QString root = LibraryLocations::autosaveFolderURL().toLocalFile();

    // The path is the autosave folder, the feed's identifier, then the item's identifier, with no
    // extension added.
    QCOMPARE(first->autosaveFileURL().toLocalFile(), root + u'/' + feed->identifier() + u'/' + first->identifier());
    // Asking for the file or its data makes no folder.
    QVERIFY(first->autosaveData().isNull());
    QVERIFY(!QDir(feed->autosaveFolderURL().toLocalFile()).exists());

    first->setAutosaveData("first");
    second->setAutosaveData("second");
    // QByteArray("") is empty but not null, so it is stored; a null array is what clears the data.
    elsewhere->setAutosaveData(QByteArray(""));
    QCOMPARE(fileContents(first->autosaveFileURL()), QByteArray("first"));
    QCOMPARE(fileContents(second->autosaveFileURL()), QByteArray("second"));
    QStringList files = QDir(feed->autosaveFolderURL().toLocalFile()).entryList(QDir::Files);
    // The test cannot know which identifier sorts first, so both lists are sorted before they are
    // compared.
    files.sort();
    QStringList expected{first->identifier(), second->identifier()};
    expected.sort();
    QCOMPARE(files, expected);
    const QFileInfo elsewhereFile(elsewhere->autosaveFileURL().toLocalFile());
    QCOMPARE(elsewhereFile.dir().dirName(), elsewhere->feed()->identifier());
    // An empty file is empty data, not none.
    QVERIFY(elsewhereFile.exists());
    QVERIFY(m_context->save());
}

void TestItemAutosave::dataIsReadBackInAnotherContext()
{
    NVLFeedItem* item = newFeed()->addNewItemAsDraft(false);
    // Saved first, so that the second context can find the item by its object ID.
    QVERIFY(m_context->save());
    // The explicit length carries the data past the NUL: 31 characters, the NUL and 10 more make
    // 42. Without it the array would end at the NUL and a cut there would go unnoticed.
    const QByteArray data("bplist00 of an edit in progress\0with a NUL", 42);
    // No save follows: the other context must find the data in the file, not in the store.
    item->setAutosaveData(data);

    std::unique_ptr<ManagedObjectContext> other = LibraryTestFixture::newMainContext(m_store);
    auto fetched = other->existingObjectWithID(item->objectID());
    QVERIFY(fetched);
    auto* again = dynamic_cast<NVLFeedItem*>(*fetched);
    QVERIFY(again);
    QCOMPARE(again->autosaveData(), data);
    // Read once, then kept: a file that goes away behind the object's back is not asked again.
    QVERIFY(QFile::remove(again->autosaveFileURL().toLocalFile()));
    QCOMPARE(again->autosaveData(), data);
}

void TestItemAutosave::settingIsObservedButNoChangeToSave()
{
    NVLFeedItem* item = newFeed()->addNewItemAsDraft(false);
    QVERIFY(m_context->save());
    int notifications = 0;
    // The counter is declared before the handle, so it outlives the observation that captures it
    // by reference.
    const nvl::ObservationHandle observation =
        m_context->observe(item, QStringLiteral("autosaveData"), [&notifications] { ++notifications; });

    item->setAutosaveData("edit");
    QCOMPARE(notifications, 1);
    // The data lives in a file, so setting it must not mark the item or its context as changed,
    // though observers are told.
    QVERIFY(!item->hasChanges());
    QVERIFY(!m_context->hasChanges());
    QCOMPARE(item->value(QStringLiteral("autosaveData")).toByteArray(), QByteArray("edit"));

    item->setAutosaveData({});
    QCOMPARE(notifications, 2);
    QVERIFY(item->autosaveData().isNull());
}

void TestItemAutosave::clearingRemovesTheFile()
{
    NVLFeedItem* item = newFeed()->addNewItemAsDraft(false);
    // Stays in force for the rest of the test, so the later write and removal must not warn
    // either.
    QTest::failOnWarning(QRegularExpression(QStringLiteral("autosave data")));
    // Nothing to remove: nothing happens, nothing is logged.
    item->setAutosaveData({});
    // Clearing must not create the folder as a side effect.
    QVERIFY(!QDir(item->feed()->autosaveFolderURL().toLocalFile()).exists());

    item->setAutosaveData("edit");
    QVERIFY(QFile::exists(item->autosaveFileURL().toLocalFile()));
    item->setAutosaveData({});
    QVERIFY(!QFile::exists(item->autosaveFileURL().toLocalFile()));
    QVERIFY(item->autosaveData().isNull());
}

void TestItemAutosave::deletingRemovesTheFiles_data()
{
    QTest::addColumn<QString>("deleted");
    QTest::newRow("item") << QStringLiteral("item");
    // Never saved: only this object knows where its file went.
    QTest::newRow("unsaved item") << QStringLiteral("unsaved item");
    // A file left by an earlier session, of an item whose file this object never asked for.
    QTest::newRow("item in another context") << QStringLiteral("item in another context");
    QTest::newRow("feed") << QStringLiteral("feed");
}

void TestItemAutosave::deletingRemovesTheFiles()
{
    QFETCH(QString, deleted);
    NVLFeed* feed = newFeed();
    NVLFeedItem* doomed = feed->addNewItemAsDraft(false);
    NVLFeedItem* kept = feed->addNewItemAsDraft(false);
    // In the "unsaved item" row the feed and both items are still unsaved when the item is
    // deleted.
    if (deleted != u"unsaved item") {
        QVERIFY(m_context->save());
    }
    doomed->setAutosaveData("deleted");
    kept->setAutosaveData("kept");
    // The paths are noted now, because the objects that answer them are about to be deleted.
    const QString folder = feed->autosaveFolderURL().toLocalFile();
    const QString deletedFile = doomed->autosaveFileURL().toLocalFile();
    const QString keptFile = kept->autosaveFileURL().toLocalFile();

    std::unique_ptr<ManagedObjectContext> other = LibraryTestFixture::newMainContext(m_store);
    if (deleted == u"feed") {
        QVERIFY(m_context->deleteObject(feed));
    } else if (deleted == u"item in another context") {
        // A failed lookup becomes null, and dynamic_cast passes null through, so one QVERIFY
        // covers both objects.
        auto* otherFeed = dynamic_cast<NVLFeed*>(other->existingObjectWithID(feed->objectID()).value_or(nullptr));
        auto* otherItem = dynamic_cast<NVLFeedItem*>(other->existingObjectWithID(doomed->objectID()).value_or(nullptr));
        QVERIFY(otherFeed && otherItem);
        otherFeed->removeAndDeleteItems({otherItem});
        QVERIFY(other->save());
    } else {
        feed->removeAndDeleteItems({doomed});
    }
    // In the other-context row the save of that context has to remove the file; saving this one as
    // well would blur which did it.
    if (deleted != u"item in another context") {
        QVERIFY(m_context->save());
    }
    QVERIFY(!QFile::exists(deletedFile));
    // Deleting an item leaves its sibling's file and the folder; deleting the feed takes both
    // away.
    QCOMPARE(QFile::exists(keptFile), deleted != u"feed");
    QCOMPARE(QDir(folder).exists(), deleted != u"feed");
}

void TestItemAutosave::identifiersThatCannotNameAFile_data()
{
    QTest::addColumn<QString>("identifier");
    QTest::newRow("climbs out") << QStringLiteral("../../../Elsewhere");
    QTest::newRow("fixed identifier") << QStringLiteral("Library");
    QTest::newRow("UUID in braces") << QStringLiteral("{6F9619FF-8B86-D011-B42D-00C04FC964FF}");
    QTest::newRow("none") << QString();
}

void TestItemAutosave::identifiersThatCannotNameAFile()
{
    QFETCH(QString, identifier);
    NVLFeedItem* item = newFeed()->addNewItemAsDraft(false);
    item->setIdentifier(identifier);
    QVERIFY(item->autosaveFileURL().isEmpty());

    // Must come before the call that warns. QTest fails the test if the message does not appear.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Couldn't save autosave data: ")));
    item->setAutosaveData("edit");
    // Kept in memory, written nowhere.
    QCOMPARE(item->autosaveData(), QByteArray("edit"));
    // The whole container is searched, not just the autosave folder, so a file that climbed out to
    // another place in it is noticed.
    QCOMPARE(filesBelow(m_library.filePath(QStringLiteral("container"))), QStringList());
}

void TestItemAutosave::unwritableFolderKeepsTheDataInMemory()
{
    NVLFeed* feed = newFeed();
    NVLFeedItem* item = feed->addNewItemAsDraft(false);
    // A file where the feed's folder belongs: the folder cannot be made, whoever runs the test.
    const QString folder = feed->autosaveFolderURL().toLocalFile();
    // path() is the parent of the feed's folder; it must exist before a file can take the folder's
    // place.
    QVERIFY(QDir().mkpath(QFileInfo(folder).path()));
    QFile blocker(folder);
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("autosave directory")));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Couldn't save autosave data: ")));
    item->setAutosaveData("edit");
    QCOMPARE(item->autosaveData(), QByteArray("edit"));
    // The failed write must not remove or replace what was in the way.
    QVERIFY(QFileInfo(folder).isFile());
}

// Runs on a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestItemAutosave)
#include "tst_itemautosave.moc"
