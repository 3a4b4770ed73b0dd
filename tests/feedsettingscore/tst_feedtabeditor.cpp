// What the Feed tab's optional sections do to the feed, without a display: showing one is one undo
// step; removing one that holds data asks and, answered Remove, clears it in one step, answered
// Cancel changes nothing; removing an empty one only hides it; a new feed image takes the
// channel's title and link.
#include "../app/ScriptedUserInteraction.h"
#include "../model/LibraryTestFixture.h"

#include "feedsettingscore/FeedTabEditor.h"
#include "model/feed/NVLCategory.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedChannelAttributes.h"
#include "model/feed/NVLFeedChannelViewSettings.h"
#include "model/feed/NVLFeedCloud.h"
#include "model/feed/NVLFeedImage.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/foundation/UndoManager.h"
#include "platform/foundation/UserDefaults.h"

#include <QImage>
#include <QTest>

// Runs FeedTabEditor against a feed in a real store, with alerts answered from a script instead of
// a person. init() gives each test a new feed and an empty undo stack, so a step found later comes
// from what the test did. The removal test is a table: prepare() puts a section into a known
// state, remove() calls the matching editor method, and shown() and holdsData() read the outcome
// from the model, not from the editor. The other tests cover a change of feed during a question,
// showing sections and adding an image. Answers are put into m_interaction before the editor is
// called, keyed by the alert's name.
class TestFeedTabEditor final : public QObject, private UndoableStoreFixture {
    Q_OBJECT

    LibraryTestFixture m_fixture;
    // Lives in m_context and is replaced by init() before each test, so the pointer must not be
    // kept past cleanup().
    NVLFeed* m_feed = nullptr;
    // One object serves all the tests, so init() clears both its record and its answers; an alert
    // left over from one row would spoil the next row's count.
    ScriptedUserInteraction m_interaction;
    // A member, so that it outlives the editors, which are locals of the test functions.
    nvl::OperationQueue m_queue;

    EditorServices services()
    {
        return EditorServices{nvl::UserDefaults::standardUserDefaults(), nvl::NotificationCenter::defaultCenter(),
                              m_queue, nvl::Clock::system(), m_interaction};
    }

    // Reads m_feed each time, so in init() it can be used only after the feed is inserted. A
    // second feed's channel has to be reached through that feed.
    NVLFeedChannelAttributes* channel() const { return m_feed->channel(); }

    // Shows the section and, with data, puts something in it; what is in it afterwards.
    void prepare(const QString& section, bool withData)
    {
        // For skip, info and categories the shown flag is separate from the data, so it is set
        // even without data. That gives the "shown but empty" state which the Hide rows start
        // from.
        NVLFeedChannelViewSettings* view = channel()->viewSettings();
        if (section == QLatin1String("skip")) {
            view->setShowSkipHoursDays(true);
            if (withData) {
                channel()->setSkipDays(QStringLiteral("Saturday"));
            }
        } else if (section == QLatin1String("info")) {
            view->setShowAdditionalInfo(true);
            if (withData) {
                channel()->setManagingEditor(QStringLiteral("editor@example.com (Ed)"));
            }
        } else if (section == QLatin1String("categories")) {
            view->setShowCategories(true);
            if (withData) {
                auto* category = m_context->insertNewObject<NVLCategory>(NVLCategory::entityName());
                category->setName(QStringLiteral("Tides"));
                channel()->addCategoriesObject(category);
            }
        } else if (section == QLatin1String("cloud") && withData) {
            // Cloud and image have no flag here: the object itself is the section, so without data
            // there is nothing to prepare.
            channel()->setCloud(m_context->insertNewObject<NVLFeedCloud>(NVLFeedCloud::entityName()));
        } else if (section == QLatin1String("image") && withData) {
            channel()->setImage(m_context->insertNewObject<NVLFeedImage>(NVLFeedImage::entityName()));
        }
        // Pending changes are settled before the stack is emptied, so that the preparation leaves
        // no step behind. A leftover one would make canUndo() true in the Cancel rows.
        m_context->processPendingChanges();
        m_undoManager->removeAllActions();
    }

    bool holdsData(const QString& section) const
    {
        // The image is the fall-through here and in remove(), so a misspelt section name in the
        // table would test the image instead of failing.
        if (section == QLatin1String("skip")) {
            return !channel()->skipDays().isEmpty();
        }
        if (section == QLatin1String("info")) {
            return !channel()->managingEditor().isEmpty();
        }
        if (section == QLatin1String("categories")) {
            return !channel()->categories().isEmpty();
        }
        if (section == QLatin1String("cloud")) {
            return channel()->cloud() != nullptr;
        }
        return channel()->image() != nullptr;
    }

    bool shown(const QString& section) const
    {
        const NVLFeedChannelViewSettings* view = channel()->viewSettings();
        if (section == QLatin1String("skip")) {
            return view->showSkipHoursDays();
        }
        if (section == QLatin1String("info")) {
            return view->showAdditionalInfo();
        }
        if (section == QLatin1String("categories")) {
            return view->showCategories();
        }
        // For cloud and image, being shown means being there, so shownAfter and dataAfter must
        // agree in their rows.
        return holdsData(section);
    }

    void remove(FeedTabEditor& editor, const QString& section, std::function<void()> done)
    {
        if (section == QLatin1String("skip")) {
            editor.removeSkipHoursDays(std::move(done));
        } else if (section == QLatin1String("info")) {
            editor.removeFeedAdditionalInfo(std::move(done));
        } else if (section == QLatin1String("categories")) {
            editor.removeFeedCategories(std::move(done));
        } else if (section == QLatin1String("cloud")) {
            editor.removeFeedCloud(std::move(done));
        } else {
            editor.removeFeedImage(std::move(done));
        }
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_fixture.setUp()); }
    void init()
    {
        // A failed check in init() makes Qt Test skip the test function, so the tests can rely on
        // an open store.
        QVERIFY(openStore(m_fixture));
        m_feed = m_context->insertNewObject<NVLFeed>(NVLFeed::entityName());
        // addFeedImage() expects a new image to take over exactly this title and link.
        channel()->setTitle(QStringLiteral("Harbour Talk"));
        channel()->setLink(QUrl(QStringLiteral("https://harbour.example/")));
        // The feed is settled before the undo manager is attached, so that its insertion is not a
        // step a test could undo.
        m_context->processPendingChanges();
        m_context->setUndoManager(m_undoManager.get());
        m_undoManager->removeAllActions();
        m_interaction.alertsShown.clear();
        m_interaction.alertAnswers.clear();
    }
    void cleanup()
    {
        // Detached first, so that closing the store cannot register anything with the undo
        // manager.
        m_context->setUndoManager(nullptr);
        closeStore();
    }

    // Removing a section: whether it asks, what the answer does, and the undo step's name.
    void removeSection_data()
    {
        QTest::addColumn<QString>("section");
        QTest::addColumn<bool>("withData");
        QTest::addColumn<int>("answer"); // the button chosen; -1 when nothing is asked
        QTest::addColumn<QString>("alertName");
        QTest::addColumn<bool>("shownAfter");
        QTest::addColumn<bool>("dataAfter");
        QTest::addColumn<QString>("undoName"); // empty: nothing changed

        // Nothing is asked, but turning the flag off is itself a change, so a step is expected;
        // its name says Hide, not Remove.
        QTest::newRow("skip, empty: hidden")
            << "skip" << false << -1 << "" << false << false << "Hide Skip Hours & Days";
        // Traced: prepare() sets the flag and "Saturday", button 0 answers the one alert, then
        // flag and days are gone, done has run once, and a single undo brings the days back.
        QTest::newRow("skip, data, remove")
            << "skip" << true << 0 << "removeSkipHoursDaysAlert" << false << false << "Remove Skip Hours & Days";
        QTest::newRow("skip, data, cancel") << "skip" << true << 1 << "removeSkipHoursDaysAlert" << true << true << "";
        QTest::newRow("info, empty: hidden") << "info" << false << -1 << "" << false << false << "Hide Additional Info";
        QTest::newRow("info, data, remove")
            << "info" << true << 0 << "removeAdditionalInfoAlert" << false << false << "Remove Additional Info";
        QTest::newRow("categories, empty: hidden")
            << "categories" << false << -1 << "" << false << false << "Hide Feed Categories";
        QTest::newRow("categories, data, remove") << "categories" << true << 0 << "removeFeedCategoriesAlert" << false
                                                  << false << "Remove All Feed Categories";
        QTest::newRow("categories, data, cancel")
            << "categories" << true << 1 << "removeFeedCategoriesAlert" << true << true << "";
        QTest::newRow("cloud, remove") << "cloud" << true << 0 << "removeFeedCloudAlert" << false << false
                                       << "Remove Feed Cloud";
        QTest::newRow("cloud, cancel") << "cloud" << true << 1 << "removeFeedCloudAlert" << true << true << "";
        QTest::newRow("image, remove") << "image" << true << 0 << "removeFeedImageAlert" << false << false
                                       << "Remove Feed Image";
        // No object and no flag, so there is nothing to change: no alert, no step and no call of
        // done.
        QTest::newRow("no image: nothing") << "image" << false << -1 << "" << false << false << "";
    }

    void removeSection()
    {
        QFETCH(QString, section);
        QFETCH(bool, withData);
        QFETCH(int, answer);
        QFETCH(QString, alertName);
        QFETCH(bool, shownAfter);
        QFETCH(bool, dataAfter);
        QFETCH(QString, undoName);
        prepare(section, withData);
        FeedTabEditor editor(services(), this);
        editor.setFeed(m_feed);
        if (answer >= 0) {
            m_interaction.alertAnswers.insert(alertName, UserInteraction::AlertAnswer{answer, false});
        }
        int done = 0;
        // Counted rather than flagged, so that a second call would fail the comparison with 1. The
        // counter is a local, so the callback must not run after this function returns.
        remove(editor, section, [&done] { ++done; });
        // Gives the event loop a turn first. In rows that expect no alert the next check would
        // pass at once with 0, and an alert posted for later would go unnoticed.
        QTest::qWait(0);
        QTRY_COMPARE(m_interaction.alertsShown.size(), answer >= 0 ? 1 : 0);
        if (answer >= 0) {
            QCOMPARE(m_interaction.alertsShown.first().name, alertName);
        }
        QCOMPARE(shown(section), shownAfter);
        QCOMPARE(holdsData(section), dataAfter);
        // done belongs to a change, not to an answer: after Cancel it must not have been called.
        QCOMPARE(done, undoName.isEmpty() ? 0 : 1);
        QCOMPARE(m_undoManager->canUndo(), !undoName.isEmpty());
        if (undoName.isEmpty()) {
            return;
        }
        QCOMPARE(m_undoManager->undoActionName(), undoName);
        m_undoManager->undo();
        QCOMPARE(holdsData(section), withData);
    }

    // The question was asked for one feed: answered after another feed was selected, it changes
    // the feed it was asked for.
    void answerChangesTheFeedAsked()
    {
        prepare(QStringLiteral("skip"), true);
        auto* other = m_context->insertNewObject<NVLFeed>(NVLFeed::entityName());
        // The second feed shows the same section with its own day, so a removal that hit the wrong
        // feed would be seen as a lost "Sunday".
        other->channel()->viewSettings()->setShowSkipHoursDays(true);
        other->channel()->setSkipDays(QStringLiteral("Sunday"));
        FeedTabEditor editor(services(), this);
        editor.setFeed(m_feed);
        m_interaction.alertAnswers.insert(QStringLiteral("removeSkipHoursDaysAlert"), {0, false});
        // The feed is switched with no turn of the event loop in between, so an answer delivered
        // through the loop finds the editor already on the other feed.
        editor.removeSkipHoursDays({});
        editor.setFeed(other);
        QTRY_VERIFY(channel()->skipDays().isEmpty());
        QCOMPARE(other->channel()->skipDays(), QStringLiteral("Sunday"));
    }

    // Showing: once, as one undo step; the categories also bring their podcasts note back.
    void showSection()
    {
        FeedTabEditor editor(services(), this);
        // Without a feed there is nothing to show, and the editor answers false.
        QVERIFY(!editor.showSkipHoursDays());
        editor.setFeed(m_feed);
        // Set by hand so that the check below can see the editor turn it off again; the stack is
        // then emptied to leave only the editor's step.
        channel()->viewSettings()->setHideCategoriesWarningForPodcasts(true);
        m_undoManager->removeAllActions();
        QVERIFY(editor.showFeedCategories());
        QVERIFY(channel()->viewSettings()->showCategories());
        QVERIFY(!channel()->viewSettings()->hideCategoriesWarningForPodcasts());
        QCOMPARE(m_undoManager->undoActionName(), QStringLiteral("Show Feed Categories"));
        QVERIFY(!editor.showFeedCategories());
        // The podcast groups' sections need their extensions.
        QVERIFY(!editor.showPodcastLegacy());
        QVERIFY(!editor.showPodcastIndexFunding());
        QVERIFY(editor.addFeedCloud());
        QVERIFY(!editor.addFeedCloud());
        QVERIFY(editor.sectionState().hasCloud);
        // The refused second addFeedCloud() must have put no step over the first, or this undo
        // would leave the cloud in place.
        m_undoManager->undo();
        QVERIFY(!channel()->cloud());
    }

    // A new feed image: refused data leaves no image and shows the alert; a picture becomes the
    // image with the channel's title and link, in one step; a feed no longer edited gets none.
    void addFeedImage()
    {
        FeedTabEditor editor(services(), this);
        editor.setFeed(m_feed);
        const QUrl address(QStringLiteral("https://harbour.example/logo.png"));
        // The bytes are handed in with the address, and these cannot be read as a picture, so the
        // result is null.
        QVERIFY(!editor.addFeedImageFromURL(m_feed, address, QByteArrayLiteral("no picture")));
        QVERIFY(!channel()->image());
        QCOMPARE(m_interaction.alertsShown.size(), 1);
        QCOMPARE(m_interaction.alertsShown.first().name, QStringLiteral("addFeedImageURLAlert"));

        QImage logo(88, 31, QImage::Format_RGB32);
        logo.fill(Qt::darkBlue);
        const QString path = m_fixture.filePath(QStringLiteral("logo.png"));
        QVERIFY(logo.save(path, "png"));
        auto* other = m_context->insertNewObject<NVLFeed>(NVLFeed::entityName());
        // The file is a good picture; it is refused only because the editor is on m_feed and not
        // on this feed.
        QVERIFY(!editor.addFeedImageFromFile(other, QUrl::fromLocalFile(path)));
        QVERIFY(!other->channel()->image());

        m_undoManager->removeAllActions();
        NVLFeedImage* image = editor.addFeedImageFromFile(m_feed, QUrl::fromLocalFile(path));
        QVERIFY(image);
        QCOMPARE(channel()->image(), image);
        QCOMPARE(image->title(), QStringLiteral("Harbour Talk"));
        QCOMPARE(image->link(), QUrl(QStringLiteral("https://harbour.example/")));
        QCOMPARE(m_undoManager->undoActionName(), QStringLiteral("Add Feed Image"));
        // A second one is not added over the first.
        QVERIFY(!editor.addFeedImageFromFile(m_feed, QUrl::fromLocalFile(path)));
        // The refused second image left "Add Feed Image" on top of the stack, so one undo empties
        // the channel again.
        m_undoManager->undo();
        QVERIFY(!channel()->image());
    }
};

// The moc output is included below because the Q_OBJECT class is defined in this source file and
// not in a header.
QTEST_MAIN(TestFeedTabEditor)
#include "tst_feedtabeditor.moc"
