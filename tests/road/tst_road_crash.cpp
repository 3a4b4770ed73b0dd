#include "RoadApplication.h"
#include "RoadChecker.h"
#include "RoadFiles.h"
#include "RoadFinder.h"
#include "RoadTest.h"

#include "app/NVLLibraryController.h"
#include "itemeditor/NVLItemWindowController.h"
#include "itemeditor/NVLItemWindowManager.h"
#include "model/LibraryLocations.h"
#include "model/extensions/NVLPodcastItemAttributes.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedItem.h"
#include "platform/foundation/ManualClock.h"

#include <QCheckBox>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QJsonArray>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextEdit>

using namespace std::chrono_literals;

// A new episode whose process dies before it was ever saved, and what podcast clients read once the
// next launch has brought it back and it was saved and published.
class RoadCrashTest final : public QObject {
    Q_OBJECT

    std::unique_ptr<RoadApplication> m_application;
    QTemporaryDir m_files;
    std::unique_ptr<QTemporaryDir> m_home;

    QString file(const QString& name) const { return m_files.filePath(name); }

    static QString autosaveFileOf(const QString& identifier)
    {
        QDirIterator files(LibraryLocations::autosaveFolderURL().toLocalFile(), {identifier}, QDir::Files,
                           QDirIterator::Subdirectories);
        return files.hasNext() ? files.next() : QString();
    }

    QJsonObject episode(const NVLFeedItem* item, const QString& description, const QString& audio,
                        const RoadChecker::Site& site, int number) const
    {
        return {
            {QStringLiteral("title"), item->title()},
            {QStringLiteral("guid"), item->guid()},
            {QStringLiteral("description_text"), description},
            {QStringLiteral("season"), 1},
            {QStringLiteral("episode"), number},
            {QStringLiteral("enclosure"),
             QJsonObject{{QStringLiteral("url"), site.url + u'/' + audio},
                         {QStringLiteral("type"), QStringLiteral("audio/mpeg")},
                         {QStringLiteral("length"), QFileInfo(file(audio)).size()},
                         {QStringLiteral("sha256"), RoadChecker::sha256OfFile(file(audio))}}},
        };
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_files.isValid());
        QVERIFY2(MediaFixtures::haveTools(), "ffmpeg and ffprobe are needed (scripts/install-deps.sh)");
    }

    // Each path starts as a new user's: no library, the first-run sheet.
    void init()
    {
        m_home = std::make_unique<QTemporaryDir>();
        usePrivateFolders(*m_home);
        m_application = std::make_unique<RoadApplication>();
    }

    // | where                                 | typed / chosen                          | clients read          |
    // | first-run sheet ▸ Podcast tile        | artwork, title, link, author, category, | the channel           |
    // |                                       | type Serial, description, owner         |                       |
    // | Settings ▸ Feed: File Export          | site folder (Choose…), web address,     | the feed at the web   |
    // |                                       | file name                               | address               |
    // | Item ▸ New Item                       | title, one.mp3, description             | season 1, episode 1   |
    // | a second nivolo: Item ▸ New Item      | two.mp3, description, title not left;  |                       |
    // |                                       | killed after its autosave               |                       |
    // | nivolo again: the window is back,     | Ctrl+S ▸ Save to Feed                   | episode 2 as typed:   |
    // | edited                                |                                         | title, text, audio    |
    // | toolbar Publish ▸ sheet ▸ Publish     |                                         | SHA-256, number 2     |
    // | Item ▸ New Item                       | (numbered 3)                            |                       |
    void crashedNewEpisodeIsPublished()
    {
        ROAD_REQUIRE_SERVERS({"keychain", "http"});
        QVERIFY(RoadFiles::makeShow(QDir(m_files.path())));
        const RoadChecker::Site site = RoadChecker::makeSite(QStringLiteral("crash"));
        QVERIFY(site.isValid());
        {
            auto delegate = m_application->launch();
            QVERIFY(delegate);
            QWidget* library = delegate->libraryController();
            // A serial show numbers its episodes from the first.
            ROAD(m_application->createPodcast(
                file(QStringLiteral("cover.png")),
                {{QStringLiteral("Title"), QStringLiteral("Tide Talk")},
                 {QStringLiteral("Link"), QStringLiteral("https://tides.example.org/")},
                 {QStringLiteral("Author"), QStringLiteral("Harbour Radio")},
                 {QStringLiteral("Description"), QStringLiteral("A weekly talk about the sea.")},
                 {QStringLiteral("Owner name"), QStringLiteral("Tom Tide")},
                 {QStringLiteral("Owner e-mail"), QStringLiteral("tom@tides.example.org")}},
                {{QStringLiteral("Category"), QStringLiteral("Science")},
                 {QStringLiteral("Type"), QStringLiteral("Serial")}}));
            ROAD(RoadApplication::exportToSiteFolder(library, site.folder, site.url + u'/'));

            QWidget* window = RoadApplication::newItem(library, QStringLiteral("Spring tides"));
            ROAD(window);
            {
                const auto dialog = RoadFinder::answerFileDialog(file(QStringLiteral("one.mp3")));
                ROAD(RoadFinder::chooseFromPopup(RoadFinder::find(QStringLiteral("Enclosure Commands"), window),
                                                 {QStringLiteral("Choose File to Upload…")}));
                ROAD(RoadFinder::waitForAnswer(dialog));
                ROAD(RoadFinder::find(QStringLiteral("one.mp3"), window));
            }
            ROAD(RoadFinder::click(QStringLiteral("Item Description"), window));
            QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("The highest water of the month."));
            ROAD(RoadApplication::saveToFeedAndClose(window));
            ROAD(RoadFinder::chooseMenu({QStringLiteral("File"), QStringLiteral("Quit Nivolo")}, library));
            QTRY_VERIFY_WITH_TIMEOUT(m_application->launcher().hasExited(), 10000);
        }

        // The next nivolo: a new episode typed into, killed once its autosave is written.
        const QString title = QStringLiteral("Neap tides after the storm");
        const QString description = QStringLiteral("Why the water hardly moved this week.");
        QProcess crashed;
        crashed.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        crashed.start(QStringLiteral(NIVOLO_ROAD_CRASH_HELPER), {file(QStringLiteral("two.mp3")), title, description});
        QVERIFY(crashed.waitForStarted(10000));
        QVERIFY(QTest::qWaitFor([&] { return crashed.canReadLine() || crashed.state() != QProcess::Running; }, 60000));
        const QString line = QString::fromUtf8(crashed.readLine()).trimmed();
        QVERIFY2(line.startsWith(QStringLiteral("autosaved ")), qPrintable(line));
        const QString identifier = line.section(u' ', 1);
        QVERIFY(!autosaveFileOf(identifier).isEmpty());
        crashed.kill();
        QVERIFY(crashed.waitForFinished(10000));
        QCOMPARE(crashed.exitStatus(), QProcess::CrashExit);

        // And again: the episode's window is back, its work unsaved; saved and published.
        auto delegate = m_application->launch();
        QVERIFY(delegate);
        QWidget* library = delegate->libraryController();
        QWidget* window = RoadFinder::waitForWindow(title + QStringLiteral(" — Draft"));
        ROAD(window);
        ROAD(RoadFinder::find(QStringLiteral("two.mp3"), window));
        auto* reopened = qobject_cast<NVLItemWindowController*>(window);
        QVERIFY(reopened);
        QVERIFY(reopened->isWindowModified());
        QCOMPARE(reopened->item()->podcastAttributes()->episode(), 2);
        ROAD(RoadApplication::saveToFeedAndClose(window));
        ROAD(m_application->publishThroughTheSheet(library, 4));
        ROAD(RoadFinder::answerMessageBox(QStringLiteral("Don't Submit"), QStringLiteral("has been published.")));

        const NVLFeed* feed = delegate->libraryController()->selectedFeed();
        QVERIFY(feed);
        QCOMPARE(feed->items().size(), 2);
        const NVLFeedItem* crashedItem = nullptr;
        const NVLFeedItem* first = nullptr;
        for (const NVLFeedItem* item : feed->items()) {
            (item->identifier() == identifier ? crashedItem : first) = item;
        }
        QVERIFY(crashedItem && first);
        const QJsonObject expected{
            {QStringLiteral("item_count"), 2},
            {QStringLiteral("channel"), QJsonObject{{QStringLiteral("title"), QStringLiteral("Tide Talk")}}},
            {QStringLiteral("items"), QJsonArray{episode(crashedItem, description, QStringLiteral("two.mp3"), site, 2),
                                                 episode(first, QStringLiteral("The highest water of the month."),
                                                         QStringLiteral("one.mp3"), site, 1)}},
        };
        QCOMPARE(crashedItem->title(), title);
        RoadChecker checker;
        QVERIFY2(checker.check(site.url + QStringLiteral("/feed.xml"), expected), qPrintable(checker.report()));

        // The next new episode is numbered after the saved ones.
        ROAD(RoadFinder::chooseMenu({QStringLiteral("Item"), QStringLiteral("New Item")}, library));
        QWidget* next = RoadFinder::waitForWindow(QStringLiteral("Untitled — Draft"));
        ROAD(next);
        QCOMPARE(qobject_cast<NVLItemWindowController*>(next)->item()->podcastAttributes()->episode(), 3);
        ROAD(RoadFinder::press(QKeySequence(QStringLiteral("Ctrl+W")), next));
        ROAD(RoadFinder::waitUntilClosed(next));
        QVERIFY(m_application->quit(*delegate));
    }

    // | where                                   | typed / chosen                          | next launch         |
    // | first-run sheet ▸ Standard tile         | title, link, description                |                     |
    // | Item ▸ New Item, Ctrl+W                 | title; Save as Draft ticked, Save Draft | the draft, listed   |
    // | the draft opened from the list          | " Extra words." in the description,     | no window reopens;  |
    // |                                         | autosaved; Ctrl+W ▸ Don't Save          | the text as saved   |
    // | File ▸ Quit Nivolo, then nivolo again   |                                         |                     |
    void discardedDraftEditStaysDiscarded()
    {
        ROAD_REQUIRE_SERVERS({"keychain"});
        const QString title = QStringLiteral("Harbour works");
        const QString text = QStringLiteral("The quay is closed.");
        QString identifier;
        nvl::ManualClock clock;
        m_application->launcher().itemWindowClock = &clock;
        {
            auto delegate = m_application->launch();
            QVERIFY(delegate);
            QWidget* library = delegate->libraryController();
            ROAD(m_application->createStandardFeed(QStringLiteral("Harbour Log"),
                                                   QStringLiteral("https://harbour.example.org/"),
                                                   QStringLiteral("What the harbour saw.")));
            QWidget* window = RoadApplication::newItem(library, title);
            ROAD(window);
            ROAD(RoadFinder::click(QStringLiteral("Item Description"), window));
            QTest::keyClicks(QApplication::focusWidget(), text);
            ROAD(RoadFinder::press(QKeySequence(QStringLiteral("Ctrl+W")), window));
            ROAD(RoadFinder::setChecked(QStringLiteral("Save as Draft"), true));
            ROAD(RoadFinder::answerMessageBox(QStringLiteral("Save Draft"), QStringLiteral("save this item")));
            ROAD(RoadFinder::waitUntilClosed(window));

            ROAD(RoadFinder::clickItem(title, library, 2));
            window = RoadFinder::waitForWindow(title + QStringLiteral(" — Draft"));
            ROAD(window);
            identifier = qobject_cast<NVLItemWindowController*>(window)->originalItem()->identifier();
            auto* description = RoadFinder::find<QTextEdit>(QStringLiteral("Item Description"), window);
            ROAD(description);
            ROAD(RoadFinder::click(description));
            QTest::keyClick(description, Qt::Key_End, Qt::ControlModifier);
            QTest::keyClicks(description, QStringLiteral(" Extra words."));
            QCoreApplication::processEvents();
            clock.advance(7s);
            QTRY_VERIFY(!autosaveFileOf(identifier).isEmpty());
            ROAD(RoadFinder::press(QKeySequence(QStringLiteral("Ctrl+W")), window));
            // A draft stays one: the box starts ticked.
            QVERIFY(RoadFinder::find<QCheckBox>(QStringLiteral("Save as Draft"))->isChecked());
            ROAD(RoadFinder::answerMessageBox(QStringLiteral("Don't Save"), QStringLiteral("save this item")));
            ROAD(RoadFinder::waitUntilClosed(window));
            QVERIFY(autosaveFileOf(identifier).isEmpty());
            ROAD(RoadFinder::chooseMenu({QStringLiteral("File"), QStringLiteral("Quit Nivolo")}, library));
            QTRY_VERIFY_WITH_TIMEOUT(m_application->launcher().hasExited(), 10000);
        }

        auto delegate = m_application->launch();
        QVERIFY(delegate);
        // Given the time a restored window takes to come back.
        QTest::qWait(1000);
        QCOMPARE(delegate->itemWindowManager()->numberOfWindows(), 0);
        const NVLFeed* feed = delegate->libraryController()->selectedFeed();
        QVERIFY(feed && feed->items().size() == 1);
        QCOMPARE(feed->items().first()->identifier(), identifier);
        QVERIFY(feed->items().first()->isDraft());
        QVERIFY2(!feed->items().first()->descriptionText().contains(QStringLiteral("Extra")),
                 qPrintable(feed->items().first()->descriptionText()));
        QVERIFY(m_application->quit(*delegate));
    }
};

int main(int argc, char* argv[])
{
    return runRoadTest<RoadCrashTest>(argc, argv);
}

#include "tst_road_crash.moc"
