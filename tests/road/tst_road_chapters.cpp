#include "RoadApplication.h"
#include "RoadChecker.h"
#include "RoadFiles.h"
#include "RoadFinder.h"
#include "RoadTest.h"

#include "app/NVLLibraryController.h"
#include "itemeditor/NVLItemPodcastFieldRows.h"
#include "itemeditor/NVLItemWindowController.h"
#include "model/extensions/NVLPodcastChapter.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedItem.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QToolButton>

#include <algorithm>
#include <memory>

// Chapters in a media file, as a person brings them into a podcast and as podcast apps read them:
// Podlove Simple Chapters switched on in the Settings tab, then an MP3 with ID3 chapters chosen in
// the item window, published to a folder of the web server.
class RoadChaptersTest final : public QObject {
    Q_OBJECT

    std::unique_ptr<RoadApplication> m_application;
    QTemporaryDir m_files;
    std::unique_ptr<QTemporaryDir> m_home;

    QString file(const QString& name) const { return m_files.filePath(name); }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_files.isValid());
        QVERIFY2(MediaFixtures::haveTools(), "ffmpeg and ffprobe are needed (scripts/install-deps.sh)");
    }

    // A library of its own for each row.
    void init()
    {
        m_home = std::make_unique<QTemporaryDir>();
        usePrivateFolders(*m_home);
        m_application = std::make_unique<RoadApplication>();
    }
    void cleanup()
    {
        m_application.reset();
        m_home.reset();
    }

    void chaptersOfAChosenFileReachTheFeed_data()
    {
        QTest::addColumn<QString>("typedSeconds");
        QTest::addColumn<int>("firstDuration");
        QTest::addColumn<int>("recutDuration");
        QTest::addColumn<bool>("openWhileCut");
        QTest::addColumn<QString>("siteName");
        QTest::newRow("duration read from the file") << QString() << 5 << 12 << false << QStringLiteral("chapters");
        QTest::newRow("duration typed over it")
            << QStringLiteral("7") << 7 << 7 << false << QStringLiteral("chapters-typed");
        QTest::newRow("window open while the file is cut")
            << QString() << 5 << 12 << true << QStringLiteral("chapters-open");
    }

    // | where                                        | typed / chosen                    | clients read            |
    // | first-run sheet ▸ Podcast tile               | artwork, title, link, description | channel title           |
    // | Settings ▸ Extensions ▸ Podlove, Enable      |                                   | psc namespace           |
    // | Item ▸ New Item ▸ Choose File to Upload…     | one.mp3 (ID3 chapters at 0, 2 s); | enclosure; chapters     |
    // |                                              | a row types the duration over it  | the typed duration      |
    // | Settings ▸ Feed: File Export, toolbar Publish| site folder, web address          | "Intro" 0, "Main Part" 2|
    void chaptersOfAChosenFileReachTheFeed()
    {
        ROAD_REQUIRE_SERVERS({"keychain", "http"});
        QFETCH(QString, typedSeconds);
        QFETCH(int, firstDuration);
        QFETCH(int, recutDuration);
        QFETCH(bool, openWhileCut);
        QVERIFY(RoadFiles::makeShow(QDir(m_files.path())));
        QFETCH(QString, siteName);
        const RoadChecker::Site site = RoadChecker::makeSite(siteName);
        QVERIFY(site.isValid());

        RoadApplication& application = *m_application;
        auto delegate = application.launch();
        QVERIFY(delegate);
        QWidget* library = delegate->libraryController();
        ROAD(application.createPodcast(file(QStringLiteral("cover.png")),
                                       {{QStringLiteral("Title"), QStringLiteral("Harbour Chapters")},
                                        {QStringLiteral("Link"), QStringLiteral("https://harbour.example.org/")},
                                        {QStringLiteral("Author"), QStringLiteral("Ada Quay")},
                                        {QStringLiteral("Description"), QStringLiteral("Tides in parts.")},
                                        {QStringLiteral("Owner name"), QStringLiteral("Ada Quay")},
                                        {QStringLiteral("Owner e-mail"), QStringLiteral("ada@example.org")}},
                                       {{QStringLiteral("Category"), QStringLiteral("Technology")},
                                        {QStringLiteral("Advisory"), QStringLiteral("Clean")}}));
        ROAD(application.waitForCloudQuestion());
        // The extension first, as the question says: a file chosen afterwards brings its chapters.
        ROAD(RoadApplication::switchOnExtension(library, QStringLiteral("Podlove Simple Chapters"),
                                                QStringLiteral("Enable")));
        QWidget* window = RoadApplication::newItem(library, QStringLiteral("Spring tides in two parts"));
        ROAD(window);
        ROAD(RoadApplication::chooseFileToUpload(window, file(QStringLiteral("one.mp3"))));
        if (!typedSeconds.isEmpty()) {
            QTRY_COMPARE(durationShown(window), QStringLiteral("05"));
            auto* seconds = durationRow(window)->secondsField();
            seconds->setFocus();
            seconds->selectAll();
            QTest::keyClicks(seconds, typedSeconds);
            QTest::keyClick(seconds, Qt::Key_Return);
        }
        ROAD(RoadApplication::saveToFeedAndClose(window));

        ROAD(RoadApplication::exportToSiteFolder(library, site.folder, site.url + u'/'));
        ROAD(application.publishThroughTheSheet(library, 3));
        // A podcast's first publish offers the directory.
        ROAD(RoadFinder::answerMessageBox(QStringLiteral("Don't Submit"), QStringLiteral("has been published.")));

        const NVLFeed* feed = delegate->libraryController()->selectedFeed();
        QVERIFY(feed && feed->items().size() == 1);
        QJsonObject item{
            {QStringLiteral("title"), QStringLiteral("Spring tides in two parts")},
            {QStringLiteral("guid"), feed->items().first()->guid()},
            {QStringLiteral("duration"), firstDuration},
            {QStringLiteral("enclosure"),
             QJsonObject{{QStringLiteral("url"), site.url + QStringLiteral("/one.mp3")},
                         {QStringLiteral("type"), QStringLiteral("audio/mpeg")},
                         {QStringLiteral("length"), QFileInfo(file(QStringLiteral("one.mp3"))).size()},
                         {QStringLiteral("sha256"), RoadChecker::sha256OfFile(file(QStringLiteral("one.mp3")))}}},
            {QStringLiteral("chapters"),
             QJsonArray{
                 QJsonObject{{QStringLiteral("start"), 0}, {QStringLiteral("title"), QStringLiteral("Intro")}},
                 QJsonObject{{QStringLiteral("start"), 2}, {QStringLiteral("title"), QStringLiteral("Main Part")}}}},
        };
        QJsonObject expected{
            {QStringLiteral("item_count"), 1},
            {QStringLiteral("channel"),
             RoadChecker::channel(QStringLiteral("Harbour Chapters"), QStringLiteral("https://harbour.example.org/"),
                                  QStringLiteral("Tides in parts."))},
            {QStringLiteral("items"), QJsonArray{item}},
        };
        RoadChecker checker;
        QVERIFY2(checker.check(site.url + QStringLiteral("/feed.xml"), expected), qPrintable(checker.report()));

        // | a longer cut written over one.mp3      | 12 s, chapters at 0, 4, 9 s | duration 12 (a typed one    |
        // |                                        |                             | stays); the new chapters    |
        // | the episode's window opened, or open   |                             | before any publish: the     |
        // | and brought back to the front          |                             | window's Duration, chapters |
        // | Ctrl+S, Ctrl+W, toolbar Publish        |                             | the new length and SHA-256  |
        const QString title = QStringLiteral("Spring tides in two parts");
        if (openWhileCut) {
            ROAD(RoadFinder::click(RoadFinder::find<QToolButton>(QStringLiteral("Items"), library)));
            ROAD(RoadFinder::clickItem(title, library, 2));
            window = RoadFinder::waitForWindow(title);
            ROAD(window);
        }
        QVERIFY(writeLongerCut(file(QStringLiteral("one.mp3"))));
        if (openWhileCut) {
            // Back from the program that cut it, to the library and then to the episode's window.
            library->activateWindow();
            QTRY_VERIFY(library->isActiveWindow());
            window->activateWindow();
            QTRY_VERIFY(window->isActiveWindow());
        } else {
            ROAD(RoadFinder::click(RoadFinder::find<QToolButton>(QStringLiteral("Items"), library)));
            ROAD(RoadFinder::clickItem(title, library, 2));
        }
        // What it took from the file that changed is an edit to save.
        window = RoadFinder::waitForWindow(title + QStringLiteral(" — Edited"));
        ROAD(window);
        QTRY_COMPARE_WITH_TIMEOUT(
            chapterTitles(window),
            (QStringList{QStringLiteral("Cold Open"), QStringLiteral("Ebb"), QStringLiteral("Flood")}), 10000);
        QCOMPARE(durationShown(window), QStringLiteral("%1").arg(recutDuration, 2, 10, QLatin1Char('0')));
        ROAD(RoadFinder::press(QKeySequence(QStringLiteral("Ctrl+S")), window));
        ROAD(RoadFinder::press(QKeySequence(QStringLiteral("Ctrl+W")), window));
        ROAD(RoadFinder::waitUntilClosed(window));
        ROAD(application.publishThroughTheSheet(library, 2));
        QJsonObject recut = item;
        recut.insert(QStringLiteral("duration"), recutDuration);
        recut.insert(
            QStringLiteral("enclosure"),
            QJsonObject{{QStringLiteral("url"), site.url + QStringLiteral("/one.mp3")},
                        {QStringLiteral("type"), QStringLiteral("audio/mpeg")},
                        {QStringLiteral("length"), QFileInfo(file(QStringLiteral("one.mp3"))).size()},
                        {QStringLiteral("sha256"), RoadChecker::sha256OfFile(file(QStringLiteral("one.mp3")))}});
        recut.insert(
            QStringLiteral("chapters"),
            QJsonArray{
                QJsonObject{{QStringLiteral("start"), 0}, {QStringLiteral("title"), QStringLiteral("Cold Open")}},
                QJsonObject{{QStringLiteral("start"), 4}, {QStringLiteral("title"), QStringLiteral("Ebb")}},
                QJsonObject{{QStringLiteral("start"), 9}, {QStringLiteral("title"), QStringLiteral("Flood")}}});
        QJsonObject republished = expected;
        republished.insert(QStringLiteral("items"), QJsonArray{recut});
        QVERIFY2(checker.check(site.url + QStringLiteral("/feed.xml"), republished), qPrintable(checker.report()));
        QVERIFY(application.quit(*delegate));
    }

private:
    static NVLItemPodcastDurationViewController* durationRow(QWidget* window)
    {
        return window->findChild<NVLItemPodcastDurationViewController*>();
    }
    // The seconds the Duration row shows.
    static QString durationShown(QWidget* window)
    {
        const auto* row = durationRow(window);
        return row ? row->secondsField()->text() : QString();
    }
    // The chapters of the episode the window edits, in order.
    static QStringList chapterTitles(QWidget* window)
    {
        const auto* controller = qobject_cast<NVLItemWindowController*>(window);
        QList<NVLPodcastChapter*> chapters =
            controller ? controller->item()->podcastChapters() : QList<NVLPodcastChapter*>();
        std::sort(chapters.begin(), chapters.end(), [](const NVLPodcastChapter* a, const NVLPodcastChapter* b) {
            return a->startTime() < b->startTime();
        });
        QStringList titles;
        for (const NVLPodcastChapter* chapter : chapters) {
            titles.append(chapter->title());
        }
        return titles;
    }

    // Twelve seconds with three chapters, written over the file in place (as an editor's export does).
    bool writeLongerCut(const QString& path) const
    {
        QFile metadata(file(QStringLiteral("recut.ffmeta")));
        if (!metadata.open(QIODevice::WriteOnly)) {
            return false;
        }
        metadata.write(";FFMETADATA1\ntitle=Test Episode\n"
                       "[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=4000\ntitle=Cold Open\n"
                       "[CHAPTER]\nTIMEBASE=1/1000\nSTART=4000\nEND=9000\ntitle=Ebb\n"
                       "[CHAPTER]\nTIMEBASE=1/1000\nSTART=9000\nEND=12000\ntitle=Flood\n");
        metadata.close();
        return MediaFixtures::run(
            QStringLiteral("ffmpeg"),
            {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-f"),
             QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("sine=frequency=330:duration=12"),
             QStringLiteral("-i"), metadata.fileName(), QStringLiteral("-map"), QStringLiteral("0:a"),
             QStringLiteral("-c:a"), QStringLiteral("libmp3lame"), QStringLiteral("-map_metadata"), QStringLiteral("1"),
             QStringLiteral("-map_chapters"), QStringLiteral("1"), path});
    }
};

int main(int argc, char* argv[])
{
    return runRoadTest<RoadChaptersTest>(argc, argv);
}

#include "tst_road_chapters.moc"
