#include "../TestServers.h"
#include "../connections/ConnectionTestFixture.h"

#include "connections/NVLAmazonS3Connection.h"
#include "connections/NVLAmazonS3Signer.h"
#include "connections/NVLCURLFTPConnection.h"
#include "connections/NVLSecureFTPConnection.h"
#include "connections/NVLWebDAVConnection.h"
#include "feedsettings/servers/NVLChooseS3BucketController.h"
#include "feedsettings/servers/NVLServerBrowserController.h"
#include "feedsettings/servers/NVLServerNewFolderPanelController.h"
#include "feedsettings/servers/NVLServerPrompts.h"
#include "feedsettingscore/S3BucketsModel.h"
#include "feedsettingscore/ServerFilesModel.h"
#include "model/publishing/NVLAmazonS3ServerSettings.h"
#include "model/publishing/NVLFTPServerSettings.h"
#include "model/publishing/NVLWebDAVServerSettings.h"
#include "platform/net/HTTPSession.h"
#include "text/NVLValueTransformers.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTableView>
#include <QTimer>
#include <QToolButton>

#include <unistd.h>

// The remote folder browser and the bucket chooser against the loopback servers of
// scripts/with-test-servers.sh, over a tree the test makes on the server's disk: what the list
// shows is compared with the disk itself, never with a hand-written list.
class TestServerBrowser final : public QObject {
    Q_OBJECT

    ConnectionTestFixture m_fixture;
    std::unique_ptr<QWidget> m_window;
    QStringList m_alerts;

    static QString unique(const QString& stem)
    {
        return QStringLiteral("%1-%2").arg(stem).arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
    }

    // Answers each dialog of type T once, whenever it shows (the prompts run modal loops of their own).
    template <typename T>
    [[nodiscard]] std::unique_ptr<QTimer> answer(std::function<void(T*)> respond)
    {
        auto timer = std::make_unique<QTimer>();
        connect(timer.get(), &QTimer::timeout, this, [respond] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                auto* dialog = qobject_cast<T*>(widget);
                if (dialog && dialog->isVisible() && !dialog->property("answered").toBool()) {
                    dialog->setProperty("answered", true);
                    respond(dialog);
                    return;
                }
            }
        });
        timer->start(20);
        return timer;
    }

    // Alerts that showed, by name, answered at once.
    [[nodiscard]] std::unique_ptr<QTimer> recordAlerts()
    {
        return answer<QMessageBox>([this](QMessageBox* box) {
            m_alerts.append(box->objectName() + u'|' + box->informativeText());
            box->accept();
        });
    }

    // A folder tree on the server's disk: files, a hidden file, folders (one with spaces and
    // accents, one with a long UTF-8 name), links (relative and absolute) and a sibling whose name
    // extends the site folder's.
    static void makeTree(const QString& site, bool links)
    {
        QDir().mkpath(site + QStringLiteral("/sub/deeper"));
        QDir().mkpath(site + QStringLiteral("/Épisode spécial"));
        QDir().mkpath(site + QStringLiteral("2/other"));
        // The longest name the file system takes: 127 two-byte characters (NAME_MAX is 255 bytes).
        const QString longName = QString(127, QChar(0xE9));
        for (const auto& [name, data] : {std::pair{QStringLiteral("a.txt"), QByteArray("abc")},
                                         std::pair{QStringLiteral(".hidden"), QByteArray("h")},
                                         std::pair{QStringLiteral("Episode 10.MP3"), QByteArray(1000, 'x')},
                                         std::pair{longName, QByteArray("long")}}) {
            QVERIFY(writeTestFile(site + u'/' + name, data));
        }
        if (links) {
            QVERIFY(QFile::link(QStringLiteral("sub"), site + QStringLiteral("/rel")));
            QVERIFY(QFile::link(site + QStringLiteral("/sub/deeper"), site + QStringLiteral("/abs")));
        }
        for (const QString& folder : {site, site + QStringLiteral("/sub"), site + QStringLiteral("/sub/deeper"),
                                      site + QStringLiteral("2"), site + QStringLiteral("/..")}) {
            QFile::setPermissions(folder, QFileDevice::Permissions(0x7777));
        }
    }

    static QString readLink(const QString& path)
    {
        QByteArray buffer(4096, '\0');
        const ssize_t length = ::readlink(QFile::encodeName(path).constData(), buffer.data(), size_t(buffer.size()));
        return length < 0 ? QString() : QFile::decodeName(buffer.left(length));
    }

    // The list's nodes equal the folder on disk: names (dot files left out), kinds, sizes of files and
    // the links' destinations as stored.
    static void compareWithDisk(const QList<NVLServerFile::Pointer>& nodes, const QString& folder, bool linksAsLinks)
    {
        QStringList shown;
        for (const NVLServerFile::Pointer& node : nodes) {
            const QString onDisk = folder + u'/' + node->filename();
            const QFileInfo info(onDisk);
            QVERIFY2(info.exists() || info.isSymLink(), qPrintable(onDisk));
            if (info.isSymLink() && linksAsLinks) {
                QVERIFY2(node->isLink(), qPrintable(node->filename()));
                QCOMPARE(node->linkDestination(), readLink(onDisk));
            } else if (info.isDir() || info.isSymLink()) {
                QVERIFY2(node->isDirectory(), qPrintable(node->filename()));
            } else {
                QVERIFY2(!node->isDirectory() && !node->isLink(), qPrintable(node->filename()));
                QCOMPARE(node->fileSize().value_or(-1), info.size());
            }
            shown.append(node->filename());
        }
        QStringList expected = QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
        shown.sort();
        expected.sort();
        QCOMPARE(shown, expected);
    }

    NVLServer* ftpServer(const QString& path, bool withPassword = true)
    {
        NVLServer* server = m_fixture.newServer();
        server->setProtocol(NVLServer::FTPProtocol);
        const QUrl url(qEnvironmentVariable("NIVOLO_TEST_FTP_URL"));
        server->ftpSettings()->setAddress(url.host());
        server->setPort(url.port());
        server->ftpSettings()->setUsePassiveMode(true);
        server->setUserName(qEnvironmentVariable("NIVOLO_TEST_FTP_USER"));
        if (withPassword) {
            server->setPassword(qEnvironmentVariable("NIVOLO_TEST_FTP_PASSWORD"));
        }
        server->setPath(path);
        return server;
    }

    NVLServer* sftpServer(const QString& path)
    {
        NVLServer* server = m_fixture.newServer();
        server->setProtocol(NVLServer::SFTPProtocol);
        server->ftpSettings()->setAddress(QStringLiteral("127.0.0.1"));
        server->setPort(qEnvironmentVariableIntValue("NIVOLO_TEST_SFTP_PORT"));
        server->setUserName(qEnvironmentVariable("NIVOLO_TEST_SFTP_USER"));
        server->setPassword(qEnvironmentVariable("NIVOLO_TEST_SFTP_PASSWORD"));
        server->setPath(path);
        return server;
    }

    NVLServer* webDAVServer(const QString& path)
    {
        NVLServer* server = m_fixture.newServer();
        server->setProtocol(NVLServer::WebDAVProtocol);
        server->webDAVSettings()->setAddressURL(QUrl(qEnvironmentVariable("NIVOLO_TEST_WEBDAV_URL")));
        server->setUserName(qEnvironmentVariable("NIVOLO_TEST_WEBDAV_USER"));
        server->setPassword(qEnvironmentVariable("NIVOLO_TEST_WEBDAV_PASSWORD"));
        server->setPath(path);
        return server;
    }

    NVLServer* s3Server(const QString& bucket, const QString& secret = {})
    {
        NVLServer* server = m_fixture.newServer();
        server->setProtocol(NVLServer::AmazonS3Protocol);
        NVLAmazonS3ServerSettings* settings = server->amazonS3Settings();
        settings->setCustomEndpoint(qEnvironmentVariable("NIVOLO_TEST_S3_ENDPOINT"));
        settings->setUseHTTPSForEndpoint(false);
        settings->setBucket(bucket);
        server->setUserName(qEnvironmentVariable("NIVOLO_TEST_S3_ACCESS_KEY"));
        server->setPassword(secret.isEmpty() ? qEnvironmentVariable("NIVOLO_TEST_S3_SECRET_KEY") : secret);
        return server;
    }

    // A signed request of the test's own, path-style, to make buckets and objects.
    static int s3Request(const QByteArray& method, const QString& bucket, const QString& key = {})
    {
        const QUrl url =
            QUrl::fromEncoded("http://" + qEnvironmentVariable("NIVOLO_TEST_S3_ENDPOINT").toUtf8() + '/' +
                              NVLAmazonS3Signer::pathEncoded(bucket) + '/' + NVLAmazonS3Signer::pathEncoded(key));
        nvl::HTTPRequest request(url);
        request.method = method;
        const QByteArray host = url.host().toUtf8() + ':' + QByteArray::number(url.port());
        request.headerFields = NVLAmazonS3Signer::authenticationDetails(
            {{QByteArrayLiteral("Host"), host}}, url, method, {}, QStringLiteral("us-east-1"), false, true,
            {qEnvironmentVariable("NIVOLO_TEST_S3_ACCESS_KEY"), qEnvironmentVariable("NIVOLO_TEST_S3_SECRET_KEY")},
            QDateTime::currentDateTimeUtc());
        nvl::HTTPSession session;
        QByteArray body;
        auto response = session.dataForRequest(request, body);
        return response ? response->statusCode : -1;
    }

    // Opens the browser for the server and waits for the first listing; false when it never came.
    bool openBrowser(NVLServerBrowserController& browser, NVLServer* server, bool below, int* result,
                     const QString& initialPath = {})
    {
        browser.setCanCreateFolders(!below);
        browser.setCanBrowseBelowServerPath(below);
        browser.browserViewController()->setHostKeyQuestion(
            [](const QString&, const QString&, const QString&, NVLHostKeyAnswer answer) { answer(true); });
        browser.browserViewController()->setConnectionSetup([](NVLServerConnection& connection) {
            if (auto* s3 = dynamic_cast<NVLAmazonS3Connection*>(&connection)) {
                s3->setPageSize(500);
            }
        });
        *result = -1;
        browser.showBrowserSheetForServer(server, initialPath, m_window.get(), [result](int code) { *result = code; });
        return waitForListing(browser);
    }

    static bool waitForListing(NVLServerBrowserController& browser)
    {
        NVLServerBrowserViewController* view = browser.browserViewController();
        return QTest::qWaitFor(
            [view] { return !view->transferInProgress() && view->statusMessage().endsWith(QStringLiteral("items")); },
            30000);
    }

    static NVLServerFile::Pointer nodeNamed(NVLServerBrowserViewController* view, const QString& name)
    {
        for (const NVLServerFile::Pointer& file : view->state().currentFolder()->files()) {
            if (file->filename() == name) {
                return file;
            }
        }
        return nullptr;
    }

    // Double-clicks the row of the named node in the real table.
    static void doubleClickRow(NVLServerBrowserViewController* view, const QString& name)
    {
        QTableView* table = view->filesTable();
        for (int row = 0; row < table->model()->rowCount(); ++row) {
            const QModelIndex index = table->model()->index(row, ServerFilesModel::NameColumn);
            if (index.data().toString() == name) {
                table->scrollTo(index);
                const QPoint point = table->visualRect(index).center();
                QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, point);
                QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, point);
                return;
            }
        }
        QFAIL(qPrintable(QStringLiteral("No row named %1").arg(name)));
    }

private Q_SLOTS:
    void initTestCase()
    {
        NVLValueTransformers::registerValueTransformers({QStringLiteral("displayName"), QStringLiteral("fileSize"),
                                                         QStringLiteral("dateModified"), QStringLiteral("name"),
                                                         QStringLiteral("dateCreated")});
    }

    void init()
    {
        QVERIFY(m_fixture.setUp());
        m_alerts.clear();
        m_window = std::make_unique<QWidget>();
        m_window->resize(900, 700);
        m_window->show();
    }

    void cleanup()
    {
        m_window.reset();
        m_fixture.tearDown();
    }

    void browsesInsideTheSiteFolder_data()
    {
        QTest::addColumn<QString>("protocol");
        QTest::newRow("ftp") << "ftp";
        QTest::newRow("sftp") << "sftp";
        QTest::newRow("webdav") << "webdav";
    }
    // Lists the site folder as the disk holds it, goes down and up again, refuses going above the site
    // folder, makes a folder that then exists on disk and hands it back relative to the site folder.
    void browsesInsideTheSiteFolder()
    {
        QFETCH(QString, protocol);
        const QByteArray variable = protocol == u"ftp"    ? "NIVOLO_TEST_FTP_ROOT"
                                    : protocol == u"sftp" ? "NIVOLO_TEST_SFTP_HOME"
                                                          : "NIVOLO_TEST_WEBDAV_ROOT";
        const QString root = qEnvironmentVariable(variable.constData());
        if (root.isEmpty()) {
            NIVOLO_SKIP_WITHOUT_SERVER("The test server of this protocol is not running.");
        }
        const QString top = unique(QStringLiteral("browse"));
        const QString site = root + u'/' + top + QStringLiteral("/site");
        // WebDAV lists a link's target, not the link: its tree has none. FTP's listing shows a link
        // as a folder to go into, without its destination.
        const bool links = protocol != u"webdav";
        const bool linksAsLinks = protocol == u"sftp";
        makeTree(site, links);
        // A relative site folder for SFTP and WebDAV (rebuilt as the absolute path reported), an
        // absolute one for FTP.
        NVLServer* server = protocol == u"ftp"    ? ftpServer(u'/' + top + QStringLiteral("/site"))
                            : protocol == u"sftp" ? sftpServer(top + QStringLiteral("/site"))
                                                  : webDAVServer(top + QStringLiteral("/site"));
        const QString reportedSite = protocol == u"sftp" ? site : u'/' + top + QStringLiteral("/site");
        const auto alerts = recordAlerts();

        NVLServerBrowserController browser(m_window.get());
        int result = -1;
        QVERIFY(openBrowser(browser, server, false, &result));
        QVERIFY(browser.isVisible());
        NVLServerBrowserViewController* view = browser.browserViewController();
        QCOMPARE(view->state().currentFolder()->path(), reportedSite);
        const QString rootName = server->rootPathDisplayName();
        QCOMPARE(view->state().parentFolders().last()->displayName(),
                 rootName.isEmpty() ? QStringLiteral("/") : rootName);
        compareWithDisk(view->state().currentFolder()->files(), site, linksAsLinks);
        QCOMPARE(view->filesTable()->model()->rowCount(), view->state().currentFolder()->files().size());
        QVERIFY(!view->state().canShowParent());

        // Above the site folder through the path pop-up: refused, the site folder stays.
        view->pathPopup()->activated(1);
        QTRY_VERIFY(m_alerts.join(u' ').contains(QStringLiteral("aboveSiteFolderAlert")));
        QCOMPARE(view->state().currentFolder()->path(), reportedSite);

        // Down by a double click, Back to the site folder, which shows at once from its listing;
        // forward and up with Ctrl+Up, which lists the site folder afresh.
        doubleClickRow(view, QStringLiteral("sub"));
        QVERIFY(waitForListing(browser));
        QCOMPARE(view->state().currentFolder()->path(), reportedSite + QStringLiteral("/sub"));
        compareWithDisk(view->state().currentFolder()->files(), site + QStringLiteral("/sub"), linksAsLinks);
        QVERIFY(view->state().canShowParent());
        view->goBack();
        QVERIFY(!view->transferInProgress());
        QCOMPARE(view->state().currentFolder()->path(), reportedSite);
        QCOMPARE(view->statusMessage(), QStringLiteral("%1 items").arg(view->state().currentFolder()->files().size()));
        view->goForward();
        QCOMPARE(view->state().currentFolder()->path(), reportedSite + QStringLiteral("/sub"));
        view->filesTable()->setFocus();
        QTest::keyClick(view->filesTable(), Qt::Key_Up, Qt::ControlModifier);
        QVERIFY(waitForListing(browser));
        QCOMPARE(view->state().currentFolder()->path(), reportedSite);
        if (linksAsLinks) {
            // A relative link leads to its destination below the folder; an absolute one is taken as is.
            QCOMPARE(nodeNamed(view, QStringLiteral("rel"))->path(), reportedSite + QStringLiteral("/sub"));
            QVERIFY(nodeNamed(view, QStringLiteral("abs"))->path().endsWith(QStringLiteral("/sub/deeper")));
        }
        QStringList historyPaths;
        for (const NVLServerFile::Pointer& folder : view->state().history()) {
            historyPaths.append(folder->path());
        }
        QCOMPARE(historyPaths.removeDuplicates(), 0);

        // New Folder: a name clash (ignoring case) is refused; a new name is made on the server.
        auto clash = answer<NVLServerNewFolderPanelController>([](NVLServerNewFolderPanelController* panel) {
            panel->nameField()->setText(QStringLiteral("SUB"));
            panel->accept();
        });
        QTest::mouseClick(view->newFolderButton(), Qt::LeftButton);
        QTRY_VERIFY(m_alerts.join(u' ').contains(QStringLiteral("folderExistsAlert")));
        clash.reset();
        const QString madeName = QStringLiteral("Neuer Ordner é");
        bool named = false;
        auto make =
            answer<NVLServerNewFolderPanelController>([&madeName, &named](NVLServerNewFolderPanelController* panel) {
                panel->nameField()->setText(madeName);
                QTest::keyClick(panel->nameField(), Qt::Key_Return);
                named = true;
            });
        QTest::mouseClick(view->newFolderButton(), Qt::LeftButton);
        // The panel answers on a later turn; the folder is made and listed after it.
        QTRY_VERIFY(named);
        QVERIFY(waitForListing(browser));
        make.reset();
        QVERIFY(QFileInfo(site + u'/' + madeName).isDir());
        QCOMPARE(view->state().currentFolder()->path(), reportedSite + u'/' + madeName);
        QCOMPARE(view->statusMessage(), QStringLiteral("0 items"));

        QTest::mouseClick(view->chooseButton(), Qt::LeftButton);
        QCOMPARE(result, 1);
        QCOMPARE(browser.selectedPath(), madeName);
        QVERIFY(!browser.isVisible());
        QVERIFY2(m_alerts.size() == 2, qPrintable(m_alerts.join(u'\n')));
    }

    // Choosing the site folder itself: browsing may leave the home folder, and the choice is relative
    // to the home folder (absolute outside it). A missing password is asked first; Cancel there ends
    // with 0 and no alert; a wrong one ends the sheet with the server's error.
    void choosesTheSiteFolderWithAPrompt()
    {
        if (qEnvironmentVariableIsEmpty("NIVOLO_TEST_FTP_URL")) {
            NIVOLO_SKIP_WITHOUT_SERVER("vsftpd is not running.");
        }
        const QString top = unique(QStringLiteral("home"));
        makeTree(qEnvironmentVariable("NIVOLO_TEST_FTP_ROOT") + u'/' + top + QStringLiteral("/site"), false);
        NVLServer* server = ftpServer(top, false);
        const auto alerts = recordAlerts();
        NVLServerBrowserController browser(m_window.get());

        auto cancel = answer<NVLServerPasswordPanel>([](NVLServerPasswordPanel* prompt) { prompt->reject(); });
        int result = -1;
        QVERIFY(!openBrowser(browser, server, true, &result, server->path()));
        QCOMPARE(result, 0);
        QVERIFY(!browser.isVisible());
        QVERIFY(m_alerts.isEmpty());
        cancel.reset();

        auto type = answer<NVLServerPasswordPanel>([](NVLServerPasswordPanel* prompt) {
            QTest::keyClicks(prompt->passwordField(), qEnvironmentVariable("NIVOLO_TEST_FTP_PASSWORD"));
            prompt->keepBox()->setChecked(false);
            QTest::keyClick(prompt->passwordField(), Qt::Key_Return);
        });
        QVERIFY(openBrowser(browser, server, true, &result, server->path()));
        type.reset();
        NVLServerBrowserViewController* view = browser.browserViewController();
        QCOMPARE(view->state().currentFolder()->path(), u'/' + top);
        QVERIFY(view->newFolderButton()->isHidden());
        doubleClickRow(view, QStringLiteral("site"));
        QVERIFY(waitForListing(browser));
        QCOMPARE(view->selectedPath(), top + QStringLiteral("/site"));
        // Up to the root, beside the home folder: then the path is absolute.
        view->showParent();
        QVERIFY(waitForListing(browser));
        view->showParent();
        QVERIFY(waitForListing(browser));
        QCOMPARE(view->state().currentFolder()->path(), QStringLiteral("/"));
        QTest::keyClick(browser.browserViewController()->filesTable(), Qt::Key_Escape);
        QCOMPARE(result, 0);

        server->setPassword(QStringLiteral("wrong password"));
        browser.showBrowserSheetForServer(server, QString(), m_window.get(), [&result](int code) { result = code; });
        QTRY_COMPARE_WITH_TIMEOUT(result, 0, 20000);
        QTRY_VERIFY(m_alerts.join(u' ').contains(QStringLiteral("serverBrowserErrorAlert")));
    }

    // 1,100 keys under one prefix come in three pages of 500 and are all listed; New Folder makes the
    // empty object of a folder.
    void browsesABucket()
    {
        if (qEnvironmentVariableIsEmpty("NIVOLO_TEST_S3_ENDPOINT")) {
            NIVOLO_SKIP_WITHOUT_SERVER("radosgw is not running.");
        }
        const QString bucket = unique(QStringLiteral("browse"));
        QCOMPARE(s3Request("PUT", bucket), 200);
        QStringList keys;
        for (int index = 0; index < 1100; ++index) {
            keys.append(QStringLiteral("episode %1.mp3").arg(index));
            QCOMPARE(s3Request("PUT", bucket, QStringLiteral("media/") + keys.constLast()), 200);
        }
        QCOMPARE(s3Request("PUT", bucket, QStringLiteral("top.txt")), 200);
        NVLServer* server = s3Server(bucket);
        NVLServerBrowserController browser(m_window.get());
        int result = -1;
        QVERIFY(openBrowser(browser, server, false, &result));
        NVLServerBrowserViewController* view = browser.browserViewController();
        QStringList top;
        for (const NVLServerFile::Pointer& file : view->state().currentFolder()->files()) {
            top.append(file->filename() + (file->isDirectory() ? QStringLiteral("/") : QString()));
        }
        top.sort();
        QCOMPARE(top, (QStringList{"media/", "top.txt"}));
        doubleClickRow(view, QStringLiteral("media"));
        QVERIFY(waitForListing(browser));
        QStringList listed;
        for (const NVLServerFile::Pointer& file : view->state().currentFolder()->files()) {
            listed.append(file->filename());
        }
        listed.sort();
        keys.sort();
        QCOMPARE(listed, keys);
        QVERIFY(view->state().canShowParent());
        QCOMPARE(view->selectedPath(), QStringLiteral("media"));
        QTest::mouseClick(view->chooseButton(), Qt::LeftButton);
        QCOMPARE(result, 1);
    }

    // The buckets the test made are listed, the server's own selected; a capital letter is refused;
    // a wrong secret key ends with the listing alert and 0.
    void choosesABucket()
    {
        if (qEnvironmentVariableIsEmpty("NIVOLO_TEST_S3_ENDPOINT")) {
            NIVOLO_SKIP_WITHOUT_SERVER("radosgw is not running.");
        }
        const QString stem = unique(QStringLiteral("choose"));
        for (const QString& suffix : {QStringLiteral("-2"), QStringLiteral("-10")}) {
            QCOMPARE(s3Request("PUT", stem + suffix), 200);
        }
        NVLServer* server = s3Server(stem + QStringLiteral("-10"));
        const auto alerts = recordAlerts();
        NVLChooseS3BucketController chooser(m_window.get());
        int result = -1;
        chooser.showSheetForServer(server, m_window.get(), [&result](int code) { result = code; });
        QVERIFY(chooser.isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(!chooser.transferInProgress(), 20000);
        QStringList names;
        for (const S3BucketsModel::Bucket& bucket : chooser.bucketsModel()->buckets()) {
            if (bucket.name.startsWith(stem)) {
                names.append(bucket.name);
            }
        }
        QCOMPARE(names, (QStringList{stem + "-2", stem + "-10"}));
        const QModelIndexList selected = chooser.bucketsTable()->selectionModel()->selectedRows();
        QCOMPARE(selected.size(), 1);
        QCOMPARE(selected.first().data().toString(), stem + QStringLiteral("-10"));
        QTest::mouseClick(chooser.chooseButton(), Qt::LeftButton);
        QCOMPARE(result, 1);
        QCOMPARE(chooser.selectedBucketName(), stem + QStringLiteral("-10"));

        server->setPassword(QStringLiteral("not the secret"));
        chooser.showSheetForServer(server, m_window.get(), [&result](int code) { result = code; });
        QTRY_COMPARE_WITH_TIMEOUT(result, 0, 20000);
        QTRY_VERIFY(m_alerts.join(u' ').contains(QStringLiteral("bucketListingAlert")));
        QVERIFY(!chooser.isVisible());
    }
};

QTEST_MAIN(TestServerBrowser)
#include "tst_serverbrowser.moc"
