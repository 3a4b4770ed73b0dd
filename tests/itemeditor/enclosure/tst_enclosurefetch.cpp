/*
 * Runs the enclosure editors against an MP3 served over loopback HTTP and checks what they write
 * into the feed item. One file is made in the server's directory for the whole run, and its size
 * on disk and ffprobe's JSON supply the expected values. A test builds a feed in the fixture,
 * opens an editor, starts a probe or download and waits for it to end, because the results arrive
 * through the event loop. The fixture is reset between tests, while the server connection and the
 * reference JSON are shared.
 */
#include "../../TestServers.h"
#include "../../platform/media/MediaFixtures.h"
#include "../../platform/net/TestHTTPServer.h"
#include "EnclosureEditorFixture.h"

#include "itemeditor/NVLItemManualEnclosureViewController.h"
#include "model/extensions/NVLPodcastChapter.h"
#include "model/extensions/NVLPodcastItemAttributes.h"
#include "model/feed/NVLItemEnclosure.h"
#include "model/publishing/NVLItemEnclosureUpload.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/UserDefaults.h"

#include <QFileDialog>
#include <QJsonArray>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QTemporaryDir>

// The enclosure editor probing web addresses on the loopback HTTP test server (with-test-servers.sh's
// http), with an MP3 made by ffmpeg and compared with what ffprobe reads from it.
class TestEnclosureFetch final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    // Qt Test calls this after each test function and each data row, also after a failed check, so
    // the next makeFeed() starts from a reset fixture.
    void cleanup() { m_fixture.reset(); }
    void webProbeFillsTheItem();
    void redirectedAddressIsKeptOnlyWhenAsked_data();
    void redirectedAddressIsKeptOnlyWhenAsked();
    void failedProbeShowsTheAlert();
    void manualEditorFetchesFromTheWeb();
    void downloadedFileBecomesTheUpload();

private:
    EnclosureEditorFixture m_fixture;
    std::unique_ptr<TestHTTPServer> m_server;
    // ffprobe's report on episode.mp3: "format" holds the duration as a string, and "chapters" is
    // an array whose titles sit under "tags".
    QJsonObject m_reference;
};

void TestEnclosureFetch::initTestCase()
{
    QLoggingCategory::setFilterRules(QStringLiteral("nivolo.model.feed.info=false"));
    m_server = TestHTTPServer::connect();
    if (!m_server) {
        NIVOLO_SKIP_WITHOUT_SERVER("the HTTP test server is not running (scripts/with-test-servers.sh --only http)");
    }
    // The description of QVERIFY2 can be evaluated even when the check passes, so error() is read
    // only when setUp holds a failure.
    auto setUp = m_fixture.library.setUp();
    QVERIFY2(setUp, qPrintable(setUp ? QString() : setUp.error().debugDescription()));
    QVERIFY2(MediaFixtures::haveTools(), "ffmpeg and ffprobe are needed (scripts/install-deps.sh)");
    // The MP3 goes into the directory the server serves from, so the same bytes can be reached on
    // disk through filePath() and over HTTP through fileURL().
    QVERIFY(MediaFixtures::makeTaggedAudio(QDir(m_server->filePath(QString())), QStringLiteral("episode.mp3"),
                                           QStringLiteral("libmp3lame")));
    m_reference = MediaFixtures::probe(m_server->filePath(QStringLiteral("episode.mp3")));
    // An empty report would turn the expected duration and chapter count into 0, and the later
    // comparisons would prove nothing.
    QVERIFY(!m_reference.isEmpty());
}

void TestEnclosureFetch::webProbeFillsTheItem()
{
    QVERIFY(m_fixture.makeFeed(true));
    NVLItemEnclosureViewController* editor = m_fixture.openEditor();
    QVERIFY(editor);
    const QUrl address = m_server->fileURL(QStringLiteral("episode.mp3"));
    editor->setUrl(address);
    editor->fetchAttributesFromURL(address);
    QVERIFY(EnclosureEditorFixture::waitForProbe(editor));

    NVLFeedItem* item = m_fixture.item;
    const QJsonObject format = m_reference.value(QStringLiteral("format")).toObject();
    QCOMPARE(item->enclosure()->length(), QFileInfo(m_server->filePath(QStringLiteral("episode.mp3"))).size());
    QCOMPARE(item->enclosure()->type(), QStringLiteral("audio/mpeg"));
    // ffprobe gives seconds as a decimal string and the cast drops the fraction: "12.93" would be
    // expected as 12, so an editor that rounded to 13 would fail.
    QCOMPARE(item->podcastAttributes()->duration(),
             qint64(format.value(QStringLiteral("duration")).toString().toDouble()));
    QCOMPARE(item->podcastChapters().size(), m_reference.value(QStringLiteral("chapters")).toArray().size());
    // Without an upload the title is the user's.
    QCOMPARE(item->title(), QStringLiteral("episode"));
}

void TestEnclosureFetch::redirectedAddressIsKeptOnlyWhenAsked_data()
{
    // The column name and type have to match the QFETCH in the test, which runs once for each row.
    QTest::addColumn<bool>("updateWithRedirectedURL");
    QTest::newRow("default") << false;
    QTest::newRow("asked for") << true;
}

void TestEnclosureFetch::redirectedAddressIsKeptOnlyWhenAsked()
{
    QFETCH(bool, updateWithRedirectedURL);
    nvl::UserDefaults::standardUserDefaults().setValue(QStringLiteral("NVLFetchEnclosuresUpdateWithRedirectedURL"),
                                                       updateWithRedirectedURL);
    QVERIFY(m_fixture.makeFeed(false));
    NVLItemEnclosureViewController* editor = m_fixture.openEditor();
    QVERIFY(editor);
    // This address answers with a redirect to the episode's file URL. With the setting false the
    // item must keep the redirect/1/files/ address; with true it must end up with the file URL.
    const QUrl redirected =
        m_server->url(QStringLiteral("redirect/1/files/") + m_server->relativePath(QStringLiteral("episode.mp3")));
    editor->setUrl(redirected);
    editor->fetchAttributesFromURL(redirected);
    QVERIFY(EnclosureEditorFixture::waitForProbe(editor));
    QCOMPARE(m_fixture.item->enclosure()->url(),
             updateWithRedirectedURL ? m_server->fileURL(QStringLiteral("episode.mp3")) : redirected);
    // The defaults are shared by the whole process, so the value is taken back for the tests that
    // run later.
    nvl::UserDefaults::standardUserDefaults().setValue(QStringLiteral("NVLFetchEnclosuresUpdateWithRedirectedURL"),
                                                       QVariant());
}

void TestEnclosureFetch::failedProbeShowsTheAlert()
{
    QVERIFY(m_fixture.makeFeed(true));
    NVLItemEnclosureViewController* editor = m_fixture.openEditor();
    QVERIFY(editor);
    // 77 is a marker: it is still there at the end only if the failed probe wrote no length.
    editor->setLength(77);
    editor->fetchAttributesFromURL(m_server->url(QStringLiteral("status/404")));
    // The wait ends when the probe is over, whether it succeeded or not, so it serves the error
    // case too.
    QVERIFY(EnclosureEditorFixture::waitForProbe(editor));
    QMessageBox* alert = m_fixture.window->findChild<QMessageBox*>(QStringLiteral("enclosureFetchAlert"));
    QVERIFY(alert);
    QCOMPARE(alert->text(), QStringLiteral("Couldn't fetch attributes for the enclosure."));
    QVERIFY(alert->informativeText().contains(QStringLiteral("404")));
    // A failed probe changes nothing.
    QCOMPARE(m_fixture.item->enclosure()->length(), 77);
    // The alert does not block the test, so it is closed here before the fixture is reset.
    alert->accept();
}

// Fetch From Web of the manual editor: the typed address is probed and the item gets ffprobe's
// values; the address stays and no upload is made.
void TestEnclosureFetch::manualEditorFetchesFromTheWeb()
{
    QVERIFY(m_fixture.makeFeed(true));
    auto* editor = m_fixture.openWith([this](QWidget* window) {
        return new NVLItemManualEnclosureViewController(m_fixture.item, nvl::Clock::system(), m_fixture.services(),
                                                        *m_fixture.probes, window);
    });
    QVERIFY(editor);
    const QUrl address = m_server->fileURL(QStringLiteral("episode.mp3"));
    editor->urlTextField()->setText(address.toString());
    // setText() clears the modified flag of a QLineEdit. Setting it again makes the text count as
    // typed and not yet written to the item.
    editor->urlTextField()->setModified(true);
    // The command is still disabled because the address exists only in the field. The same query
    // gives true at the end of the test, once the item has the address. An empty optional would
    // match neither check.
    QCOMPARE(editor->validateCommand({QStringLiteral("fetchAttributesFromWeb")}), std::optional<bool>(false));
    // The pending address is written first, then probed.
    editor->fetchAttributesFromWeb();
    QVERIFY(EnclosureEditorFixture::waitForProbe(editor));

    NVLFeedItem* item = m_fixture.item;
    const QJsonObject format = m_reference.value(QStringLiteral("format")).toObject();
    QCOMPARE(item->enclosure()->url(), address);
    QVERIFY(!item->enclosure()->upload());
    QCOMPARE(item->enclosure()->length(), QFileInfo(m_server->filePath(QStringLiteral("episode.mp3"))).size());
    QCOMPARE(item->enclosure()->type(), QStringLiteral("audio/mpeg"));
    QCOMPARE(item->podcastAttributes()->duration(),
             qint64(format.value(QStringLiteral("duration")).toString().toDouble()));
    const QJsonArray chapters = m_reference.value(QStringLiteral("chapters")).toArray();
    QCOMPARE(item->podcastChapters().size(), chapters.size());
    QStringList titles;
    for (const NVLPodcastChapter* chapter : item->podcastChapters()) {
        titles.append(chapter->title());
    }
    // Titles are looked up by membership, so the order in which the item returns its chapters does
    // not matter.
    for (const QJsonValue& chapter : chapters) {
        QVERIFY(titles.contains(
            chapter.toObject().value(QStringLiteral("tags")).toObject().value(QStringLiteral("title")).toString()));
    }
    QCOMPARE(editor->validateCommand({QStringLiteral("fetchAttributesFromWeb")}), std::optional<bool>(true));
}

// Download File…: the sheet downloads the web enclosure, the save dialog is answered with a place,
// and the saved copy becomes the upload and is probed; the address stays until then.
void TestEnclosureFetch::downloadedFileBecomesTheUpload()
{
    QVERIFY(m_fixture.makeFeed(false));
    auto* editor = m_fixture.openWith([this](QWidget* window) {
        return new NVLItemManualEnclosureViewController(m_fixture.item, nvl::Clock::system(), m_fixture.services(),
                                                        *m_fixture.probes, window);
    });
    QVERIFY(editor);
    const QUrl address = m_server->fileURL(QStringLiteral("episode.mp3"));
    editor->setUrl(address);
    QCOMPARE(editor->validateCommand({QStringLiteral("downloadEnclosureFile")}), std::optional<bool>(true));
    editor->performCommand({QStringLiteral("downloadEnclosureFile")});
    QFileDialog* save = nullptr;
    // The save dialog appears only after the download, so it is polled for up to 20 seconds.
    // Visibility is checked as well, since a dialog object can exist before it is shown.
    QVERIFY(QTest::qWaitFor(
        [&] {
            save = m_fixture.window->findChild<QFileDialog*>(QStringLiteral("saveDownloadedFileDialog"));
            return save && save->isVisible();
        },
        20000));
    // The directory is deleted when this object goes out of scope, so it has to live until the
    // last check on the saved copy.
    QTemporaryDir target;
    QVERIFY(target.isValid());
    const QString path = QDir(target.path()).filePath(QStringLiteral("episode.mp3"));
    save->selectFile(path);
    // accept() is protected in QFileDialog but public in QDialog. The cast only makes the call
    // possible; being virtual, it still runs the file dialog's own version.
    static_cast<QDialog*>(save)->accept();
    NVLItemEnclosure* enclosure = m_fixture.item->enclosure();
    QTRY_VERIFY_WITH_TIMEOUT(enclosure->upload(), 20000);
    // Canonical paths resolve symbolic links, so a temporary directory reached through a link
    // still compares equal.
    QCOMPARE(QFileInfo(enclosure->upload()->localFileURL().toLocalFile()).canonicalFilePath(),
             QFileInfo(path).canonicalFilePath());
    QFile served(m_server->filePath(QStringLiteral("episode.mp3")));
    QFile saved(path);
    QVERIFY(served.open(QIODevice::ReadOnly) && saved.open(QIODevice::ReadOnly));
    QCOMPARE(saved.readAll(), served.readAll());
    // The upload is attached before its probe has ended, so length and type are read only after
    // this second wait.
    QTRY_VERIFY_WITH_TIMEOUT(!editor->isFetchInProgress(), 20000);
    QCOMPARE(enclosure->length(), QFileInfo(path).size());
    QCOMPARE(enclosure->type(), QStringLiteral("audio/mpeg"));
}

QTEST_MAIN(TestEnclosureFetch)
#include "tst_enclosurefetch.moc"
