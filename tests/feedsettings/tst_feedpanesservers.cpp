// The Settings tab's panes and the upload progress sheet against the real peers of
// scripts/with-test-servers.sh: Auto-Detect in the weblog form against WordPress; a ping service
// added in its pane is told by a publish; one file uploaded through the progress sheet to the
// FTP, SFTP, WebDAV and S3 servers arrives byte for byte, and a wrong password keeps the sheet open
// with the error.
#include "../TestServers.h"
#include "../WidgetTestServices.h"
#include "../publishing/PublishedTrees.h"
#include "../publishing/PublishingTestFixture.h"
#include "../weblog/WeblogHomePage.h"

#include "connections/NVLAmazonS3Signer.h"
#include "connections/NVLSecureFTPConnection.h"
#include "feedsettings/framework/NVLFeedSectionViewController.h"
#include "feedsettings/publishing/NVLUploadFileProgressWindowController.h"
#include "feedsettings/settings/NVLFeedPublishingEndpointPanes.h"
#include "feedsettings/settings/NVLFeedPublishingWeblogViewController.h"
#include "feedsettings/settings/NVLSettingsController.h"
#include "feedsettings/settings/NVLWeblogViewController.h"
#include "model/publishing/NVLAmazonS3ServerSettings.h"
#include "model/publishing/NVLFTPServerSettings.h"
#include "model/publishing/NVLPingService.h"
#include "model/publishing/NVLSFTPServerSettings.h"
#include "model/publishing/NVLWebDAVServerSettings.h"
#include "model/weblog/NVLWeblog.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/keychain/Keychain.h"
#include "platform/keychain/MemoryKeychainBackend.h"
#include "text/NVLValueTransformers.h"
#include "weblog/NVLXMLRPCRequest.h"
#include "weblog/NVLXMLRPCResponse.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>

using namespace PublishedTrees;

namespace {

// Searches all widgets of the application, since an alert is a window of its own. Hidden boxes
// with the same name are passed over, because a closed alert may still exist. Returns null when
// none shows, so the result can stand as a condition.
QMessageBox* visibleAlert(const QString& name)
{
    for (QWidget* widget : QApplication::allWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(widget);
        if (box && box->objectName() == name && box->isVisible()) {
            return box;
        }
    }
    return nullptr;
}

// Enters text as a person would. The old text is selected and deleted first, which also works when
// the new text is empty, and Tab leaves the field, so that its editing ends and the value goes to
// the model.
void type(QLineEdit* field, const QString& text)
{
    field->setFocus();
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClicks(field, text);
    QTest::keyClick(field, Qt::Key_Tab);
}

// Asks the test weblog which calls it has received. A request or an answer that fails gives an
// empty list, so a comparison fails instead of a null pointer being followed.
QVariantList stubCalls()
{
    NVLXMLRPCRequest request;
    request.setMethodName(QStringLiteral("test.calls"));
    nvl::HTTPRequest http(QUrl(qEnvironmentVariable("NIVOLO_TEST_XMLRPC_URL") + QStringLiteral("/RPC2")));
    http.method = "POST";
    http.body = request.xmlData();
    nvl::HTTPSession session;
    QByteArray body;
    auto answered = session.dataForRequest(http, body);
    auto response = answered ? NVLXMLRPCResponse::responseWithXMLData(body) : nullptr;
    return response ? response->paramsObjectValue().toList() : QVariantList();
}

} // namespace

// Each test gets its own keychain, publishing fixture and window. Tests whose server is not named
// in the environment are skipped, so the suite also runs on a machine without the servers.
class FeedPanesServersTest final : public QObject {
    Q_OBJECT

    std::unique_ptr<PublishingTestFixture> m_fixture;
    QMainWindow* m_window = nullptr;

    // The cast is not checked at run time: the weblog section's detail controller has to be of
    // this class.
    NVLFeedPublishingWeblogViewController* weblogPane(NVLSettingsController& tab)
    {
        return static_cast<NVLFeedPublishingWeblogViewController*>(tab.weblogSection()->detailViewController());
    }

private Q_SLOTS:
    // Registered once and before any pane is built.
    void initTestCase() { NVLValueTransformers::registerValueTransformers({}); }

    void init()
    {
        // Passwords are kept in memory, so the tests do not write to the keyring of the person who
        // runs them. Set before the fixture, and taken away in cleanup() after the fixture has
        // gone.
        nvl::Keychain::setCurrentBackend(std::make_shared<nvl::MemoryKeychainBackend>());
        m_fixture = std::make_unique<PublishingTestFixture>();
        m_fixture->setUp();
        QVERIFY(m_fixture->isReady());
        m_window = new QMainWindow;
        m_window->resize(900, 600);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window));
    }

    void cleanup()
    {
        // The window goes while the fixture's library still exists. The pointer is cleared, so an
        // init() that stops before making a new window leaves nothing to delete twice.
        delete m_window;
        m_window = nullptr;
        m_fixture->tearDown();
        m_fixture.reset();
        nvl::Keychain::setCurrentBackend(nullptr);
    }

    void autoDetectFillsTheWeblogForm()
    {
        const QString endpoint = qEnvironmentVariable("NIVOLO_TEST_WORDPRESS_URL");
        if (endpoint.isEmpty()) {
            NIVOLO_SKIP_WITHOUT_SERVER("WordPress is not running (scripts/with-test-servers.sh --only wordpress).");
        }
        // Cuts after the last slash and keeps it: an endpoint that ends in blog/xmlrpc.php gives a
        // site that ends in blog/. Detection then has to find the part that was cut off.
        const QString site = endpoint.left(endpoint.lastIndexOf(QLatin1Char('/')) + 1);
        NVLFeed* feed = m_fixture->makeFeed();
        NVLSettingsController tab(m_fixture->libraryManager->library(), widgetTestServices());
        tab.resize(1000, 800);
        tab.setSelectedFeed(feed);
        tab.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tab));
        NVLFeedPublishingWeblogViewController* pane = weblogPane(tab);
        NVLWeblogViewController* form = pane->weblogController();
        QVERIFY(form->isHidden());
        // Clicked near the left edge, where the box is. A switch can be much wider than its box
        // and text, and a click in its middle could then miss both.
        QTest::mouseClick(pane->postSwitch(), Qt::LeftButton, {}, QPoint(4, pane->postSwitch()->height() / 2));
        QVERIFY(feed->publishingSettings()->postToWeblog());
        QVERIFY(!form->isHidden());
        // The form must edit the feed's own weblog object, or the detected values would end up in
        // another one.
        QCOMPARE(form->weblog(), feed->publishingSettings()->weblog());
        type(form->findChild<QLineEdit*>(QStringLiteral("siteURL")), site);
        QCOMPARE(feed->publishingSettings()->weblog()->siteURL(), QUrl(site));
        // The endpoint is plain http on the test machine: the user is asked first.
        QList<QUrl> asked;
        form->setEndpointQuestion([&](const QUrl& url, const std::function<void(bool)>& answered) {
            asked.append(url);
            answered(true);
        });
        QTest::mouseClick(form->detectButton(), Qt::LeftButton);
        // While a detection runs the same button cancels it; the second half of this test relies
        // on that.
        QCOMPARE(form->detectButton()->text(), QStringLiteral("Cancel"));
        // The detection talks to a real server and ends through the event loop, so it gets up to
        // 20 seconds.
        QTRY_VERIFY_WITH_TIMEOUT(!form->detectionInProgress(), 20000);
        // A failed detection shows an alert. Its text becomes the test's message, which says more
        // than the comparisons below could.
        if (QMessageBox* failed = visibleAlert(QStringLiteral("detectWeblogSettingsErrorAlert"))) {
            QFAIL(qPrintable(failed->informativeText()));
        }
        QCOMPARE(form->detectButton()->text(), QStringLiteral("Auto-Detect"));
        // Exactly one question, and for the address that was found, not for the site that was
        // typed.
        QCOMPARE(asked, QList<QUrl>{QUrl(endpoint)});
        NVLWeblog* weblog = feed->publishingSettings()->weblog();
        QCOMPARE(weblog->endpointURL(), QUrl(endpoint));
        // The model is checked first and the field is waited for, as it may follow a little later.
        QTRY_COMPARE(form->findChild<QLineEdit*>(QStringLiteral("endpointURL"))->text(), endpoint);
        QVERIFY(!weblog->name().isEmpty());
        QCOMPARE(form->findChild<QLineEdit*>(QStringLiteral("name"))->text(), weblog->name());
        QCOMPARE(form->findChild<QLineEdit*>(QStringLiteral("blogID"))->text(), weblog->blogID());

        // Twice at once: started and cancelled, no alert, the weblog unchanged.
        weblog->setEndpointURL(QUrl());
        QTest::mouseClick(form->detectButton(), Qt::LeftButton);
        QTest::mouseClick(form->detectButton(), Qt::LeftButton);
        QVERIFY(!form->detectionInProgress());
        // Gives a worker that was already under way time to come back; neither an alert nor an
        // endpoint may follow from it.
        QTest::qWait(1500);
        QVERIFY(!visibleAlert(QStringLiteral("detectWeblogSettingsErrorAlert")));
        QVERIFY(weblog->endpointURL().isEmpty());
    }

    // The window closes while the endpoint question shows: the question goes, the detection ends
    // without an alert, and its worker, answered no, does not wait on (nothing is left queued).
    void closingTheWindowMidQuestionEndsTheDetection()
    {
        const QString root = qEnvironmentVariable("NIVOLO_TEST_HTTP_ROOT");
        const QString base = qEnvironmentVariable("NIVOLO_TEST_HTTP_URL");
        if (root.isEmpty() || base.isEmpty()) {
            NIVOLO_SKIP_WITHOUT_SERVER("The HTTP server is not running (scripts/with-test-servers.sh --only http).");
        }
        // Plain http: the person is asked before the password would go there.
        QVERIFY(writeWeblogHomePage(root + QStringLiteral("/closingweblog"),
                                    base + QStringLiteral("/files/closingweblog/xmlrpc.php")));

        // Kept in a variable, unlike in the other tests, because the queue inside is looked at
        // below. It stands before the tab and so outlives it.
        EditorServices services = widgetTestServices();
        NVLFeed* feed = m_fixture->makeFeed();
        // Held by pointer, so that the test decides when it is destroyed: only at the very end,
        // because the form is still asked for its state after the window has closed.
        auto tab = std::make_unique<NVLSettingsController>(m_fixture->libraryManager->library(), services);
        tab->resize(1000, 800);
        tab->setSelectedFeed(feed);
        tab->show();
        QVERIFY(QTest::qWaitForWindowExposed(tab.get()));
        NVLFeedPublishingWeblogViewController* pane = weblogPane(*tab);
        NVLWeblogViewController* form = pane->weblogController();
        QTest::mouseClick(pane->postSwitch(), Qt::LeftButton, {}, QPoint(4, pane->postSwitch()->height() / 2));
        type(form->findChild<QLineEdit*>(QStringLiteral("siteURL")),
             base + QStringLiteral("/files/closingweblog/index.html"));
        QTest::mouseClick(form->detectButton(), Qt::LeftButton);
        QVERIFY(form->detectionInProgress());
        // No question handler is set on the form here, so the real alert comes up and stays
        // unanswered.
        QTRY_VERIFY_WITH_TIMEOUT(visibleAlert(QStringLiteral("confirmWeblogEndpointAlert")), 10000);

        tab->close();
        QTRY_VERIFY(!visibleAlert(QStringLiteral("confirmWeblogEndpointAlert")));
        QVERIFY(!form->detectionInProgress());
        // A worker still waiting for its answer would keep the count at 1; reaching 0 shows that
        // closing the window released it.
        QTRY_COMPARE_WITH_TIMEOUT(services.queue.operationCount(), 0, 10000);
        QTest::qWait(200);
        if (QMessageBox* failed = visibleAlert(QStringLiteral("detectWeblogSettingsErrorAlert"))) {
            QFAIL(qPrintable(failed->informativeText()));
        }
        // Closing counts as a no, so the endpoint that was found must not have been stored.
        QVERIFY(feed->publishingSettings()->weblog()->endpointURL().isEmpty());
        tab.reset();
    }

    void aPingServiceSetInItsPaneIsToldByAPublish()
    {
        const QString base = qEnvironmentVariable("NIVOLO_TEST_XMLRPC_URL");
        if (base.isEmpty()) {
            NIVOLO_SKIP_WITHOUT_SERVER("The test weblog is not running (scripts/with-test-servers.sh --only xmlrpc).");
        }
        NVLFeed* feed = makeFeedWithEnclosures(*m_fixture);
        NVLSettingsController tab(m_fixture->libraryManager->library(), widgetTestServices());
        tab.resize(1000, 800);
        tab.setSelectedFeed(feed);
        tab.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tab));
        auto* pings =
            static_cast<NVLFeedPublishingPingServicesViewController*>(tab.pingsSection()->detailViewController());
        pings->addEndpoint();
        // The new service is the only one and so stands in row 0; writing to the model is what an
        // edit in the table does.
        QVERIFY(pings->model()->setData(pings->model()->index(0, 0), base + QStringLiteral("/RPC2"), Qt::EditRole));
        QCOMPARE(feed->publishingSettings()->pingServices().size(), 1);
        // The server may have kept calls from earlier tests, so only a count above this one proves
        // that a new call came.
        const qsizetype before = stubCalls().size();
        auto operation = m_fixture->publish(feed);
        QVERIFY(operation->isFinished());
        QVERIFY2(!operation->operationError(), qPrintable(m_fixture->logText()));
        // The publish has already finished here, but the ping may reach the server later. Each
        // round of the wait asks the server anew.
        QTRY_VERIFY_WITH_TIMEOUT(stubCalls().size() > before, 10000);
        const QVariantMap call = stubCalls().last().toMap();
        QCOMPARE(call.value(QStringLiteral("method")).toString(), QStringLiteral("weblogUpdates.ping"));
        // In this call the first parameter is the site's name, here the feed's title.
        QCOMPARE(call.value(QStringLiteral("params")).toList().value(0).toString(), QStringLiteral("Test Feed"));
    }

    void uploadsOneFileToEachServer_data()
    {
        // The second column names the environment variable that has to be set for the row to run;
        // without it the row is skipped.
        QTest::addColumn<qint64>("protocol");
        QTest::addColumn<QString>("variable");
        QTest::addColumn<bool>("wrongPassword");
        QTest::newRow("FTP") << qint64(NVLServer::FTPProtocol) << QStringLiteral("NIVOLO_TEST_FTP_URL") << false;
        QTest::newRow("FTP, wrong password")
            << qint64(NVLServer::FTPProtocol) << QStringLiteral("NIVOLO_TEST_FTP_URL") << true;
        QTest::newRow("SFTP") << qint64(NVLServer::SFTPProtocol) << QStringLiteral("NIVOLO_TEST_SFTP_PORT") << false;
        QTest::newRow("WebDAV") << qint64(NVLServer::WebDAVProtocol) << QStringLiteral("NIVOLO_TEST_WEBDAV_URL")
                                << false;
        QTest::newRow("WebDAV, wrong password")
            << qint64(NVLServer::WebDAVProtocol) << QStringLiteral("NIVOLO_TEST_WEBDAV_URL") << true;
        QTest::newRow("Amazon S3") << qint64(NVLServer::AmazonS3Protocol) << QStringLiteral("NIVOLO_TEST_S3_ENDPOINT")
                                   << false;
    }

    void uploadsOneFileToEachServer()
    {
        QFETCH(qint64, protocol);
        QFETCH(QString, variable);
        QFETCH(bool, wrongPassword);
        if (qEnvironmentVariableIsEmpty(variable.toLatin1().constData())) {
            NIVOLO_SKIP_WITHOUT_SERVER("That protocol's test server is not running (scripts/with-test-servers.sh).");
        }
        NVLFeed* feed = m_fixture->makeFeed();
        NVLServer* server = feed->publishingSettings()->server();
        server->setProtocol(protocol);
        // A new name for every run, used as folder or bucket, so a file left from an earlier run
        // cannot pass for this upload.
        const QString name = unique(QStringLiteral("upload"));
        QString password;
        // Set by each branch to read the file back from where its server keeps it. The functions
        // run after the branches have ended, so they hold copies of the folder or the name and no
        // references.
        std::function<QByteArray()> uploaded;
        if (protocol == NVLServer::FTPProtocol || protocol == NVLServer::SFTPProtocol) {
            if (!server->ftpSettings()) {
                server->setFtpSettings(m_fixture->insert<NVLFTPServerSettings>());
            }
            if (!server->sftpSettings()) {
                server->setSftpSettings(m_fixture->insert<NVLSFTPServerSettings>());
            }
            // The SFTP branch sets its address here as well: both protocols take the host from the
            // FTP settings.
            server->ftpSettings()->setAddress(QStringLiteral("127.0.0.1"));
            if (protocol == NVLServer::SFTPProtocol) {
                const int port = qEnvironmentVariableIntValue("NIVOLO_TEST_SFTP_PORT");
                server->setPort(port);
                server->setUserName(qEnvironmentVariable("NIVOLO_TEST_SFTP_USER"));
                password = qEnvironmentVariable("NIVOLO_TEST_SFTP_PASSWORD");
                // For SFTP the server's path and the folder read back are the same full path.
                const QString folder = remoteFolder(qEnvironmentVariable("NIVOLO_TEST_SFTP_HOME"), name);
                server->setPath(folder);
                uploaded = [folder] {
                    return PublishingTestFixture::readFile(folder + QStringLiteral("/files/talk.pdf"));
                };
            } else {
                const QUrl url(qEnvironmentVariable("NIVOLO_TEST_FTP_URL"));
                server->setPort(url.port());
                server->setUserName(qEnvironmentVariable("NIVOLO_TEST_FTP_USER"));
                password = qEnvironmentVariable("NIVOLO_TEST_FTP_PASSWORD");
                server->ftpSettings()->setUsePassiveMode(true);
                server->ftpSettings()->setUseEPSV(true);
                const QString folder = remoteFolder(qEnvironmentVariable("NIVOLO_TEST_FTP_ROOT"), name);
                // The FTP server counts paths from its own root, so it gets only a slash and the
                // name, while the check reads the full folder on the disk.
                server->setPath(QLatin1Char('/') + name);
                uploaded = [folder] {
                    return PublishingTestFixture::readFile(folder + QStringLiteral("/files/talk.pdf"));
                };
            }
        } else if (protocol == NVLServer::WebDAVProtocol) {
            if (!server->webDAVSettings()) {
                server->setWebDAVSettings(m_fixture->insert<NVLWebDAVServerSettings>());
            }
            const QString folder = remoteFolder(qEnvironmentVariable("NIVOLO_TEST_WEBDAV_ROOT"), name);
            server->webDAVSettings()->setAddressURL(
                QUrl(qEnvironmentVariable("NIVOLO_TEST_WEBDAV_URL") + QLatin1Char('/') + name));
            server->setUserName(qEnvironmentVariable("NIVOLO_TEST_WEBDAV_USER"));
            password = qEnvironmentVariable("NIVOLO_TEST_WEBDAV_PASSWORD");
            // The folder is already part of the address URL; a path as well would name a second
            // place below it.
            server->setPath(QString());
            uploaded = [folder] { return PublishingTestFixture::readFile(folder + QStringLiteral("/files/talk.pdf")); };
        } else {
            if (!server->amazonS3Settings()) {
                server->setAmazonS3Settings(m_fixture->insert<NVLAmazonS3ServerSettings>());
            }
            QByteArray ignored;
            // The upload writes into a bucket but does not make one, so it is created first, and
            // the test stops if that fails.
            auto created = s3Request("PUT", name, QString(), QString(), ignored);
            QVERIFY(created && created->statusCode == 200);
            NVLAmazonS3ServerSettings* settings = server->amazonS3Settings();
            settings->setCustomEndpoint(qEnvironmentVariable("NIVOLO_TEST_S3_ENDPOINT"));
            settings->setUseHTTPSForEndpoint(false);
            settings->setBucket(name);
            server->setUserName(qEnvironmentVariable("NIVOLO_TEST_S3_ACCESS_KEY"));
            password = qEnvironmentVariable("NIVOLO_TEST_S3_SECRET_KEY");
            // Any status but 200 gives empty data, so an error page cannot be taken for the file;
            // the comparison at the end then fails.
            uploaded = [name] {
                QByteArray data;
                auto fetched = s3Request("GET", name, QStringLiteral("files/talk.pdf"), QString(), data);
                return fetched && fetched->statusCode == 200 ? data : QByteArray();
            };
        }
        // The single upload takes its password from the keyring only.
        server->setSavePassword(true);
        // The wrong password is stored in the same way as the right one, so the error has to come
        // from the server's refusal and not from a missing password.
        server->setPassword(wrongPassword ? QStringLiteral("not-the-password") : password);
        QVERIFY(!server->keychainError());
        QVERIFY(m_fixture->libraryManager->saveLibrary());

        // 700 KB, that is 716800 bytes, so the file does not go over in one small piece. The bytes
        // start undefined and the loop sets each one.
        QByteArray data(700 * 1024, Qt::Uninitialized);
        for (qsizetype index = 0; index < data.size(); ++index) {
            // Byte 0 is 0; byte 1 is 7919 >> 3 = 989, which leaves 221 in eight bits. The pattern
            // repeats every 2048 bytes, so a shift by another amount shows up, and a lost piece
            // shows in the length. The largest product is about 5.7 billion, more than 32 bits
            // hold.
            data[index] = char((index * 7919) >> 3);
        }
        const QString path = m_fixture->writeFile(QStringLiteral("files/talk.pdf"), data);
        auto upload = NVLPublishFileUpload::uploadForFile(QUrl::fromLocalFile(path), server, QStringLiteral("files"),
                                                          QStringLiteral("talk.pdf"));
        // The folder "files" below the new name has to be made by the upload itself.
        upload->createServerPathIfNeccessary = true;
        // The window's queue, which outlives the sheet.
        nvl::OperationQueue queue;
        NVLUploadFileProgressWindowController sheet(m_fixture->libraryManager.get(), m_fixture->log.get(), queue);
        // As a publish from the window: the SFTP server's key is accepted when asked.
        QStringList hostKeysAsked;
        // Answered at once, so no window waits for a person; the list remembers that the question
        // came.
        sheet.setHostKeyQuestion([&](const QString& host, const QString&, const QString&, NVLHostKeyAnswer answer) {
            hostKeysAsked.append(host);
            answer(true);
        });
        // Takes the sheet's result, 1 for a finished upload and 0 for a cancelled one. A second
        // call would add a second entry and fail the comparison.
        QList<int> results;
        sheet.showSheetOnWindow(m_window, upload, [&](int result) { results.append(result); });
        if (wrongPassword) {
            // The error must not end the sheet: it stays open with its alert and reports no result
            // until it is cancelled, which then gives 0.
            QTRY_VERIFY_WITH_TIMEOUT(!sheet.lastErrorMessage().isEmpty(), 30000);
            QVERIFY(visibleAlert(QStringLiteral("uploadFileErrorAlert")));
            QVERIFY(sheet.isVisible());
            QVERIFY(results.isEmpty());
            sheet.cancelOperation();
            QCOMPARE(results, QList<int>{0});
            return;
        }
        // Either outcome ends the wait, so a failed upload is reported at once with its message
        // and the log and does not run into the 30 seconds.
        QTRY_VERIFY_WITH_TIMEOUT(!results.isEmpty() || !sheet.lastErrorMessage().isEmpty(), 30000);
        QVERIFY2(sheet.lastErrorMessage().isEmpty(), qPrintable(sheet.lastErrorMessage() + m_fixture->logText()));
        QCOMPARE(results, QList<int>{1});
        QVERIFY(uploaded() == data);
        // Works in both directions: SFTP must have asked about the host key, and the other
        // protocols must not have.
        QCOMPARE(!hostKeysAsked.isEmpty(), protocol == NVLServer::SFTPProtocol);
    }
};

QTEST_MAIN(FeedPanesServersTest)
#include "tst_feedpanesservers.moc"
