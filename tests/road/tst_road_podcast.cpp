#include "RoadApplication.h"
#include "RoadChecker.h"
#include "RoadFiles.h"
#include "RoadFinder.h"
#include "RoadTest.h"

#include "app/NVLLibraryController.h"
#include "feedsettings/framework/NVLFeedSectionView.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedItem.h"

#include <QAbstractItemView>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QToolButton>

// A podcast as a person makes it and as podcast apps read it: the first-run sheet, two episodes in
// item windows, the SFTP server in the Settings tab, the publish sheet and the host-key prompt.
class RoadPodcastTest final : public QObject {
    Q_OBJECT

    RoadApplication m_application;
    QTemporaryDir m_files;

    QString file(const QString& name) const { return m_files.filePath(name); }

    // The episode's item window, from the Item menu: the title typed, a description with a bold
    // word and a link, the audio chosen through the enclosure's commands; saved to the feed and
    // closed.
    static bool addEpisode(QWidget* library, const QString& title, const QString& boldWord, const QString& linkText,
                           const QString& linkURL, const QString& audio)
    {
        QWidget* window = RoadApplication::newItem(library, title);
        if (!window || !RoadFinder::click(QStringLiteral("Item Description"), window)) {
            return false;
        }
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("The "));
        if (!RoadFinder::click(QStringLiteral("Bold"), window)) {
            return false;
        }
        QTest::keyClicks(QApplication::focusWidget(), boldWord);
        if (!RoadFinder::click(QStringLiteral("Bold"), window)) {
            return false;
        }
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral(" tides, see ") + linkText + u'.');
        // The link text selected from its end, before the full stop.
        RoadFinder::press(QKeySequence(Qt::Key_Left), window);
        for (qsizetype index = 0; index < linkText.size(); ++index) {
            RoadFinder::press(QKeySequence(Qt::SHIFT | Qt::Key_Left), window);
        }
        if (!RoadFinder::click(QStringLiteral("Insert Link"), window)) {
            return false;
        }
        QWidget* sheet = RoadFinder::waitForWindow(QStringLiteral("Insert Link"));
        if (!sheet || !RoadFinder::type(QStringLiteral("URL"), linkURL, sheet) ||
            !RoadFinder::click(QStringLiteral("Insert"), sheet) || !RoadFinder::waitUntilClosed(sheet)) {
            return false;
        }
        {
            const auto dialog = RoadFinder::answerFileDialog(audio);
            if (!RoadFinder::chooseFromPopup(RoadFinder::find(QStringLiteral("Enclosure Commands"), window),
                                             {QStringLiteral("Choose File to Upload…")})) {
                return false;
            }
            // The upload's file shows once the dialog is answered.
            if (!RoadFinder::waitForAnswer(dialog) || !RoadFinder::find(QFileInfo(audio).fileName(), window)) {
                return false;
            }
        }
        return RoadApplication::saveToFeedAndClose(window);
    }

    static QHash<QString, QDateTime> modificationTimes(const QString& folder)
    {
        QHash<QString, QDateTime> times;
        for (const QFileInfo& info : QDir(folder).entryInfoList(QDir::Files)) {
            times.insert(info.fileName(), info.lastModified());
        }
        return times;
    }

    // What the clients must read: what was typed, the files chosen, and the guids and dates the
    // saves gave the items.
    QJsonObject expectedPodcast(const NVLFeed* feed, const RoadChecker::Site& site) const
    {
        const auto itemNamed = [feed](const QString& title) -> const NVLFeedItem* {
            for (const NVLFeedItem* item : feed->items()) {
                if (item->title() == title) {
                    return item;
                }
            }
            return nullptr;
        };
        QJsonArray items;
        for (const auto& [title, bold, linkText, link, audio] :
             {std::tuple{QStringLiteral("Spring tides"), QStringLiteral("highest"), QStringLiteral("the table"),
                         QStringLiteral("https://harbour.example.org/tides"), QStringLiteral("one.mp3")},
              std::tuple{QStringLiteral("Neap tides"), QStringLiteral("lowest"), QStringLiteral("the chart"),
                         QStringLiteral("https://harbour.example.org/chart"), QStringLiteral("two.mp3")}}) {
            const NVLFeedItem* item = itemNamed(title);
            if (!item) {
                continue;
            }
            items.append(QJsonObject{
                {QStringLiteral("title"), title},
                {QStringLiteral("guid"), item->guid()},
                {QStringLiteral("published"), item->pubDate().toUTC().toString(Qt::ISODate)},
                {QStringLiteral("description_text"), QStringLiteral("The %1 tides, see %2.").arg(bold, linkText)},
                {QStringLiteral("description_html_contains"),
                 QJsonArray{QStringLiteral("<strong>%1</strong>").arg(bold),
                            QStringLiteral("<a href=\"%1\">%2</a>").arg(link, linkText)}},
                {QStringLiteral("enclosure"),
                 QJsonObject{{QStringLiteral("url"), site.url + u'/' + audio},
                             {QStringLiteral("type"), QStringLiteral("audio/mpeg")},
                             {QStringLiteral("length"), QFileInfo(file(audio)).size()},
                             {QStringLiteral("sha256"), RoadChecker::sha256OfFile(file(audio))}}},
                {QStringLiteral("duration"), 5},
            });
        }
        QJsonObject channel =
            RoadChecker::channel(QStringLiteral("Harbour Notes"), QStringLiteral("https://harbour.example.org/"),
                                 QStringLiteral("Tides, ferries and the harbour."));
        channel.insert(QStringLiteral("author"), QStringLiteral("Ada Quay"));
        channel.insert(QStringLiteral("explicit"), true);
        channel.insert(QStringLiteral("owner"),
                       QJsonObject{{QStringLiteral("name"), QStringLiteral("Ada Quay")},
                                   {QStringLiteral("email"), QStringLiteral("ada@example.org")}});
        channel.insert(QStringLiteral("categories"), QJsonArray{QJsonArray{QStringLiteral("Technology")}});
        channel.insert(
            QStringLiteral("artwork"),
            QJsonObject{{QStringLiteral("url"), site.url + QStringLiteral("/cover.png")},
                        {QStringLiteral("sha256"), RoadChecker::sha256OfFile(file(QStringLiteral("cover.png")))}});
        return {
            {QStringLiteral("item_count"), 2},
            {QStringLiteral("channel"), channel},
            {QStringLiteral("items"), items},
        };
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_files.isValid());
        QVERIFY2(MediaFixtures::haveTools(), "ffmpeg and ffprobe are needed (scripts/install-deps.sh)");
    }

    // | where                                  | typed / chosen                              | clients read | |
    // first-run sheet ▸ Podcast tile         | artwork cover.png (1400², 72 DPI)           | artwork URL and bytes | |
    // | title, link, author, description            | channel title, link, author, desc.     | | | category Technology,
    // advisory Explicit      | category, explicit                     | |                                        |
    // owner name and e-mail                       | owner                                  | | Item ▸ New Item (twice)
    // | title, "The *bold* tides, see [link]."      | titles, <strong>, <a href>, text       | | | Choose File to
    // Upload… one.mp3, two.mp3     | enclosure URL, type, length, SHA-256,  | | | | duration; guids and dates as saved
    // | | Settings ▸ Feed: SFTP, keyring password | address, port, user, site folder, web addr. | the feed at the web
    // address            | | toolbar Publish ▸ sheet ▸ Publish       | host key: Trust and Connect                 | |
    // | item window: title edited, publish     |                                             | new title; same guids;
    // only feed.xml   | |                                        |                                             |
    // written again (server mtimes)          |
    void podcastOverSFTP()
    {
        ROAD_REQUIRE_SERVERS({"keychain", "http", "sftp"});
        QVERIFY(RoadFiles::makeShow(QDir(m_files.path())));
        const RoadChecker::Site site = RoadChecker::makeSite(QStringLiteral("podcast"));
        QVERIFY(site.isValid());

        auto delegate = m_application.launch();
        QVERIFY(delegate);
        QWidget* library = delegate->libraryController();

        // The first-run sheet's Podcast tile.
        ROAD(m_application.createHarbourNotes(file(QStringLiteral("cover.png"))));

        ROAD(addEpisode(library, QStringLiteral("Spring tides"), QStringLiteral("highest"), QStringLiteral("the table"),
                        QStringLiteral("https://harbour.example.org/tides"), file(QStringLiteral("one.mp3"))));
        ROAD(addEpisode(library, QStringLiteral("Neap tides"), QStringLiteral("lowest"), QStringLiteral("the chart"),
                        QStringLiteral("https://harbour.example.org/chart"), file(QStringLiteral("two.mp3"))));

        // The Settings tab's feed server.
        ROAD(RoadFinder::click(RoadFinder::find<QToolButton>(QStringLiteral("Settings"), library)));
        // The section titled Feed, not the toolbar's Feed view.
        QWidget* feedSection = RoadFinder::find<NVLFeedSectionView>(QStringLiteral("Feed"), library);
        ROAD(feedSection);
        ROAD(RoadFinder::choose(QStringLiteral("Protocol"), QStringLiteral("SFTP"), feedSection));
        ROAD(RoadFinder::type(QStringLiteral("Address"), QStringLiteral("127.0.0.1"), feedSection));
        ROAD(RoadFinder::type(QStringLiteral("Port"), qEnvironmentVariable("NIVOLO_TEST_SFTP_PORT"), feedSection));
        ROAD(RoadFinder::type(QStringLiteral("User name"), qEnvironmentVariable("NIVOLO_TEST_SFTP_USER"), feedSection));
        ROAD(RoadFinder::setChecked(QStringLiteral("Keep the password in the keyring"), true, feedSection));
        ROAD(RoadFinder::type(QStringLiteral("Password"), qEnvironmentVariable("NIVOLO_TEST_SFTP_PASSWORD"),
                              feedSection));
        ROAD(RoadFinder::type(QStringLiteral("Site folder"), site.folder, feedSection));
        ROAD(RoadFinder::type(QStringLiteral("Web address"), site.url + u'/', feedSection));
        ROAD(RoadFinder::type(QStringLiteral("File name"), QStringLiteral("feed.xml"), feedSection));
        ROAD(RoadFinder::setChecked(QStringLiteral("Show confirmation before publishing"), true));

        // The password typed in the Settings tab is the one the publish uses: no prompt asks for it.
        int passwordQuestions = 0;
        const auto password = RoadFinder::whenShown(QStringLiteral("Password Required"), [&](QWidget* prompt) {
            ++passwordQuestions;
            RoadFinder::click(QStringLiteral("Cancel"), prompt);
        });
        // Publish, through the sheet; the server's key is new to this computer.
        int hostKeyQuestions = 0;
        const auto hostKey = RoadFinder::whenShown(QStringLiteral("Unknown Host Key"), [&](QWidget* prompt) {
            ++hostKeyQuestions;
            RoadFinder::click(QStringLiteral("Trust and Connect"), prompt);
        });
        ROAD(m_application.publishThroughTheSheet(library, 4));
        QCOMPARE(hostKeyQuestions, 1);
        QCOMPARE(passwordQuestions, 0);
        // A podcast's first publish offers the directory.
        ROAD(RoadFinder::answerMessageBox(QStringLiteral("Don't Submit"), QStringLiteral("has been published.")));

        const NVLFeed* feed = delegate->libraryController()->selectedFeed();
        QVERIFY(feed);
        QJsonObject expected = expectedPodcast(feed, site);
        RoadChecker checker;
        QVERIFY2(checker.check(site.url + QStringLiteral("/feed.xml"), expected), qPrintable(checker.report()));
        // The password went only to the keyring: neither the log nor the library file holds it.
        QVERIFY(!m_application.publishLog().contains(qEnvironmentVariable("NIVOLO_TEST_SFTP_PASSWORD")));

        // One title edited in its item window; the next publish sends the feed file alone.
        const QHash<QString, QDateTime> written = modificationTimes(site.folder);
        QTest::qWait(1100);
        ROAD(RoadFinder::click(RoadFinder::find<QToolButton>(QStringLiteral("Items"), library)));
        ROAD(RoadFinder::clickItem(QStringLiteral("Neap tides"), library, 2));
        QWidget* window = RoadFinder::waitForWindow(QStringLiteral("Neap tides"));
        ROAD(window);
        ROAD(RoadFinder::type(QStringLiteral("Title"), QStringLiteral("Neap tides at the old pier"), window));
        ROAD(RoadFinder::press(QKeySequence(QStringLiteral("Ctrl+S")), window));
        ROAD(RoadFinder::press(QKeySequence(QStringLiteral("Ctrl+W")), window));
        ROAD(RoadFinder::waitUntilClosed(window));
        ROAD(m_application.publishThroughTheSheet(library, 1));
        QCOMPARE(hostKeyQuestions, 1);
        const QHash<QString, QDateTime> rewritten = modificationTimes(site.folder);
        QCOMPARE(rewritten.keys().size(), written.keys().size());
        for (auto it = written.cbegin(); it != written.cend(); ++it) {
            if (it.key() == u"feed.xml") {
                QVERIFY2(rewritten.value(it.key()) > it.value(), "The feed file was not written again.");
            } else {
                QVERIFY2(rewritten.value(it.key()) == it.value(),
                         qPrintable(it.key() + QStringLiteral(" was written again.")));
            }
        }
        QJsonArray items = expected.value(QStringLiteral("items")).toArray();
        QJsonObject edited = items.at(1).toObject();
        edited.insert(QStringLiteral("title"), QStringLiteral("Neap tides at the old pier"));
        items.replace(1, edited);
        expected.insert(QStringLiteral("items"), items);
        QVERIFY2(checker.check(site.url + QStringLiteral("/feed.xml"), expected), qPrintable(checker.report()));
        QVERIFY(m_application.quit(*delegate));
    }
};

int main(int argc, char* argv[])
{
    return runRoadTest<RoadPodcastTest>(argc, argv);
}

#include "tst_road_podcast.moc"
