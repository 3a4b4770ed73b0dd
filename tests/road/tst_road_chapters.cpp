#include "RoadApplication.h"
#include "RoadChecker.h"
#include "RoadFiles.h"
#include "RoadFinder.h"
#include "RoadTest.h"

#include "app/NVLLibraryController.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedItem.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QTemporaryDir>

// Chapters in a media file, as a person brings them into a podcast and as podcast apps read them:
// Podlove Simple Chapters switched on in the Settings tab, then an MP3 with ID3 chapters chosen in
// the item window, published to a folder of the web server.
class RoadChaptersTest final : public QObject {
    Q_OBJECT

    RoadApplication m_application;
    QTemporaryDir m_files;

    QString file(const QString& name) const { return m_files.filePath(name); }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_files.isValid());
        QVERIFY2(MediaFixtures::haveTools(), "ffmpeg and ffprobe are needed (scripts/install-deps.sh)");
    }

    // | where                                        | typed / chosen                    | clients read            |
    // | first-run sheet ▸ Podcast tile               | artwork, title, link, description | channel title           |
    // | Settings ▸ Extensions ▸ Podlove, Enable      |                                   | psc namespace           |
    // | Item ▸ New Item ▸ Choose File to Upload…     | one.mp3 (ID3 chapters at 0, 2 s)  | enclosure; chapters     |
    // | Settings ▸ Feed: File Export, toolbar Publish| site folder, web address          | "Intro" 0, "Main Part" 2|
    void chaptersOfAChosenFileReachTheFeed()
    {
        ROAD_REQUIRE_SERVERS({"keychain", "http"});
        QVERIFY(RoadFiles::makeShow(QDir(m_files.path())));
        const RoadChecker::Site site = RoadChecker::makeSite(QStringLiteral("chapters"));
        QVERIFY(site.isValid());

        auto delegate = m_application.launch();
        QVERIFY(delegate);
        QWidget* library = delegate->libraryController();
        ROAD(m_application.createPodcast(file(QStringLiteral("cover.png")),
                                         {{QStringLiteral("Title"), QStringLiteral("Harbour Chapters")},
                                          {QStringLiteral("Link"), QStringLiteral("https://harbour.example.org/")},
                                          {QStringLiteral("Author"), QStringLiteral("Ada Quay")},
                                          {QStringLiteral("Description"), QStringLiteral("Tides in parts.")},
                                          {QStringLiteral("Owner name"), QStringLiteral("Ada Quay")},
                                          {QStringLiteral("Owner e-mail"), QStringLiteral("ada@example.org")}},
                                         {{QStringLiteral("Category"), QStringLiteral("Technology")},
                                          {QStringLiteral("Advisory"), QStringLiteral("Clean")}}));
        ROAD(m_application.waitForCloudQuestion());
        // The extension first, as the question says: a file chosen afterwards brings its chapters.
        ROAD(RoadApplication::switchOnExtension(library, QStringLiteral("Podlove Simple Chapters"),
                                                QStringLiteral("Enable")));
        QWidget* window = RoadApplication::newItem(library, QStringLiteral("Spring tides in two parts"));
        ROAD(window);
        ROAD(RoadApplication::chooseFileToUpload(window, file(QStringLiteral("one.mp3"))));
        ROAD(RoadApplication::saveToFeedAndClose(window));

        ROAD(RoadApplication::exportToSiteFolder(library, site.folder, site.url + u'/'));
        ROAD(m_application.publishThroughTheSheet(library, 3));
        // A podcast's first publish offers the directory.
        ROAD(RoadFinder::answerMessageBox(QStringLiteral("Don't Submit"), QStringLiteral("has been published.")));

        const NVLFeed* feed = delegate->libraryController()->selectedFeed();
        QVERIFY(feed && feed->items().size() == 1);
        const QJsonObject item{
            {QStringLiteral("title"), QStringLiteral("Spring tides in two parts")},
            {QStringLiteral("guid"), feed->items().first()->guid()},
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
        const QJsonObject expected{
            {QStringLiteral("item_count"), 1},
            {QStringLiteral("channel"),
             RoadChecker::channel(QStringLiteral("Harbour Chapters"), QStringLiteral("https://harbour.example.org/"),
                                  QStringLiteral("Tides in parts."))},
            {QStringLiteral("items"), QJsonArray{item}},
        };
        RoadChecker checker;
        QVERIFY2(checker.check(site.url + QStringLiteral("/feed.xml"), expected), qPrintable(checker.report()));
        QVERIFY(m_application.quit(*delegate));
    }
};

int main(int argc, char* argv[])
{
    return runRoadTest<RoadChaptersTest>(argc, argv);
}

#include "tst_road_chapters.moc"
