// The Settings tab writes settings the publishing engine uses: for each protocol, the feed's
// destination is set up by typing into the real server view (and, for FTP and S3, the option
// sheets), then the publishing manager publishes the feed headless to the loopback server of
// scripts/with-test-servers.sh, and the files on the server's disk (or in the bucket) equal, byte
// for byte, those of the same feed published into a local folder.
#include "../TestServers.h"
#include "../WidgetTestServices.h"
#include "../publishing/PublishedTrees.h"
#include "../publishing/PublishingTestFixture.h"

#include "connections/NVLAmazonS3Signer.h"
#include "connections/NVLSecureFTPConnection.h"
#include "feedsettings/framework/NVLFeedSectionViewController.h"
#include "feedsettings/publishing/NVLFeedPublishingPanes.h"
#include "feedsettings/servers/NVLServerOptionsSheets.h"
#include "feedsettings/servers/NVLServerViewController.h"
#include "feedsettings/settings/NVLSettingsController.h"
#include "model/publishing/NVLAmazonS3ServerSettings.h"
#include "model/publishing/NVLFTPServerSettings.h"
#include "platform/keychain/Keychain.h"
#include "platform/keychain/MemoryKeychainBackend.h"
#include "platform/net/HTTPSession.h"
#include "text/NVLValueTransformers.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDirIterator>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSpinBox>

using namespace PublishedTrees;

// One data-driven test runs once per protocol. Each row publishes the same feed content twice
// through publish(): first a reference feed with the fixture's ready destination, then a second
// feed whose destination is typed into the Settings tab. The protocol branches differ only in what
// they type and in the remoteTree closure they leave behind, so the comparison at the end is the
// same for all of them.
class FeedSettingsPublishTest final : public QObject {
    Q_OBJECT

    using Tree = PublishedTrees::Tree;
    // Made afresh for each row. The pointer lets init() put the keychain in place before the
    // fixture is constructed, and lets cleanup() destroy the fixture before the keychain goes.
    std::unique_ptr<PublishingTestFixture> m_fixture;

    // Saves the library, queues an operation for the feed and runs the event loop until it ends. A
    // time-out only logs a warning and still returns the operation, so the caller has to look at
    // isFinished() and operationError().
    std::shared_ptr<NVLPublishOperation> publish(NVLFeed* feed)
    {
        // A failed save is logged and the publish goes on, so the warning in the test log is the
        // first thing to read when the trees differ.
        if (auto saved = m_fixture->libraryManager->saveLibrary(); !saved) {
            qWarning() << saved.error().debugDescription();
        }
        const NVLPublishFileUploads uploads = m_fixture->publishingManager->publishFileUploadsForFeed(feed);
        // No passwords handed over: the server holds the one typed into the server view.
        auto operation = m_fixture->publishingManager->publishOperationForFeed(feed, uploads, {});
        m_fixture->publishingManager->addPublishOperation(operation);
        // qWaitFor keeps handling events while it polls, which a publish driven from this thread
        // needs to make progress. It gives up after 60 seconds.
        if (!QTest::qWaitFor([&] { return operation->isFinished(); }, 60000)) {
            qWarning() << "The publish did not end.";
        }
        // A further 50 ms of event handling lets work queued around the end of the operation run
        // before the store's history is brought up to date.
        QTest::qWait(50);
        m_fixture->libraryManager->updatePersistentStoreHistory();
        return operation;
    }

    // Replaces the text of the line edit with that object name using key events, so the form's own
    // editing path runs. A failed QVERIFY2 returns from this helper only: the row is marked as
    // failed, but the caller goes on.
    static void type(QWidget* form, const QString& name, const QString& text)
    {
        auto* field = form->findChild<QLineEdit*>(name);
        QVERIFY2(field, qPrintable(name));
        field->setFocus();
        field->selectAll();
        // Backspace removes the selected text even when the new text is empty, in which case
        // keyClicks() would send nothing and leave the old value.
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, text);
        // Leaving the field makes QLineEdit emit editingFinished without pressing a default
        // button, as Return could.
        QTest::keyClick(field, Qt::Key_Tab);
    }

    // Brings the named check box to the wanted state. A click toggles, so a box already in that
    // state is left alone.
    static void check(QWidget* sheet, const QString& name, bool on)
    {
        auto* box = sheet->findChild<QCheckBox*>(name);
        QVERIFY2(box, qPrintable(name));
        if (box->isChecked() != on) {
            // The click lands 4 pixels from the left edge, on the indicator. The middle of a wide
            // box can lie beyond its label, where QCheckBox does not react.
            QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(4, box->height() / 2));
        }
        QCOMPARE(box->isChecked(), on);
    }

private Q_SLOTS:
    void initTestCase() { NVLValueTransformers::registerValueTransformers({}); }

    void init()
    {
        // The memory keychain has to be in place before the fixture is made, so that passwords
        // typed into the forms go there and not to the backend in use otherwise.
        nvl::Keychain::setCurrentBackend(std::make_shared<nvl::MemoryKeychainBackend>());
        m_fixture = std::make_unique<PublishingTestFixture>();
        m_fixture->setUp();
        QVERIFY(m_fixture->isReady());
    }

    void cleanup()
    {
        // The reverse of init(): the fixture is torn down while its keychain is still set.
        m_fixture->tearDown();
        m_fixture.reset();
        nvl::Keychain::setCurrentBackend(nullptr);
    }

    // The variable column names the environment variable that shows whether the row's server is
    // running. The casts to qint64 are needed because a value's type must match its column
    // exactly.
    void publishesWhatTheSettingsTabSetUp_data()
    {
        QTest::addColumn<qint64>("protocol");
        QTest::addColumn<QString>("variable");
        QTest::newRow("FTP") << qint64(NVLServer::FTPProtocol) << QStringLiteral("NIVOLO_TEST_FTP_URL");
        QTest::newRow("FTP with SSL/TLS")
            << qint64(NVLServer::FTPWithTLSProtocol) << QStringLiteral("NIVOLO_TEST_FTP_URL");
        QTest::newRow("SFTP") << qint64(NVLServer::SFTPProtocol) << QStringLiteral("NIVOLO_TEST_SFTP_PORT");
        QTest::newRow("WebDAV") << qint64(NVLServer::WebDAVProtocol) << QStringLiteral("NIVOLO_TEST_WEBDAV_URL");
        QTest::newRow("Amazon S3") << qint64(NVLServer::AmazonS3Protocol) << QStringLiteral("NIVOLO_TEST_S3_ENDPOINT");
        // File Export needs no server: its empty variable name keeps the row from being skipped.
        QTest::newRow("File Export") << qint64(NVLServer::FileExportProtocol) << QString();
    }

    void publishesWhatTheSettingsTabSetUp()
    {
        QFETCH(qint64, protocol);
        QFETCH(QString, variable);
        if (!variable.isEmpty() && qEnvironmentVariableIsEmpty(variable.toLatin1().constData())) {
            NIVOLO_SKIP_WITHOUT_SERVER("That protocol's test server is not running (scripts/with-test-servers.sh).");
        }
        // This feed keeps the destination the fixture gave it, which is siteFolder, and its files
        // become the standard for the second feed.
        NVLFeed* reference = makeFeedWithEnclosures(*m_fixture);
        auto referencePublish = publish(reference);
        QVERIFY2(!referencePublish->operationError(), qPrintable(errorText(*referencePublish)));
        const Tree expected = localTree(m_fixture->siteFolder);
        // Without this check two publishes that both wrote nothing would compare as equal.
        QCOMPARE(expected.size(), 3);

        // Made by the same helper as the reference, so the content is the same, but with a server
        // of its own for the tab to set up.
        NVLFeed* feed = makeFeedWithEnclosures(*m_fixture);
        // The window's way: the Settings tab, the feed selected.
        NVLSettingsController tab(m_fixture->libraryManager->library(), widgetTestServices());
        tab.resize(1000, 800);
        tab.setSelectedFeed(feed);
        tab.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tab));
        auto* pane = static_cast<NVLFeedPublishingFeedSettingsViewController*>(
            tab.feedPublishingSection()->detailViewController());
        NVLServerViewController* view = pane->serverViewController();
        QComboBox* popUp = view->protocolPopUp();
        popUp->setFocus();
        // Chosen by keyboard, as a person would: Home, then Down to the protocol.
        QTest::keyClick(popUp, Qt::Key_Home);
        // After Home the pop-up stands at index 0, so a protocol at index 2 takes two Down keys.
        // The comparison below then confirms that the choice reached the server.
        for (int step = 0; step < popUp->findData(protocol); ++step) {
            QTest::keyClick(popUp, Qt::Key_Down);
        }
        NVLServer* server = feed->publishingSettings()->server();
        QCOMPARE(server->protocol(), protocol);
        // Fetched only after the protocol is chosen, because the view may exchange its form when
        // the protocol changes.
        QWidget* form = view->detailsController();
        // Eight hexadecimal digits padded with zeros: 0x1f gives settings-0000001f. The random
        // part keeps runs against the same server apart, and the lower-case letters, digits and
        // hyphen also make a valid bucket name.
        const QString name =
            QStringLiteral("settings-%1").arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
        // Each branch sets this to read back what its protocol wrote. The closures capture by
        // value because the folder variables are gone by the time it is called.
        std::function<Tree()> remoteTree;
        if (protocol == NVLServer::FTPProtocol || protocol == NVLServer::FTPWithTLSProtocol ||
            protocol == NVLServer::SFTPProtocol) {
            // In the form's order: address, port, account (the keyring names the password after
            // them), folder.
            type(form, QStringLiteral("ftpSettings.address"), QStringLiteral("127.0.0.1"));
            // The SFTP variable holds a bare number, while the FTP one holds a URL from which the
            // port is taken: a URL ending in :2121 gives 2121.
            const int port = protocol == NVLServer::SFTPProtocol
                                 ? qEnvironmentVariableIntValue("NIVOLO_TEST_SFTP_PORT")
                                 : QUrl(qEnvironmentVariable("NIVOLO_TEST_FTP_URL")).port();
            auto* portField = form->findChild<QSpinBox*>(QStringLiteral("port"));
            portField->setFocus();
            portField->selectAll();
            QTest::keyClicks(portField, QString::number(port));
            QTest::keyClick(portField, Qt::Key_Tab);
            QCOMPARE(server->port(), port);
            QString folder;
            if (protocol == NVLServer::SFTPProtocol) {
                type(form, QStringLiteral("userName"), qEnvironmentVariable("NIVOLO_TEST_SFTP_USER"));
                type(form, QStringLiteral("password"), qEnvironmentVariable("NIVOLO_TEST_SFTP_PASSWORD"));
                // Over SFTP the typed path is the folder's full path on disk, so the same string
                // serves for the form and for reading the files back.
                folder = remoteFolder(qEnvironmentVariable("NIVOLO_TEST_SFTP_HOME"), name);
                type(form, QStringLiteral("path"), folder);
                QFile hostKey(qEnvironmentVariable("NIVOLO_TEST_SFTP_HOST_KEY"));
                QVERIFY(hostKey.open(QIODevice::ReadOnly));
                const QList<QByteArray> fields = hostKey.readAll().trimmed().split(' ');
                QFile known(NVLSecureFTPConnection::defaultKnownHostsPath());
                QVERIFY(QDir().mkpath(QFileInfo(known).path()));
                QVERIFY(known.open(QIODevice::WriteOnly));
                known.write("[127.0.0.1]:" + QByteArray::number(port) + ' ' + fields.value(0) + ' ' + fields.value(1) +
                            '\n');
            } else {
                type(form, QStringLiteral("userName"), qEnvironmentVariable("NIVOLO_TEST_FTP_USER"));
                type(form, QStringLiteral("password"), qEnvironmentVariable("NIVOLO_TEST_FTP_PASSWORD"));
                folder = remoteFolder(qEnvironmentVariable("NIVOLO_TEST_FTP_ROOT"), name);
                // Here the typed path is relative to the FTP server's root, while folder is the
                // place of that same directory on disk.
                type(form, QStringLiteral("path"), QLatin1Char('/') + name);
                // The options sheet: passive mode with EPSV; the test server's certificate is
                // self-signed, so verification goes off (the sheet warns).
                QTest::mouseClick(view->optionsButton(), Qt::LeftButton);
                auto* sheet = qobject_cast<NVLFTPServerOptionsViewController*>(view->presentedOptions());
                QVERIFY(sheet);
                QTRY_VERIFY(sheet->isVisible());
                check(sheet, QStringLiteral("usePassiveMode"), true);
                check(sheet, QStringLiteral("useEPSV"), true);
                check(sheet, QStringLiteral("verifyPeerCertificate"), false);
                QVERIFY(!sheet->verificationWarning()->isHidden());
                // The boxes changed so far live in the sheet alone. Saving carries them to the
                // server's settings, which the next two checks read.
                sheet->saveSettings();
                QVERIFY(server->ftpSettings()->usePassiveMode());
                QVERIFY(!server->ftpSettings()->verifyPeerCertificate());
            }
            remoteTree = [folder] { return localTree(folder); };
        } else if (protocol == NVLServer::WebDAVProtocol) {
            // The folder on disk and the URL typed below end in the same name, so both point at
            // one directory.
            const QString folder = remoteFolder(qEnvironmentVariable("NIVOLO_TEST_WEBDAV_ROOT"), name);
            type(form, QStringLiteral("webDAVSettings.addressURL"),
                 qEnvironmentVariable("NIVOLO_TEST_WEBDAV_URL") + QLatin1Char('/') + name);
            type(form, QStringLiteral("userName"), qEnvironmentVariable("NIVOLO_TEST_WEBDAV_USER"));
            type(form, QStringLiteral("password"), qEnvironmentVariable("NIVOLO_TEST_WEBDAV_PASSWORD"));
            remoteTree = [folder] { return localTree(folder); };
        } else if (protocol == NVLServer::AmazonS3Protocol) {
            QByteArray ignored;
            // The bucket has to exist before the publish. The response body is not looked at, only
            // the status.
            auto created = s3Request("PUT", name, QString(), QString(), ignored);
            QVERIFY(created && created->statusCode == 200);
            // The custom endpoint of the test server, over http, typed with its scheme.
            QTest::mouseClick(view->optionsButton(), Qt::LeftButton);
            auto* sheet = qobject_cast<NVLAmazonS3ServerOptionsViewController*>(view->presentedOptions());
            QVERIFY(sheet);
            QTRY_VERIFY(sheet->isVisible());
            sheet->endpointField()->setFocus();
            QTest::keyClicks(sheet->endpointField(),
                             QStringLiteral("http://") + qEnvironmentVariable("NIVOLO_TEST_S3_ENDPOINT"));
            // Return ends the edit and also presses the sheet's default button, so the sheet saves
            // and closes by itself.
            QTest::keyClick(sheet->endpointField(), Qt::Key_Return);
            QTRY_VERIFY(!sheet->isVisible());
            QCOMPARE(server->amazonS3Settings()->customEndpoint(), qEnvironmentVariable("NIVOLO_TEST_S3_ENDPOINT"));
            QVERIFY(!server->amazonS3Settings()->useHTTPSForEndpoint());
            // Then the keys (the keyring names the secret after the endpoint), bucket and addresses.
            type(form, QStringLiteral("userName"), qEnvironmentVariable("NIVOLO_TEST_S3_ACCESS_KEY"));
            type(form, QStringLiteral("password"), qEnvironmentVariable("NIVOLO_TEST_S3_SECRET_KEY"));
            type(form, QStringLiteral("amazonS3Settings.bucket"), name);
            // The feed's addresses are the reference's.
            type(form, QStringLiteral("amazonS3Settings.customURL"), QStringLiteral("https://example.com/"));
            // The bucket is read into the same kind of tree as a folder, so the comparison below
            // needs no case for S3.
            remoteTree = [name] { return bucketTree(name); };
        } else {
            // A site folder chosen in the folder panel.
            const QString site = remoteFolder(m_fixture->directory.path(), name);
            auto* details = qobject_cast<NVLFileExportServerViewController*>(view->detailsController());
            QVERIFY(details);
            details->choosePathURL();
            QFileDialog* panel = nullptr;
            // QTRY_VERIFY evaluates its expression again on each attempt, so panel is assigned by
            // the attempt that finds the dialog.
            QTRY_VERIFY((panel = tab.window()->findChild<QFileDialog*>(QStringLiteral("siteFolderDialog"))));
            panel->setDirectory(site);
            panel->selectFile(site);
            // accept() is protected in QFileDialog, but as a slot it can be invoked by name.
            QMetaObject::invokeMethod(panel, "accept");
            // Canonical paths resolve symbolic links, so a temporary folder reached through a link
            // still compares as equal.
            QCOMPARE(QDir(server->fileExportSettings()->sitePathURL().toLocalFile()).canonicalPath(),
                     QDir(site).canonicalPath());
            remoteTree = [site] { return localTree(site); };
        }
        // The file name is part of the tree's keys, so it must match the reference's. It belongs
        // to the feed and is typed into the pane, not the server form.
        type(pane, QStringLiteral("publishingSettings.serverFilename"),
             reference->publishingSettings()->serverFilename());
        // The S3 branch has already typed its public address as the custom URL.
        if (protocol != NVLServer::AmazonS3Protocol) {
            type(form, QStringLiteral("webAddress"),
                 reference->publishingSettings()->server()->webAddress().toString());
        }
        // Checked before publishing, so that a wrongly filled form shows its own field errors and
        // not a failed transfer.
        QVERIFY2(server->validate(), qPrintable(QVariant(server->errors()).toString()));

        auto operation = publish(feed);
        // An operation that timed out may carry no error yet, so finishing is checked on its own.
        QVERIFY(operation->isFinished());
        QVERIFY2(!operation->operationError(),
                 qPrintable(errorText(*operation) + QLatin1Char('\n') + m_fixture->logText()));
        const Tree published = remoteTree();
        // The same set of paths: no file missing and none extra. The loop then needs to look only
        // at contents.
        QCOMPARE(published.keys(), expected.keys());
        for (auto file = expected.cbegin(); file != expected.cend(); ++file) {
            QByteArray got = published.value(file.key());
            QByteArray want = file.value();
            // The two publishes ran at different times, so build dates are taken out of both XML
            // texts. All other files must match as they are.
            if (file.key().endsWith(u".xml")) {
                got = withoutBuildDates(got);
                want = withoutBuildDates(want);
            }
            QVERIFY2(got == want, qPrintable(file.key()));
        }
    }
};

QTEST_MAIN(FeedSettingsPublishTest)
#include "tst_feedsettingspublish.moc"
