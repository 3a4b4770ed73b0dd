#include "RoadApplication.h"
#include "RoadChecker.h"
#include "RoadFiles.h"
#include "RoadFinder.h"
#include "RoadTest.h"

#include "app/NVLLibraryController.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QToolButton>

// An episode's audio exported again over the same file after the first publish, and the same
// file taken again for the item: the next publish sends it, and the feed's length is that of
// the file the server holds.
class RoadReexportTest final : public QObject {
    Q_OBJECT

    RoadApplication m_application;
    QTemporaryDir m_files;

    QString file(const QString& name) const { return m_files.filePath(name); }

    QJsonObject expectedShow(const RoadChecker::Site& site) const
    {
        const QString audio = file(QStringLiteral("one.mp3"));
        return {
            {QStringLiteral("item_count"), 1},
            {QStringLiteral("channel"),
             RoadChecker::channel(QStringLiteral("Harbour Notes"), QStringLiteral("https://harbour.example.org/"),
                                  QStringLiteral("Tides, ferries and the harbour."))},
            {QStringLiteral("items"), QJsonArray{QJsonObject{
                                          {QStringLiteral("title"), QStringLiteral("Spring tides")},
                                          {QStringLiteral("enclosure"),
                                           QJsonObject{{QStringLiteral("url"), site.url + QStringLiteral("/one.mp3")},
                                                       {QStringLiteral("type"), QStringLiteral("audio/mpeg")},
                                                       {QStringLiteral("length"), QFileInfo(audio).size()},
                                                       {QStringLiteral("sha256"), RoadChecker::sha256OfFile(audio)}}},
                                      }}},
        };
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_files.isValid());
        QVERIFY2(MediaFixtures::haveTools(), "ffmpeg and ffprobe are needed (scripts/install-deps.sh)");
    }

    // | where                                  | typed / chosen                         | clients read                |
    // | first-run sheet ▸ Podcast tile         | artwork, title, link, description, ... | channel title, link, desc.  |
    // | Item ▸ New Item                        | title, Choose File to Upload… one.mp3  | enclosure url, length, SHA  |
    // | Settings ▸ Feed: SFTP; Publish ▸ sheet | address, port, user, password, folder  | the feed at the web address |
    // | (the editor exports one.mp3 again)     | 4 KiB longer, other bytes              |                             |
    // | item window ▸ enclosure's Choose File… | the same one.mp3                       | the new length and SHA      |
    // | toolbar Publish ▸ sheet: 2 files       |                                        | the server's file is new    |
    void reexportedEpisodeGoesUpAgain()
    {
        ROAD_REQUIRE_SERVERS({"keychain", "http", "sftp"});
        QVERIFY(RoadFiles::makeShow(QDir(m_files.path())));
        const RoadChecker::Site site = RoadChecker::makeSite(QStringLiteral("reexport"));
        QVERIFY(site.isValid());

        auto delegate = m_application.launch();
        QVERIFY(delegate);
        QWidget* library = delegate->libraryController();
        ROAD(m_application.publishShowOverSFTP(library, m_files.path(), site.folder, site.url + u'/'));
        const qint64 sent = QFileInfo(site.folder + QStringLiteral("/one.mp3")).size();
        QCOMPARE(sent, QFileInfo(file(QStringLiteral("one.mp3"))).size());

        // A new cut exported over the same file, and that file taken again for the episode.
        ROAD(RoadApplication::writeFileAgain(file(QStringLiteral("one.mp3")), 4096));
        ROAD(RoadFinder::click(RoadFinder::find<QToolButton>(QStringLiteral("Items"), library)));
        ROAD(RoadFinder::clickItem(QStringLiteral("Spring tides"), library, 2));
        // The window sees the file written again as it opens: the new length is an edit to save.
        QWidget* window = RoadFinder::waitForWindow(QStringLiteral("Spring tides — Edited"));
        ROAD(window);
        ROAD(RoadApplication::chooseEnclosureFile(window, file(QStringLiteral("one.mp3")), true));
        ROAD(RoadFinder::press(QKeySequence(QStringLiteral("Ctrl+S")), window));
        ROAD(RoadFinder::press(QKeySequence(QStringLiteral("Ctrl+W")), window));
        ROAD(RoadFinder::waitUntilClosed(window));

        // The feed file and the episode's audio go up.
        ROAD(m_application.publishThroughTheSheet(library, 2));
        QCOMPARE(QFileInfo(site.folder + QStringLiteral("/one.mp3")).size(), sent + 4096);
        RoadChecker checker;
        QVERIFY2(checker.check(site.url + QStringLiteral("/feed.xml"), expectedShow(site)),
                 qPrintable(checker.report()));
        QVERIFY(m_application.quit(*delegate));
    }
};

int main(int argc, char* argv[])
{
    return runRoadTest<RoadReexportTest>(argc, argv);
}

#include "tst_road_reexport.moc"
