/*
 * Checks how a request to publish a feed is answered and what it then leaves in the publishing
 * queue. The answers() table hands made-up Facts and Options to decide() and looks at the answer
 * alone; the other tests call publishFeed() with the fixture's manager and a stored feed, then
 * look at the queue and at the site folder. For the windows the table fixes an order of checks:
 * offline, already publishing (toolbar button only), valid, set up, confirmation. A script's
 * request skips the first and the last of these.
 */
#include "../publishing/PublishingTestFixture.h"

#include "publishing/NVLPublishOperation.h"
#include "useroperations/PublishOperations.h"

#include <QTest>

using PublishOperations::Answer;
using PublishOperations::Caller;
using PublishOperations::Facts;
using PublishOperations::Options;
using PublishOperations::Refusal;

// QTest stores column values as QVariant, so the types must be known to the meta-type system
// before addColumn and QFETCH can use them.
Q_DECLARE_METATYPE(Facts)
Q_DECLARE_METATYPE(Options)

// One Publish for the windows and for scripts: the same checks answer each caller, and each
// answer leaves the publishing queue as it says.
class PublishOperationsTest final : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<PublishingTestFixture> m_fixture;

    // The confirm flag is the caller's own wish to see the confirmation, apart from the feed's
    // showConfirmation setting.
    static Options from(Caller caller, bool confirm = false)
    {
        Options options;
        options.caller = caller;
        options.confirm = confirm;
        return options;
    }

    // A valid feed that publishes into the fixture's site folder.
    NVLFeed* readyFeed()
    {
        NVLFeed* feed = m_fixture->makeFeed();
        feed->channel()->setDescriptionText(QStringLiteral("Tides and weather."));
        return feed;
    }

private Q_SLOTS:
    void init()
    {
        // QTest runs init() and cleanup() around each test function and each data row, so no queue
        // or library carries over to the next one.
        m_fixture = std::make_unique<PublishingTestFixture>();
        m_fixture->setUp();
        QVERIFY(m_fixture->isReady());
    }

    void cleanup()
    {
        // A failed check returns from a test at once, perhaps while it is still offline, so the
        // network is put back before the fixture is torn down.
        m_fixture->reachability.setReachable(true);
        m_fixture->tearDown();
        m_fixture.reset();
    }

    void answers_data()
    {
        QTest::addColumn<Facts>("facts");
        QTest::addColumn<Options>("options");
        QTest::addColumn<Answer::Kind>("kind");
        QTest::addColumn<Refusal>("reason");
        // Each row starts from default Facts and changes only what it is about; the defaults
        // describe a feed that is online, valid, set up and idle.
        const auto with = [](const std::function<void(Facts&)>& change) {
            Facts facts;
            change(facts);
            return facts;
        };
        const Facts ready;
        const Options window = from(Caller::Window);
        const Options toolbar = from(Caller::ToolbarButton);
        const Options script = from(Caller::Automation);
        Options confirmed = window;
        // An empty list that was set still counts as the sheet's answer. Left unset, the same
        // facts lead to NeedsConfirmation.
        confirmed.confirmedUploads = NVLPublishFileUploads();
        // Fills the reason column where nothing is refused; answers() compares the reason only for
        // refused rows.
        const Refusal none = Refusal::FailedToValidate;

        QTest::newRow("window: ready, no confirmation") << ready << window << Answer::Kind::Queued << none;
        QTest::newRow("window: confirmation on")
            << with([](Facts& f) { f.showConfirmation = true; }) << window << Answer::Kind::NeedsConfirmation << none;
        // The feed's own setting is off here, so the confirm option alone brings up the
        // confirmation.
        QTest::newRow("toolbar: Alt with the click")
            << ready << from(Caller::ToolbarButton, true) << Answer::Kind::NeedsConfirmation << none;
        QTest::newRow("window: confirmed by the sheet")
            << with([](Facts& f) { f.showConfirmation = true; }) << confirmed << Answer::Kind::Queued << none;
        // All the obstacles are there at once. The toolbar button is the caller because it is also
        // refused while publishing, so this row shows that Offline wins over that refusal too.
        QTest::newRow("window: offline comes before everything") << with([](Facts& f) {
            f.offline = f.publishing = true;
            f.valid = f.canPublish = false;
        }) << toolbar << Answer::Kind::Refused << Refusal::Offline;
        // The feed is invalid as well, which shows that the running publish is reported before
        // validity.
        QTest::newRow("toolbar while publishing") << with([](Facts& f) {
            f.publishing = true;
            f.valid = false;
        }) << toolbar << Answer::Kind::Refused << Refusal::AlreadyBeingPublished;
        QTest::newRow("menu while publishing publishes again")
            << with([](Facts& f) { f.publishing = true; }) << window << Answer::Kind::Queued << none;
        QTest::newRow("window: invalid before setup") << with([](Facts& f) {
            f.valid = false;
            f.canPublish = false;
        }) << window << Answer::Kind::Refused << Refusal::FailedToValidate;
        // Setup comes first: asking to confirm uploads makes no sense while there is no place to
        // send them.
        QTest::newRow("window: not set up, even with confirmation") << with([](Facts& f) {
            f.canPublish = false;
            f.showConfirmation = true;
        }) << window << Answer::Kind::NeedsSetup << none;

        QTest::newRow("script: ready") << ready << script << Answer::Kind::Queued << none;
        QTest::newRow("script: offline waits in the queue")
            << with([](Facts& f) { f.offline = true; }) << script << Answer::Kind::Queued << none;
        // Both the feed's setting and the caller's option ask for a confirmation, and neither
        // holds a script back.
        QTest::newRow("script: confirmation is never waited for")
            << with([](Facts& f) { f.showConfirmation = true; }) << from(Caller::Automation, true)
            << Answer::Kind::Queued << none;
        QTest::newRow("script: publishing before validation") << with([](Facts& f) {
            f.publishing = true;
            f.valid = false;
        }) << script << Answer::Kind::Refused << Refusal::AlreadyBeingPublished;
        QTest::newRow("script: invalid before setup") << with([](Facts& f) {
            f.valid = false;
            f.canPublish = false;
        }) << script << Answer::Kind::Refused << Refusal::FailedToValidate;
        // A window gets NeedsSetup for the same facts and can open the setup; a script gets a
        // plain refusal with its own reason.
        QTest::newRow("script: not set up is refused")
            << with([](Facts& f) { f.canPublish = false; }) << script << Answer::Kind::Refused << Refusal::NotSetUp;
    }

    void answers()
    {
        QFETCH(Facts, facts);
        QFETCH(Options, options);
        QFETCH(Answer::Kind, kind);
        QFETCH(Refusal, reason);
        const Answer answer = PublishOperations::decide(facts, options);
        QCOMPARE(answer.kind, kind);
        if (kind == Answer::Kind::Refused) {
            QCOMPARE(answer.reason, reason);
        }
    }

    // The window's confirmation carries the jobs and queues nothing; the confirmed publish queues
    // with the sheet's jobs and may ask about a host key, a script's asks nothing.
    void confirmationThenPublish()
    {
        NVLFeed* feed = readyFeed();
        // The enclosure gives the publish a second file, so the first answer lists two uploads:
        // the feed file and monday.mp3.
        m_fixture->addItemWithEnclosure(feed, QStringLiteral("Monday"), QStringLiteral("monday.mp3"), "audio");
        feed->publishingSettings()->setShowConfirmation(true);
        QVERIFY(m_fixture->libraryManager->saveLibrary());
        NVLPublishingManager& manager = *m_fixture->publishingManager;

        Answer answer = PublishOperations::publishFeed(manager, feed, from(Caller::Window));
        QCOMPARE(answer.kind, Answer::Kind::NeedsConfirmation);
        QCOMPARE(answer.uploads.size(), 2);
        QVERIFY(!answer.operation);
        QVERIFY(!manager.isPublishOperationInProgress());

        Options confirmed = from(Caller::Window);
        // Keeps one of the two uploads, as if the other had been unticked. The file checks below
        // show that the first one is feed.xml.
        confirmed.confirmedUploads = NVLPublishFileUploads{answer.uploads.first()};
        confirmed.passwords.insert(QStringLiteral("server"), QStringLiteral("secret"));
        answer = PublishOperations::publishFeed(manager, feed, confirmed);
        QCOMPARE(answer.kind, Answer::Kind::Queued);
        QVERIFY(answer.operation);
        QVERIFY(answer.operation->canAskUser());
        QCOMPARE(manager.operationForFeed(feed->objectID()), answer.operation);
        // Waits in a running event loop for up to ten seconds, because the publish goes on after
        // publishFeed() has returned.
        QTRY_VERIFY_WITH_TIMEOUT(answer.operation->isFinished(), 10000);
        QVERIFY(!answer.operation->operationError());
        // Only the job the sheet kept went up.
        QVERIFY(QFile::exists(QDir(m_fixture->siteFolder).filePath(QStringLiteral("feed.xml"))));
        QVERIFY(!QFile::exists(QDir(m_fixture->siteFolder).filePath(QStringLiteral("monday.mp3"))));

        // The feed still has its confirmation turned on, yet the script's request goes straight
        // into the queue.
        answer = PublishOperations::publishFeed(manager, feed, from(Caller::Automation));
        QCOMPARE(answer.kind, Answer::Kind::Queued);
        QVERIFY(!answer.operation->canAskUser());
        QTRY_VERIFY_WITH_TIMEOUT(answer.operation->isFinished(), 10000);
    }

    // Offline, the window is told and nothing queues; a script's publish waits for the network,
    // and while it waits the next script is refused, the menu queues behind it.
    void offlineAndPublishing()
    {
        NVLFeed* feed = readyFeed();
        QVERIFY(m_fixture->libraryManager->saveLibrary());
        NVLPublishingManager& manager = *m_fixture->publishingManager;
        m_fixture->reachability.setReachable(false);

        Answer answer = PublishOperations::publishFeed(manager, feed, from(Caller::Window));
        QCOMPARE(answer.kind, Answer::Kind::Refused);
        QCOMPARE(answer.reason, Refusal::Offline);
        QVERIFY(!manager.isPublishOperationInProgress());

        answer = PublishOperations::publishFeed(manager, feed, from(Caller::Automation));
        QCOMPARE(answer.kind, Answer::Kind::Queued);
        // Keeps its own reference to the first operation, since answer is overwritten by the
        // requests that follow.
        const std::shared_ptr<NVLPublishOperation> waiting = answer.operation;
        QCOMPARE(manager.operationForFeed(feed->objectID()), waiting);
        // An operation that only waits for the network already counts as publishing.
        answer = PublishOperations::publishFeed(manager, feed, from(Caller::Automation));
        QCOMPARE(answer.kind, Answer::Kind::Refused);
        QCOMPARE(answer.reason, Refusal::AlreadyBeingPublished);

        // From here the waiting operation may run and finish at any time, so the next answer is
        // compared only if it has not finished yet.
        m_fixture->reachability.setReachable(true);
        answer = PublishOperations::publishFeed(manager, feed, from(Caller::Window));
        if (!waiting->isFinished()) {
            QCOMPARE(answer.kind, Answer::Kind::Queued);
        }
        // Waits for the whole queue and not just the first operation, as the window's publish may
        // still be behind it.
        QTRY_VERIFY_WITH_TIMEOUT(!manager.isPublishOperationInProgress(), 10000);
        QVERIFY(!waiting->operationError());
    }

    void missingOrNotSetUpFeed()
    {
        NVLPublishingManager& manager = *m_fixture->publishingManager;
        // A null feed is answered like an invalid one.
        Answer answer = PublishOperations::publishFeed(manager, nullptr, from(Caller::Automation));
        QCOMPARE(answer.kind, Answer::Kind::Refused);
        QCOMPARE(answer.reason, Refusal::FailedToValidate);

        auto* feed = m_fixture->insert<NVLFeed>();
        feed->channel()->setTitle(QStringLiteral("Nowhere"));
        feed->channel()->setLink(QUrl(QStringLiteral("https://example.com/")));
        feed->channel()->setDescriptionText(QStringLiteral("Not published anywhere yet."));
        QVERIFY(m_fixture->libraryManager->saveLibrary());
        // The feed has to be valid here: validity is checked before setup, so an invalid one would
        // be refused with FailedToValidate and the NotSetUp check would prove nothing.
        QVERIFY(feed->isValid());
        answer = PublishOperations::publishFeed(manager, feed, from(Caller::Automation));
        QCOMPARE(answer.kind, Answer::Kind::Refused);
        QCOMPARE(answer.reason, Refusal::NotSetUp);
        QCOMPARE(PublishOperations::publishFeed(manager, feed, from(Caller::ToolbarButton)).kind,
                 Answer::Kind::NeedsSetup);
        QVERIFY(!manager.isPublishOperationInProgress());
    }
};

// The Q_OBJECT class is defined in this source file, so the moc output has to be included after
// it.
QTEST_MAIN(PublishOperationsTest)
#include "tst_publishoperations.moc"
