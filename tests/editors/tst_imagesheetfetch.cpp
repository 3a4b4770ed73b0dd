/*
 * Serves generated pictures and error routes from a loopback HTTP server and checks what the image
 * sheet's size fetch reports for each address. The fetch() helper turns the asynchronous fetcher
 * into a blocking call with short time-outs, and the table-driven tests compare its result with
 * ImageMagick's reading of the same file or with an expected error. The login test passes in a
 * panel that cancels, while the last test drives the sheet's own fields and signals instead of the
 * helper. initTestCase() has to obtain the server first, because the tests use m_server without
 * checking it.
 */
#include "editors/ImageDimensionsFetcher.h"
#include "editors/NVLHTMLImageWindowController.h"
#include "editors/NVLSheetTextField.h"
#include "editorscore/ImageDimensions.h"
#include "platform/net/HTTPSessionConfiguration.h"
#include "platform/net/URLError.h"
#include "retrieval/NVLAuthenticationPanel.h"

#include "TestEditorServices.h"
#include "TestServers.h"
#include "platform/net/TestHTTPServer.h"

#include <QBuffer>
#include <QDialog>
#include <QElapsedTimer>
#include <QImage>
#include <QMainWindow>
#include <QProcess>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>

Q_DECLARE_METATYPE(nvl::Result<QSize>)

namespace {

// The tests' login prompt: counts the questions and cancels each.
class CancellingPanel final : public NVLAuthenticationPanel {
public:
    // Answers within the call, so a fetch never waits for a user. The empty optional stands for a
    // cancelled prompt: the login test sees it come back as UserCancelledAuthentication.
    void showPanelWithMessage(const QString& message, const nvl::HTTPAuthenticationChallenge& challenge,
                              LoginAnswer answer) override
    {
        messages.append(message);
        realms.append(challenge.realm);
        answer(std::nullopt);
    }
    QStringList messages;
    QStringList realms;
};

// The format is the name of a Qt image writer, such as "png". A format Qt cannot write gives an
// empty array, which is why the GIF row takes another way.
QByteArray imageData(const QSize& size, const char* format)
{
    QImage image(size, QImage::Format_RGB32);
    // A new QImage has uninitialised pixels, so without the fill the encoded bytes would differ
    // from run to run.
    image.fill(Qt::darkCyan);
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return data;
}

// What ImageMagick reads from the file: "WIDTH HEIGHT".
QString identify(const QString& path)
{
    QProcess process;
    // The "[0]" picks the first frame, so a file with several frames still prints a single pair.
    process.start(QStringLiteral("identify"), {QStringLiteral("-format"), QStringLiteral("%w %h"), path + "[0]"});
    // A missing program, a time-out and an error exit all give an empty string, which can equal no
    // "37 23" and so fails the caller's comparison.
    if (!process.waitForFinished(10000) || process.exitCode() != 0) {
        return {};
    }
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

} // namespace

// The image sheet's size fetch against the loopback HTTP server.
class TestImageSheetFetch final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void sizesAgreeWithImageMagick_data();
    void sizesAgreeWithImageMagick();
    void failuresReport_data();
    void failuresReport();
    void loginIsAskedOnceAndCancelled();
    void theSheetFillsInTheSize();

private:
    nvl::Result<QSize> fetch(const QUrl& url, NVLAuthenticationPanel* panel = nullptr);

    TestEditorServices m_services;
    std::unique_ptr<TestHTTPServer> m_server;
};

void TestImageSheetFetch::initTestCase()
{
    m_server = TestHTTPServer::connect();
    if (!m_server) {
        // Qt Test runs no test function after a skip or a failure in initTestCase(), so none of
        // them meets a null m_server.
        NIVOLO_SKIP_WITHOUT_SERVER("the HTTP test server is not running (scripts/with-test-servers.sh --only http)");
    }
}

// Runs the event loop until the callback has stored its answer, for at most 10 s. Without an
// answer the caller still gets an error result, made here with code 0, next to the failure already
// recorded by the wait.
nvl::Result<QSize> TestImageSheetFetch::fetch(const QUrl& url, NVLAuthenticationPanel* panel)
{
    ImageDimensionsFetcher fetcher(m_services.services().queue);
    nvl::HTTPSessionConfiguration configuration = ImageDimensionsFetcher::defaultConfiguration();
    // The limits are far below the 10 s wait, so a silent server ends in the fetcher's own error
    // and not in this helper's.
    configuration.connectTimeout = std::chrono::milliseconds(1000);
    configuration.stallTimeout = std::chrono::milliseconds(500);
    fetcher.setConfiguration(configuration);
    fetcher.setAuthenticationPanel(panel);
    std::optional<nvl::Result<QSize>> answer;
    fetcher.fetch(url, [&answer](const nvl::Result<QSize>& size) { answer = size; });
    // On failure the QTRY macro expands to a plain return, which a function with a result cannot
    // contain. The lambda takes that return, so control goes on here and the answer must be tested
    // again below.
    [&] { QTRY_VERIFY_WITH_TIMEOUT(answer.has_value(), 10000); }();
    if (!answer) {
        return nvl::Unexpected(nvl::Error(QStringLiteral("test"), 0, QStringLiteral("no answer")));
    }
    return *answer;
}

// Every size has unequal sides, so swapped width and height would show. The size column only makes
// the file; the expected value is what identify reads from it.
void TestImageSheetFetch::sizesAgreeWithImageMagick_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QByteArray>("format");
    QTest::newRow("png") << "a.png" << QSize(37, 23) << QByteArray("png");
    QTest::newRow("jpeg") << "b.jpg" << QSize(640, 480) << QByteArray("jpeg");
    QTest::newRow("gif") << "c.gif" << QSize(5, 7) << QByteArray("gif");
    // Large enough that the size is known long before the last byte.
    QTest::newRow("large bmp") << "d.bmp" << QSize(1800, 1200) << QByteArray("bmp");
}

void TestImageSheetFetch::sizesAgreeWithImageMagick()
{
    QFETCH(QString, name);
    QFETCH(QSize, size);
    QFETCH(QByteArray, format);
    if (format == "gif") {
        // Qt writes no GIF: ImageMagick makes it.
        QVERIFY(m_server->writeFile(name, QByteArray()));
        // For the "gif" row this runs convert -size 5x7 xc:red with the target path. execute()
        // returns a negative number when the program cannot start or crashes, so the comparison
        // with 0 covers those cases too.
        QCOMPARE(
            QProcess::execute(QStringLiteral("convert"),
                              {QStringLiteral("-size"), QStringLiteral("%1x%2").arg(size.width()).arg(size.height()),
                               QStringLiteral("xc:red"), m_server->filePath(name)}),
            0);
    } else {
        QVERIFY(m_server->writeFile(name, imageData(size, format.constData())));
    }
    const nvl::Result<QSize> measured = fetch(m_server->fileURL(name));
    QVERIFY2(measured.has_value(), describe(measured).constData());
    // Both sides are text such as "640 480", so an empty answer from identify is a mismatch as
    // well.
    QCOMPARE(QStringLiteral("%1 %2").arg(measured->width()).arg(measured->height()),
             identify(m_server->filePath(name)));
}

void TestImageSheetFetch::failuresReport_data()
{
    QTest::addColumn<QString>("route");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("description");
    QTest::newRow("404") << "status/404" << ImageDimensions::HTTPStatusError << "not found";
    QTest::newRow("400 is an error too") << "status/400" << ImageDimensions::HTTPStatusError << "bad request";
    QTest::newRow("an HTML page with 200")
        << "page.html" << ImageDimensions::ImageDataError << "The data is not a valid image.";
    // The empty description means that only the code is compared, not the wording of the time-out.
    QTest::newRow("stalled") << "stall/100" << nvl::URLError::TimedOut << QString();
}

void TestImageSheetFetch::failuresReport()
{
    QFETCH(QString, route);
    QFETCH(int, code);
    QFETCH(QString, description);
    QVERIFY(m_server->writeFile(QStringLiteral("page.html"), "<html><body><p>Not here</p></body></html>"));
    // Only the page is a file written above; the other routes are answered by the server itself
    // and go to url() as they stand.
    const QUrl url = route == QLatin1String("page.html") ? m_server->fileURL(route, QStringLiteral("type=text/html"))
                                                         : m_server->url(route);
    QElapsedTimer timer;
    timer.start();
    const nvl::Result<QSize> measured = fetch(url);
    QVERIFY(!measured.has_value());
    QCOMPARE(measured.error().code(), code);
    if (!description.isEmpty()) {
        QCOMPARE(measured.error().localizedDescription(), description);
    }
    // The bound lies above the 1 s connect and 500 ms stall limits and below the helper's 10 s
    // wait, so the stalled row passes only if the fetcher's own limits ended it.
    QVERIFY(timer.elapsed() < 5000);
}

void TestImageSheetFetch::loginIsAskedOnceAndCancelled()
{
    QVERIFY(m_server->writeFile(QStringLiteral("secret.png"), imageData(QSize(3, 4), "png")));
    CancellingPanel panel;
    const nvl::Result<QSize> measured = fetch(
        m_server->url(QStringLiteral("auth/user/password/") + m_server->relativePath(QStringLiteral("secret.png"))),
        &panel);
    // Comparing whole lists checks the text and the count together: a second question would make a
    // second entry.
    QCOMPARE(panel.messages, QStringList{QStringLiteral("Enter the user name and password to access this file:")});
    QCOMPARE(panel.realms, QStringList{QStringLiteral("Nivolo Test")});
    QVERIFY(!measured.has_value());
    QCOMPARE(measured.error().code(), nvl::URLError::UserCancelledAuthentication);

    // The address's own login is tried first and is enough.
    QUrl withLogin =
        m_server->url(QStringLiteral("auth/user/password/") + m_server->relativePath(QStringLiteral("secret.png")));
    withLogin.setUserName(QStringLiteral("user"));
    withLogin.setPassword(QStringLiteral("password"));
    const nvl::Result<QSize> allowed = fetch(withLogin, &panel);
    QVERIFY2(allowed.has_value(), describe(allowed).constData());
    QCOMPARE(*allowed, QSize(3, 4));
    // The same panel served both fetches, so a count still at 1 shows that the second one asked
    // nothing.
    QCOMPARE(panel.messages.size(), 1);
}

void TestImageSheetFetch::theSheetFillsInTheSize()
{
    QVERIFY(m_server->writeFile(QStringLiteral("e.png"), imageData(QSize(120, 45), "png")));
    QMainWindow window;
    window.resize(600, 400);
    window.show();
    NVLHTMLImageWindowController sheet(m_services.services().queue);
    sheet.showSheetOnWindow(&window, nullptr, nullptr);
    sheet.srcField()->setText(m_server->fileURL(QStringLiteral("e.png")).toString());
    // The spy has to exist before the fetch starts, or the signal could be missed.
    QSignalSpy finished(&sheet, &NVLHTMLImageWindowController::fetchDidFinish);
    sheet.fetchDimensions();
    // No events have run since the call, so the fetch must still be under way here.
    QVERIFY(sheet.isFetching());
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 10000);
    QCOMPARE(finished.first().first().toBool(), true);
    QVERIFY(!sheet.isFetching());
    QCOMPARE(sheet.widthField()->value(), 120);
    QCOMPARE(sheet.heightField()->value(), 45);

    // A failure leaves the fields as they were, in an alert on the sheet.
    QSignalSpy failed(&sheet, &NVLHTMLImageWindowController::fetchDidFail);
    sheet.srcField()->setText(m_server->url(QStringLiteral("status/404")).toString());
    sheet.fetchDimensions();
    QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, 10000);
    QCOMPARE(failed.first().at(0).toString(), QStringLiteral("Couldn't fetch the image dimensions."));
    QCOMPARE(failed.first().at(1).toString(), QStringLiteral("not found"));
    // 120 is the width from the successful fetch above; a reset or a partial result would change
    // it.
    QCOMPARE(sheet.widthField()->value(), 120);
    sheet.cancelOperation();
    // The sheet may let go of its window only after further events, hence the retrying check.
    QTRY_VERIFY(sheet.window() == nullptr);
}

// The Q_OBJECT class is defined in a .cpp, so moc's output has to be included after it.
QTEST_MAIN(TestImageSheetFetch)
#include "tst_imagesheetfetch.moc"
