/*
 * Runs publishing from end to end against a temporary library and site folder: upload lists are
 * built from a feed, handed to publish operations, and the results are read back from the site
 * folder, the publish log and the store. Later tests drive the schedule of future items with the
 * fixture's own clock, sleep monitor and clock-change source, so hours pass without waiting.
 * Results that arrive through the event loop are awaited with the QTRY macros, while checks that
 * something did not happen first let the loop turn. The fixture is built again for each test and
 * data row, so nothing carries over from one to the next.
 */
#include "PublishingTestFixture.h"
#include "connections/NVLPublishFileUpload.h"

#include "connections/NVLFileExportConnection.h"
#include "model/LibraryLocations.h"
#include "model/NVLDevice.h"
#include "model/publishing/NVLFTPServerSettings.h"
#include "model/publishing/NVLSFTPServerSettings.h"
#include "publishing/NVLFeedUploadList.h"
#include "publishing/NVLFileUploadOperation.h"
#include "publishing/NVLPostPublishScript.h"

#include "platform/foundation/UndoManager.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSignalSpy>

using namespace std::chrono_literals;

namespace {

// The files the publish log says were written, in order, by name.
QStringList writtenFiles(const QString& logText)
{
    QStringList names;
    // With MultilineOption ^ and $ match at the line breaks inside the log; without it they would
    // match just at the ends of the whole text. The expression is static so that it is compiled
    // once.
    static const QRegularExpression writing(QStringLiteral("^Writing file: (.*)$"),
                                            QRegularExpression::MultilineOption);
    auto matches = writing.globalMatch(logText);
    while (matches.hasNext()) {
        // The log gives whole paths; reducing them to file names lets tests compare against short
        // lists that don't depend on the temporary folder.
        names.append(QFileInfo(matches.next().captured(1)).fileName());
    }
    return names;
}

// For QVERIFY2, which evaluates its message even when the check passes.
QString errorText(const NVLPublishOperation& operation)
{
    const auto error = operation.operationError();
    return error ? error->debugDescription() : QString();
}

} // namespace

// Qt Test runs the private slots as tests, apart from init(), cleanup() and the _data() functions.
// The helpers stand in the plain private section so that they are not taken for tests. A test with
// a _data() partner runs once per row, and init() and cleanup() surround each of those runs.
class TestPublishing final : public QObject {
    Q_OBJECT

private:
    // Made in init() and released in cleanup(). The _data() functions run before init(), so they
    // must not use it.
    std::unique_ptr<PublishingTestFixture> m_fixture;

    // Looks the feed up by its ID in a new background context and hands that copy to read, so a
    // test sees what was stored and not what the main context happens to hold in memory. The call
    // blocks until read has run, which is why callers can capture their locals by reference.
    NVLFeed* backgroundFeedValue(NVLFeed* feed, const std::function<void(NVLFeed*)>& read)
    {
        auto context = m_fixture->libraryManager->newBackgroundContext();
        context->performAndWait([&] {
            auto object = context->existingObjectWithID(feed->objectID());
            // read is given null when the lookup finds nothing or the object is not a feed.
            read(object ? dynamic_cast<NVLFeed*>(*object) : nullptr);
        });
        // The feed passed in is returned, not the one read. The background context goes out of
        // scope here, so values a test needs afterwards have to be copied out inside read, as the
        // publish date is in the first publishing test.
        return feed;
    }

    // An item due in ten minutes (on a minute) of a new feed that publishes its future items when
    // due, saved and scheduled; null when the library cannot be saved.
    NVLFeedItem* scheduledItemInTenMinutes()
    {
        NVLFeed* feed = m_fixture->makeFeed();
        feed->publishingSettings()->setFutureItemsAction(NVLFeedPublishingSettings::PublishAutomaticallyWhenDue);
        NVLFeedItem* item = feed->addNewItemAsDraft(false);
        // The date is cut to its minute after the ten minutes are added. With the clock at
        // 12:00:30 that gives 12:10:30, then 12:10:00, so the item is really nine and a half
        // minutes away. Its publish date then equals its fire date, which the sleep and
        // clock-change tests rely on when they compare the two.
        item->setPubDate(NVLPublishingScheduledItem::fireDateForPublishDate(m_fixture->clock->now().addSecs(600)));
        if (!m_fixture->libraryManager->saveLibrary()) {
            // QVERIFY contains a plain return and can't stand in a function that returns a value,
            // so a failed save is passed on as null and the caller verifies the item.
            return nullptr;
        }
        // Updates the schedule directly instead of waiting for the save's notification, so the
        // item is armed by the time the caller gets it.
        m_fixture->publishingManager->updateScheduleForFeed(feed);
        return item;
    }

    // Changes the item in a context of the writer's kind and saves the change into the store: the
    // library window's main context (its save timer's save), a script's child of it, or a background
    // context (imports and sync).
    void changeAndSave(const QString& writer, const nvl::ManagedObjectID& itemID,
                       const std::function<void(NVLFeedItem*, nvl::ManagedObjectContext&)>& change)
    {
        // Shared by the background and script writers. The item is looked up again by its ID
        // because an object belongs to the context it was fetched in and must be changed there.
        // The lambda returns void so that the QVERIFY macros can be used inside it.
        const auto changeIn = [&](nvl::ManagedObjectContext& context) {
            auto found = context.existingObjectWithID(itemID);
            auto* item = found ? dynamic_cast<NVLFeedItem*>(*found) : nullptr;
            QVERIFY(item);
            change(item, context);
            QVERIFY(context.save());
        };
        if (writer == u"background") {
            // This writer returns before the saveLibrary() at the end, so the main context takes
            // no part in the save. Whatever the manager learns of the change it has to learn from
            // the background save.
            auto context = m_fixture->libraryManager->newBackgroundContext();
            context->performAndWait([&] { changeIn(*context); });
            return;
        }
        if (writer == u"script") {
            // The parent is set before the item is looked up, since the child finds its objects
            // through it. Saving the child hands the change to the main context, and the
            // saveLibrary() below then takes it to the store.
            nvl::ManagedObjectContext child(nvl::ManagedObjectContext::ConcurrencyType::MainQueue);
            child.setParentContext(m_fixture->context());
            child.setSkipsDidSaveHooks(true);
            changeIn(child);
        } else {
            // The main context's own object is changed in place, without a lookup in the store.
            // The item therefore has to be registered in that context already, as it is when the
            // test made it there and still holds it.
            change(dynamic_cast<NVLFeedItem*>(m_fixture->context()->objectRegisteredForID(itemID)),
                   *m_fixture->context());
        }
        QVERIFY(m_fixture->libraryManager->saveLibrary());
    }

    // Lets the saves' notifications and the rebuilds they queue run.
    static void settle()
    {
        // Handling one turn's notification may queue work for a later turn, so several turns are
        // run. Tests call this before checking that something did not happen: a QTRY macro would
        // be no use there, because it passes at once while the unwanted effect is still on its
        // way.
        for (int turn = 0; turn < 3; ++turn) {
            QCoreApplication::processEvents();
        }
    }

private Q_SLOTS:
    void showsTheWebAddress_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("shown");
        QTest::newRow("folder with a slash") << "https://files.example.org/show/"
                                             << "files.example.org/show";
        QTest::newRow("host only") << "http://example.org"
                                   << "example.org";
        QTest::newRow("host and slash") << "http://example.org/"
                                        << "example.org";
        // User, port and the slash between the folders stay. Just the scheme and both slashes at
        // the end go, so a loop or a pattern is needed where removing one character would leave
        // "a/b/".
        QTest::newRow("port and user") << "https://ann@example.org:8443/a/b//"
                                       << "ann@example.org:8443/a/b";
        // Without a scheme the slash in front is dropped as well as the one at the end.
        QTest::newRow("no scheme") << "/site/"
                                   << "site";
        // An empty string makes an empty URL, for which nothing at all is to be shown.
        QTest::newRow("none") << ""
                              << "";
    }

    // The publish sheet shows a server's web address without the scheme and the slashes at its ends.
    void showsTheWebAddress()
    {
        QFETCH(QString, address);
        QFETCH(QString, shown);
        QCOMPARE(NVLPublishFileUpload::displayWebAddressString(QUrl(address)), shown);
    }

    // When the check here fails, Qt Test does not run the test that would follow, so the tests can
    // use the fixture without checking it again.
    void init()
    {
        m_fixture = std::make_unique<PublishingTestFixture>();
        m_fixture->setUp();
        QVERIFY(m_fixture->isReady());
    }

    void cleanup()
    {
        // tearDown() needs the fixture's objects alive, so it comes before the reset.
        m_fixture->tearDown();
        m_fixture.reset();
    }

    // ---- the upload list and a publish into a folder

    void publishesAFeedToAFolderTwice()
    {
        NVLFeed* feed = m_fixture->makeFeed();
        // The two files differ in size and content, 70000 bytes against 15 times 500, or 7500, so
        // that a mix-up of the copies would show in the comparisons below.
        const QByteArray first(70000, 'a');
        const QByteArray second = QByteArray("second episode ").repeated(500);
        NVLFeedItem* one =
            m_fixture->addItemWithEnclosure(feed, QStringLiteral("One"), QStringLiteral("one.mp3"), first);
        m_fixture->addItemWithEnclosure(feed, QStringLiteral("Two"), QStringLiteral("two.mp3"), second);
        QVERIFY(m_fixture->libraryManager->saveLibrary());
        // The save has the manager count the items waiting for a publish.
        QTRY_COMPARE(feed->unpublishedItemsCount(), qint64(2));

        // Two items with a file each give three uploads: the feed file in front, then the
        // enclosures, newest item first. That is why "two.mp3" stands before "one.mp3" here and in
        // the log.
        NVLPublishFileUploads uploads = m_fixture->publishingManager->publishFileUploadsForFeed(feed);
        QCOMPARE(uploads.size(), 3);
        QVERIFY(uploads.first()->isFeedFile());
        QVERIFY(!uploads.first()->canChangeShouldUpload());
        // The path on the server is a full path inside the site folder. cleanPath() brings the
        // fixture's folder into the form the upload uses.
        QCOMPARE(uploads.first()->pathOnServer, QDir::cleanPath(m_fixture->siteFolder) + QStringLiteral("/feed.xml"));
        QCOMPARE(uploads.first()->itemObjectIDs.size(), 2);
        QCOMPARE(QFileInfo(uploads.at(1)->pathOnServer).fileName(), QStringLiteral("two.mp3"));
        QCOMPARE(QFileInfo(uploads.at(2)->pathOnServer).fileName(), QStringLiteral("one.mp3"));
        // Read before the operation starts, because a successful publish removes the feed file
        // from the uploads folder. These bytes are compared later with what arrived in the site
        // folder.
        const QByteArray writtenFeed = PublishingTestFixture::readFile(uploads.first()->fileURL().toLocalFile());
        QVERIFY(writtenFeed.contains("<title>One</title>"));

        // The list goes in with the feed file first and the operation moves it to the end. A
        // publish that breaks off at an enclosure then leaves no new feed that refers to a file
        // that is not there; the failure tests below depend on this order.
        auto operation = m_fixture->publishingManager->publishOperationForFeed(feed, uploads);
        // The feed file goes last.
        QVERIFY(operation->uploads().last()->isFeedFile());
        QSignalSpy ended(operation.get(), &nvl::Operation::finishedChanged);
        int didEnd = 0;
        // Registered before the operation is queued, so the notification can't be missed. Counting
        // instead of setting a flag lets the check tell one notification from two.
        auto token = m_fixture->center->addObserver(NVLPublishOperationDidEndNotification, operation.get(), nullptr,
                                                    [&](const nvl::Notification&) { ++didEnd; });
        m_fixture->publishingManager->addPublishOperation(operation);
        // Ten seconds instead of the macro's default of five, as real files are copied here.
        QTRY_VERIFY_WITH_TIMEOUT(operation->isFinished(), 10000);
        QVERIFY2(!operation->operationError(), qPrintable(errorText(*operation)));
        // The notification may come a little after the operation is finished, so it is awaited
        // separately.
        QTRY_COMPARE(didEnd, 1);
        QCOMPARE(operation->uploadCompletedByteCount(), operation->uploadTotalByteCount());

        const QDir site(m_fixture->siteFolder);
        QCOMPARE(PublishingTestFixture::readFile(site.filePath(QStringLiteral("feed.xml"))), writtenFeed);
        QCOMPARE(PublishingTestFixture::readFile(site.filePath(QStringLiteral("one.mp3"))), first);
        QCOMPARE(PublishingTestFixture::readFile(site.filePath(QStringLiteral("two.mp3"))), second);
        // Only the three files, no temporary copies; the feed file left the uploads folder.
        QCOMPARE(site.entryList(QDir::Files | QDir::Hidden).size(), 3);
        QVERIFY(!QFile::exists(uploads.first()->fileURL().toLocalFile()));

        const QString log = m_fixture->logText();
        // The log is the evidence for the order of the copies; the files in the folder could not
        // show it.
        QCOMPARE(writtenFiles(log),
                 (QStringList{QStringLiteral("two.mp3"), QStringLiteral("one.mp3"), QStringLiteral("feed.xml")}));
        QVERIFY(log.contains(QStringLiteral("Opening connection to")));
        QVERIFY(log.contains(QStringLiteral("Site Folder: %1").arg(m_fixture->siteFolder)));
        QVERIFY(log.contains(QStringLiteral("Publish operation ended for \"Test Feed\"")));

        // Recorded: the feed's date, the items' dates, the uploads no longer flagged.
        QDateTime published;
        // Read through a background context, so these checks hold for the store. The date is
        // copied out into a local of the test because the stored feed can't be used after the
        // call.
        backgroundFeedValue(feed, [&](NVLFeed* stored) {
            QVERIFY(stored);
            published = stored->publishingSettings()->dateLastPublished();
            for (NVLFeedItem* item : stored->items()) {
                QCOMPARE(item->dateLastPublished(), published);
                QVERIFY(!item->enclosure()->upload()->uploadNextTime());
            }
        });
        // What is recorded is the time the upload list was made, not the time the last file
        // arrived. An item edited while the files go up thus has an edit date after its publish
        // date, which is what the count of waiting items looks at.
        QCOMPARE(published, uploads.first()->dateFeedUploadCreated);
        // The main context's feed hears of the background change through the event loop, so its
        // count is awaited.
        QTRY_COMPARE(feed->unpublishedItemsCount(), qint64(0));

        // The second publish sends the feed file alone.
        QTRY_VERIFY(!one->enclosure()->upload()->uploadNextTime());
        // Emptied so that the list of written files below covers the second publish alone.
        m_fixture->log->clearLog();
        NVLPublishFileUploads again;
        auto secondPublish = m_fixture->publish(feed, &again);
        QVERIFY(!secondPublish->operationError());
        // Both upload flags were cleared by the first publish, so the enclosures are not listed
        // again. The feed file is listed whether or not something changed.
        QCOMPARE(again.size(), 1);
        QCOMPARE(writtenFiles(m_fixture->logText()), QStringList{QStringLiteral("feed.xml")});
    }

    void sharedServerPathsBecomeOneJob()
    {
        NVLFeed* feed = m_fixture->makeFeed();
        NVLFeedItem* one =
            m_fixture->addItemWithEnclosure(feed, QStringLiteral("One"), QStringLiteral("same.mp3"), "1");
        NVLFeedItem* two =
            m_fixture->addItemWithEnclosure(feed, QStringLiteral("Two"), QStringLiteral("same.mp3"), "2");
        // Two items whose files go to the same path give two uploads, the feed file and one job,
        // not three. The job keeps the IDs of both upload records, so neither item is lost sight
        // of when the shared file has gone up.
        const NVLPublishFileUploads uploads = m_fixture->publishingManager->publishFileUploadsForFeed(feed);
        QCOMPARE(uploads.size(), 2);
        QCOMPARE(uploads.at(1)->originalUploadIDs,
                 (QSet<nvl::ManagedObjectID>{one->enclosure()->upload()->objectID(),
                                             two->enclosure()->upload()->objectID()}));
    }

    // The feed's count of items waiting for a publish, kept after each save from the items' stored
    // dates: a draft and an item unchanged since the publish wait for nothing; an item edited since,
    // a new one and one held back for its future date wait.
    void unpublishedCountFollowsEachItemsDates()
    {
        NVLFeed* feed = m_fixture->makeFeed();
        // All dates are set relative to this one time T. The feed was published at T - 600 s, and
        // an edit counts as new when it is later than the item's own publish date.
        const QDateTime now = m_fixture->clock->now();
        feed->publishingSettings()->setDateLastPublished(now.addSecs(-600));
        feed->publishingSettings()->setFutureItemsAction(ItemPublishingStatus::HoldBackAndScheduleFutureItems);
        const auto add = [feed](const QString& title) {
            NVLFeedItem* item = feed->addNewItemAsDraft(false);
            item->setTitle(title);
            return item;
        };
        NVLFeedItem* draft = add(QStringLiteral("Draft"));
        draft->setIsDraft(true);
        draft->setPubDate(now.addSecs(-3600));
        // Edited at T - 1200 s and published at T - 600 s: the edit is older, so this item waits
        // for nothing.
        NVLFeedItem* unchanged = add(QStringLiteral("Unchanged"));
        unchanged->setPubDate(now.addSecs(-3600));
        unchanged->setDateLastEdited(now.addSecs(-1200));
        unchanged->setDateLastPublished(now.addSecs(-600));
        // Published at T - 600 s and edited at T - 60 s: the edit is newer, so this item counts.
        NVLFeedItem* edited = add(QStringLiteral("Edited"));
        edited->setPubDate(now.addSecs(-3600));
        edited->setDateLastPublished(now.addSecs(-600));
        edited->setDateLastEdited(now.addSecs(-60));
        // Dated an hour ahead and without a publish date of its own. The feed holds such items
        // back, and a held item counts as waiting.
        NVLFeedItem* future = add(QStringLiteral("Future"));
        future->setPubDate(now.addSecs(3600));
        future->setDateLastEdited(now.addSecs(-1200));
        QVERIFY(m_fixture->libraryManager->saveLibrary());
        // The expected number is worked out from the items' own publishingStatus(), where anything
        // but 0 means waiting. The fixed 2 below then pins it, so the count and the status can't
        // agree on a wrong number unnoticed.
        qint64 expected = 0;
        for (const NVLFeedItem* item : feed->items()) {
            expected += item->publishingStatus(now) != 0 ? 1 : 0;
        }
        QCOMPARE(expected, qint64(2));
        QTRY_COMPARE(feed->unpublishedItemsCount(), expected);
        // A change to one item's date alone moves the count.
        unchanged->setDateLastEdited(now.addSecs(-30));
        QVERIFY(m_fixture->libraryManager->saveLibrary());
        // The edit at T - 30 s is later than the publish at T - 600 s, so the formerly unchanged
        // item joins the other two.
        QTRY_COMPARE(feed->unpublishedItemsCount(), qint64(3));
    }

    void futureItemsWaitForTheirFiles()
    {
        NVLFeed* feed = m_fixture->makeFeed();
        feed->publishingSettings()->setFutureItemsAction(NVLFeedPublishingSettings::PublishWhenDue);
        NVLFeedItem* soon =
            m_fixture->addItemWithEnclosure(feed, QStringLiteral("Soon"), QStringLiteral("soon.mp3"), "s");
        NVLFeedItem* later =
            m_fixture->addItemWithEnclosure(feed, QStringLiteral("Later"), QStringLiteral("later.mp3"), "l");
        // With 60 s as the limit, an item due in 30 s gets its file uploaded and one due in 90 s
        // does not. That leaves the feed file and "soon.mp3", two uploads.
        soon->setPubDate(m_fixture->clock->now().addSecs(30));
        later->setPubDate(m_fixture->clock->now().addSecs(90));
        const QDateTime now = m_fixture->clock->now();
        // The list is asked directly, with the time passed in, so the result depends on this one
        // moment and not on when the manager would read the clock.
        const NVLPublishFileUploads uploads = NVLFeedUploadList::publishFileUploads(feed, now);
        // The feed file is written for now + 60 s and holds both; the files go up for items due by
        // now + 60 s as judged now, so the later one's file waits.
        QCOMPARE(uploads.first()->itemObjectIDs.size(), 2);
        QCOMPARE(uploads.size(), 2);
        QCOMPARE(QFileInfo(uploads.at(1)->pathOnServer).fileName(), QStringLiteral("soon.mp3"));
        // No operation is made from this list, so nothing else in the test would take the written
        // feed file out of the uploads folder.
        QFile::remove(uploads.first()->fileURL().toLocalFile());
    }

    // ---- failures

    void failureRecordsNothingForWhatDidNotGoUp_data()
    {
        QTest::addColumn<QString>("failure");
        // The rows differ in where the publish fails: before the first copy when the site folder
        // is gone, and at the second job in the other two.
        QTest::newRow("site folder gone") << "site";
        QTest::newRow("local file missing") << "file";
        QTest::newRow("destination taken by a folder") << "destination";
    }

    void failureRecordsNothingForWhatDidNotGoUp()
    {
        QFETCH(QString, failure);
        NVLFeed* feed = m_fixture->makeFeed();
        // New items go to the top: the good file goes up first.
        m_fixture->addItemWithEnclosure(feed, QStringLiteral("Bad"), QStringLiteral("bad.mp3"), "b");
        NVLFeedItem* good =
            m_fixture->addItemWithEnclosure(feed, QStringLiteral("Good"), QStringLiteral("good.mp3"), "g");
        QVERIFY(m_fixture->libraryManager->saveLibrary());
        // A QDir is just a path, so it can still build file names below after the folder itself
        // has been removed.
        const QDir site(m_fixture->siteFolder);
        if (failure == u"site") {
            QVERIFY(QDir(m_fixture->siteFolder).removeRecursively());
        } else if (failure == u"file") {
            // Removed after the item was saved, so the library still believes in the file and the
            // loss comes to light during the publish.
            QVERIFY(QFile::remove(m_fixture->directory.filePath(QStringLiteral("media/bad.mp3"))));
        } else {
            // Makes a folder called "bad.mp3", with another folder in it, at the very path the
            // file should be copied to.
            QVERIFY(site.mkpath(QStringLiteral("bad.mp3/inside")));
        }

        auto operation = m_fixture->publish(feed);
        // Checked without a retry, so the fixture's publish() has to wait for the operation's end
        // before it returns.
        QVERIFY(operation->isFinished());
        QVERIFY(operation->operationError());
        QVERIFY(!operation->operationError()->localizedDescription().isEmpty());
        // The feed file is last in line, so a failure at an earlier job has to keep it from going
        // up.
        QVERIFY(!QFile::exists(site.filePath(QStringLiteral("feed.xml"))));
        QVERIFY(m_fixture->logText().contains(QStringLiteral("ended with error")));
        backgroundFeedValue(feed, [&](NVLFeed* stored) {
            QVERIFY(!stored->publishingSettings()->dateLastPublished().isValid());
            for (NVLFeedItem* item : stored->items()) {
                QVERIFY(!item->dateLastPublished().isValid());
                // The job before the failing one went up and is marked; the failing one is not.
                const bool wentUp = failure != u"site" && item->objectID() == good->objectID();
                // The flag must be the opposite of whether the file went up. With the local file
                // missing, the good item expects false and the bad one true; with the site folder
                // gone, both expect true, so both go up again next time.
                QCOMPARE(item->enclosure()->upload()->uploadNextTime(), !wentUp);
            }
        });
    }

    void aFeedFileNotWrittenEndsThePublishWithItsError()
    {
        NVLFeed* feed = m_fixture->makeFeed();
        m_fixture->addItemWithEnclosure(feed, QStringLiteral("One"), QStringLiteral("one.mp3"), "1");
        QVERIFY(m_fixture->libraryManager->saveLibrary());
        // A file where the uploads folder goes: the feed file cannot be written there.
        const QString folder = NVLPublishFileUpload::temporaryUploadFolderURL().toLocalFile();
        // The folder must go first, as a file can't be created under the name of an existing
        // folder.
        QVERIFY(QDir(folder).removeRecursively());
        QFile blocker(folder);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();

        // Making the list does not fail as a whole. The feed file's upload is still there, in
        // first place, and carries the error in preparationError until an operation takes it up.
        const NVLPublishFileUploads uploads = m_fixture->publishingManager->publishFileUploadsForFeed(feed);
        QVERIFY(uploads.first()->isFeedFile());
        QVERIFY(uploads.first()->preparationError);
        auto operation = m_fixture->publishingManager->publishOperationForFeed(feed, uploads);
        m_fixture->publishingManager->addPublishOperation(operation);
        QTRY_VERIFY(operation->isFinished());
        // Removed before the checks that follow, since a failing check leaves the test at once and
        // would leave the blocking file behind.
        QVERIFY(QFile::remove(folder));
        QVERIFY(operation->operationError());
        QCOMPARE(operation->operationError()->localizedDescription(),
                 uploads.first()->preparationError->localizedDescription());
        // Not even the enclosure went up.
        QDirIterator files(m_fixture->siteFolder, QDir::Files, QDirIterator::Subdirectories);
        // The message is evaluated even when the check passes, so it must ask hasNext() again
        // before it calls next().
        QVERIFY2(!files.hasNext(), qPrintable(files.hasNext() ? files.next() : QString()));
    }

    void incompleteSettingsAreRefused()
    {
        NVLFeed* feed = m_fixture->makeFeed();
        // The web address is the one setting taken away. The site folder stays usable, so nothing
        // but the check of the settings can stop this publish.
        feed->publishingSettings()->server()->setWebAddress(QUrl());
        auto operation = m_fixture->publish(feed);
        QVERIFY(operation->operationError());
        // The domain is compared as well as the code, because a code has a meaning just within its
        // domain.
        QCOMPARE(operation->operationError()->domain(), NVLPublishOperationErrorDomain);
        QCOMPARE(operation->operationError()->code(), NVLPublishOperationError::SettingsIncomplete);
        QCOMPARE(QDir(m_fixture->siteFolder).entryList(QDir::Files).size(), 0);
    }

    void aCancelledOperationEndsWithoutError()
    {
        NVLFeed* feed = m_fixture->makeFeed();
        auto operation = m_fixture->publishingManager->publishOperationForFeed(
            feed, m_fixture->publishingManager->publishFileUploadsForFeed(feed));
        int didEnd = 0;
        auto token = m_fixture->center->addObserver(NVLPublishOperationDidEndNotification, operation.get(), nullptr,
                                                    [&](const nvl::Notification&) { ++didEnd; });
        // Cancelled before it is queued. It is queued all the same, because the test expects even
        // such an operation to finish, to post its end notification and to clear away its feed
        // file.
        operation->cancel();
        m_fixture->publishingManager->addPublishOperation(operation);
        QTRY_VERIFY(operation->isFinished());
        // A cancel counts as an ending of its own and not as a failure.
        QVERIFY(!operation->operationError());
        QTRY_COMPARE(didEnd, 1);
        QCOMPARE(QDir(m_fixture->siteFolder).entryList(QDir::Files).size(), 0);
        // Its feed file is gone too.
        QCOMPARE(QDir(NVLPublishFileUpload::temporaryUploadFolderURL().toLocalFile()).entryList(QDir::Files).size(), 0);
    }

    void aCancelBetweenFilesStopsThePublish()
    {
        NVLFeed* feed = m_fixture->makeFeed();
        // Twenty files of 256 KiB, 5 MiB together, so that plenty are left when the cancel comes
        // after the first progress.
        for (int index = 0; index < 20; ++index) {
            m_fixture->addItemWithEnclosure(feed, QStringLiteral("Item %1").arg(index),
                                            QStringLiteral("file-%1.mp3").arg(index), QByteArray(256 * 1024, 'f'));
        }
        QVERIFY(m_fixture->libraryManager->saveLibrary());
        auto operation = m_fixture->publishingManager->publishOperationForFeed(
            feed, m_fixture->publishingManager->publishFileUploadsForFeed(feed));
        // Cancelled as soon as the first file has started (its progress).
        connect(
            operation.get(), &NVLPublishOperation::progressChanged, operation.get(),
            [&] {
                // Runs directly in the emitting thread, so the cancel takes effect before the
                // signal returns; a queued call could come after many more files. The second
                // condition keeps later progress signals from cancelling again.
                if (operation->uploadCompletedByteCount() > 0 && !operation->isCancelled()) {
                    operation->cancel();
                }
            },
            Qt::DirectConnection);
        m_fixture->publishingManager->addPublishOperation(operation);
        QTRY_VERIFY_WITH_TIMEOUT(operation->isFinished(), 10000);
        QVERIFY(!operation->operationError());
        // The folder connection queues up to eight copies behind the one under way, and the progress
        // that triggers this cancel arrives after them: at most those nine went up, never the other eleven.
        const QStringList written = QDir(m_fixture->siteFolder).entryList(QDir::Files);
        QVERIFY2(written.size() <= 9, qPrintable(written.join(u' ')));
        // The feed file comes after the twenty enclosures, so it can't be among the copies that
        // were already queued.
        QVERIFY(!written.contains(QStringLiteral("feed.xml")));
        QVERIFY(m_fixture->logText().contains(QStringLiteral("cancelled.")));
        backgroundFeedValue(feed, [&](NVLFeed* stored) {
            QVERIFY(!stored->publishingSettings()->dateLastPublished().isValid());
            // Nothing is marked as published that did not go up (a copy under way when the cancel
            // came finishes without being marked, and goes up again next time).
            for (NVLFeedItem* item : stored->items()) {
                const QString name = QFileInfo(item->enclosure()->upload()->pathOnServer()).fileName();
                // The check goes one way on purpose: a cleared flag demands the file in the
                // folder, while a file in the folder with its flag still set is accepted, as
                // described above.
                if (!item->enclosure()->upload()->uploadNextTime()) {
                    QVERIFY2(written.contains(name), qPrintable(name));
                }
            }
        });
    }

    // ---- the local folder keeps to its site folder

    void destinationsStayInsideTheSiteFolder_data()
    {
        QTest::addColumn<QString>("pathOnServer");
        QTest::addColumn<bool>("accepted");
        // SITE stands for the site folder, whose path is not known yet when the rows are made; the
        // test puts the real path in.
        QTest::newRow("absolute inside") << "SITE/a/b.mp3" << true;
        QTest::newRow("relative") << "a/b.mp3" << true;
        // As plain text this path begins with the site folder, so comparing beginnings would
        // accept it. It has to be resolved first, and then it names a file next to the site
        // folder.
        QTest::newRow("parent folder") << "SITE/../b.mp3" << false;
        QTest::newRow("relative parent") << "../b.mp3" << false;
        QTest::newRow("elsewhere") << "/etc/b.mp3" << false;
        // The folder itself lies within its own bounds but can't be the destination of a file.
        QTest::newRow("the site folder itself") << "SITE" << false;
    }

    void destinationsStayInsideTheSiteFolder()
    {
        QFETCH(QString, pathOnServer);
        QFETCH(bool, accepted);
        NVLFeed* feed = m_fixture->makeFeed();
        auto connection = NVLServerConnection::connectionForServer(feed->publishingSettings()->server(), nullptr);
        // The feed's server settings decide which kind of connection is made. The cast confirms
        // that it is the folder kind, the one that has the method under test.
        auto* folderConnection = dynamic_cast<NVLFileExportConnection*>(connection.get());
        QVERIFY(folderConnection);
        pathOnServer.replace(QStringLiteral("SITE"), m_fixture->siteFolder);
        // The method's result converts to true when it holds a path; the test compares acceptance
        // and not the path itself.
        QCOMPARE(bool(folderConnection->destinationPathForPathOnServer(pathOnServer)), accepted);
    }

    void aLinkLeadingOutIsRefused()
    {
        NVLFeed* feed = m_fixture->makeFeed();
        const QString outside = m_fixture->directory.filePath(QStringLiteral("outside"));
        QVERIFY(QDir().mkpath(outside));
        // Puts a link inside the site folder that leads to a folder beside it. Seen as text, a
        // path through the link stays inside the site folder, so the links have to be followed to
        // notice where it ends.
        QVERIFY(QFile::link(outside, QDir(m_fixture->siteFolder).filePath(QStringLiteral("link"))));
        auto connection = NVLServerConnection::connectionForServer(feed->publishingSettings()->server(), nullptr);
        auto upload =
            NVLPublishFileUpload::uploadForFile(QUrl::fromLocalFile(m_fixture->writeFile(QStringLiteral("x.txt"), "x")),
                                                nullptr, QString(), QStringLiteral("x.txt"));
        upload->pathOnServer = m_fixture->siteFolder + QStringLiteral("/link/x.txt");
        // The refused job is the first and sole one, so the refusal comes back from writeFiles()
        // itself and no delegate is needed.
        auto started = connection->writeFiles({upload});
        QVERIFY(!started);
        QCOMPARE(started.error().code(), NVLPublishingError::ConnectionFailed);
        QVERIFY(!QFile::exists(outside + QStringLiteral("/x.txt")));
    }

    // A job refused while the ones before it are still being copied (they are queued ahead) ends
    // the batch only once the job before it has gone up and been reported.
    void aJobRefusedLaterInTheBatchEndsItAfterTheOneBefore()
    {
        // Writes down the delegate calls in the order they arrive: a file's name when it has gone
        // up, "error" or "done" at the end. Both endings set ended, so the test can wait for
        // either and then see from the events which one it was.
        struct Recorder final : NVLServerConnectionDelegate {
            QStringList events;
            bool ended = false;
            void connectionDidEncounterError(NVLServerConnection*, const nvl::Error&) override
            {
                events.append(QStringLiteral("error"));
                ended = true;
            }
            void connectionDidFinishUploadingFile(NVLServerConnection*,
                                                  const std::shared_ptr<NVLPublishFileUpload>& upload) override
            {
                events.append(QFileInfo(upload->pathOnServer).fileName());
            }
            void connectionDidFinishUploading(NVLServerConnection*) override
            {
                events.append(QStringLiteral("done"));
                ended = true;
            }
        } recorder;
        NVLFeed* feed = m_fixture->makeFeed();
        const QString outside = m_fixture->directory.filePath(QStringLiteral("outside"));
        QVERIFY(QDir().mkpath(outside));
        QVERIFY(QFile::link(outside, QDir(m_fixture->siteFolder).filePath(QStringLiteral("link"))));
        NVLPublishFileUploads uploads;
        // Two jobs that can be copied, then one whose folder is the link leading out. The local
        // files are plain files named after the last part of the path.
        for (const QString& path : {QStringLiteral("a.txt"), QStringLiteral("b.txt"), QStringLiteral("link/c.txt")}) {
            const QString name = QFileInfo(path).fileName();
            auto upload = NVLPublishFileUpload::uploadForFile(
                QUrl::fromLocalFile(m_fixture->writeFile(name, name.toUtf8())), nullptr, QString(), name);
            upload->pathOnServer = m_fixture->siteFolder + QLatin1Char('/') + path;
            uploads.append(upload);
        }
        auto connection = NVLServerConnection::connectionForServer(feed->publishingSettings()->server(), nullptr);
        // The connection gets a plain pointer, so the recorder has to live as long as it may be
        // called. It is declared before the connection, and the delegate is taken away again at
        // the end of the test.
        connection->setDelegate(&recorder);
        // Starting the batch succeeds although its third job will be refused. With jobs ahead of
        // it, the refusal reaches the caller through the delegate and not through this result.
        QVERIFY(connection->writeFiles(uploads).value_or(false));
        QTRY_VERIFY(recorder.ended);
        // The whole list is compared, so it also rules out a "done" after the error, or an error
        // reported before "b.txt".
        QCOMPARE(recorder.events,
                 (QStringList{QStringLiteral("a.txt"), QStringLiteral("b.txt"), QStringLiteral("error")}));
        QVERIFY(QFile::exists(m_fixture->siteFolder + QStringLiteral("/b.txt")));
        QVERIFY(!QFile::exists(outside + QStringLiteral("/c.txt")));
        connection->setDelegate(nullptr);
    }

    void missingFoldersAreMadeOnlyWhenAsked()
    {
        NVLFeed* feed = m_fixture->makeFeed();
        auto connection = NVLServerConnection::connectionForServer(feed->publishingSettings()->server(), nullptr);
        auto upload =
            NVLPublishFileUpload::uploadForFile(QUrl::fromLocalFile(m_fixture->writeFile(QStringLiteral("x.txt"), "x")),
                                                nullptr, QString(), QStringLiteral("x.txt"));
        const QString folder = m_fixture->siteFolder + QStringLiteral("/a/b");
        upload->pathOnServer = folder + QStringLiteral("/x.txt");
        // The upload does not ask for missing folders by default, so the job is refused at once
        // and the message names the whole folder, "a/b", and not just its first missing part.
        auto refused = connection->writeFiles({upload});
        QVERIFY(!refused);
        QCOMPARE(refused.error().localizedDescription(), QStringLiteral("Folder \"%1\" cannot be found.").arg(folder));
        // The same upload and the same connection are used again, so the earlier refusal must not
        // have left the connection unusable.
        upload->createServerPathIfNeccessary = true;
        QVERIFY(connection->writeFiles({upload}).value_or(false));
        // The copy runs after writeFiles() has returned, so the file is awaited.
        QTRY_VERIFY(QFile::exists(folder + QStringLiteral("/x.txt")));
    }

    // ---- one file on its own

    void uploadsOneFile_data()
    {
        QTest::addColumn<bool>("siteFolderExists");
        QTest::newRow("into the site folder") << true;
        QTest::newRow("site folder gone") << false;
    }

    void uploadsOneFile()
    {
        QFETCH(bool, siteFolderExists);
        NVLFeed* feed = m_fixture->makeFeed();
        QVERIFY(m_fixture->libraryManager->saveLibrary());
        // 3 times 1024 times 1024 is 3145728 bytes, the number expected below and shown as "3.00
        // MiB".
        const QByteArray data(3 * 1024 * 1024, 'x');
        const QString path = m_fixture->writeFile(QStringLiteral("files/picture.png"), data);
        auto upload =
            NVLPublishFileUpload::uploadForFile(QUrl::fromLocalFile(path), feed->publishingSettings()->server(),
                                                QStringLiteral("images"), QStringLiteral("picture.png"));
        // The "images" folder does not exist in the site folder yet, so without this flag the
        // upload would be refused.
        upload->createServerPathIfNeccessary = true;
        // Removed even though the upload may create folders. That permission covers folders below
        // the site folder; a missing site folder itself must still end in an error and not be made
        // anew.
        if (!siteFolderExists) {
            QVERIFY(QDir(m_fixture->siteFolder).removeRecursively());
        }
        auto operation =
            std::make_shared<NVLFileUploadOperation>(upload, m_fixture->libraryManager.get(), m_fixture->log.get());
        // A queue of the test's own: this operation runs without the publishing manager.
        nvl::OperationQueue queue;
        queue.addOperation(operation);
        QTRY_VERIFY(operation->isFinished());
        QCOMPARE(bool(operation->operationError()), !siteFolderExists);
        if (siteFolderExists) {
            QCOMPARE(operation->totalByteCount(), qint64(3145728));
            QCOMPARE(operation->completedByteCount(), qint64(3145728));
            QCOMPARE(operation->localizedDescription(), QStringLiteral("picture.png"));
            QCOMPARE(operation->localizedAdditionalDescription(), QStringLiteral("3.00 MiB of 3.00 MiB"));
            QCOMPARE(PublishingTestFixture::readFile(m_fixture->siteFolder + QStringLiteral("/images/picture.png")),
                     data);
        } else {
            QCOMPARE(operation->operationError()->localizedDescription(),
                     QStringLiteral("The site folder cannot be found."));
        }
    }

    // ---- the queue

    void operationsWaitWhileTheNetworkIsDown()
    {
        NVLFeed* feed = m_fixture->makeFeed();
        NVLPublishingManager& manager = *m_fixture->publishingManager;
        int disabled = 0;
        int added = 0;
        auto disabledToken = m_fixture->center->addObserver(NVLPublishManagerDidDisableOperationsNotification, nullptr,
                                                            nullptr, [&](const nvl::Notification&) { ++disabled; });
        auto addedToken = m_fixture->center->addObserver(NVLPublishingManagerDidAddOperationNotification, nullptr,
                                                         nullptr, [&](const nvl::Notification&) { ++added; });
        QVERIFY(m_fixture->libraryManager->saveLibrary());
        // The manager reacts while setReachable() runs, so the next two lines can check without
        // waiting.
        m_fixture->reachability.setReachable(false);
        QVERIFY(manager.arePublishOperationsSuspended());
        QCOMPARE(disabled, 1);
        // Two publishes of the same feed, so that the order between them can be checked as well as
        // the waiting.
        auto first = manager.publishOperationForFeed(feed, manager.publishFileUploadsForFeed(feed));
        auto second = manager.publishOperationForFeed(feed, manager.publishFileUploadsForFeed(feed));
        manager.addPublishOperation(first);
        manager.addPublishOperation(second);
        QCOMPARE(added, 2);
        // Gives the queue time to start something it should not; without the pause the next check
        // would pass simply because it came too early.
        QTest::qWait(100);
        QVERIFY(!first->isExecuting() && !first->isFinished());
        // An operation that is waiting for the network already counts as in progress.
        QVERIFY(manager.isPublishOperationInProgress());
        // With two operations for one feed, the manager names the earlier one.
        QCOMPARE(manager.operationForFeed(feed->objectID()), first);
        // The second depends on the first, so two publishes of one feed don't write to the same
        // files at once. It also means that waiting for the second below covers the first.
        QVERIFY(second->dependencies().contains(first));

        m_fixture->reachability.setReachable(true);
        QVERIFY(!manager.arePublishOperationsSuspended());
        QTRY_VERIFY_WITH_TIMEOUT(second->isFinished(), 10000);
        QVERIFY(first->isFinished());
        QVERIFY(!first->operationError() && !second->operationError());
        QTRY_VERIFY(!manager.isPublishOperationInProgress());
    }

    void theUploadsFolderGoesAtQuit()
    {
        const QString folder = NVLPublishFileUpload::temporaryUploadFolderURL().toLocalFile();
        QVERIFY(QFileInfo(folder).isDir());
        // Puts a file into the uploads folder, so that the folder is not empty and removing it has
        // to include its contents.
        QVERIFY(!m_fixture->writeFile(QStringLiteral("container/Nivolo/Nivolo Library.nvllib/Uploads/a.xml"), "x")
                     .isEmpty());
        m_fixture->publishingManager->applicationWillTerminate();
        QVERIFY(!QFileInfo::exists(folder));
    }

    // ---- the post-publish script

    void postPublishScript_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<bool>("executable");
        QTest::addColumn<QString>("expectedLine");
        // The script echoes its first argument and the number of arguments. The expected "(1)"
        // shows that it gets the feed's address and nothing else.
        QTest::newRow("runs with the feed URL") << "done.sh" << QByteArray("#!/bin/sh\necho \"published $1 ($#)\"\n")
                                                << true << "published https://example.com/feed.xml (1)";
        // An empty script means that the test writes no file, so the name leads nowhere.
        QTest::newRow("missing") << "absent.sh" << QByteArray() << false
                                 << "Cannot run script as the file does not exist";
        QTest::newRow("not executable") << "plain.sh" << QByteArray("#!/bin/sh\necho no\n") << false
                                        << "Cannot run that kind of script";
        // The script is left empty here because the test itself writes the file that this name
        // leads to.
        QTest::newRow("outside the folder")
            << "../escape.sh" << QByteArray() << false << "Cannot run that kind of script";
        // The status the script ends with has to reappear in the log line.
        QTest::newRow("failing") << "fail.sh" << QByteArray("#!/bin/sh\nexit 3\n") << true
                                 << "Error running script: The script ended with status 3.";
        // The script would run for 30 s, longer than it is given. Just a part of the line is
        // compared, so the row does not depend on the limit itself.
        QTest::newRow("too slow") << "slow.sh" << QByteArray("#!/bin/sh\nsleep 30\n") << true << "did not end within";
    }

    void postPublishScript()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, script);
        QFETCH(bool, executable);
        QFETCH(QString, expectedLine);
        const QString folder = LibraryLocations::userScriptsFolderURL().toLocalFile();
        QVERIFY(QDir().mkpath(folder));
        // A script just outside the scripts folder, which a name with ".." would reach.
        const QString escape = QFileInfo(folder).absolutePath() + QStringLiteral("/escape.sh");
        QFile escapeFile(escape);
        QVERIFY(escapeFile.open(QIODevice::WriteOnly));
        escapeFile.write("#!/bin/sh\necho escaped\n");
        escapeFile.close();
        // Made executable, so a refusal of this script can't be put down to missing permission; it
        // has to come from where the file lies.
        escapeFile.setPermissions(escapeFile.permissions() | QFileDevice::ExeOwner);
        if (!script.isEmpty()) {
            QFile file(folder + QLatin1Char('/') + name);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(script);
            file.close();
            // Set in full and not added to what the file has, so the "not executable" row is
            // certain to lack the right to run.
            QFileDevice::Permissions permissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
            if (executable) {
                permissions |= QFileDevice::ExeOwner;
            }
            QVERIFY(file.setPermissions(permissions));
        }
        NVLFeed* feed = m_fixture->makeFeed();
        feed->publishingSettings()->setPostPublishingScriptFilename(name);
        auto operation = m_fixture->publish(feed);
        // Holds for all rows: a script that is refused, fails or takes too long shows up in the
        // log and does not turn the publish into a failed one.
        QVERIFY2(!operation->operationError(), qPrintable(errorText(*operation)));
        // Scripts run on a queue of their own after the publish, so the publish being over says
        // nothing about them. The log line may still arrive through the event loop afterwards,
        // hence the retry below.
        m_fixture->publishingManager->scriptQueue().waitUntilAllOperationsAreFinished();
        QTRY_VERIFY2(m_fixture->logText().contains(expectedLine), qPrintable(m_fixture->logText()));
        // "escaped" is what the outside script prints and not part of its file name, so the word
        // in the log would prove that it ran.
        QVERIFY(!m_fixture->logText().contains(QStringLiteral("escaped")));
    }

    void noFeedFileNoRecordNoScript()
    {
        NVLFeed* feed = m_fixture->makeFeed();
        feed->publishingSettings()->setPostPublishingScriptFilename(QStringLiteral("any.sh"));
        NVLPublishFileUploads uploads = m_fixture->publishingManager->publishFileUploadsForFeed(feed);
        // The feed has no enclosures, so with its feed file left out nothing remains to be sent
        // and the operation still ends without an error.
        uploads.first()->shouldUpload = false;
        QVERIFY(m_fixture->libraryManager->saveLibrary());
        auto operation = m_fixture->publishingManager->publishOperationForFeed(feed, uploads);
        m_fixture->publishingManager->addPublishOperation(operation);
        QTRY_VERIFY(operation->isFinished());
        QVERIFY(!operation->operationError());
        m_fixture->publishingManager->scriptQueue().waitUntilAllOperationsAreFinished();
        // No "any.sh" is ever made. Had the manager tried to run it, the log would hold the line
        // about a script that does not exist, as in the "missing" row above.
        QVERIFY(!m_fixture->logText().contains(QStringLiteral("script")));
        backgroundFeedValue(
            feed, [](NVLFeed* stored) { QVERIFY(!stored->publishingSettings()->dateLastPublished().isValid()); });
        // A feed file that was not sent stays in the uploads folder, so the test removes it.
        QFile::remove(uploads.first()->fileURL().toLocalFile());
    }

    // ---- the schedule

    void aFutureItemIsPublishedWhenItsMinuteComes()
    {
        NVLPublishingManager& manager = *m_fixture->publishingManager;
        // Scheduled feeds are armed on the computer the library names for it, so the rest of this
        // test makes sense only if that is the current one.
        const NVLDevice* device = m_fixture->libraryManager->library()->scheduledFeedsDevice();
        QVERIFY(device);
        QCOMPARE(device->deviceIdentifier(), NVLDevice::currentDeviceIdentifier());
        NVLFeed* feed = m_fixture->makeFeed();
        feed->publishingSettings()->setFutureItemsAction(NVLFeedPublishingSettings::PublishAutomaticallyWhenDue);
        NVLFeedItem* item = feed->addNewItemAsDraft(false);
        item->setTitle(QStringLiteral("Tomorrow's news"));
        const QDateTime now = m_fixture->clock->now();
        // The current time is cut to its minute and ten minutes are added. With the clock at
        // 12:00:20 this gives 12:10:00, and the item dated 12:10:45 below is expected to fire at
        // 12:10:00, the start of its minute.
        const QDateTime minute = NVLPublishingScheduledItem::fireDateForPublishDate(now).addSecs(600);
        item->setPubDate(minute.addSecs(45));
        QVERIFY(m_fixture->libraryManager->saveLibrary());
        manager.updateScheduleForFeed(feed);
        QCOMPARE(manager.scheduledFireDateForItem(item->objectID()), std::optional<QDateTime>(minute));
        QVERIFY(manager.feedsScheduled());

        // Moving it within its minute changes nothing; to another minute re-arms it.
        item->setPubDate(minute.addSecs(10));
        manager.updateScheduleForFeed(feed);
        QCOMPARE(manager.scheduledFireDateForItem(item->objectID()), std::optional<QDateTime>(minute));

        // Stored in the store's metadata and re-armed by a manager started afterwards.
        const QVariantMap metadata = m_fixture->libraryManager->libraryPersistentStore()->metadata();
        QVERIFY(metadata.contains(NVLPublishingManagerScheduledFeedsMetadataKey));

        QVERIFY(m_fixture->libraryManager->saveLibrary());
        // One second before the minute nothing may start. The event loop turns once, so a timer
        // that fired too early would have its chance to show.
        m_fixture->clock->advanceTo(minute.addSecs(-1));
        QCoreApplication::processEvents();
        QVERIFY(!manager.isPublishOperationInProgress());
        m_fixture->clock->advanceTo(minute);
        // A small publish may be over before the first look, so either sign will do: the operation
        // is still known, or its feed file is already there.
        QTRY_VERIFY(manager.operationForFeed(feed->objectID()) ||
                    QFile::exists(m_fixture->siteFolder + QStringLiteral("/feed.xml")));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(m_fixture->siteFolder + QStringLiteral("/feed.xml")), 10000);
        QTRY_VERIFY(!manager.isPublishOperationInProgress());
        // Looks for the word before the apostrophe, because an XML writer may put the apostrophe
        // itself down as an entity.
        QVERIFY(
            PublishingTestFixture::readFile(m_fixture->siteFolder + QStringLiteral("/feed.xml")).contains("Tomorrow"));
        // The item has fired and leaves the schedule, so it is not published a second time.
        QVERIFY(!manager.feedsScheduled());
    }

    void theScheduleSurvivesARestartAndCatchesUp()
    {
        NVLFeed* feed = m_fixture->makeFeed();
        feed->publishingSettings()->setFutureItemsAction(NVLFeedPublishingSettings::PublishAutomaticallyWhenDue);
        NVLFeedItem* item = feed->addNewItemAsDraft(false);
        item->setPubDate(m_fixture->clock->now().addSecs(3600));
        QVERIFY(m_fixture->libraryManager->saveLibrary());
        m_fixture->publishingManager->updateScheduleForFeed(feed);
        QCOMPARE(m_fixture->publishingManager->scheduledItemCount(), 1);

        // A new manager (the next launch) while the item's date has passed.
        m_fixture->makePublishingManager();
        // The item was due after one hour, so it is an hour late by the time the new manager looks
        // at the schedule.
        m_fixture->clock->advance(2h);
        m_fixture->publishingManager->updateScheduleAtStartup();
        // An item whose time has passed is kept and not dropped at startup.
        QCOMPARE(m_fixture->publishingManager->scheduledItemCount(), 1);
        // A late item is published five seconds after startup: nothing yet after four seconds, and
        // the publish with the fifth.
        m_fixture->clock->advance(4s);
        QCoreApplication::processEvents();
        QVERIFY(!QFile::exists(m_fixture->siteFolder + QStringLiteral("/feed.xml")));
        m_fixture->clock->advance(1s);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(m_fixture->siteFolder + QStringLiteral("/feed.xml")), 10000);
    }

    void savesThatDateAnItemScheduleIt_data()
    {
        QTest::addColumn<QString>("writer");
        // The three values are the ones changeAndSave() tells apart; "main" is what is left when
        // neither of the others matches.
        QTest::newRow("the library window") << QStringLiteral("main");
        QTest::newRow("a script") << QStringLiteral("script");
        QTest::newRow("an import or a sync") << QStringLiteral("background");
    }

    // Whoever dates an item of a feed that publishes its future items automatically, its save
    // schedules it for that minute, and the feed is published then; a later date re-arms it, a
    // move to a feed that does not schedule and a deletion disarm it.
    void savesThatDateAnItemScheduleIt()
    {
        QFETCH(QString, writer);
        NVLPublishingManager& manager = *m_fixture->publishingManager;
        NVLFeed* feed = m_fixture->makeFeed();
        feed->publishingSettings()->setFutureItemsAction(NVLFeedPublishingSettings::PublishAutomaticallyWhenDue);
        NVLFeedItem* item = feed->addNewItemAsDraft(false);
        item->setTitle(QStringLiteral("Tomorrow's news"));
        const QDateTime now = m_fixture->clock->now();
        // Dated in the past at first, so the first save must schedule nothing and what is armed
        // later comes from the change under test.
        item->setPubDate(now.addSecs(-3600));
        // A second feed without automatic publishing, the target of the move that has to disarm
        // the item.
        NVLFeed* unscheduled = m_fixture->makeFeed();
        QVERIFY(m_fixture->libraryManager->saveLibrary());
        const nvl::ManagedObjectID itemID = item->objectID();
        const nvl::ManagedObjectID feedID = feed->objectID();
        const nvl::ManagedObjectID unscheduledID = unscheduled->objectID();
        // The schedule is rebuilt through the event loop after a save. The turns come first so
        // that the next check does not pass just because the rebuild has not run.
        settle();
        QVERIFY(!manager.scheduledFireDateForItem(itemID));
        // Makes a change for changeAndSave(). The target feed is looked up in the context of the
        // item being written, since a relationship has to join objects of the same context. The ID
        // is captured by value, as the returned function outlives the call to moveTo().
        const auto moveTo = [](const nvl::ManagedObjectID& target) {
            return [target](NVLFeedItem* written, nvl::ManagedObjectContext& context) {
                auto found = context.existingObjectWithID(target);
                QVERIFY(found);
                QVERIFY(written->setValue(QStringLiteral("feed"), QVariant::fromValue<nvl::ManagedObject*>(*found)));
            };
        };

        const QDateTime minute = NVLPublishingScheduledItem::fireDateForPublishDate(now).addSecs(600);
        changeAndSave(writer, itemID, [&](NVLFeedItem* written, nvl::ManagedObjectContext&) {
            written->setPubDate(minute.addSecs(30));
        });
        // Dated 30 s into the minute, so the schedule shows the minute's start.
        QTRY_COMPARE(manager.scheduledFireDateForItem(itemID), std::optional<QDateTime>(minute));
        changeAndSave(writer, itemID, [&](NVLFeedItem* written, nvl::ManagedObjectContext&) {
            written->setPubDate(minute.addSecs(3600));
        });
        QTRY_COMPARE(manager.scheduledFireDateForItem(itemID), std::optional<QDateTime>(minute.addSecs(3600)));
        changeAndSave(writer, itemID, moveTo(unscheduledID));
        QTRY_VERIFY(!manager.scheduledFireDateForItem(itemID));
        // The item keeps its date while it is in the other feed, so moving it back is enough to
        // arm the old minute again.
        changeAndSave(writer, itemID, moveTo(feedID));
        QTRY_COMPARE(manager.scheduledFireDateForItem(itemID), std::optional<QDateTime>(minute.addSecs(3600)));

        // The minute comes: the feed goes out with the item.
        m_fixture->clock->advanceTo(minute.addSecs(3599));
        settle();
        QVERIFY(!QFile::exists(m_fixture->siteFolder + QStringLiteral("/feed.xml")));
        m_fixture->clock->advanceTo(minute.addSecs(3600));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(m_fixture->siteFolder + QStringLiteral("/feed.xml")), 10000);
        QTRY_VERIFY(!manager.isPublishOperationInProgress());
        QVERIFY(
            PublishingTestFixture::readFile(m_fixture->siteFolder + QStringLiteral("/feed.xml")).contains("Tomorrow"));
        QVERIFY(!manager.feedsScheduled());

        // After the publish the schedule is empty. The item gets a new date first, so that the
        // deletion that follows has something to disarm.
        changeAndSave(writer, itemID, [&](NVLFeedItem* written, nvl::ManagedObjectContext&) {
            written->setPubDate(minute.addSecs(7200));
        });
        QTRY_VERIFY(manager.scheduledFireDateForItem(itemID));
        changeAndSave(writer, itemID, [](NVLFeedItem* written, nvl::ManagedObjectContext& context) {
            QVERIFY(context.deleteObject(written));
        });
        QTRY_VERIFY(!manager.feedsScheduled());
    }

    // Undo of a new date in the library puts the item back at its old minute, and so does its
    // schedule.
    void undoOfADateReArmsTheOldMinute()
    {
        NVLPublishingManager& manager = *m_fixture->publishingManager;
        const QDateTime later =
            NVLPublishingScheduledItem::fireDateForPublishDate(m_fixture->clock->now()).addSecs(7200);
        NVLFeed* feed = m_fixture->makeFeed();
        feed->publishingSettings()->setFutureItemsAction(NVLFeedPublishingSettings::PublishAutomaticallyWhenDue);
        NVLFeedItem* item = feed->addNewItemAsDraft(false);
        item->setPubDate(later);
        QVERIFY(m_fixture->libraryManager->saveLibrary());
        // The test does not call updateScheduleForFeed(); the save alone has to bring the schedule
        // up to date.
        QTRY_COMPARE(manager.scheduledFireDateForItem(item->objectID()), std::optional<QDateTime>(later));
        nvl::UndoManager* undo = m_fixture->context()->undoManager();
        QVERIFY(undo);
        // Changes made so far are processed and then cleared from the undo manager, so the group
        // below holds nothing but the new date and undo can't take back the making of the item.
        m_fixture->context()->processPendingChanges();
        undo->removeAllActions();
        undo->beginUndoGrouping();
        item->setPubDate(later.addSecs(-3600));
        undo->endUndoGrouping();
        QVERIFY(m_fixture->libraryManager->saveLibrary());
        QTRY_COMPARE(manager.scheduledFireDateForItem(item->objectID()),
                     std::optional<QDateTime>(later.addSecs(-3600)));
        QVERIFY(undo->canUndo());
        undo->undo();
        QCOMPARE(item->pubDate(), later);
        // Undo changes the item in memory; the schedule follows saves, so it needs one to go back
        // to the old minute.
        QVERIFY(m_fixture->libraryManager->saveLibrary());
        QTRY_COMPARE(manager.scheduledFireDateForItem(item->objectID()), std::optional<QDateTime>(later));
    }

    // A save on a computer that does not publish the scheduled feeds arms nothing.
    void onlyTheSchedulingComputerArmsASavedDate()
    {
        m_fixture->makePublishingManager(QStringLiteral("another-computer"));
        // Has the new manager follow the library's saves. Without this call the test would pass
        // for the wrong reason, because a manager that hears of no saves arms nothing anyway.
        m_fixture->publishingManager->libraryDidLoad();
        NVLFeed* feed = m_fixture->makeFeed();
        feed->publishingSettings()->setFutureItemsAction(NVLFeedPublishingSettings::PublishAutomaticallyWhenDue);
        feed->addNewItemAsDraft(false)->setPubDate(m_fixture->clock->now().addSecs(3600));
        QVERIFY(m_fixture->libraryManager->saveLibrary());
        settle();
        QVERIFY(!m_fixture->publishingManager->feedsScheduled());
    }

    // A cloud job that brought the library's changes in rebuilds every feed's schedule; one that
    // only sent changes does not.
    void aCloudJobThatBroughtChangesRebuildsTheSchedule()
    {
        NVLFeed* feed = m_fixture->makeFeed();
        feed->publishingSettings()->setFutureItemsAction(NVLFeedPublishingSettings::PublishAutomaticallyWhenDue);
        NVLFeedItem* item = feed->addNewItemAsDraft(false);
        item->setPubDate(m_fixture->clock->now().addSecs(-3600));
        QVERIFY(m_fixture->libraryManager->saveLibrary());
        // A manager that follows no saves: only the job's end can tell it.
        m_fixture->makePublishingManager();
        NVLPublishingManager& manager = *m_fixture->publishingManager;
        const QDateTime minute =
            NVLPublishingScheduledItem::fireDateForPublishDate(m_fixture->clock->now()).addSecs(600);
        changeAndSave(QStringLiteral("background"), item->objectID(),
                      [&](NVLFeedItem* written, nvl::ManagedObjectContext&) { written->setPubDate(minute); });
        // False stands for a job that brought nothing in. The changed date is already in the
        // store, so a rebuild made by mistake would show up as a scheduled feed.
        manager.cloudOperationDidEnd(false);
        settle();
        QVERIFY(!manager.feedsScheduled());
        manager.cloudOperationDidEnd(true);
        QTRY_COMPARE(manager.scheduledFireDateForItem(item->objectID()), std::optional<QDateTime>(minute));
    }

    // Shift at launch: the run neither arms, rebuilds nor stores the schedule, whatever is saved or
    // happens meanwhile; the next launch re-arms what was stored and publishes the missed item.
    void aHeldScheduleWaitsForTheNextLaunch()
    {
        NVLFeedItem* item = scheduledItemInTenMinutes();
        QVERIFY(item);
        // Kept as raw bytes, to be compared with the metadata at the end of the held run.
        const QByteArray stored = m_fixture->libraryManager->libraryPersistentStore()
                                      ->metadata()
                                      .value(NVLPublishingManagerScheduledFeedsMetadataKey)
                                      .toByteArray();
        // If nothing had been stored, the comparison further down would hold without proving
        // anything.
        QVERIFY(!stored.isEmpty());

        m_fixture->makePublishingManager();
        NVLPublishingManager& held = *m_fixture->publishingManager;
        // The manager follows saves as in a normal launch and is then held, so the saves below do
        // reach it and have to be ignored.
        held.libraryDidLoad();
        held.holdSchedule();
        // The stored fire date, at most ten minutes ahead, is now long past. The new date set next
        // lies half an hour ahead, and a held manager must act on neither.
        m_fixture->clock->advance(1h);
        item->setPubDate(m_fixture->clock->now().addSecs(1800));
        QVERIFY(m_fixture->libraryManager->saveLibrary());
        settle();
        // From here on, the other ways to rebuild a schedule are tried in turn: a direct request,
        // a change of the system clock, and sleep followed by waking.
        held.updateScheduleForFeed(item->feed());
        m_fixture->clockChanges.changeClock();
        m_fixture->sleepMonitor.sleep();
        m_fixture->sleepMonitor.wake();
        settle();
        // Twice the five seconds after which a late item is published, so a catch-up that was
        // armed by mistake would have started.
        m_fixture->clock->advance(10s);
        settle();
        QVERIFY(!held.feedsScheduled());
        QVERIFY(!held.isPublishOperationInProgress());
        QVERIFY(!QFile::exists(m_fixture->siteFolder + QStringLiteral("/feed.xml")));
        QCOMPARE(m_fixture->libraryManager->libraryPersistentStore()
                     ->metadata()
                     .value(NVLPublishingManagerScheduledFeedsMetadataKey)
                     .toByteArray(),
                 stored);

        m_fixture->makePublishingManager();
        // This manager works from the stored schedule. Its fire date has passed, so the publish
        // comes five seconds later although the item itself is now dated about half an hour ahead.
        m_fixture->publishingManager->updateScheduleAtStartup();
        QCOMPARE(m_fixture->publishingManager->scheduledItemCount(), 1);
        m_fixture->clock->advance(5s);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(m_fixture->siteFolder + QStringLiteral("/feed.xml")), 10000);
    }

    void onlyTheSchedulingComputerSchedules()
    {
        // Unlike the similar test above, this one asks for the update directly, so the check of
        // the computer has to hold there too and not just for saves.
        m_fixture->makePublishingManager(QStringLiteral("another-computer"));
        NVLFeed* feed = m_fixture->makeFeed();
        feed->publishingSettings()->setFutureItemsAction(NVLFeedPublishingSettings::PublishAutomaticallyWhenDue);
        feed->addNewItemAsDraft(false)->setPubDate(m_fixture->clock->now().addSecs(3600));
        m_fixture->publishingManager->updateScheduleForFeed(feed);
        QVERIFY(!m_fixture->publishingManager->feedsScheduled());
    }

    void leavingAutomaticPublishingEmptiesTheFeedsSchedule()
    {
        NVLFeed* feed = m_fixture->makeFeed();
        feed->publishingSettings()->setFutureItemsAction(NVLFeedPublishingSettings::PublishAutomaticallyWhenDue);
        feed->addNewItemAsDraft(false)->setPubDate(m_fixture->clock->now().addSecs(3600));
        feed->addNewItemAsDraft(false)->setPubDate(m_fixture->clock->now().addSecs(7200));
        m_fixture->publishingManager->updateScheduleForFeed(feed);
        // Both items are armed, an hour and two hours ahead, so the emptying below has more than
        // one entry to deal with.
        QCOMPARE(m_fixture->publishingManager->scheduledItemCount(), 2);
        feed->publishingSettings()->setFutureItemsAction(NVLFeedPublishingSettings::PublishWhenDue);
        m_fixture->publishingManager->updateScheduleForFeed(feed);
        QCOMPARE(m_fixture->publishingManager->scheduledItemCount(), 0);
        // The count of items could be zero with timers still running, so the clock is asked as
        // well.
        QCOMPARE(m_fixture->clock->pendingTimerCount(), 0);
    }

    void sleepDisarmsAndWakeRearms()
    {
        NVLFeedItem* item = scheduledItemInTenMinutes();
        QVERIFY(item);
        const QDateTime date = item->pubDate();
        NVLPublishingManager& manager = *m_fixture->publishingManager;
        m_fixture->sleepMonitor.sleep();
        // One minute past the date while asleep: the timer must have been dropped, or the publish
        // would start here.
        m_fixture->clock->advanceTo(date.addSecs(60));
        QCoreApplication::processEvents();
        QVERIFY(!manager.isPublishOperationInProgress());
        m_fixture->sleepMonitor.wake();
        // On waking, the item is back with its old fire date, although that now lies in the past.
        // It is treated as a late one and published five seconds on.
        QCOMPARE(manager.scheduledFireDateForItem(item->objectID()), std::optional<QDateTime>(date));
        m_fixture->clock->advance(5s);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(m_fixture->siteFolder + QStringLiteral("/feed.xml")), 10000);
    }

    void clockChangeArmsTheScheduleAgain()
    {
        NVLFeedItem* item = scheduledItemInTenMinutes();
        QVERIFY(item);
        const QDateTime date = item->pubDate();
        NVLPublishingManager& manager = *m_fixture->publishingManager;
        // The item's timer is dropped and armed again for the same time.
        QTest::ignoreMessage(QtInfoMsg, "System clock did change");
        // Qt Test reports a failure when an ignored message does not turn up, so these calls also
        // check that the item was unscheduled and then scheduled again. They have to stand before
        // the clock change that causes the messages.
        QTest::ignoreMessage(QtInfoMsg, QRegularExpression(QStringLiteral("^Unscheduling: \"Test Feed\"")));
        QTest::ignoreMessage(QtInfoMsg, QRegularExpression(QStringLiteral("^Scheduled publish operation for")));
        m_fixture->clockChanges.changeClock();
        QCOMPARE(manager.scheduledFireDateForItem(item->objectID()), std::optional<QDateTime>(date));
        m_fixture->clock->advanceTo(date.addSecs(5));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(m_fixture->siteFolder + QStringLiteral("/feed.xml")), 10000);
    }

    // ---- the publish log

    void connectionHeaders_data()
    {
        QTest::addColumn<qint64>("protocol");
        QTest::addColumn<bool>("passive");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<QStringList>("absent");
        QTest::newRow("WebDAV") << qint64(NVLServer::WebDAVProtocol) << true
                                << QStringList{QStringLiteral("**********"), QStringLiteral("Opening connection to"),
                                               QStringLiteral("Web Site Address:"), QStringLiteral("***")}
                                << QStringList{QStringLiteral("Server Address")};
        // The port is set to 0 in the test, and the log has to show the protocol's usual one, 21
        // here and 22 for SFTP. In active mode the line for EPRT belongs in the header and the one
        // for EPSV, its passive counterpart, does not.
        QTest::newRow("FTP active") << qint64(NVLServer::FTPProtocol) << false
                                    << QStringList{QStringLiteral("Port: 21"), QStringLiteral("Use Passive Mode: No"),
                                                   QStringLiteral("Use EPRT: "), QStringLiteral("Site Root: Empty")}
                                    << QStringList{QStringLiteral("Use EPSV"), QStringLiteral("secret")};
        // "secret" is the password the test gives the server, so it must not turn up in the log
        // text.
        QTest::newRow("SFTP") << qint64(NVLServer::SFTPProtocol) << true
                              << QStringList{QStringLiteral("Port: 22"), QStringLiteral("Use Passwordless SSH: No")}
                              << QStringList{QStringLiteral("Keys Passphrase Saved"), QStringLiteral("secret")};
    }

    void connectionHeaders()
    {
        QFETCH(qint64, protocol);
        QFETCH(bool, passive);
        QFETCH(QStringList, expected);
        QFETCH(QStringList, absent);
        auto* server = m_fixture->insert<NVLServer>();
        server->setProtocol(protocol);
        server->setPort(0);
        // Settings the new server already has are kept; missing ones are inserted, because the
        // next lines use them without checking for null.
        if (!server->ftpSettings()) {
            server->setFtpSettings(m_fixture->insert<NVLFTPServerSettings>());
        }
        if (!server->sftpSettings()) {
            server->setSftpSettings(m_fixture->insert<NVLSFTPServerSettings>());
        }
        server->ftpSettings()->setUsePassiveMode(passive);
        server->setPassword(QStringLiteral("secret"));
        m_fixture->log->startLogForServer(server);
        const QString text = m_fixture->logText();
        for (const QString& line : expected) {
            // The whole log text is the message, so a failure shows what was written in place of
            // the expected line.
            QVERIFY2(text.contains(line), qPrintable(text));
        }
        for (const QString& line : absent) {
            QVERIFY2(!text.contains(line), qPrintable(text));
        }
    }

    void linesFromAnyThreadKeepTheirOrder()
    {
        std::thread writer([&] {
            for (int line = 0; line < 100; ++line) {
                m_fixture->log->writeLineToLog(QString::number(line));
            }
        });
        // The thread is over before the event loop turns again, so lines it passed to the main
        // thread are still waiting there. The count of line ends is therefore awaited.
        writer.join();
        QTRY_COMPARE(m_fixture->logText().count(u'\n'), 100);
        QStringList expected;
        for (int line = 0; line < 100; ++line) {
            expected.append(QString::number(line));
        }
        // The order is compared as one text, with a line end after the last line too.
        QCOMPARE(m_fixture->logText(), expected.join(u'\n') + u'\n');
        const QString saved = m_fixture->directory.filePath(QStringLiteral("Publish Log.txt"));
        QVERIFY(m_fixture->log->writePublishLogToURL(QUrl::fromLocalFile(saved)));
        // The saved log has to match the shown text byte for byte, encoded as UTF-8.
        QCOMPARE(PublishingTestFixture::readFile(saved), m_fixture->logText().toUtf8());
    }
};

// Starts the tests with a core application: the event loop and timers are there, and no display is
// needed. The moc file is included after it because the class with Q_OBJECT is defined in a source
// file and not in a header.
QTEST_GUILESS_MAIN(TestPublishing)
#include "tst_publishing.moc"
