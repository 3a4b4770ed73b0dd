/*
 * Plays a generated chaptered MP3 from a loopback HTTP server through the podcast preview and
 * checks when its chapters are read. Qt Test runs initTestCase first, which uploads the file and
 * keeps the chapter list that the test slot later uses as its expected result. The slot then
 * builds an episode pointing at the uploaded file and clicks through play, pause and resume,
 * watching the header's button text, player and read count.
 */
#include "model/LibraryTestFixture.h"

#include "PodcastTestMedia.h"
#include "TestEditorServices.h"
#include "TestServers.h"
#include "app/ScriptedUserInteraction.h"
#include "model/extensions/NVLPodcastChannelAttributes.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedItem.h"
#include "model/feed/NVLFeedSettings.h"
#include "model/feed/NVLItemEnclosure.h"
#include "platform/net/TestHTTPServer.h"
#include "platform/store/ManagedObjectContext.h"
#include "preview/podcast/NVLPodcastPlayButton.h"
#include "preview/podcast/NVLPodcastPreviewController.h"
#include "preview/podcast/NVLPodcastPreviewHeaderViewController.h"

#include <QApplication>
#include <QFile>
#include <QLoggingCategory>
#include <QMediaPlayer>
#include <QtTest>

// An episode whose media is on a web server (the loopback HTTP test server): nothing is read
// before the first play, which plays over HTTP and then reads the chapters once; later plays
// read nothing again.
class TestPodcastRemote final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void firstPlayReadsChaptersOnce();

private:
    LibraryTestFixture m_library;
    std::unique_ptr<TestHTTPServer> m_server;
    QTemporaryDir m_media;
    QJsonArray m_mutagenChapters;
    ScriptedUserInteraction m_interaction;
    // Built from m_interaction, so it must stay declared after it: members are initialized in
    // declaration order.
    TestEditorServices m_editorServices{m_interaction};
};

void TestPodcastRemote::initTestCase()
{
    QLoggingCategory::setFilterRules(QStringLiteral("nivolo.model.feed.info=false\nqt.multimedia.*=false"));
    auto setUp = m_library.setUp();
    // The conditional keeps error() from being called on a successful result.
    QVERIFY2(setUp, qPrintable(setUp ? QString() : setUp.error().debugDescription()));
    m_server = TestHTTPServer::connect();
    if (!m_server) {
        NIVOLO_SKIP_WITHOUT_SERVER("the HTTP test server is not running (scripts/with-test-servers.sh --only http)");
    }
    m_mutagenChapters = PodcastTestMedia::makeChapteredMP3(m_media, QStringLiteral("chapters.mp3"));
    // Ensures the later comparison has real chapters to match, not an empty list.
    QCOMPARE(m_mutagenChapters.size(), 3);
    QFile file(m_media.filePath(QStringLiteral("chapters.mp3")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(m_server->writeFile(QStringLiteral("chapters.mp3"), file.readAll()));
}

void TestPodcastRemote::firstPlayReadsChaptersOnce()
{
    auto store = m_library.newStore();
    QVERIFY(store);
    auto context = LibraryTestFixture::newMainContext(*store);
    auto* feed = context->insertNewObject<NVLFeed>(NVLFeed::entityName());
    feed->settings()->setUsePodcastsExtension(true);
    feed->updateForFeedExtensions();
    NVLFeedItem* episode = feed->addNewItemAsDraft(false);
    episode->updateForFeedExtensions();
    auto* enclosure = context->insertNewObject<NVLItemEnclosure>(NVLItemEnclosure::entityName());
    episode->setEnclosure(enclosure);
    const QUrl address = m_server->fileURL(QStringLiteral("chapters.mp3"));
    enclosure->setUrl(address);
    enclosure->setType(QStringLiteral("audio/mpeg"));
    // Checks the model setup first, so a later failure points at the preview.
    QCOMPARE(episode->playablePodcastEnclosureURL(), address);

    NVLPodcastPreviewController preview(m_editorServices.services());
    preview.resize(1000, 700);
    preview.show();
    preview.setItem(episode);
    NVLPodcastPreviewHeaderViewController* header = preview.headerViewController();
    // Lets events already queued by showing the preview and setting the item run, so that a read
    // or player they started would show in the checks below.
    QCoreApplication::processEvents();
    QCOMPARE(header->chapterReadCount(), 0);
    QCOMPARE(header->player(), nullptr);

    // The spy must exist before the click, or an early signal would go uncounted.
    QSignalSpy loaded(header, &NVLPodcastPreviewHeaderViewController::chaptersDidLoad);
    QTest::mouseClick(header->playPauseButton(), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(header->playPauseButton()->text(), QStringLiteral("Pause"), 15000);
    // The button text alone does not show that media is advancing; a position past 300 ms does.
    QTRY_VERIFY_WITH_TIMEOUT(header->player()->position() > 300, 15000);
    QCOMPARE(header->chapterReadCount(), 1);
    // The signal may already have arrived during the waits above. With a count of 1 the wait is
    // skipped; with 0 it lasts up to 15 seconds.
    QVERIFY(loaded.count() == 1 || loaded.wait(15000));
    const QList<NVLPodcastPreviewChapter> chapters = header->chapters();
    // Over the web the media layer reads the chapter marks and titles, not the ID3 links and pictures.
    PodcastTestMedia::compareChapters(chapters, m_mutagenChapters, false);
    // A failed check inside compareChapters returns only from that helper, so the test has to stop
    // itself here.
    if (QTest::currentTestFailed()) {
        return;
    }

    QTest::mouseClick(header->playPauseButton(), Qt::LeftButton);
    QTRY_COMPARE(header->playPauseButton()->text(), QStringLiteral("Resume"));
    QTest::mouseClick(header->playPauseButton(), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(header->playPauseButton()->text(), QStringLiteral("Pause"), 15000);
    // Still 1 after resuming, so the second play started no new read.
    QCOMPARE(header->chapterReadCount(), 1);
    preview.setItem(nullptr);
    QCOMPARE(header->player(), nullptr);
}

QTEST_MAIN(TestPodcastRemote)
#include "tst_podcastremote.moc"
