/*
 * Drives the editing of one feed item from opening to closing, against a store made anew for each
 * test. An edit travels from the form into the session's own item, then with a save into the
 * library's main context, and from there into the store; TestLibrary can make that last step fail.
 * TestForm plays the form with a single field, and a manual clock lets the autosave delay pass
 * without waiting. init prepares the library, and newSession then opens a session on m_item, so
 * whatever the session should find must be in place before that call. The later tests cover
 * autosave files, the items they bring back after a crash, and the questions asked before closing,
 * saving or reverting, answered by a script.
 */
#include "../model/LibraryTestFixture.h"

#include "itemeditorcore/ItemAutosaveRecovery.h"
#include "itemeditorcore/ItemEditingSession.h"
#include "itemeditorcore/ItemFormEditing.h"
#include "itemeditorcore/ItemWindowQuestions.h"
#include "library/LibraryAccess.h"
#include "model/LibraryLocations.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedItem.h"
#include "model/feed/NVLFeedSettings.h"
#include "model/feed/NVLItemAutosaveFile.h"
#include "platform/foundation/ManualClock.h"
#include "platform/plist/PropertyListSerialization.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

using namespace std::chrono_literals;

namespace {

// The library as the window sees it: its main context, saved on request; a save can be made to fail.
class TestLibrary final : public LibraryAccess {
public:
    // Not owned. init points it at m_context, which has to live as long as the library is used.
    nvl::ManagedObjectContext* context = nullptr;
    // How many of the coming saves fail. Each failure counts it down, so 1 makes the next save
    // fail and lets the one after it through.
    int failingSaves = 0;
    int saves = 0;

    nvl::ManagedObjectContext* mainContext() const override { return context; }
    NVLLibrary* library() const override { return nullptr; }
    std::unique_ptr<nvl::ManagedObjectContext> newBackgroundContext() const override { return nullptr; }
    nvl::Result<void> saveLibrary() override
    {
        // Counted before the failure is decided, so a refused save counts as well: one failure and
        // one success make 2.
        ++saves;
        if (failingSaves > 0) {
            --failingSaves;
            // Returns before the context is touched, so the changes stay in it and a later save
            // can still write them.
            return nvl::Unexpected(nvl::Error(QStringLiteral("TestLibrary"), 1, QStringLiteral("The disk is full.")));
        }
        return context->save();
    }
};

// A form whose one field holds pending text until it is committed into the item's title.
class TestForm final : public ItemFormEditing {
public:
    // Has to be the session's item and not the library's. newSession sets it, which must happen
    // before a pending title is committed.
    NVLFeedItem* item = nullptr;
    // No value means that nothing is being typed. An empty string is a value, and so a change
    // still to be committed.
    std::optional<QString> pendingTitle;
    bool refuses = false;
    int autosaveCommits = 0;

    bool hasUncommittedChanges() const override { return pendingTitle.has_value(); }
    nvl::Result<void> commitEditing() override
    {
        // Decided before anything is written, so a refusal leaves the item as it was and the text
        // still pending.
        if (refuses) {
            return nvl::Unexpected(nvl::Error(QStringLiteral("TestForm"), 2, QStringLiteral("Not a date.")));
        }
        if (pendingTitle) {
            // exchange empties the pending text before setTitle runs, so whoever reacts to the new
            // title finds no uncommitted changes left in the form.
            item->setTitle(*std::exchange(pendingTitle, std::nullopt));
        }
        return nvl::ok();
    }
    void commitEditingForAutosave() override
    {
        // The method has no way to return an error, so the result of the commit is dropped: a
        // refused text just stays pending and the count still goes up.
        ++autosaveCommits;
        (void)commitEditing();
    }
    void discardEditing() override { pendingTitle.reset(); }
};

// A file that cannot be opened gives the same empty array as an empty file. The callers go on to
// parse the contents and check that result.
QByteArray readFile(const QUrl& url)
{
    QFile file(url.toLocalFile());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Holds the library side of a test: the store, the main context, one feed with one item, and the
// form. QTest calls initTestCase once, but init and cleanup around each test and each row of a
// data table, so what a test does to these fields does not reach the next one. Sessions are local
// to the tests and are gone before cleanup takes the context away.
class TestItemWindowCore final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void unsavedChangesRule_data();
    void unsavedChangesRule();
    void eachEditIsOneUndoStep();
    void saveReachesTheLibraryAndClearsTheAutosaveFile();
    void failedLibrarySaveLeavesTheWindowEdited();
    void saveUpdatesTheFeedsErrors();
    void librarySavesMergeButTheWindowsOwnDoesNot();
    void autosaveRunsFiveSecondsAfterTheFirstEdit();
    void autosaveIsSuspendedAndStopsAtClose();
    void quitWritesEveryUnsavedEdit();
    void quitReportsAnUnwritableAutosaveFile();
    void restoreFromAutosaveFile_data();
    void restoreFromAutosaveFile();
    void autosaveFilesBringTheirItemsBack();
    void questions_data();
    void questions();

private:
    std::unique_ptr<ItemEditingSession> newSession();

    LibraryTestFixture m_fixture;
    std::shared_ptr<nvl::PersistentStore> m_store;
    std::unique_ptr<nvl::ManagedObjectContext> m_context;
    TestLibrary m_library;
    std::unique_ptr<nvl::ManualClock> m_clock;
    // The feed and the item belong to m_context. init sets both pointers anew, and they must not
    // be used once cleanup has reset the context.
    NVLFeed* m_feed = nullptr;
    NVLFeedItem* m_item = nullptr;
    TestForm m_form;
};

void TestItemWindowCore::initTestCase()
{
    // Silences just the info messages of this category. Warnings still come through, and the tests
    // that expect one announce it with ignoreMessage.
    QLoggingCategory::setFilterRules(QStringLiteral("nivolo.model.feed.info=false"));
    auto setUp = m_fixture.setUp();
    // The error is read just when setUp failed, since a success has none to give.
    QVERIFY2(setUp, qPrintable(setUp ? QString() : setUp.error().debugDescription()));
}

void TestItemWindowCore::init()
{
    auto store = m_fixture.newStore();
    QVERIFY(store);
    m_store = *store;
    m_context = LibraryTestFixture::newMainContext(m_store);
    // Replacing the whole object clears the counters of the previous test. It clears the context
    // pointer too, so the pointer has to be set after this line.
    m_library = {};
    m_library.context = m_context.get();
    m_clock = std::make_unique<nvl::ManualClock>();
    m_feed = m_context->insertNewObject<NVLFeed>(NVLFeed::entityName());
    m_item = m_feed->addNewItemAsDraft(false);
    // Several rows compare with this exact text: setting the title back to it has to make the
    // session clean again, and a refused restore has to leave it in place.
    m_item->setTitle(QStringLiteral("Tides for the week"));
    m_item->setDescriptionText(QStringLiteral("<p>High water at noon.</p>"));
    m_item->setLink(QUrl(QStringLiteral("https://example.org/tides")));
    // Saved before any session opens, so the main context starts without changes and the session
    // has a stored item to edit.
    QVERIFY(m_context->save());
    // Drops the pending text, the refusal and the item pointer of the previous test. newSession
    // sets the pointer again.
    m_form = {};
}

// Takes things down from the top: the context before the store it works on, and the folder last,
// when neither is using it any more.
void TestItemWindowCore::cleanup()
{
    m_context.reset();
    m_store.reset();
    QDir(LibraryLocations::libraryFolderURL().toLocalFile()).removeRecursively();
}

// Opens a session on whatever m_item points to at the time of the call, so a test may point it at
// another item first. The form is a field shared by the sessions of a test, and the last one
// opened has it, so work with one session at a time.
std::unique_ptr<ItemEditingSession> TestItemWindowCore::newSession()
{
    ItemEditingSession::Services services;
    services.library = &m_library;
    services.clock = m_clock.get();
    auto session = std::make_unique<ItemEditingSession>(m_item, services);
    // The session edits an item of its own in a context of its own. Were the form to write to
    // m_item, its text would change the library at once and the session would see no edit.
    m_form.item = session->item();
    session->setForm(&m_form);
    session->load();
    return session;
}

// Each row carries a function that makes one kind of change, so a single test body serves them
// all. It is given both the session and the form, because unsaved work can sit in either.
void TestItemWindowCore::unsavedChangesRule_data()
{
    QTest::addColumn<std::function<void(ItemEditingSession&, TestForm&)>>("change");
    QTest::addColumn<bool>("unsaved");
    using Change = std::function<void(ItemEditingSession&, TestForm&)>;
    QTest::newRow("nothing") << Change([](ItemEditingSession&, TestForm&) {}) << false;
    // Text still in the form counts as unsaved, although neither the item nor its context has been
    // touched.
    QTest::newRow("text typed, not committed")
        << Change([](ItemEditingSession&, TestForm& form) { form.pendingTitle = QStringLiteral("Tides"); }) << true;
    QTest::newRow("a changed title") << Change([](ItemEditingSession& session, TestForm&) {
        session.item()->setTitle(QStringLiteral("Tides for the weekend"));
    }) << true;
    // What counts is the difference from the saved values, not that something was set: two changes
    // that end at the title from init leave nothing unsaved.
    QTest::newRow("a title set back to what was saved") << Change([](ItemEditingSession& session, TestForm&) {
        session.item()->setTitle(QStringLiteral("Other"));
        session.item()->setTitle(QStringLiteral("Tides for the week"));
    }) << false;
    // Some attributes are left out of the rule. This date, and the two cloud values in the next
    // row, can change without the window becoming edited.
    QTest::newRow("only the date last edited") << Change([](ItemEditingSession& session, TestForm&) {
        session.item()->setDateLastEdited(QDateTime::currentDateTimeUtc());
    }) << false;
    QTest::newRow("only the cloud bookkeeping") << Change([](ItemEditingSession& session, TestForm&) {
        (void)session.item()->setValue(QStringLiteral("cloudRecordData"), QByteArray("record"));
        (void)session.item()->setValue(QStringLiteral("dateRecordChanged"), QDateTime::currentDateTimeUtc());
    }) << false;
    // The rule looks at the whole editing context and not at the item alone, so another object
    // inserted there counts as well.
    QTest::newRow("an inserted object") << Change([](ItemEditingSession& session, TestForm&) {
        (void)session.managedObjectContext()->insertNewObject<NVLFeed>(NVLFeed::entityName());
    }) << true;
    // The change count works beside the context: with no object changed, a count of 1 is enough to
    // make the session unsaved.
    QTest::newRow("a change count") << Change([](ItemEditingSession& session, TestForm&) { session.setChangeCount(1); })
                                    << true;
}

void TestItemWindowCore::unsavedChangesRule()
{
    QFETCH(std::function<void(ItemEditingSession&, TestForm&)>, change);
    QFETCH(bool, unsaved);
    auto session = newSession();
    // Checked before the change, so a row that expects true cannot pass on a session that was
    // edited from the start.
    QVERIFY(!session->hasUnsavedChanges());
    change(*session, m_form);
    // The context gathers changes and settles them later. Doing it here, instead of waiting for
    // the event loop, lets the next line read a settled answer.
    session->managedObjectContext()->processPendingChanges();
    QCOMPARE(session->hasUnsavedChanges(), unsaved);
}

void TestItemWindowCore::eachEditIsOneUndoStep()
{
    auto session = newSession();
    nvl::UndoManager* undo = session->undoManager();
    session->item()->setTitle(QStringLiteral("Tides for the weekend"));
    // A turn of the event loop closes the undo step of the first edit. Without it the two edits
    // could end up in one step, and a single undo would take back both.
    QCoreApplication::processEvents();
    session->item()->setAuthor(QStringLiteral("harbour@example.org (Harbour Master)"));
    QCoreApplication::processEvents();
    QVERIFY(session->hasUnsavedChanges());

    // Each edit comes back alone; the count stays at zero and the context tells what is left.
    undo->undo();
    QCOMPARE(session->item()->author(), QString());
    QCOMPARE(session->item()->title(), QStringLiteral("Tides for the weekend"));
    QCOMPARE(session->changeCount(), 0);
    QVERIFY(session->hasUnsavedChanges());
    undo->undo();
    QCOMPARE(session->item()->title(), QStringLiteral("Tides for the week"));
    session->managedObjectContext()->processPendingChanges();
    QVERIFY(!session->hasUnsavedChanges());
    // Both steps are used up and nothing lies beneath them, so opening the session has left no
    // undo step of its own.
    QVERIFY(!undo->canUndo());
    // Brings back the first edit alone: the title is changed again, and with it the window is
    // edited again.
    undo->redo();
    session->managedObjectContext()->processPendingChanges();
    QCOMPARE(session->item()->title(), QStringLiteral("Tides for the weekend"));
    QVERIFY(session->hasUnsavedChanges());
    QCOMPARE(session->changeCount(), 0);
}

void TestItemWindowCore::saveReachesTheLibraryAndClearsTheAutosaveFile()
{
    auto session = newSession();
    // Set so that the check below has something to show: a successful save has to take this back.
    session->setDeleteItemOnClose(true);
    m_form.pendingTitle = QStringLiteral("Tides for the weekend");
    // Writes the autosave file first. Without it, the later check that the file is gone would also
    // pass for a file that was never there.
    QVERIFY(session->autosaveItem());
    const QUrl file = session->item()->autosaveFileURL();
    QVERIFY(QFileInfo::exists(file.toLocalFile()));

    QVERIFY(session->saveItem());
    // The edit has passed through two saves. The session's save brought it to m_item, and the
    // library's save wrote the main context, which is why that context has no changes left.
    QCOMPARE(m_item->title(), QStringLiteral("Tides for the weekend"));
    QVERIFY(!m_context->hasChanges());
    QVERIFY(!session->hasUnsavedChanges());
    QVERIFY(!session->deleteItemOnClose());
    QVERIFY(m_item->draftSavedFirstTime());
    QVERIFY(!QFileInfo::exists(file.toLocalFile()));
    // The store has it: a fresh context reads the saved title.
    auto reader = LibraryTestFixture::newMainContext(m_store);
    // The object ID finds the same item in another context. The cast gives null for an object of
    // another type, and the check after it ends the test before the pointer is used.
    auto* stored = dynamic_cast<NVLFeedItem*>(reader->objectWithID(m_item->objectID()));
    QVERIFY(stored);
    QCOMPARE(stored->title(), QStringLiteral("Tides for the weekend"));
}

void TestItemWindowCore::failedLibrarySaveLeavesTheWindowEdited()
{
    auto session = newSession();
    session->item()->setTitle(QStringLiteral("Tides for the weekend"));
    // Just one failure, so the second attempt below succeeds with nothing else changed.
    m_library.failingSaves = 1;
    const nvl::Result<void> failed = session->saveItem();
    QVERIFY(!failed);
    QCOMPARE(failed.error().localizedDescription(), QStringLiteral("The disk is full."));
    // The editing context is clean, but the edit is not stored: the window stays edited.
    QVERIFY(!session->managedObjectContext()->hasChanges());
    QVERIFY(session->hasUnsavedChanges());

    // The editing context has nothing new to save by now, yet the second attempt must still ask
    // the library. The count of 2 shows that it did, and only then does the window become clean.
    QVERIFY(session->saveItem());
    QCOMPARE(m_library.saves, 2);
    QVERIFY(!m_context->hasChanges());
    QVERIFY(!session->hasUnsavedChanges());
}

void TestItemWindowCore::saveUpdatesTheFeedsErrors()
{
    // Neither author text contains an address, and each counts as one error, so the feed starts
    // with 2. Both are saved before the session opens, so that it loads the faulty author and can
    // correct it.
    m_item->setAuthor(QStringLiteral("no address"));
    NVLFeedItem* other = m_feed->addNewItemAsDraft(false);
    other->setTitle(QStringLiteral("Ferry"));
    other->setAuthor(QStringLiteral("nor here"));
    QVERIFY(m_context->save());
    m_feed->validate();
    QCOMPARE(m_feed->numberOfItemErrors(), 2);
    auto session = newSession();
    session->item()->setAuthor(QStringLiteral("harbour@example.org"));
    // validate is not called again after this, so the lower count has to come from the save
    // itself.
    QVERIFY(session->saveItem());
    // The saved item is checked again; the other keeps its error.
    QCOMPARE(m_feed->numberOfItemErrors(), 1);
    QVERIFY(m_item->isValid());
    QVERIFY(!other->isValid());
}

void TestItemWindowCore::librarySavesMergeButTheWindowsOwnDoesNot()
{
    auto session = newSession();
    QSignalSpy elsewhere(session.get(), &ItemEditingSession::itemChangedElsewhere);
    // Changes the library's item behind the session's back, while the session has no edits of its
    // own. The save has to carry the author over, announce it once and leave the window clean.
    m_item->setAuthor(QStringLiteral("harbour@example.org"));
    QVERIFY(m_context->save());
    QCOMPARE(session->item()->author(), QStringLiteral("harbour@example.org"));
    QCOMPARE(elsewhere.count(), 1);
    QVERIFY(!session->hasUnsavedChanges());

    session->item()->setTitle(QStringLiteral("Tides for the weekend"));
    QVERIFY(session->saveItem());
    // The session's own save also goes through the main context, but it is no news to the window
    // that made it, so the count stays at 1.
    QCOMPARE(elsewhere.count(), 1);

    // A failed save does not stop later merges.
    session->item()->setTitle(QStringLiteral("Tides"));
    m_library.failingSaves = 1;
    // Whatever keeps the session from merging its own save has to end when that save fails as
    // well, or the link set next would not arrive.
    QVERIFY(!session->saveItem());
    m_item->setLink(QUrl(QStringLiteral("https://example.org/other")));
    QVERIFY(m_context->save());
    QCOMPARE(session->item()->link(), QUrl(QStringLiteral("https://example.org/other")));
}

void TestItemWindowCore::autosaveRunsFiveSecondsAfterTheFirstEdit()
{
    auto session = newSession();
    const QUrl file = session->item()->autosaveFileURL();
    session->item()->setTitle(QStringLiteral("T"));
    // The session learns of the edit when the event loop turns, so the timer is expected to be
    // pending only after this call.
    QCoreApplication::processEvents();
    QVERIFY(session->isAutosavePending());
    // The first edit starts the wait at 0 s and the second comes at 3 s. After 1999 ms more the
    // clock stands at 4.999 s and there is no file; the last millisecond makes 5 s and the file is
    // there. Had the second edit started the wait again, the write would be due at 8 s.
    m_clock->advance(3s);
    session->item()->setTitle(QStringLiteral("Ti"));
    QCoreApplication::processEvents();
    // Typing does not push the write back.
    m_clock->advance(1999ms);
    QVERIFY(!QFileInfo::exists(file.toLocalFile()));
    m_clock->advance(1ms);
    QVERIFY(QFileInfo::exists(file.toLocalFile()));
    QVERIFY(!session->isAutosavePending());

    // Typed text is committed for the write, and the file is the item's snapshot.
    m_form.autosaveCommits = 0;
    m_form.pendingTitle = QStringLiteral("Tid");
    // Typing changes the form and not the item, so the session has to be told of it before a new
    // wait can begin.
    session->formTextDidChange();
    m_clock->advance(5s);
    QCOMPARE(m_form.autosaveCommits, 1);
    const auto parsed = nvl::PropertyListSerialization::propertyListWithData(readFile(file));
    QVERIFY(parsed);
    QCOMPARE(parsed->toMap(), session->item()->snapshot());
    QCOMPARE(parsed->toMap().value(QStringLiteral("title")).toString(), QStringLiteral("Tid"));
}

void TestItemWindowCore::autosaveIsSuspendedAndStopsAtClose()
{
    auto session = newSession();
    session->item()->setTitle(QStringLiteral("T"));
    QCoreApplication::processEvents();
    session->setAutosaveSuspended(true);
    // Asks the clock and not the session, which shows that the timer is really gone and not merely
    // ignored when it fires.
    QCOMPARE(m_clock->pendingTimerCount(), 0);
    session->item()->setTitle(QStringLiteral("Ti"));
    QCoreApplication::processEvents();
    QCOMPARE(m_clock->pendingTimerCount(), 0);
    // Lifting the suspension starts a wait at once for the edits made before and during it; no
    // further edit is needed.
    session->setAutosaveSuspended(false);
    QVERIFY(session->isAutosavePending());
    // Ends autosaving for good: the pending wait is dropped, and the edit that follows starts no
    // new one, so no write can come after the window has gone.
    session->windowWillClose();
    QVERIFY(!session->isAutosavePending());
    session->item()->setTitle(QStringLiteral("Tid"));
    QCoreApplication::processEvents();
    QVERIFY(!session->isAutosavePending());
}

void TestItemWindowCore::quitWritesEveryUnsavedEdit()
{
    auto session = newSession();
    const QUrl file = session->item()->autosaveFileURL();
    // Committed a moment ago, before any autosave: still written at quit.
    session->item()->setTitle(QStringLiteral("Tides for the weekend"));
    QCoreApplication::processEvents();
    // The clock has not moved since the edit, so the file can only come from this call. It also
    // drops the pending wait, as there is nothing left for it to write.
    QVERIFY(session->autosaveItemForAppTermination());
    QVERIFY(!session->isAutosavePending());
    const auto parsed = nvl::PropertyListSerialization::propertyListWithData(readFile(file));
    QVERIFY(parsed);
    QCOMPARE(parsed->toMap().value(QStringLiteral("title")).toString(), QStringLiteral("Tides for the weekend"));

    // A clean window writes nothing.
    QVERIFY(session->saveItem());
    // The save has just removed the file, and this call must not bring it back. Having nothing to
    // write is a success, not a failure.
    QVERIFY(session->autosaveItemForAppTermination());
    QVERIFY(!QFileInfo::exists(file.toLocalFile()));

    // A field that refuses its text stops the quit.
    m_form.pendingTitle = QStringLiteral("x");
    m_form.refuses = true;
    QVERIFY(!session->autosaveItemForAppTermination());
}

void TestItemWindowCore::quitReportsAnUnwritableAutosaveFile()
{
    auto session = newSession();
    // A file where the feed's folder should be.
    const QString folder = m_feed->autosaveFolderURL().toLocalFile();
    // Makes the parent folder alone and then puts an ordinary file at the folder's own path. The
    // folder can no longer be created there, so the write has to fail and the quit call has to say
    // so.
    QVERIFY(QDir().mkpath(QFileInfo(folder).path()));
    QFile blocker(folder);
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    session->item()->setTitle(QStringLiteral("Tides for the weekend"));
    QCoreApplication::processEvents();
    QVERIFY(!session->autosaveItemForAppTermination());
}

// contents is a keyword for the test body, not the data itself. Of the four files just the item's
// own snapshot is restored; text that is no property list, a snapshot with another identifier and
// a list in place of a map all leave the stored title and a clean session.
void TestItemWindowCore::restoreFromAutosaveFile_data()
{
    QTest::addColumn<QString>("contents");
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("unsaved");
    QTest::newRow("an edited snapshot") << QStringLiteral("edited") << QStringLiteral("Tides, restored") << true;
    QTest::newRow("no property list") << QStringLiteral("garbage") << QStringLiteral("Tides for the week") << false;
    QTest::newRow("another item's snapshot")
        << QStringLiteral("other") << QStringLiteral("Tides for the week") << false;
    QTest::newRow("a list, not an item") << QStringLiteral("list") << QStringLiteral("Tides for the week") << false;
}

void TestItemWindowCore::restoreFromAutosaveFile()
{
    QFETCH(QString, contents);
    QFETCH(QString, title);
    QFETCH(bool, unsaved);
    // Starts from the item's real snapshot, so the file differs from the stored item in its title
    // alone, and in the case called other in its identifier as well.
    QVariantMap snapshot = m_item->snapshot();
    snapshot.insert(QStringLiteral("title"), QStringLiteral("Tides, restored"));
    if (contents == QLatin1String("other")) {
        snapshot.insert(QStringLiteral("identifier"), QStringLiteral("6F1B2E2A-2D43-4C55-9D8A-0E4B0B0E9A11"));
    }
    // The garbage case keeps this text; the other three replace it below.
    QByteArray data = "not a property list";
    if (contents == QLatin1String("list")) {
        data =
            *nvl::PropertyListSerialization::dataWithPropertyList(QVariantList{1, 2}, nvl::PropertyListFormat::Binary);
    } else if (contents != QLatin1String("garbage")) {
        data = *nvl::PropertyListSerialization::dataWithPropertyList(snapshot, nvl::PropertyListFormat::Binary);
    }
    QVERIFY(NVLItemAutosaveFile::write(m_feed, m_item->autosaveFileURL(), data));
    if (!unsaved) {
        // Announced before the session opens, because the warning comes while it does. QTest also
        // fails the row if the announced message never appears, so a refused file cannot pass in
        // silence.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Cannot restore from autosave data: ")));
    }
    auto session = newSession();
    QCOMPARE(session->item()->title(), title);
    QCOMPARE(session->hasUnsavedChanges(), unsaved);
    // The session holds a snapshot just when the file was accepted, so here the column for unsaved
    // work answers this as well.
    QCOMPARE(session->initialAutosaveSnapshot().has_value(), unsaved);
    // The restore is where the window starts: Undo has nothing to take back.
    QVERIFY(!session->undoManager()->canUndo());
}

// At a launch after a crash: each autosave file names an item to open again. One the store lost
// (a new item gone with a damaged store) is made again, as a new item its window restores.
void TestItemWindowCore::autosaveFilesBringTheirItemsBack()
{
    // Writes an autosave file for any identifier. The snapshot is m_item's with identifier and
    // title replaced, so the name of the file and the identifier inside agree; garbage, if given,
    // is written in its place.
    const auto write = [this](const QString& identifier, const QString& title, const QByteArray& garbage = {}) {
        QVariantMap snapshot = m_item->snapshot();
        snapshot.insert(QStringLiteral("identifier"), identifier);
        snapshot.insert(QStringLiteral("title"), title);
        const QByteArray data =
            garbage.isEmpty()
                ? *nvl::PropertyListSerialization::dataWithPropertyList(snapshot, nvl::PropertyListFormat::Binary)
                : garbage;
        return NVLItemAutosaveFile::write(m_feed, NVLItemAutosaveFile::fileURL(m_feed->autosaveFolderURL(), identifier),
                                          data)
            .has_value();
    };
    // The save below stores both of these items, yet the first is expected back as a new one.
    // Being new therefore does not mean being absent from the store. The second gets no autosave
    // file and must not be reported.
    NVLFeedItem* neverSaved = m_feed->addNewItemAsDraft(true);
    NVLFeedItem* untouched = m_feed->addNewItemAsDraft(false);
    QVERIFY(m_context->save());
    const QString lost = QStringLiteral("0A3C8F1E-5B7D-4E2A-9C6B-1D2E3F4A5B6C");
    QVERIFY(write(m_item->identifier(), QStringLiteral("Tides, restored")));
    QVERIFY(write(neverSaved->identifier(), QStringLiteral("A new episode")));
    QVERIFY(write(lost, QStringLiteral("An episode the store lost")));
    QVERIFY(write(QStringLiteral("7E6D5C4B-3A29-4180-9F8E-7D6C5B4A3928"), QString(), "no property list"));
    // A folder of a feed the library does not hold.
    QVERIFY(QDir().mkpath(LibraryLocations::autosaveFolderURL().toLocalFile() + QStringLiteral("/gone")));

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Autosave file .* left alone: ")));
    const QList<ItemAutosaveRecovery::RecoveredItem> recovered =
        ItemAutosaveRecovery::itemsWithAutosaveFiles(m_context.get());
    // Gathered by identifier, so the comparison does not depend on the order in which the files
    // were found.
    QHash<QString, bool> newItems;
    for (const ItemAutosaveRecovery::RecoveredItem& entry : recovered) {
        QCOMPARE(entry.item->feed(), m_feed);
        newItems.insert(entry.item->identifier(), entry.isNewItem);
    }
    // Three of the four files lead to an item: m_item as one that existed, the draft and the lost
    // one as new. The fourth is no property list and gives just the warning.
    const QHash<QString, bool> expected{{m_item->identifier(), false}, {neverSaved->identifier(), true}, {lost, true}};
    QCOMPARE(newItems, expected);
    QVERIFY(!newItems.contains(untouched->identifier()));
    NVLFeedItem* rebuilt = nullptr;
    for (const ItemAutosaveRecovery::RecoveredItem& entry : recovered) {
        if (entry.item->identifier() == lost) {
            rebuilt = entry.item;
        }
    }
    // rebuilt is set by now, since the comparison above has shown that the lost identifier is
    // among the results. The item has to hang in its feed again, and not merely exist in the
    // context.
    QVERIFY(m_feed->items().contains(rebuilt));
    QVERIFY(ItemAutosaveRecovery::isNewItemNeverSaved(rebuilt));
    // Its window restores the rest from the file, as unsaved work.
    m_item = rebuilt;
    auto session = newSession();
    QCOMPARE(session->item()->title(), QStringLiteral("An episode the store lost"));
    QVERIFY(session->hasUnsavedChanges());
}

// Each row is a small script. setup lists flags separated by commas, command is close, save or
// revert, and asked names what is shown in order, with error for a presented error. saved tells
// whether the edit reached the store, and draftInLibrary whether the stored item is a draft
// afterwards.
void TestItemWindowCore::questions_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("command");
    // The answers, in order: the button index, with "+" for a ticked check box.
    QTest::addColumn<QStringList>("answers");
    QTest::addColumn<QStringList>("asked");
    // "closed", "cancelled" or "open".
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<bool>("saved");
    QTest::addColumn<bool>("draftInLibrary");

    const QStringList none;
    QTest::newRow("close, clean") << ""
                                  << "close" << none << none << "closed" << false << false;
    QTest::newRow("close, edited, Save") << "edit"
                                         << "close" << QStringList{"0"} << QStringList{"saveChangesAlert"} << "closed"
                                         << true << false;
    QTest::newRow("close, edited, Cancel")
        << "edit"
        << "close" << QStringList{"1"} << QStringList{"saveChangesAlert"} << "cancelled" << false << false;
    QTest::newRow("close, edited, Don't Save")
        << "edit"
        << "close" << QStringList{"2"} << QStringList{"saveChangesAlert"} << "closed" << false << false;
    // The warning about the title comes after Save has been chosen, so two answers are needed.
    // Cancelling the second question, as in the next row, cancels the close as well, and nothing
    // is stored.
    QTest::newRow("close, edited, Save, empty title asked, Continue")
        << "edit,warn-title,no-title"
        << "close" << QStringList{"0", "0"} << QStringList{"saveChangesAlert", "titleEmptyAlert"} << "closed" << true
        << false;
    QTest::newRow("close, edited, Save, empty title asked, Cancel")
        << "edit,warn-title,no-title"
        << "close" << QStringList{"0", "1"} << QStringList{"saveChangesAlert", "titleEmptyAlert"} << "cancelled"
        << false << false;
    // The buttons of this alert run the other way: 0 goes on editing and 1 closes, whereas in the
    // questions above 0 goes ahead and 1 cancels.
    QTest::newRow("close, invalid, Continue Editing")
        << "edit,invalid"
        << "close" << QStringList{"0"} << QStringList{"invalidItemAlert"} << "cancelled" << false << false;
    QTest::newRow("close, invalid, Close Anyway reverts")
        << "edit,invalid"
        << "close" << QStringList{"1"} << QStringList{"invalidItemAlert"} << "closed" << false << false;
    QTest::newRow("close, draft, Save to Feed")
        << "edit,draft"
        << "close" << QStringList{"0"} << QStringList{"saveDraftAlert"} << "closed" << true << false;
    // The ticked box keeps the item a draft. The row above presses the same button without the
    // tick: the edit is stored there too, but the item stops being a draft.
    QTest::newRow("close, draft, Save Draft")
        << "edit,draft"
        << "close" << QStringList{"0+"} << QStringList{"saveDraftAlert"} << "closed" << true << true;
    QTest::newRow("close, draft, Cancel")
        << "edit,draft"
        << "close" << QStringList{"1"} << QStringList{"saveDraftAlert"} << "cancelled" << false << true;
    QTest::newRow("close, draft, Don't Save")
        << "edit,draft"
        << "close" << QStringList{"2"} << QStringList{"saveDraftAlert"} << "closed" << false << true;
    QTest::newRow("close, invalid draft, Save to Feed shows the errors")
        << "edit,draft,invalid"
        << "close" << QStringList{"0", "0"} << QStringList{"saveDraftAlert", "invalidItemAlert"} << "cancelled" << false
        << true;
    // An invalid item may be stored as a draft, so no second question follows. Without the tick,
    // in the row above, the same item leads to the invalid-item alert and is not stored.
    QTest::newRow("close, invalid draft, Save Draft saves it unchecked")
        << "edit,draft,invalid"
        << "close" << QStringList{"0+"} << QStringList{"saveDraftAlert"} << "closed" << true << true;
    QTest::newRow("close, library save fails")
        << "edit,fail"
        << "close" << QStringList{"0"} << QStringList{"saveChangesAlert", "error"} << "cancelled" << false << false;
    QTest::newRow("save") << "edit"
                          << "save" << none << none << "open" << true << false;
    // All three warnings are on, but the description still has its text, so just the title and the
    // link are asked about, in that order. The next row empties the description alone.
    QTest::newRow("save, empty title and link, both continued")
        << "edit,warn-all,no-title,no-link"
        << "save" << QStringList{"0", "0"} << QStringList{"titleEmptyAlert", "linkEmptyAlert"} << "open" << true
        << false;
    QTest::newRow("save, empty description continued")
        << "edit,warn-all,no-description"
        << "save" << QStringList{"0"} << QStringList{"descriptionEmptyAlert"} << "open" << true << false;
    QTest::newRow("save, empty fields asked only when the feed warns")
        << "edit,no-link,no-description"
        << "save" << none << none << "open" << true << false;
    QTest::newRow("save, empty link cancelled")
        << "edit,warn-all,no-link"
        << "save" << QStringList{"1"} << QStringList{"linkEmptyAlert"} << "open" << false << false;
    QTest::newRow("save, invalid, Continue")
        << "edit,invalid"
        << "save" << QStringList{"0"} << QStringList{"invalidItemAlert"} << "open" << false << false;
    QTest::newRow("save, draft, Save to Feed")
        << "edit,draft"
        << "save" << QStringList{"0"} << QStringList{"saveDraftToFeedAlert"} << "open" << true << false;
    QTest::newRow("save, draft, Cancel") << "edit,draft"
                                         << "save" << QStringList{"1"} << QStringList{"saveDraftToFeedAlert"} << "open"
                                         << false << true;
    QTest::newRow("save, draft without the question") << "edit,draft,no-confirm"
                                                      << "save" << none << none << "open" << true << false;
    // With the question switched off the error is the sole thing shown. The item in the store has
    // to be a draft still, because the save that would have changed that failed.
    QTest::newRow("save, library save fails restores the draft flag")
        << "edit,draft,no-confirm,fail"
        << "save" << none << QStringList{"error"} << "open" << false << true;
    QTest::newRow("revert, Revert") << "edit"
                                    << "revert" << QStringList{"0"} << QStringList{"revertItemAlert"} << "open" << false
                                    << false;
}

void TestItemWindowCore::questions()
{
    QFETCH(QString, setup);
    QFETCH(QString, command);
    QFETCH(QStringList, answers);
    QFETCH(QStringList, asked);
    QFETCH(QString, outcome);
    QFETCH(bool, saved);
    QFETCH(bool, draftInLibrary);
    const QStringList flags = setup.split(QLatin1Char(','), Qt::SkipEmptyParts);
    const auto has = [&flags](const char* flag) { return flags.contains(QLatin1String(flag)); };

    NVLFeedSettings* settings = m_feed->settings();
    QVERIFY(settings);
    settings->setWarnIfTitleEmpty(has("warn-title") || has("warn-all"));
    settings->setWarnIfLinkEmpty(has("warn-all"));
    settings->setWarnIfDescriptionEmpty(has("warn-all"));
    // The settings and the draft flag are saved in the library before the session opens, so the
    // session finds them as stored values and not as edits.
    m_item->setIsDraft(has("draft"));
    QVERIFY(m_context->save());

    auto session = newSession();
    NVLFeedItem* item = session->item();
    if (has("edit")) {
        // Serves as the mark of the edit. The item starts without a comments link and no other
        // flag touches it, so finding one in the store later means that the edit was saved.
        item->setComments(QUrl(QStringLiteral("https://example.org/comments")));
    }
    if (has("no-title")) {
        item->setTitle(QString());
    }
    if (has("no-link")) {
        QVERIFY(item->setValue(QStringLiteral("link"), QVariant()));
    }
    if (has("no-description")) {
        item->setDescriptionText(QString());
    }
    if (has("invalid")) {
        // The same text that counts as an error in saveUpdatesTheFeedsErrors.
        item->setAuthor(QStringLiteral("no address"));
    }
    if (has("fail")) {
        m_library.failingSaves = 1;
    }
    session->managedObjectContext()->processPendingChanges();

    QStringList shown;
    // Stays open unless the flow closes or cancels, which is what the rows for save and revert
    // expect.
    QString result = QStringLiteral("open");
    ItemWindowQuestionFlow::Host host;
    host.ask = [&](const ItemWindowQuestion& question, const ItemWindowQuestionFlow::Answer& answer) {
        // Added before the answer is looked up, so the size less 1 is the index of this question.
        // A question beyond the end of the script gets 1, and the comparison with asked then
        // reports it.
        shown.append(question.name);
        const QString given = answers.value(int(shown.size()) - 1, QStringLiteral("1"));
        // Splits an answer into button and check box: 0+ is button 0 with the box ticked. The
        // answer is given inside the call, so the next question may be asked before this one
        // returns, and the whole exchange is over when the flow's method comes back.
        answer({given.left(1).toInt(), given.endsWith(QLatin1Char('+'))});
    };
    host.presentError = [&](const nvl::Error&) { shown.append(QStringLiteral("error")); };
    host.close = [&] { result = QStringLiteral("closed"); };
    host.closeCancelled = [&] { result = QStringLiteral("cancelled"); };
    host.confirmsSavingDraft = [&] { return !has("no-confirm"); };
    ItemWindowQuestionFlow flow(*session, host);
    if (command == QLatin1String("close")) {
        // A close can be granted in two ways, by the value returned here or by a call to
        // host.close, and both give the same result. A false says nothing more, as a callback may
        // have set the result already.
        if (flow.shouldClose()) {
            result = QStringLiteral("closed");
        }
    } else if (command == QLatin1String("save")) {
        flow.save();
    } else {
        flow.revert();
    }
    QCOMPARE(shown, asked);
    QCOMPARE(result, outcome);
    // What the store holds, read afresh.
    auto reader = LibraryTestFixture::newMainContext(m_store);
    auto* stored = dynamic_cast<NVLFeedItem*>(reader->objectWithID(m_item->objectID()));
    QVERIFY(stored);
    // The comments link tells whether the edit was stored. It is read through a new context, so
    // changes that got no further than the session or the main context do not count.
    QCOMPARE(stored->comments().isValid(), saved);
    QCOMPARE(stored->isDraft(), draftInLibrary);
    // Revert and Close Anyway throw the edits away, so the session must end clean and with nothing
    // to undo. The second condition picks out the one row that answers an invalid item with 1
    // alone.
    if (command == QLatin1String("revert") ||
        (setup.contains(QLatin1String("invalid")) && answers == QStringList{"1"})) {
        QVERIFY(!session->hasUnsavedChanges());
        QVERIFY(!session->undoManager()->canUndo());
    }
}

// Creates the application object that the tests' calls to processEvents work with.
QTEST_MAIN(TestItemWindowCore)
#include "tst_itemwindowcore.moc"
