// The image address sheet against the loopback HTTP server (with-test-servers.sh's http): an
// image fetched, a 404 whose alert keeps the sheet open, a login typed into the real prompt, an
// answer over the limit, an address that is not on the web, Cancel; the clipboard pre-fill and
// the rules texts as tables; and the sheet's picture.
#include "../ScreenshotFile.h"
#include "TestServers.h"
#include "platform/net/TestHTTPServer.h"

#include "feedsettings/NVLArtworkInfoAccessoryViewController.h"
#include "feedsettings/NVLOpenImageURLController.h"
#include "feedsettings/podcast/ArtworkPaneSupport.h"
#include "feedsettings/servers/NVLAuthenticationPrompt.h"
#include "feedsettingscore/OpenImageURLRules.h"
#include "platform/foundation/OperationQueue.h"

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMainWindow>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyleFactory>
#include <QTest>
#include <QTimer>

namespace {

// Encodes a one-colour picture as PNG in memory. The fetch tests put these bytes on the server and
// compare what comes back with the same array, so they check the body byte for byte and not the
// decoded pixels.
QByteArray pngData(const QSize& size)
{
    QImage image(size, QImage::Format_RGB32);
    // A new QImage holds uninitialised pixels, so the fill also makes the picture's content
    // defined.
    image.fill(Qt::darkCyan);
    QByteArray data;
    QBuffer buffer(&data);
    // The buffer writes straight into data, and must be open for writing before the encoder can
    // use it.
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "png");
    return data;
}

// The alert the sheet shows over itself, once it is up.
QMessageBox* waitForAlert(QWidget* sheet, const QString& name)
{
    // Looked up again on each poll, because the box need not exist until the fetch has failed. The
    // wait's own result is dropped: if no box of that name turns up within 10 seconds the pointer
    // is null, which the caller has to check.
    QMessageBox* box = nullptr;
    (void)QTest::qWaitFor(
        [&] {
            box = sheet->findChild<QMessageBox*>(name);
            return box && box->isVisible();
        },
        10000);
    return box;
}

// The real prompt, with the messages it was shown.
struct RecordingPrompt final : NVLAuthenticationPanel {
    NVLAuthenticationPrompt prompt;
    QStringList messages;

    // Notes the message before handing over, so the list counts a prompt whether it is then
    // answered or cancelled. The answer callback is moved on, and the real prompt alone replies to
    // it.
    void showPanelWithMessage(const QString& message, const nvl::HTTPAuthenticationChallenge& challenge,
                              LoginAnswer answer) override
    {
        messages.append(message);
        prompt.showPanelWithMessage(message, challenge, std::move(answer));
    }
};

} // namespace

// The tests share one server connection, one queue and one window, while each sheet test opens its
// own sheet and drives it with clicks and keys. Results arrive through the sheet's completion, so
// the tests poll a record until its code changes.
class TestOpenImageURL final : public QObject {
    Q_OBJECT

    std::unique_ptr<TestHTTPServer> m_server;
    // The window's queue outlives the sheets over the window.
    nvl::OperationQueue m_queue;
    // Declared after the queue because members are destroyed in reverse order: the window goes
    // first, with the sheets parented to it, while the queue they were given still exists.
    std::unique_ptr<QMainWindow> m_window;

    // What one sheet reported. The controller is a plain pointer that this record does not delete.
    struct Sheet {
        NVLOpenImageURLController* controller;
        // Stays -1 until the completion has run, so -1 also serves as the proof that a sheet has
        // not ended.
        int code = -1;
        QByteArray data;
        QUrl url;
        QString mimeType;
    };

    // A sheet over the window; the completion's answers land in the record.
    std::shared_ptr<Sheet> openSheet(const QUrl& address, NVLAuthenticationPanel* panel = nullptr)
    {
        auto sheet = std::make_shared<Sheet>();
        sheet->controller = new NVLOpenImageURLController(m_queue, m_window.get());
        nvl::HTTPSessionConfiguration configuration = NVLOpenImageURLController::defaultConfiguration();
        // Two seconds for connecting and for a stall are well inside the 10 seconds the tests
        // wait, so a dead connection ends as a failed fetch before the test gives up.
        configuration.connectTimeout = std::chrono::milliseconds(2000);
        configuration.stallTimeout = std::chrono::milliseconds(2000);
        sheet->controller->setConfiguration(configuration);
        sheet->controller->setAuthenticationPanel(panel);
        sheet->controller->setURL(address);
        NVLOpenImageURLController* controller = sheet->controller;
        // The completion can outlive the test function that opened the sheet. With a weak pointer,
        // a late call finds the record gone and writes nothing, where a plain reference would
        // write to freed memory.
        std::weak_ptr<Sheet> weak = sheet;
        // The results are read from the controller at the moment it reports, so the record keeps
        // its own copies for the comparisons that follow.
        controller->showSheetOnWindow([weak, controller](int code) {
            if (auto record = weak.lock()) {
                record->code = code;
                record->data = controller->imageData();
                record->url = controller->url();
                record->mimeType = controller->mimeType();
            }
        });
        return sheet;
    }

private Q_SLOTS:
    // QtTest runs this once before the test functions. If it skips or fails, none of them run,
    // including the table tests that need no server.
    void initTestCase()
    {
        // A fixed style keeps the layout checks and the picture from depending on the desktop's
        // own style.
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        m_window = std::make_unique<QMainWindow>();
        m_window->resize(700, 500);
        m_window->show();
        m_server = TestHTTPServer::connect();
        if (!m_server) {
            NIVOLO_SKIP_WITHOUT_SERVER(
                "the HTTP test server is not running (scripts/with-test-servers.sh --only http)");
        }
    }

    void fetchesAnImage()
    {
        const QByteArray png = pngData(QSize(40, 30));
        QVERIFY(m_server->writeFile(QStringLiteral("art.png"), png));
        // The query asks the server for the content type that is checked below. It is part of the
        // address, so the URL the sheet reports must still carry it.
        const QUrl address = m_server->fileURL(QStringLiteral("art.png"), QStringLiteral("type=image/png"));
        auto sheet = openSheet(address);
        QTest::mouseClick(sheet->controller->openButton(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(sheet->code, int(NVLOpenImageURLController::Fetched), 10000);
        QCOMPARE(sheet->data, png);
        QCOMPARE(sheet->url, address);
        QCOMPARE(sheet->mimeType, QStringLiteral("image/png"));
    }

    // The address typed and Return pressed in its field: Open, as in every other sheet, with no
    // line break in the address.
    void returnInTheFieldOpens()
    {
        const QByteArray png = pngData(QSize(20, 10));
        QVERIFY(m_server->writeFile(QStringLiteral("typed.png"), png));
        const QUrl address = m_server->fileURL(QStringLiteral("typed.png"), QStringLiteral("type=image/png"));
        auto sheet = openSheet(QUrl());
        QPlainTextEdit* field = sheet->controller->urlField();
        // A field only gets keyboard focus in an active window, and the wait on the next line
        // depends on that.
        QApplication::setActiveWindow(sheet->controller);
        QTRY_VERIFY(field->hasFocus());
        QTest::keyClicks(field, address.toString());
        QTest::keyClick(field, Qt::Key_Return);
        // A plain text edit inserts a line break on Return by default, so this holds only if the
        // sheet takes the key itself.
        QVERIFY(!field->toPlainText().contains(u'\n'));
        QTRY_COMPARE_WITH_TIMEOUT(sheet->code, int(NVLOpenImageURLController::Fetched), 10000);
        QCOMPARE(sheet->data, png);
        QCOMPARE(sheet->url, address);
    }

    // Each failure: the alert's texts, and the sheet still open behind it.
    void failuresKeepTheSheetOpen_data()
    {
        // A limit of 0 means that the sheet keeps the configuration it was opened with. The routes
        // "big" and "file" are marks for the test function, which replaces them with real
        // addresses.
        QTest::addColumn<QString>("route");
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<QString>("alertName");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("informative");
        QTest::newRow("404") << "status/404" << qint64(0) << "imageFetchFailedAlert"
                             << "Couldn't fetch the image."
                             << "Not Found";
        QTest::newRow("500") << "status/500" << qint64(0) << "imageFetchFailedAlert"
                             << "Couldn't fetch the image."
                             << "Internal Server Error";
        QTest::newRow("over the limit") << "big" << qint64(1000) << "imageFetchFailedAlert"
                                        << "Couldn't fetch the image."
                                        << "The answer is larger than the limit of 1000 bytes.";
        // This row expects a different alert from the others: the address is turned down for its
        // scheme. The file it points to does exist on disk, so a missing file cannot be the cause.
        QTest::newRow("file address") << "file" << qint64(0) << "imageURLRequiredAlert"
                                      << "An HTTP or HTTPS URL is required."
                                      << "Make sure the URL is located on a web server and try again.";
    }

    void failuresKeepTheSheetOpen()
    {
        QFETCH(QString, route);
        QFETCH(qint64, limit);
        QFETCH(QString, alertName);
        QFETCH(QString, message);
        QFETCH(QString, informative);
        // Written for each row, though only "big" and "file" use it. Its 5000 bytes exceed the
        // 1000 of the limited row; they are not a picture, and the limit is what must stop them.
        QVERIFY(m_server->writeFile(QStringLiteral("big.png"), QByteArray(5000, 'x')));
        QUrl address = m_server->url(route);
        if (route == QLatin1String("big")) {
            address = m_server->fileURL(QStringLiteral("big.png"));
        } else if (route == QLatin1String("file")) {
            address = QUrl::fromLocalFile(m_server->filePath(QStringLiteral("big.png")));
        }
        auto sheet = openSheet(address);
        if (limit > 0) {
            // Replaces the whole configuration set by openSheet, so this row runs with the default
            // timeouts. It is in time because nothing is fetched until Open is clicked.
            nvl::HTTPSessionConfiguration configuration = NVLOpenImageURLController::defaultConfiguration();
            configuration.maximumBodySize = limit;
            sheet->controller->setConfiguration(configuration);
        }
        QTest::mouseClick(sheet->controller->openButton(), Qt::LeftButton);
        QMessageBox* alert = waitForAlert(sheet->controller, alertName);
        QVERIFY(alert);
        QCOMPARE(alert->text(), message);
        QCOMPARE(alert->informativeText(), informative);
        // Closes the alert first, by its OK button if it has one, so that the checks below see the
        // sheet after the person has dismissed it.
        alert->button(QMessageBox::Ok) ? alert->button(QMessageBox::Ok)->click() : alert->accept();
        QVERIFY(sheet->controller->isVisible());
        // Still -1: the failure was reported by the alert alone and the completion has not run.
        QCOMPARE(sheet->code, -1);
        QTest::mouseClick(sheet->controller->cancelButton(), Qt::LeftButton);
        // Compared without waiting, so Cancel has to call the completion before the click returns.
        QCOMPARE(sheet->code, int(NVLOpenImageURLController::Cancelled));
    }

    // A Basic login typed into the real prompt; a cancelled prompt ends the fetch without an alert.
    void loginThroughThePrompt()
    {
        const QByteArray png = pngData(QSize(12, 9));
        QVERIFY(m_server->writeFile(QStringLiteral("secret.png"), png));
        // The path carries the login the server will accept, user and password, and the timer
        // below types the same two words.
        const QUrl address =
            m_server->url(QStringLiteral("auth/user/password/") + m_server->relativePath(QStringLiteral("secret.png")));
        RecordingPrompt recording;
        NVLAuthenticationPrompt& prompt = recording.prompt;
        const QStringList& messages = recording.messages;
        bool typeLogin = true;
        // Polls for the prompt, which appears at some point while the test waits in the event
        // loop. It is declared after the prompt and the flag its slot captures by reference, so it
        // is destroyed before them.
        QTimer answer;
        connect(&answer, &QTimer::timeout, this, [&] {
            if (!prompt.isVisible() || prompt.property("answered").toBool()) {
                return;
            }
            // Set before typing, because the timer fires every 20 ms and would otherwise type the
            // login again while the prompt is still visible.
            prompt.setProperty("answered", true);
            if (!typeLogin) {
                prompt.reject();
                return;
            }
            // Typed keys are added to whatever the field holds, so it is emptied first.
            prompt.userNameField()->clear();
            QTest::keyClicks(prompt.userNameField(), QStringLiteral("user"));
            QTest::keyClicks(prompt.passwordField(), QStringLiteral("password"));
            QTest::keyClick(prompt.passwordField(), Qt::Key_Return);
        });
        answer.start(20);

        auto sheet = openSheet(address, &recording);
        QTest::mouseClick(sheet->controller->openButton(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(sheet->code, int(NVLOpenImageURLController::Fetched), 15000);
        QCOMPARE(sheet->data, png);
        QCOMPARE(messages, QStringList{QStringLiteral("Enter the user name and password to access this file:")});

        typeLogin = false;
        // The same prompt object serves both rounds and keeps its property. Without the reset the
        // timer would pass over the second prompt and leave it open.
        prompt.setProperty("answered", false);
        auto refused = openSheet(address, &recording);
        QTest::mouseClick(refused->controller->openButton(), Qt::LeftButton);
        // The list still holds the first round's message, so 2 means that the second sheet asked
        // as well. Waiting for this first ties the end of the fetch, checked next, to the
        // cancelled prompt.
        QTRY_COMPARE_WITH_TIMEOUT(messages.size(), 2, 15000);
        QTRY_VERIFY_WITH_TIMEOUT(!refused->controller->isFetching(), 10000);
        // The absence of an alert cannot be waited for, so a late one gets 200 ms to appear before
        // the check.
        QTest::qWait(200);
        QVERIFY(!refused->controller->findChild<QMessageBox*>());
        QVERIFY(refused->controller->isVisible());
        QTest::mouseClick(refused->controller->cancelButton(), Qt::LeftButton);
        QCOMPARE(refused->code, int(NVLOpenImageURLController::Cancelled));
    }

    void prefill_data()
    {
        QTest::addColumn<QList<QUrl>>("urls");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("URL object") << QList<QUrl>{QUrl("https://example.com/a.png")} << "http://other/b.png"
                                    << "https://example.com/a.png";
        QTest::newRow("www text") << QList<QUrl>{} << "www.example.com/a.jpg"
                                  << "http://www.example.com/a.jpg";
        QTest::newRow("http text") << QList<QUrl>{} << "http://example.com/a.jpg"
                                   << "http://example.com/a.jpg";
        QTest::newRow("ftp text") << QList<QUrl>{} << "ftp://example.com/a.jpg" << QString();
        QTest::newRow("feed scheme is not read as http") << QList<QUrl>{} << "feed://example.com/a.jpg" << QString();
        QTest::newRow("capital scheme is not taken") << QList<QUrl>{} << "HTTP://example.com/a.jpg" << QString();
        QTest::newRow("file URL object") << QList<QUrl>{QUrl::fromLocalFile("/tmp/a.png")} << QString() << QString();
        QTest::newRow("plain words") << QList<QUrl>{} << "an image" << QString();
    }

    void prefill()
    {
        QFETCH(QList<QUrl>, urls);
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QMimeData data;
        // Each kind of data is set only when the row has it, so the rules meet a clipboard that
        // lacks that format and not one with an empty value.
        if (!urls.isEmpty()) {
            data.setUrls(urls);
        }
        if (!text.isEmpty()) {
            data.setText(text);
        }
        QCOMPARE(OpenImageURLRules::prefilledURL(data).toString(), expected);

        // A caller's address is never replaced.
        NVLOpenImageURLController controller(m_queue);
        controller.setURL(QUrl(QStringLiteral("https://example.org/given.png")));
        controller.prefill(&data);
        QCOMPARE(controller.url(), QUrl(QStringLiteral("https://example.org/given.png")));
    }

    void schemes()
    {
        // QUrl lowercases the scheme when it parses, so capitals pass here, while the pre-fill
        // above turns down the same capitals in plain text.
        QVERIFY(OpenImageURLRules::isFetchableURL(QUrl(QStringLiteral("HTTPS://example.com/a.png"))));
        QVERIFY(OpenImageURLRules::isFetchableURL(QUrl(QStringLiteral("http://example.com/a.png"))));
        QVERIFY(!OpenImageURLRules::isFetchableURL(QUrl(QStringLiteral("ftp://example.com/a.png"))));
        // Without a scheme this parses as a relative address, although it looks like a host and a
        // path.
        QVERIFY(!OpenImageURLRules::isFetchableURL(QUrl(QStringLiteral("example.com/a.png"))));
    }

    void accessoryTexts()
    {
        NVLArtworkInfoAccessoryViewController accessory;
        accessory.configureForPodcastImage();
        QCOMPARE(accessory.infoString(), QStringLiteral("Artwork must be between 1400 and 3000 pixels square, 72 dpi, "
                                                        "in JPEG or PNG format, and in the RGB colorspace."));
        const QString rule = QStringLiteral(
            "Image must be no larger than 144 pixels wide and 400 pixels high, and in JPEG, PNG or GIF format.");
        // One accessory is configured several times in a row, so each call must replace the
        // earlier text. With true, the rule stays the same and the Apple Podcasts sentence follows
        // it.
        accessory.configureForFeedImageUsingApplePodcasts(false);
        QCOMPARE(accessory.infoString(), rule);
        accessory.configureForFeedImageUsingApplePodcasts(true);
        QCOMPARE(accessory.infoString(),
                 rule + QStringLiteral(" For Apple Podcasts, you do not need to use this image — see the Apple "
                                       "Podcasts section instead."));
        accessory.layoutForOpenPanel();
        QCOMPARE(accessory.layout()->contentsMargins(), QMargins(20, 12, 20, 12));
    }

    void rulesTextSitsBelowTheAddress()
    {
        // As the feed image's pane opens it: the rules text comes before the sheet shows.
        auto* accessory = new NVLArtworkInfoAccessoryViewController;
        accessory->configureForFeedImageUsingApplePodcasts(true);
        auto* sheet = ArtworkPaneSupport::newImageURLSheet(
            m_queue, m_window.get(), QStringLiteral("feedImageURLSheet"),
            QUrl(QStringLiteral("https://media.example.com/shows/weekly/artwork.jpg")), accessory);
        sheet->setAuthenticationPanel(nullptr);
        sheet->showSheetOnWindow({});
        // Positions and wrapped heights are settled only once the sheet is on screen; the event
        // pass after it lets pending layout work finish before anything is measured.
        QVERIFY(QTest::qWaitForWindowExposed(sheet));
        QCoreApplication::processEvents();
        auto* rules = accessory->findChild<QLabel*>();
        QVERIFY(rules);
        // The field and the label have different parents, so both rectangles are mapped to the
        // sheet's coordinates before they are compared.
        const QRect field(sheet->urlField()->mapTo(sheet, QPoint(0, 0)), sheet->urlField()->size());
        const QRect text(rules->mapTo(sheet, QPoint(0, 0)), rules->size());
        QVERIFY2(!field.intersects(text), qPrintable(QStringLiteral("field %1,%2 %3x%4; rules at %5")
                                                         .arg(field.x())
                                                         .arg(field.y())
                                                         .arg(field.width())
                                                         .arg(field.height())
                                                         .arg(text.y())));
        // The text wraps, so the height it needs depends on the width it got. A shorter label
        // would cut off its last lines even with no overlap.
        QVERIFY(rules->height() >= rules->heightForWidth(rules->width()));
        QVERIFY(sheet->rect().contains(text));
        QTest::mouseClick(sheet->cancelButton(), Qt::LeftButton);
        // This sheet came straight from the pane's helper, without a record, and is deleted here
        // together with the accessory inside it, so neither stays on the shared window.
        delete sheet;
    }

    void screenshot()
    {
        auto sheet = openSheet(QUrl(QStringLiteral("https://media.example.com/shows/weekly/artwork-3000.jpg")));
        auto* accessory = new NVLArtworkInfoAccessoryViewController;
        accessory->configureForPodcastImage();
        // Set after the sheet is already showing, the opposite order to the test above, so the
        // sheet has to make room for the text while open.
        sheet->controller->setAccessoryView(accessory);
        QVERIFY(QTest::qWaitForWindowExposed(sheet->controller));
        saveScreenshot(*sheet->controller, QStringLiteral("open-image-url-sheet"));
        QTest::mouseClick(sheet->controller->cancelButton(), Qt::LeftButton);
        // 0 is the value of Cancelled. Open is never clicked here, so no request goes to the
        // example address.
        QCOMPARE(sheet->code, 0);
    }
};

QTEST_MAIN(TestOpenImageURL)
#include "tst_openimageurl.moc"
