#include "RoadApplication.h"
#include "RoadChecker.h"
#include "RoadFiles.h"
#include "RoadFinder.h"
#include "RoadTest.h"

#include "app/NVLLibraryController.h"
#include "app/NivoloProcess.h"
#include "itemeditor/NVLItemWindowController.h"
#include "model/LibraryLocations.h"
#include "model/extensions/NVLPodcastItemAttributes.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedItem.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QJsonArray>
#include <QProcess>
#include <QTemporaryDir>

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

    void discardedDraftEditStaysDiscarded_data()
    {
        QTest::addColumn<bool>("killed");
        QTest::newRow("File ▸ Quit Nivolo") << false;
        QTest::newRow("kill -9") << true;
    }

    // | where                                   | typed / chosen                          | next launch         |
    // | nivolo: first-run sheet ▸ Standard tile | title, link, description                |                     |
    // | Item ▸ New Item, Ctrl+W                 | title; Save as Draft ticked, Save Draft | the draft, listed   |
    // | the draft opened from the list          | " Extra words." in the description,     | no window reopens;  |
    // |                                         | autosaved; Ctrl+W ▸ Don't Save          | the text as saved   |
    // | File ▸ Quit Nivolo, or killed (SIGKILL) |                                         |                     |
    // | nivolo again, ended as a logout does    |                                         | nothing to restore  |
    // | and once more                           |                                         | the windows open    |
    void discardedDraftEditStaysDiscarded()
    {
        ROAD_REQUIRE_SERVERS({"keychain"});
        QFETCH(bool, killed);
        const QString title = QStringLiteral("Harbour works");
        const QString text = QStringLiteral("The quay is closed.");
        QProcess first;
        first.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        first.start(QStringLiteral(NIVOLO_ROAD_CRASH_HELPER),
                    {QStringLiteral("discard-draft"), title, text, QStringLiteral(" Extra words."),
                     killed ? QStringLiteral("wait") : QStringLiteral("quit")});
        QVERIFY(first.waitForStarted(10000));
        QVERIFY(QTest::qWaitFor([&] { return first.canReadLine() || first.state() != QProcess::Running; }, 60000));
        const QString line = QString::fromUtf8(first.readLine()).trimmed();
        QVERIFY2(line.startsWith(QStringLiteral("discarded ")), qPrintable(line));
        const QString identifier = line.section(u' ', 1);
        QVERIFY(autosaveFileOf(identifier).isEmpty());
        if (killed) {
            first.kill();
        }
        QVERIFY(first.waitForFinished(30000));
        QCOMPARE(first.exitStatus(), killed ? QProcess::CrashExit : QProcess::NormalExit);
        if (!killed) {
            QCOMPARE(first.exitCode(), 0);
        }

        // The program itself: a window it brought back would hold the quit with its question and
        // write its autosave again.
        QProcess nivolo;
        QVERIFY(startNivoloUntilLoaded(nivolo, QStringLiteral(NIVOLO_EXECUTABLE)));
        QTest::qWait(1000);
        QVERIFY(endNivoloAsLogoutDoes(nivolo));
        QVERIFY(autosaveFileOf(identifier).isEmpty());

        // And what the next launch shows.
        QProcess next;
        next.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        next.start(QStringLiteral(NIVOLO_ROAD_CRASH_HELPER), {QStringLiteral("windows")});
        QVERIFY(next.waitForStarted(10000));
        QVERIFY(next.waitForFinished(60000));
        QCOMPARE(next.exitCode(), 0);
        const QStringList report = QString::fromUtf8(next.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(report, (QStringList{QStringLiteral("item draft <p>%1</p>").arg(text), QStringLiteral("end")}));
    }
};

int main(int argc, char* argv[])
{
    return runRoadTest<RoadCrashTest>(argc, argv);
}

#include "tst_road_crash.moc"
