/*
 * Feeds the rich editor's picture loader with web, file and data addresses and checks what it
 * caches, what it logs and how many loads it starts. Most tests drive a RichTextImageLoader
 * directly: load() tells whether a load began, waitIdle() runs events until the addresses are
 * done, and cachedImage() shows whether anything was kept. The last test goes through a whole
 * editor and judges by the pictures in its document. testLimits() keeps the refusals quick, and
 * LogCapture gathers the warnings in one static list, so only one capture may be in use at a time.
 */
#include "editors/NVLEditorRichTextView.h"
#include "editors/RichTextImageLoader.h"
#include "editorscore/RichTextDocument.h"

#include "TestEditorServices.h"
#include "TestServers.h"
#include "platform/net/TestHTTPServer.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>

#include <sys/stat.h>

namespace {

// The pictures made here are a few pixels wide and of one colour, so they stay far below the 64
// KiB cap of testLimits().
QByteArray pngData(const QSize& size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::darkYellow);
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return data;
}

// Collects the loader's warnings while it lives.
class LogCapture final {
public:
    // The list is emptied before the handler goes in, so each capture starts without the lines of
    // an earlier row.
    LogCapture() { s_lines.clear(), m_previous = qInstallMessageHandler(handler); }
    ~LogCapture() { qInstallMessageHandler(m_previous); }
    static QStringList lines() { return s_lines; }

private:
    // qInstallMessageHandler() takes a plain function pointer, so the handler is static and can
    // reach only static storage. The prefix test lets subcategories of the name through as well.
    static void handler(QtMsgType, const QMessageLogContext& context, const QString& message)
    {
        if (QByteArray(context.category).startsWith("nivolo.editors.richtext")) {
            s_lines.append(message);
        }
    }
    inline static QStringList s_lines;
    QtMessageHandler m_previous;
};

RichTextImageLoader::Limits testLimits()
{
    RichTextImageLoader::Limits limits;
    // 65536 bytes: room for every real picture of these tests, but too little for the padded PNG
    // of 200 KiB and the data address of 100 KiB.
    limits.maximumImageSize = 64 * 1024;
    limits.connectTimeout = std::chrono::milliseconds(1000);
    limits.stallTimeout = std::chrono::milliseconds(500);
    return limits;
}

// Waits until the loader has nothing in flight.
bool waitIdle(RichTextImageLoader& loader, const QList<QUrl>& urls, int timeout = 10000)
{
    // Polls isLoading() instead of waiting for imageLoaded, because a refused address never sends
    // that signal. The result is false when the time runs out, so callers have to check it.
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeout) {
        const bool busy = std::any_of(urls.begin(), urls.end(), [&](const QUrl& url) { return loader.isLoading(url); });
        if (!busy) {
            return true;
        }
        // qWait() runs the event loop; a plain sleep would keep the replies from being handled.
        QTest::qWait(10);
    }
    return false;
}

} // namespace

// The size of the picture an attachment of the editor shows (the placeholder is 32 × 32 unless
// the attachment names its size).
QSize shownSize(const NVLEditorRichTextView& editor, int index)
{
    // Attachments are counted in document order, and the index must exist, as at() does not check
    // it in a release build.
    const NVLHTMLImageAttachment attachment = editor.imageAttachments().at(index);
    const QVariant resource =
        editor.document()->resource(QTextDocument::ImageResource, RichTextImages::resourceURL(attachment.identifier()));
    // An address without a resource gives a null image of size 0 × 0, which cannot be mistaken for
    // the placeholder.
    return resource.value<QImage>().size();
}

// The rich editor's picture loading against the loopback HTTP server and the file system: each
// address once, the cache, and the refusals of the safe forms.
class TestRichTextImages final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void webPicturesLoadOnceAndStayCached();
    void refusedSourcesKeepThePlaceholder_data();
    void refusedSourcesKeepThePlaceholder();
    void specialFilesAreRefusedWithoutHanging_data();
    void specialFilesAreRefusedWithoutHanging();
    void regularFilesAndDataAddressesLoad();
    void anEditorLoadsEachPictureOnce();

private:
    TestEditorServices m_services;
    // Null until initTestCase() has connected. The tests that use the server do so without a
    // check.
    std::unique_ptr<TestHTTPServer> m_server;
};

void TestRichTextImages::initTestCase()
{
    m_server = TestHTTPServer::connect();
    if (!m_server) {
        NIVOLO_SKIP_WITHOUT_SERVER("the HTTP test server is not running (scripts/with-test-servers.sh --only http)");
    }
}

void TestRichTextImages::webPicturesLoadOnceAndStayCached()
{
    const QByteArray png = pngData(QSize(12, 9));
    QVERIFY(m_server->writeFile(QStringLiteral("a.png"), png));
    const QUrl url = m_server->fileURL(QStringLiteral("a.png"));
    RichTextImageLoader loader(m_services.services().queue);
    loader.setLimits(testLimits());
    QSignalSpy loaded(&loader, &RichTextImageLoader::imageLoaded);
    // load() returns true only when this call starts a load; false covers "already loading",
    // "already cached" and "refused".
    QVERIFY(loader.load(url));
    // Asked again while it loads: not a second transfer.
    QVERIFY(!loader.load(url));
    QVERIFY(loaded.wait(10000));
    QCOMPARE(loaded.count(), 1);
    QCOMPARE(loaded.first().first().toUrl(), url);
    const std::optional<RichTextImageLoader::Image> cached = loader.cachedImage(url);
    QVERIFY(cached.has_value());
    // The cache keeps the bytes as they were sent, not a picture encoded again.
    QCOMPARE(cached->data, png);
    QCOMPARE(cached->mimeType, QStringLiteral("image/png"));
    // Once in, never fetched again.
    QVERIFY(!loader.load(url));
    // Three calls of load() were made, but only the first may count.
    QCOMPARE(loader.loadsStarted(), 1);
}

void TestRichTextImages::refusedSourcesKeepThePlaceholder_data()
{
    QTest::addColumn<QString>("route");
    QTest::addColumn<bool>("logged");
    QTest::addColumn<int>("maximumSeconds");
    // The cap belongs to the row, so that the stalled transfer can announce more than 64 KiB
    // without being refused for its size.
    QTest::addColumn<qint64>("cap");
    // A status of 400 or above is dropped silently.
    QTest::newRow("404") << "status/404" << false << 5 << qint64(64 * 1024);
    // Bytes that are no picture.
    QTest::newRow("text") << "files/" << false << 5 << qint64(64 * 1024);
    // Over the cap: the transfer stops there.
    QTest::newRow("over the cap") << "files/big.png" << true << 5 << qint64(64 * 1024);
    // The stall time-out of the test's limits (half a second) ends it; the announced megabyte is
    // under this row's cap.
    QTest::newRow("stall") << "stall/10" << true << 5 << qint64(4 * 1024 * 1024);
}

void TestRichTextImages::refusedSourcesKeepThePlaceholder()
{
    QFETCH(QString, route);
    QFETCH(bool, logged);
    QFETCH(int, maximumSeconds);
    QFETCH(qint64, cap);
    // The file begins with a valid PNG and goes on with 200 × 1024 = 204800 filler bytes, so its
    // size over the cap of 65536 is the reason for refusing it.
    QVERIFY(m_server->writeFile(QStringLiteral("big.png"), pngData(QSize(12, 9)) + QByteArray(200 * 1024, 'x')));
    QVERIFY(m_server->writeFile(QStringLiteral("note.txt"), "not a picture"));
    QUrl url = m_server->url(route);
    // The two "files/" routes only mark the row; the real address of a written file comes from
    // fileURL().
    if (route == QLatin1String("files/")) {
        url = m_server->fileURL(QStringLiteral("note.txt"));
    } else if (route == QLatin1String("files/big.png")) {
        url = m_server->fileURL(QStringLiteral("big.png"));
    }
    LogCapture log;
    RichTextImageLoader loader(m_services.services().queue);
    RichTextImageLoader::Limits limits = testLimits();
    limits.maximumImageSize = cap;
    loader.setLimits(limits);
    QSignalSpy loaded(&loader, &RichTextImageLoader::imageLoaded);
    QElapsedTimer timer;
    timer.start();
    // The refusal cannot show here: load() accepts the address, and the outcome is known only once
    // the transfer has ended.
    QVERIFY(loader.load(url));
    QVERIFY(waitIdle(loader, {url}));
    QVERIFY2(timer.elapsed() < maximumSeconds * 1000, QByteArray::number(timer.elapsed()).constData());
    if (route.startsWith(QLatin1String("stall"))) {
        // Ended by the stall time-out, not by anything sooner.
        QVERIFY(timer.elapsed() >= 450);
    }
    QCOMPARE(loaded.count(), 0);
    QVERIFY(!loader.cachedImage(url).has_value());
    // Not fetched again by the same loader.
    QVERIFY(!loader.load(url));
    // Works in both directions: a row marked false fails if anything was logged, a row marked true
    // fails if nothing was.
    QCOMPARE(!LogCapture::lines().isEmpty(), logged);
    if (logged) {
        QVERIFY(LogCapture::lines().first().startsWith(QLatin1String("Couldn't fetch data for image: ")));
    }
}

void TestRichTextImages::specialFilesAreRefusedWithoutHanging_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("fifo") << "fifo";
    QTest::newRow("/dev/zero") << "zero";
    QTest::newRow("missing") << "missing";
    QTest::newRow("folder") << "folder";
}

// Reading such paths plainly could block or never end: opening a FIFO for reading waits for a
// writer, and /dev/zero has no end of file. Each kind must therefore be given up within seconds,
// with one warning and nothing cached.
void TestRichTextImages::specialFilesAreRefusedWithoutHanging()
{
    QFETCH(QString, kind);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    // The "missing" row keeps this path as it is: the folder is new and nothing creates the file.
    QString path = folder.filePath(QStringLiteral("picture.png"));
    if (kind == QLatin1String("fifo")) {
        QCOMPARE(::mkfifo(path.toLocal8Bit().constData(), 0600), 0);
    } else if (kind == QLatin1String("zero")) {
        path = QStringLiteral("/dev/zero");
    } else if (kind == QLatin1String("folder")) {
        path = folder.path();
    }
    LogCapture log;
    RichTextImageLoader loader(m_services.services().queue);
    loader.setLimits(testLimits());
    const QUrl url = QUrl::fromLocalFile(path);
    QElapsedTimer timer;
    timer.start();
    // Even a missing file is accepted at first; the refusal comes while the loader works on it.
    QVERIFY(loader.load(url));
    QVERIFY(waitIdle(loader, {url}, 5000));
    // Tighter than the 5 s given to waitIdle(), so a load that ends late fails as well.
    QVERIFY(timer.elapsed() < 3000);
    QVERIFY(!loader.cachedImage(url).has_value());
    QCOMPARE(LogCapture::lines().size(), 1);
    QVERIFY(LogCapture::lines().first().startsWith(QLatin1String("Couldn't open image data file: ")));
}

void TestRichTextImages::regularFilesAndDataAddressesLoad()
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("p.png"));
    const QByteArray png = pngData(QSize(4, 4));
    {
        // The inner scope closes the file, which writes out its buffer before the loader reads the
        // path.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(png);
    }
    RichTextImageLoader loader(m_services.services().queue);
    loader.setLimits(testLimits());
    const QUrl file = QUrl::fromLocalFile(path);
    const QUrl data(QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64()));
    // The cap applies to inline data too: 100 × 1024 = 102400 decoded bytes exceed 65536. The load
    // still starts, and the missing cache entry below shows the refusal.
    const QUrl overCap(QStringLiteral("data:image/png;base64,") +
                       QString::fromLatin1(QByteArray(100 * 1024, 'a').toBase64()));
    QVERIFY(loader.load(file));
    QVERIFY(loader.load(data));
    QVERIFY(loader.load(overCap));
    // Never fetched: schemes that name no picture a description may make us read.
    QVERIFY(!loader.load(QUrl(QStringLiteral("ftp://127.0.0.1/p.png"))));
    QVERIFY(!loader.load(QUrl(QStringLiteral("smb://host/share/p.png"))));
    QVERIFY(waitIdle(loader, {file, data, overCap}));
    QCOMPARE(loader.cachedImage(file)->data, png);
    QCOMPARE(loader.cachedImage(data)->data, png);
    QCOMPARE(loader.cachedImage(data)->mimeType, QStringLiteral("image/png"));
    QVERIFY(!loader.cachedImage(overCap).has_value());
    // "%%%" is no base64, so decoding must give no value. The cap of 1024 plays no part with so
    // few characters.
    QVERIFY(!RichTextImageLoader::decodeDataURL(QUrl(QStringLiteral("data:image/png;base64,%%%")), 1024));
}

void TestRichTextImages::anEditorLoadsEachPictureOnce()
{
    const QByteArray first = pngData(QSize(20, 10));
    const QByteArray second = pngData(QSize(8, 6));
    QVERIFY(m_server->writeFile(QStringLiteral("one.png"), first));
    QVERIFY(m_server->writeFile(QStringLiteral("two.png"), second));
    const QUrl one = m_server->fileURL(QStringLiteral("one.png"));
    const QUrl two = m_server->fileURL(QStringLiteral("two.png"));
    const QString inlineSource = QStringLiteral("data:image/png;base64,") + QString::fromLatin1(second.toBase64());
    const QUrl missing = m_server->url(QStringLiteral("status/404"));
    // Two remote pictures (one of them twice), one inline, one that is not there.
    const QString body = QStringLiteral("<p><img src=\"%1\" alt=\"a\" /> <img src=\"%2\" alt=\"b\" /></p>"
                                        "<p><img src=\"%1\" alt=\"again\" /> <img src=\"%3\" alt=\"c\" />"
                                        " <img src=\"%4\" alt=\"gone\" /></p>")
                             .arg(one.toString(), two.toString(), inlineSource, missing.toString());
    LogCapture log;
    NVLEditorRichTextView editor(m_services.services());
    editor.imageLoader()->setLimits(testLimits());
    editor.resize(600, 400);
    editor.show();
    QVERIFY(editor.readHTMLBody(body, QUrl()).has_value());
    // One attachment for each img tag: 0 and 2 show one.png, 1 shows two.png, 3 is inline and 4 is
    // the missing one.
    QCOMPARE(editor.imageAttachments().size(), 5);
    // The inline picture shows at once; the remote ones as each arrives, each fetched once.
    QCOMPARE(shownSize(editor, 3), QSize(8, 6));
    // No events have run since the import, so the remote picture cannot have arrived and the
    // placeholder must be there.
    QCOMPARE(shownSize(editor, 0), QSize(32, 32));
    // The three are one.png, two.png and the missing address. The repeated picture adds no load,
    // and the inline one does not count.
    QCOMPARE(editor.imageLoader()->loadsStarted(), 3);
    QVERIFY(waitIdle(*editor.imageLoader(), {one, two, missing}));
    // The document may take the picture over only after the loader has become idle, hence the
    // retry.
    QTRY_COMPARE(shownSize(editor, 0), QSize(20, 10));
    QCOMPARE(shownSize(editor, 2), QSize(20, 10));
    QCOMPARE(shownSize(editor, 1), QSize(8, 6));
    // The 404 keeps its placeholder and logs nothing.
    QCOMPARE(shownSize(editor, 4), QSize(32, 32));
    QVERIFY2(LogCapture::lines().isEmpty(), qPrintable(LogCapture::lines().join(QLatin1Char('\n'))));
    const QStringList alts{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("again"), QStringLiteral("c"),
                           QStringLiteral("gone")};
    // The alternative texts must survive the loading and stay in document order, "again" included,
    // although it shares its picture with "a".
    for (int index = 0; index < alts.size(); ++index) {
        QCOMPARE(editor.imageAttachments().at(index).altText().value_or(QString()), alts.at(index));
    }
    // A second import of the same body (a re-render does one) loads nothing, not even what failed.
    QVERIFY(editor.readHTMLBody(body, QUrl()).has_value());
    // Still 3, so the loader remembers the failed address as well as the cached ones.
    QCOMPARE(editor.imageLoader()->loadsStarted(), 3);
    // Found in the cache at once.
    QCOMPARE(shownSize(editor, 0), QSize(20, 10));
    QCOMPARE(shownSize(editor, 1), QSize(8, 6));
}

QTEST_MAIN(TestRichTextImages)
#include "tst_richtextimages.moc"
