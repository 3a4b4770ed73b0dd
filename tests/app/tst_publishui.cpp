/*
 * Drives publishing from the library window, and the activity window that reports on it, with real
 * widgets. A new fixture, keychain backend and window are made by init for every test, and cleanup
 * lets publishes end before it takes them down. Uploading tests point a feed at a local server
 * with setUpFeed, let timers from answer fill in the prompts, and judge the result by the log and
 * by the files in the server's folder. Server details come from environment variables, and a test
 * whose variable is empty is skipped. Other tests suspend queues or post notifications to hold a
 * state still.
 */
#include "../WidgetTestServices.h"
#include "../publishing/PublishingTestFixture.h"
#include "TestEditorServices.h"
#include "TestServers.h"

#include "app/NVLLibraryController.h"
#include "app/NVLPublishCommands.h"
#include "app/NVLSidebarController.h"
#include "app/SidebarRowDelegate.h"
#include "app/WidgetsUserInteraction.h"
#include "app/activity/NVLActivityController.h"
#include "app/activity/NVLActivityRow.h"
#include "app/activity/NVLPublishToolbarButton.h"
#include "app/activity/NVLPublishingProgressPopoverController.h"
#include "appcore/CloudLogDelegate.h"
#include "appcore/SidebarOutlineModel.h"
#include "cloud/NVLCloudDatabaseManager.h"
#include "cloud/NVLCloudOperation.h"
#include "connections/NVLSecureFTPConnection.h"
#include "feedsettings/publishing/NVLPublishPanelController.h"
#include "feedsettings/publishing/NVLPublishSetupController.h"
#include "feedsettings/servers/NVLServerPrompts.h"
#include "model/NVLLibrary.h"
#include "model/NVLRootFolder.h"
#include "model/feed/NVLFeedChannelAttributes.h"
#include "model/publishing/NVLFTPServerSettings.h"
#include "model/publishing/NVLFeedPublishingSettings.h"
#include "model/publishing/NVLSFTPServerSettings.h"
#include "retrieval/NVLFeedAssetsManager.h"
#include "weblog/NVLWeblogManager.h"

#include "platform/keychain/Keychain.h"
#include "platform/keychain/MemoryKeychainBackend.h"

#include <QApplication>
#include <QCheckBox>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTableView>
#include <QThread>
#include <QTimer>
#include <QTreeView>

namespace {

// A cloud job that reports half its work and waits until the test lets it finish.
class WaitingCloudOperation final : public NVLCloudOperation {
public:
    // An excluded job still runs like the others; the flag only changes what excludeFromProgress
    // answers to whoever decides about showing it.
    explicit WaitingCloudOperation(bool excluded = false) : NVLCloudOperation({}, nullptr), m_excluded(excluded) {}
    bool excludeFromProgress() const override { return m_excluded; }
    // Atomic because the test sets it from its own thread while run reads it on the thread the
    // queue gave the job.
    std::atomic<bool> release{false};

protected:
    void run() override
    {
        // The activity row is expected to read "Saving to Cloud Sync…" instead, so this wording
        // also checks that the name is replaced on the way to the display.
        progress().setLocalizedDescription(QStringLiteral("Saving to iCloud…"));
        progress().setTotalUnitCount(4);
        // Two of four units stand still at one half, which gives the test a steady value to
        // compare the row's bar with.
        progress().setCompletedUnitCount(2);
        // Looks every 5 milliseconds. Cancelling ends the wait too, so a job that is never
        // released can still be brought to an end.
        while (!release && !isCancelled()) {
            QThread::msleep(5);
        }
        progress().setCompletedUnitCount(4);
    }

private:
    bool m_excluded;
};

} // namespace

// Publishing through the library window against the loopback servers of
// scripts/with-test-servers.sh: the toolbar's Publish, the publish sheet, the password and
// passphrase prompts and the host-key question, typed into as a person would, and the files on
// the server's disk afterwards.
class TestPublishUI final : public QObject {
    Q_OBJECT

    WidgetsUserInteraction m_interaction;
    // Needs m_interaction to be constructed already, so the order of these two members matters.
    TestEditorServices m_windowServices{m_interaction};
    std::unique_ptr<PublishingTestFixture> m_fixture;
    TestEditorServices m_editors;
    // Owned here and deleted in cleanup, ahead of the fixture whose library and managers it refers
    // to.
    NVLLibraryController* m_window = nullptr;
    QStringList m_hostKeyFingerprints;
    // The contents of the two enclosures, filled once in initTestCase and only read afterwards;
    // verifyPublished compares the uploaded files with them.
    QByteArray m_one;
    QByteArray m_two;

    // A linear congruential generator: the same size and seed give the same bytes in every run.
    // The arithmetic wraps at 32 bits, as unsigned numbers do. Seed 1 first becomes 1664525 +
    // 1013904223 = 1015568748, whose top byte is 60.
    static QByteArray pattern(qsizetype size, quint32 seed)
    {
        QByteArray data(size, Qt::Uninitialized);
        for (char& byte : data) {
            seed = seed * 1664525u + 1013904223u;
            // Takes the top byte because the low bits of such a generator repeat after a short
            // period.
            byte = char(seed >> 24);
        }
        return data;
    }

    // Adds 32 random bits as eight hexadecimal digits, so 255 gives "publishui-000000ff". A folder
    // of its own matters because verifyPublished counts files, and those of an earlier run would
    // be counted too.
    static QString unique(const QString& stem)
    {
        return QStringLiteral("%1-%2").arg(stem).arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
    }

    // Answers only what the program wrote to standard output. The exit code is not looked at, and
    // a program that cannot start gives an empty text, so callers have to check the content.
    static QString run(const QString& program, const QStringList& arguments)
    {
        QProcess process;
        process.start(program, arguments);
        process.waitForFinished(20000);
        return QString::fromUtf8(process.readAllStandardOutput());
    }

    // Answers each visible dialog of type T with the function, whenever it shows (the prompts run
    // their own modal loops inside the click that asked for them), until the answerer goes.
    template <typename T>
    [[nodiscard]] std::unique_ptr<QTimer> answer(std::function<void(T*)> respond)
    {
        auto timer = std::make_unique<QTimer>();
        // The timer also fires inside a dialog's own event loop, which is how a modal prompt can
        // be answered while the code that opened it is still waiting. Deleting the timer ends the
        // connection and with it the answering.
        connect(timer.get(), &QTimer::timeout, this, [respond] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                auto* dialog = qobject_cast<T*>(widget);
                // Hidden dialogs are passed over, since a prompt may exist before it is shown.
                if (dialog && dialog->isVisible() && !dialog->property("answered").toBool()) {
                    // Marked before the response runs: typing and clicking can process events, and
                    // another tick would otherwise answer the same dialog again.
                    dialog->setProperty("answered", true);
                    respond(dialog);
                    // One dialog per tick. The response may have closed or deleted windows, so the
                    // rest of the list can no longer be relied on; the next tick fetches a new
                    // one.
                    return;
                }
            }
        });
        timer->start(20);
        return timer;
    }

    // A feed of two items with enclosures whose server is set for the protocol's test server, with
    // no password held; answers the folder on the server's disk.
    QString setUpFeed(NVLFeed* feed, qint64 protocol, int sftpPort)
    {
        NVLServer* server = feed->publishingSettings()->server();
        server->setProtocol(protocol);
        // Both kinds of settings are made whatever the protocol is, because the address below goes
        // into the FTP settings even for SFTP.
        if (!server->ftpSettings()) {
            server->setFtpSettings(m_fixture->insert<NVLFTPServerSettings>());
        }
        if (!server->sftpSettings()) {
            server->setSftpSettings(m_fixture->insert<NVLSFTPServerSettings>());
        }
        // No other place receives the address, so an SFTP server takes it from here as well.
        server->ftpSettings()->setAddress(QStringLiteral("127.0.0.1"));
        const QString name = unique(QStringLiteral("publishui"));
        QString folder;
        // The two servers see the folder differently. SFTP is given the full path on disk, while
        // FTP is given a path below its root: with the root /srv/ftp, the folder
        // /srv/ftp/publishui-000000ff is /publishui-000000ff to the server.
        if (protocol == NVLServer::SFTPProtocol) {
            server->setPort(sftpPort);
            server->setUserName(qEnvironmentVariable("NIVOLO_TEST_SFTP_USER"));
            folder = qEnvironmentVariable("NIVOLO_TEST_SFTP_HOME") + u'/' + name;
            server->setPath(folder);
        } else {
            const QUrl url(qEnvironmentVariable("NIVOLO_TEST_FTP_URL"));
            // The variable has to name the port, since QUrl answers -1 for an address without one.
            server->setPort(url.port());
            server->setUserName(qEnvironmentVariable("NIVOLO_TEST_FTP_USER"));
            server->ftpSettings()->setUsePassiveMode(true);
            folder = qEnvironmentVariable("NIVOLO_TEST_FTP_ROOT") + u'/' + name;
            server->setPath(u'/' + name);
        }
        QDir().mkpath(folder);
        // Read, write and execute for owner, user, group and others, one hexadecimal digit each,
        // because the server may write under another account than the one running the test.
        QFile::setPermissions(folder, QFileDevice::Permissions(0x7777));
        m_fixture->addItemWithEnclosure(feed, QStringLiteral("One"), QStringLiteral("one.mp3"), m_one);
        // The space in the name makes the upload go through the renaming for web servers, which is
        // why verifyPublished does not compare names.
        m_fixture->addItemWithEnclosure(feed, QStringLiteral("Two"), QStringLiteral("two episode.m4a"), m_two);
        // A feed with an empty description is refused before it is published, as
        // invalidFeedOnlyAlerts shows.
        feed->channel()->setDescriptionText(QStringLiteral("Published from the window."));
        return folder;
    }

    // Answers false when a publish is still running after 60 seconds. The further 50 milliseconds
    // let events that follow the end of a publish arrive, so that the log and the rows read
    // afterwards are up to date.
    bool waitForPublishes()
    {
        const bool ended =
            QTest::qWaitFor([&] { return !m_fixture->publishingManager->isPublishOperationInProgress(); }, 60000);
        QTest::qWait(50);
        return ended;
    }

    // Its checks return from here and not from the calling test, which is marked as failed but
    // goes on with its next line.
    void verifyPublished(const QString& folder)
    {
        // The enclosures under the names the feed gives them (made safe for a web server).
        const QStringList files = QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
        // Two enclosures and feed.xml. Hidden files are listed too, so a leftover with a leading
        // dot would raise the count.
        QCOMPARE(files.size(), 3);
        QList<QByteArray> contents;
        for (const QString& file : files) {
            if (file != QLatin1String("feed.xml")) {
                contents.append(PublishingTestFixture::readFile(folder + u'/' + file));
            }
        }
        // The list is sorted by name and the names are the feed's choice, so either order is right
        // as long as both contents match byte for byte.
        QVERIFY(contents == (QList<QByteArray>{m_one, m_two}) || contents == (QList<QByteArray>{m_two, m_one}));
        const QByteArray feedFile = PublishingTestFixture::readFile(folder + QStringLiteral("/feed.xml"));
        QCOMPARE(feedFile.count("<item>"), 2);
    }

    // Cuts the log from the last "ended with error" to its end, and answers an empty text when
    // there is none. Tests use the empty text as the sign of success and search the rest for the
    // expected message.
    static QString lastError(const QString& log)
    {
        const qsizetype at = log.lastIndexOf(QStringLiteral("ended with error"));
        return at < 0 ? QString() : log.mid(at);
    }

    // Makes the next SFTP connection meet its server as a stranger. It makes no difference if the
    // file does not exist.
    void freshKnownHosts() { QFile::remove(NVLSecureFTPConnection::defaultKnownHostsPath()); }

    // Splitting the line at spaces puts the fingerprint second, so "256 SHA256:abc comment
    // (ED25519)" gives "SHA256:abc". If ssh-keygen printed nothing, value(1) answers an empty text
    // instead of reaching past the end.
    static QString hostKeyFingerprint()
    {
        // "256 SHA256:… comment (ED25519)"
        return run(QStringLiteral("ssh-keygen"),
                   {QStringLiteral("-lf"), qEnvironmentVariable("NIVOLO_TEST_SFTP_HOST_KEY")})
            .split(u' ')
            .value(1);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The second file is 1048576 bytes. Different sizes and seeds let the comparison notice
        // contents that were swapped or cut short.
        m_one = pattern(300000, 1);
        m_two = pattern(1 << 20, 2);
        nvl::UserDefaults::standardUserDefaults().registerDefaults(NVLLibraryController::defaultPreferences());
    }

    // Runs before every test and every data row, so passwords, feeds and queued publishes do not
    // carry over from one to the next.
    void init()
    {
        // The prompts' passwords are held in memory; no keyring holds any.
        nvl::Keychain::setCurrentBackend(std::make_shared<nvl::MemoryKeychainBackend>());
        m_fixture = std::make_unique<PublishingTestFixture>();
        m_fixture->setUp();
        QVERIFY(m_fixture->isReady());
        m_hostKeyFingerprints.clear();
        // Set before any publish can start. The callback is moved on into the prompt, which
        // carries the decision back to the connection that asked.
        m_fixture->publishingManager->setHostKeyQuestion(
            [](const QString& host, const QString& keyType, const QString& fingerprint, NVLHostKeyAnswer answer) {
                NVLHostKeyPrompt::ask(host, keyType, fingerprint, nullptr, std::move(answer));
            });
        m_window = new NVLLibraryController(m_fixture->libraryManager->library(), *m_fixture->libraryManager,
                                            widgetTestServices());
        // Comes after the window's construction, which takes the library and its manager but not
        // the publishing manager.
        m_window->setPublishingManager(m_fixture->publishingManager.get());
        m_window->resize(1000, 700);
        m_window->show();
    }

    void cleanup()
    {
        // Also runs after a test that failed halfway, when a publish may still be under way. The
        // result is left unchecked so that the teardown happens in either case.
        waitForPublishes();
        // The window goes before the fixture, the reverse of the order in init.
        delete std::exchange(m_window, nullptr);
        m_fixture->tearDown();
        m_fixture.reset();
        nvl::Keychain::setCurrentBackend(nullptr);
    }

    // With confirmation on: the toolbar's Publish shows the sheet with the three jobs, Publish asks
    // for the password once, an SFTP server seen for the first time shows its key's fingerprint
    // before anything is sent, and the files arrive byte for byte.
    void publishesThroughTheSheet_data()
    {
        // The column is qint64 and the rows convert their constants to it, because a value of
        // another type would not match the column that QFETCH reads.
        QTest::addColumn<qint64>("protocol");
        QTest::newRow("FTP") << qint64(NVLServer::FTPProtocol);
        QTest::newRow("SFTP") << qint64(NVLServer::SFTPProtocol);
    }

    void publishesThroughTheSheet()
    {
        QFETCH(qint64, protocol);
        const bool sftp = protocol == NVLServer::SFTPProtocol;
        // The FTP row is recognised by its address variable and the SFTP row by its port, so
        // either can run when only one server is up.
        if (qEnvironmentVariableIsEmpty(sftp ? "NIVOLO_TEST_SFTP_PORT" : "NIVOLO_TEST_FTP_URL")) {
            NIVOLO_SKIP_WITHOUT_SERVER("That protocol's test server is not running (scripts/with-test-servers.sh).");
        }
        // A key accepted in an earlier run would keep the host-key prompt from showing, and the
        // fingerprint compared at the end would be empty.
        freshKnownHosts();
        NVLFeed* feed = m_fixture->makeFeed();
        const QString folder = setUpFeed(feed, protocol, qEnvironmentVariableIntValue("NIVOLO_TEST_SFTP_PORT"));
        feed->publishingSettings()->setShowConfirmation(true);
        // Only feeds the column that names where files will be read; the upload itself goes to the
        // local server. The rows are expected to show it without the scheme and the last slash.
        feed->publishingSettings()->server()->setWebAddress(QUrl(QStringLiteral("https://files.example.org/show/")));
        const QString password = qEnvironmentVariable(sftp ? "NIVOLO_TEST_SFTP_PASSWORD" : "NIVOLO_TEST_FTP_PASSWORD");
        m_window->sidebarDidChangeSelectedFeed(feed);
        int passwordPrompts = 0;
        // The prompt answers through a completion: the click on Publish has returned before anyone
        // answers it (a nested event loop would answer it inside the click).
        bool clicking = false;
        // Once true it stays true, so a later prompt answered at the right time cannot cover up an
        // early one.
        bool answeredInsideTheClick = false;
        // The function works on this test's variables by reference, so the answerer has to be
        // declared after them: it is then destroyed first, and no tick can reach a variable that
        // is gone.
        const auto answerer1 = answer<NVLServerPasswordPanel>([&](NVLServerPasswordPanel* prompt) {
            ++passwordPrompts;
            answeredInsideTheClick = answeredInsideTheClick || clicking;
            // Set explicitly, so the test does not depend on how the box starts out.
            prompt->keepBox()->setChecked(false);
            QTest::keyClicks(prompt->passwordField(), password);
            QTest::keyClick(prompt->passwordField(), Qt::Key_Return);
        });
        // Stays empty unless a host-key prompt appears, which is what the FTP row checks at the
        // end.
        QString shownFingerprint;
        const auto answerer2 = answer<NVLHostKeyPrompt>([&](NVLHostKeyPrompt* prompt) {
            // Read before the click, because accepting the key may close the prompt and its label
            // with it.
            shownFingerprint = prompt->fingerprintLabel()->text();
            prompt->findChild<QPushButton*>(QStringLiteral("trustButton"))->click();
        });
        m_window->toolbarPublishAction()->trigger();
        NVLPublishPanelController* sheet = m_window->publishCommands()->publishPanel();
        QTRY_VERIFY(sheet->isVisible());
        QAbstractItemModel* jobs = sheet->tableView()->model();
        QCOMPARE(jobs->rowCount(), 3);
        // Every row names where its file will be read, and has a picture with or without a theme.
        for (int row = 0; row < jobs->rowCount(); ++row) {
            QCOMPARE(jobs->index(row, 1).data().toString(), QStringLiteral("files.example.org/show"));
            QVERIFY(!jobs->index(row, 0).data(Qt::DecorationRole).value<QIcon>().isNull());
        }
        // mouseClick returns only after the button's handler has run, so the flag is true for
        // exactly as long as that handler.
        clicking = true;
        QTest::mouseClick(sheet->publishButton(), Qt::LeftButton);
        clicking = false;
        QTRY_VERIFY(!sheet->isVisible());
        // One prompt has to serve all three jobs, so a second question for the same password would
        // show here as 2.
        QCOMPARE(passwordPrompts, 1);
        QVERIFY(!answeredInsideTheClick);
        // A quick publish may be over already, so the uploaded feed file counts as well as a
        // publish in progress.
        QVERIFY(m_fixture->publishingManager->isPublishOperationInProgress() ||
                QFileInfo::exists(folder + QStringLiteral("/feed.xml")));
        QVERIFY(waitForPublishes());
        QVERIFY2(lastError(m_fixture->logText()).isEmpty(), qPrintable(m_fixture->logText()));
        verifyPublished(folder);
        QVERIFY(!m_fixture->logText().contains(password));
        // The sheet keeps no secret once the publish has it.
        QVERIFY(sheet->takeAdditionalPasswords().isEmpty());
        if (sftp) {
            // The expected value comes from ssh-keygen reading the server's key file,
            // independently of the connection that supplied the text in the prompt.
            QCOMPARE(shownFingerprint, hostKeyFingerprint());
            const QString entry = QStringLiteral("[127.0.0.1]:") + qEnvironmentVariable("NIVOLO_TEST_SFTP_PORT");
            QVERIFY(run(QStringLiteral("ssh-keygen"), {QStringLiteral("-F"), entry, QStringLiteral("-f"),
                                                       NVLSecureFTPConnection::defaultKnownHostsPath()})
                        .contains(entry));
        } else {
            QVERIFY(shownFingerprint.isEmpty());
        }
    }

    // With confirmation off and the password held, Publish publishes at once, without a sheet.
    void publishesAtOnceWithoutConfirmation()
    {
        if (qEnvironmentVariableIsEmpty("NIVOLO_TEST_FTP_URL")) {
            NIVOLO_SKIP_WITHOUT_SERVER("The FTP test server is not running (scripts/with-test-servers.sh).");
        }
        NVLFeed* feed = m_fixture->makeFeed();
        // The port argument is only used for SFTP; for FTP the port comes from the address
        // variable, so 0 does no harm.
        const QString folder = setUpFeed(feed, NVLServer::FTPProtocol, 0);
        // With the password held beforehand nothing has to be asked, and no answerer is set up to
        // reply if something were.
        feed->publishingSettings()->server()->setPassword(qEnvironmentVariable("NIVOLO_TEST_FTP_PASSWORD"));
        m_window->sidebarDidChangeSelectedFeed(feed);
        QVERIFY(m_window->action(LibraryWindowCommands::Command::PublishFeed)->isEnabled());
        m_window->action(LibraryWindowCommands::Command::PublishFeed)->trigger();
        // Looked at straight after the trigger, without waiting, so both this and the next check
        // describe what the command did within that call.
        QVERIFY(!m_window->publishCommands()->publishPanel()->isVisible());
        QVERIFY(m_fixture->publishingManager->isPublishOperationInProgress());
        // The menu's command waits while the feed publishes; the toolbar's button does not.
        QVERIFY(!m_window->action(LibraryWindowCommands::Command::PublishFeed)->isEnabled());
        QVERIFY(m_window->toolbarPublishAction()->isEnabled());
        QVERIFY(waitForPublishes());
        QVERIFY2(lastError(m_fixture->logText()).isEmpty(), qPrintable(m_fixture->logText()));
        verifyPublished(folder);
        // Waits, because the command becomes available again only after the window has heard that
        // the publish ended.
        QTRY_VERIFY(m_window->action(LibraryWindowCommands::Command::PublishFeed)->isEnabled());
    }

    // A feed that cannot publish yet goes through the setup sheet, which reads "Continue"; once it
    // saved, the command runs again and the feed goes up.
    void setupSheetComesFirst()
    {
        if (qEnvironmentVariableIsEmpty("NIVOLO_TEST_FTP_URL")) {
            NIVOLO_SKIP_WITHOUT_SERVER("The FTP test server is not running (scripts/with-test-servers.sh).");
        }
        NVLFeed* feed = m_fixture->makeFeed();
        const QString folder = setUpFeed(feed, NVLServer::FTPProtocol, 0);
        NVLServer* server = feed->publishingSettings()->server();
        server->setPassword(qEnvironmentVariable("NIVOLO_TEST_FTP_PASSWORD"));
        // Only the address is taken away. Everything else stays valid, so filling it in again is
        // enough for the feed to go up.
        server->ftpSettings()->setAddress(QString());
        QVERIFY(!feed->publishingSettings()->canPublishFeed());
        m_window->sidebarDidChangeSelectedFeed(feed);
        m_window->toolbarPublishAction()->trigger();
        NVLPublishSetupController* setup = m_window->publishSetupSheet();
        QTRY_VERIFY(setup->isVisible());
        QCOMPARE(setup->saveButton()->text(), QStringLiteral("Continue"));
        // While the setup sheet is open nothing may be queued, or the feed would go out with
        // settings that are not complete.
        QVERIFY(m_fixture->publishingManager->operationQueue().operations().isEmpty());
        // The address, as the server view would write it into the sheet's copy.
        setup->feed()->publishingSettings()->server()->ftpSettings()->setAddress(QStringLiteral("127.0.0.1"));
        // Saving has to do two things: bring the address from the sheet's copy into the feed,
        // which canPublishFeed checks below, and run the interrupted publish again without another
        // click.
        QTest::mouseClick(setup->saveButton(), Qt::LeftButton);
        QTRY_VERIFY(!setup->isVisible());
        QVERIFY(feed->publishingSettings()->canPublishFeed());
        // The publish starts after the sheet closes, hence the wait, and may end before the next
        // look, hence the feed file as the second sign.
        QTRY_VERIFY(m_fixture->publishingManager->isPublishOperationInProgress() ||
                    QFileInfo::exists(folder + QStringLiteral("/feed.xml")));
        QVERIFY(waitForPublishes());
        QVERIFY2(lastError(m_fixture->logText()).isEmpty(), qPrintable(m_fixture->logText()));
        verifyPublished(folder);
    }

    // A passphrase typed into the sheet's prompt reaches the SFTP connection (a keys-only port and
    // a key file that needs one).
    void keyPassphraseFromTheSheetReachesTheConnection()
    {
        if (qEnvironmentVariableIsEmpty("NIVOLO_TEST_SFTP_KEY_PORT")) {
            NIVOLO_SKIP_WITHOUT_SERVER("The SFTP test server is not running (scripts/with-test-servers.sh).");
        }
        const QString keys = m_fixture->directory.filePath(QStringLiteral("keys"));
        QVERIFY(QDir().mkpath(keys));
        const QString key = keys + QStringLiteral("/id_ed25519");
        // Works on a copy, since ssh-keygen is about to rewrite the key file and the servers' own
        // key has to stay without a passphrase.
        QVERIFY(QFile::copy(qEnvironmentVariable("NIVOLO_TEST_SFTP_KEYS") + QStringLiteral("/id_ed25519"), key));
        QVERIFY(QFile::copy(qEnvironmentVariable("NIVOLO_TEST_SFTP_KEYS") + QStringLiteral("/id_ed25519.pub"),
                            key + QStringLiteral(".pub")));
        // OpenSSH's tools refuse a private key that others can read, so the copy is cut down to
        // its owner first.
        QFile::setPermissions(key, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        // Replaces the empty passphrase in place with one that only the prompt's answer supplies.
        // A failure here has to stop the test, as a key without a passphrase would never cause a
        // prompt.
        QCOMPARE(QProcess::execute(QStringLiteral("ssh-keygen"),
                                   {QStringLiteral("-q"), QStringLiteral("-p"), QStringLiteral("-P"), QString(),
                                    QStringLiteral("-N"), QStringLiteral("open sesame"), QStringLiteral("-f"), key}),
                 0);
        freshKnownHosts();
        NVLFeed* feed = m_fixture->makeFeed();
        // This server's port takes keys only, so a password could not make the publish succeed by
        // another way.
        const QString folder =
            setUpFeed(feed, NVLServer::SFTPProtocol, qEnvironmentVariableIntValue("NIVOLO_TEST_SFTP_KEY_PORT"));
        NVLSFTPServerSettings* settings = feed->publishingSettings()->server()->sftpSettings();
        settings->setUsePasswordlessSSH(true);
        settings->setPublicKeyFile(QUrl::fromLocalFile(key + QStringLiteral(".pub")));
        settings->setPrivateKeyFile(QUrl::fromLocalFile(key));
        // The passphrase is not to be stored, which leaves the prompt as its source.
        settings->setSaveKeysPassphrase(false);
        feed->publishingSettings()->setShowConfirmation(true);
        m_window->sidebarDidChangeSelectedFeed(feed);
        int passphrasePrompts = 0;
        const auto answerer3 = answer<NVLGetSSHKeyPassphraseController>([&](NVLGetSSHKeyPassphraseController* prompt) {
            ++passphrasePrompts;
            QTest::keyClicks(prompt->passphraseField(), QStringLiteral("open sesame"));
            QTest::keyClick(prompt->passphraseField(), Qt::Key_Return);
        });
        // The known hosts were just cleared, so the server's key is asked about here too and has
        // to be accepted before the files can go up.
        const auto answerer4 = answer<NVLHostKeyPrompt>(
            [](NVLHostKeyPrompt* prompt) { prompt->findChild<QPushButton*>(QStringLiteral("trustButton"))->click(); });
        m_window->toolbarPublishAction()->trigger();
        NVLPublishPanelController* sheet = m_window->publishCommands()->publishPanel();
        QTRY_VERIFY(sheet->isVisible());
        QTest::mouseClick(sheet->publishButton(), Qt::LeftButton);
        QTRY_VERIFY(!sheet->isVisible());
        // Typed once for the whole publish, although three files are uploaded.
        QCOMPARE(passphrasePrompts, 1);
        QVERIFY(waitForPublishes());
        QVERIFY2(lastError(m_fixture->logText()).isEmpty(), qPrintable(m_fixture->logText()));
        verifyPublished(folder);
        // The passphrase must not turn up in the log, whatever the connection writes there.
        QVERIFY(!m_fixture->logText().contains(QStringLiteral("open sesame")));
    }

    // A known-hosts line with another key refuses the publish with the connection's message and no
    // question; a publish that may ask nobody (the schedule's) refuses an unknown key and says why.
    void hostKeysThatAreNotAsked_data()
    {
        QTest::addColumn<bool>("changedKey");
        QTest::addColumn<QString>("message");
        // The message is a fragment to be found in the last error of the log. Qt Test stores a
        // plain literal given to a row as a QString, so it fits the column.
        QTest::newRow("changed key") << true << "has changed";
        QTest::newRow("scheduled publish, unknown key") << false << "A scheduled publish does not ask";
    }

    void hostKeysThatAreNotAsked()
    {
        QFETCH(bool, changedKey);
        QFETCH(QString, message);
        if (qEnvironmentVariableIsEmpty("NIVOLO_TEST_SFTP_PORT")) {
            NIVOLO_SKIP_WITHOUT_SERVER("The SFTP test server is not running (scripts/with-test-servers.sh).");
        }
        const int port = qEnvironmentVariableIntValue("NIVOLO_TEST_SFTP_PORT");
        freshKnownHosts();
        if (changedKey) {
            // Another key of the same type under the server's name.
            QFile hostKey(qEnvironmentVariable("NIVOLO_TEST_SFTP_HOST_KEY"));
            QVERIFY(hostKey.open(QIODevice::ReadOnly));
            // The variable has to name the public key file, whose line starts with the type, such
            // as "ssh-ed25519", followed by the key.
            const QByteArray type = hostKey.readAll().split(' ').value(0);
            const QString other = m_fixture->directory.filePath(QStringLiteral("other"));
            // Turns the type in the file into the name that ssh-keygen expects. Anything that is
            // neither ed25519 nor rsa, such as "ecdsa-sha2-nistp256", is made as ecdsa. The type
            // has to match because a key of another type could count as unknown and not as
            // changed.
            const QString keyType = type == "ssh-ed25519" ? QStringLiteral("ed25519")
                                    : type == "ssh-rsa"   ? QStringLiteral("rsa")
                                                          : QStringLiteral("ecdsa");
            QCOMPARE(QProcess::execute(QStringLiteral("ssh-keygen"),
                                       {QStringLiteral("-q"), QStringLiteral("-t"), keyType, QStringLiteral("-N"),
                                        QString(), QStringLiteral("-f"), other}),
                     0);
            const QList<QByteArray> fields =
                PublishingTestFixture::readFile(other + QStringLiteral(".pub")).trimmed().split(' ');
            QFile known(NVLSecureFTPConnection::defaultKnownHostsPath());
            QVERIFY(QDir().mkpath(QFileInfo(known).path()));
            // Opening for writing empties the file, so the line below is the only one in it. It is
            // closed at the end of this block, before the publish reads it.
            QVERIFY(known.open(QIODevice::WriteOnly));
            known.write("[127.0.0.1]:" + QByteArray::number(port) + ' ' + fields.value(0) + ' ' + fields.value(1) +
                        '\n');
        }
        int questions = 0;
        // Accepts any question that comes. A publish that did ask would therefore go through, and
        // both the count and the expected error would show it.
        const auto answerer5 = answer<NVLHostKeyPrompt>([&](NVLHostKeyPrompt* prompt) {
            ++questions;
            prompt->findChild<QPushButton*>(QStringLiteral("trustButton"))->click();
        });
        NVLFeed* feed = m_fixture->makeFeed();
        setUpFeed(feed, NVLServer::SFTPProtocol, port);
        // The password is right and held beforehand, so the host key is the one thing left that
        // can stop the publish.
        feed->publishingSettings()->server()->setPassword(qEnvironmentVariable("NIVOLO_TEST_SFTP_PASSWORD"));
        if (changedKey) {
            m_window->sidebarDidChangeSelectedFeed(feed);
            m_window->action(LibraryWindowCommands::Command::PublishFeed)->trigger();
        } else {
            // As the schedule starts it: nobody pressed Publish.
            (void)m_fixture->libraryManager->saveLibrary();
            // Goes to the manager directly and not through the window's command. The question
            // function from init is installed all the same, so its silence comes from how the
            // publish was started.
            auto operation = m_fixture->publishingManager->publishOperationForFeed(
                feed, m_fixture->publishingManager->publishFileUploadsForFeed(feed));
            m_fixture->publishingManager->addPublishOperation(operation);
        }
        QVERIFY(waitForPublishes());
        QCOMPARE(questions, 0);
        QVERIFY2(lastError(m_fixture->logText()).contains(message), qPrintable(m_fixture->logText()));
    }

    // With nothing to show, "No Activities" stands in the middle of the window, however tall.
    void noActivitiesSitsInTheMiddle()
    {
        NVLActivityController activity(m_fixture->publishingManager.get(), nvl::NotificationCenter::defaultCenter());
        activity.showWindow();
        QVERIFY(QTest::qWaitForWindowExposed(&activity));
        auto* label = activity.findChild<QLabel*>(QStringLiteral("noActivitiesLabel"));
        QVERIFY(label->isVisible());
        // Both heights are worked out before the loop begins, so a window 360 high is checked at
        // 360 and 720.
        for (const int height : {activity.height(), activity.height() * 2}) {
            activity.resize(activity.width(), height);
            // The platform may apply a new size a little later, so the label is measured only once
            // the window has it.
            QTRY_COMPARE(activity.height(), height);
            QCoreApplication::processEvents();
            const int middle = label->mapTo(&activity, label->rect().center()).y();
            // Allows one line of text to either side: in a window 400 high with a font height of
            // 17, a middle from 183 to 217 passes.
            QVERIFY2(std::abs(middle - activity.height() / 2) <= label->fontMetrics().height(),
                     qPrintable(QStringLiteral("text at %1 of %2").arg(middle).arg(activity.height())));
        }
    }

    // A wrong password ends in the activity window's error row, which stays after the publish's row
    // has gone and leaves with its button; the toolbar's Publish during the publish shows the
    // progress popover and queues nothing more.
    void wrongPasswordEndsInTheActivityWindow()
    {
        if (qEnvironmentVariableIsEmpty("NIVOLO_TEST_FTP_URL")) {
            NIVOLO_SKIP_WITHOUT_SERVER("The FTP test server is not running (scripts/with-test-servers.sh).");
        }
        // Made before the publish is queued, so that it can follow it from the first notice to the
        // last.
        NVLActivityController activity(m_fixture->publishingManager.get(), nvl::NotificationCenter::defaultCenter());
        activity.showWindow();
        QVERIFY(activity.findChild<QLabel*>(QStringLiteral("noActivitiesLabel"))->isVisible());
        NVLFeed* feed = m_fixture->makeFeed();
        setUpFeed(feed, NVLServer::FTPProtocol, 0);
        feed->publishingSettings()->server()->setPassword(QStringLiteral("not the password"));
        m_window->sidebarDidChangeSelectedFeed(feed);
        m_window->toolbarPublishAction()->trigger();
        // The row is there as soon as the trigger returns; there is no wait in between.
        QCOMPARE(activity.rows().size(), 1);
        QCOMPARE(activity.rows().first()->titleLabel()->text(), QStringLiteral("Publishing “Test Feed”"));
        // The same action again, while the first publish is still in the queue. It has to open the
        // popover, and the count of one operation shows that it queued no second publish.
        m_window->toolbarPublishAction()->trigger();
        QVERIFY(m_window->progressPopover());
        QVERIFY(m_window->progressPopover()->row());
        QCOMPARE(m_fixture->publishingManager->operationQueue().operations().size(), 1);
        m_window->progressPopover()->close();
        QVERIFY(waitForPublishes());
        // The publish's own row goes while its error row stays. The two are kept in separate
        // lists, which is why both are checked.
        QTRY_COMPARE(activity.rows().size(), 0);
        QCOMPARE(activity.bookkeeping().errorRows().size(), 1);
        // The identifier ties the entry in the bookkeeping to the widget that shows it.
        const quint64 identifier = activity.bookkeeping().errorRows().first().identifier;
        QWidget* errorRow = activity.errorRowWidget(identifier);
        QVERIFY(errorRow);
        QTRY_VERIFY(errorRow->isVisible());
        QCOMPARE(errorRow->findChild<QLabel*>(QStringLiteral("errorTitle"))->text(),
                 QStringLiteral("Cannot publish “Test Feed”"));
        // The wording depends on the server's reply, so only its presence is checked.
        QVERIFY(!errorRow->findChild<QLabel*>(QStringLiteral("errorMessage"))->text().isEmpty());
        QVERIFY(!activity.findChild<QLabel*>(QStringLiteral("noActivitiesLabel"))->isVisible());
        QTest::mouseClick(errorRow->findChild<QPushButton*>(QStringLiteral("dismissErrorButton")), Qt::LeftButton);
        QTRY_VERIFY(activity.bookkeeping().errorRows().isEmpty());
        QTRY_VERIFY(activity.findChild<QLabel*>(QStringLiteral("noActivitiesLabel"))->isVisible());
    }

    // A feed with validation errors never reaches the sheet.
    void invalidFeedOnlyAlerts()
    {
        NVLFeed* feed = m_fixture->makeFeed();
        feed->channel()->setDescriptionText(QString());
        // With confirmation on, a valid feed would bring up the sheet, so its absence below is due
        // to the validation alone.
        feed->publishingSettings()->setShowConfirmation(true);
        m_window->sidebarDidChangeSelectedFeed(feed);
        m_window->toolbarPublishAction()->trigger();
        auto* alert = m_window->findChild<QMessageBox*>(QStringLiteral("invalidFeedAlert"));
        QVERIFY(alert);
        QTRY_VERIFY(alert->isVisible());
        QVERIFY(!m_window->publishCommands()->publishPanel()->isVisible());
        QVERIFY(m_fixture->publishingManager->operationQueue().operations().isEmpty());
        alert->close();
    }

    // With the network reported down only "Cannot Publish Feed" shows, and nothing is queued.
    void offlinePublishOnlyAlerts()
    {
        NVLFeed* feed = m_fixture->makeFeed();
        m_window->sidebarDidChangeSelectedFeed(feed);
        m_fixture->reachability.setReachable(false);
        // The change of network reaches the manager by way of events. Triggering before it is
        // suspended would start an ordinary publish.
        QTRY_VERIFY(m_fixture->publishingManager->arePublishOperationsSuspended());
        m_window->toolbarPublishAction()->trigger();
        auto* alert = m_window->findChild<QMessageBox*>(QStringLiteral("cannotPublishAlert"));
        QVERIFY(alert);
        QTRY_VERIFY(alert->isVisible());
        QCOMPARE(alert->text(), QStringLiteral("Cannot Publish Feed"));
        QVERIFY(m_fixture->publishingManager->operationQueue().operations().isEmpty());
        alert->close();
        // Put back before cleanup, which waits for the same manager to finish.
        m_fixture->reachability.setReachable(true);
    }

    // A weblog job and a refresh of a feed's pictures each have a row from the notification that
    // queued them until they end; neither leaves an error row.
    void weblogAndPictureJobRows()
    {
        // Built without a publishing manager, so the rows counted below come only from the two
        // managers it is told to observe.
        NVLActivityController activity(nullptr, nvl::NotificationCenter::defaultCenter());
        NVLWeblogManager::Configuration configuration;
        configuration.libraryManager = m_fixture->libraryManager.get();
        NVLWeblogManager weblogs(configuration);
        NVLFeedAssetsManager assets(m_fixture->libraryManager->mainContext());
        activity.observeWeblogJobs(&weblogs);
        activity.observeFeedAssets(&assets);
        activity.showWindow();
        auto* placeholder = activity.findChild<QLabel*>(QStringLiteral("noActivitiesLabel"));
        NVLFeed* feed = m_fixture->makeFeed();
        feed->channel()->setLink(QUrl());
        QVERIFY(m_fixture->libraryManager->saveLibrary());

        // Both queues are held so that two short jobs are still there to be counted together;
        // running freely, one could end before the other had its row.
        weblogs.operationQueue().setSuspended(true);
        assets.operationQueue()->setSuspended(true);
        weblogs.deletePostsFromWeblog(feed->publishingSettings()->weblog(), {QStringLiteral("7")});
        assets.fetchAssetsForFeed(feed);
        QTRY_COMPARE(activity.rows().size(), 2);
        QVERIFY(!placeholder->isVisible());
        QVERIFY(!activity.rows().first()->titleLabel()->text().isEmpty());

        weblogs.operationQueue().setSuspended(false);
        assets.operationQueue()->setSuspended(false);
        QTRY_COMPARE(activity.rows().size(), 0);
        QTRY_VERIFY(placeholder->isVisible());
        QVERIFY(activity.bookkeeping().errorRows().isEmpty());
        // The managers are local to this test and are destroyed when it returns, so both queues
        // have to be empty first. An empty list of rows alone does not show that.
        QVERIFY(QTest::qWaitFor([&] {
            return weblogs.operationQueue().operationCount() == 0 && assets.operationQueue()->operationCount() == 0;
        }));
    }

    // The cloud-offline banner comes with the coordinator's suspension only while the library lives
    // in the cloud, goes when the queues resume, and Take Online removes it on success and alerts
    // on failure.
    void cloudOfflineBanner()
    {
        NVLActivityController activity(nullptr, nvl::NotificationCenter::defaultCenter());
        // Only its address matters: observeCloud and post use the same one, so the notifications
        // come from the sender the window listens to.
        const int coordinator = 0;
        bool inCloud = false;
        // The outcomes for coming Take Online clicks, used up from the front. There has to be one
        // for each click, as takeFirst needs a list that is not empty.
        QList<bool> answers;
        int asked = 0;
        activity.observeCloud(
            &coordinator, [&inCloud] { return inCloud; },
            [&]() -> nvl::Result<void> {
                ++asked;
                if (answers.takeFirst()) {
                    return {};
                }
                return nvl::Unexpected(nvl::Error(QStringLiteral("Test"), 1, QStringLiteral("No network.")));
            });
        activity.showWindow();
        auto* banner = activity.findChild<QWidget*>(QStringLiteral("cloudOfflineBanner"));
        QVERIFY(banner);
        const auto post = [&coordinator](const QString& name) {
            nvl::NotificationCenter::defaultCenter().post(name, &coordinator);
            // Lets a handler that was queued run before the caller looks at the banner.
            QCoreApplication::processEvents();
        };
        post(NVLCloudDatabaseManager::DidDisableCloudOperationsNotification);
        QTRY_VERIFY(!activity.bookkeeping().isBannerShown(ActivityBookkeeping::Banner::CloudOffline));
        QVERIFY(!banner->isVisible());

        inCloud = true;
        post(NVLCloudDatabaseManager::DidDisableCloudOperationsNotification);
        QTRY_VERIFY(banner->isVisible());
        QVERIFY(!activity.findChild<QLabel*>(QStringLiteral("noActivitiesLabel"))->isVisible());
        post(NVLCloudDatabaseManager::DidEnableCloudOperationsNotification);
        QTRY_VERIFY(!banner->isVisible());

        post(NVLCloudDatabaseManager::DidDisableCloudOperationsNotification);
        QTRY_VERIFY(banner->isVisible());
        // The first click is to fail and the second to succeed.
        answers = {false, true};
        banner->findChild<QPushButton*>(QStringLiteral("takeCloudOnlineButton"))->click();
        QCOMPARE(asked, 1);
        // The failure is told over the window, without waiting for the answer.
        QMessageBox* alert = nullptr;
        // Searches the windows on screen by object name, because the alert need not be a child of
        // the activity window. It answers null until the box is visible, and the macro then tries
        // again.
        QTRY_VERIFY((alert = [] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                if (auto* box = qobject_cast<QMessageBox*>(widget);
                    box && box->isVisible() && box->objectName() == u"takeCloudOnlineAlert") {
                    return box;
                }
            }
            return static_cast<QMessageBox*>(nullptr);
        }()));
        // The text of the error returned above has to reach the user unchanged.
        QCOMPARE(alert->informativeText(), QStringLiteral("No network."));
        alert->accept();
        // A failed attempt leaves the banner, so that the second click has a button to press.
        QVERIFY(banner->isVisible());
        banner->findChild<QPushButton*>(QStringLiteral("takeCloudOnlineButton"))->click();
        QCOMPARE(asked, 2);
        // No notification is posted here, so the success of the call itself takes the banner away.
        QVERIFY(!banner->isVisible());
        QTRY_VERIFY(activity.findChild<QLabel*>(QStringLiteral("noActivitiesLabel"))->isVisible());
    }

    // Cloud jobs reach the activity window through the coordinator's delegate: a row with the job's
    // progress until it ends; jobs the display leaves out get none. A window shown while the cloud
    // is offline shows the banner at once, without waiting for the next notice.
    void cloudJobRowsAndOfflineAtOnce()
    {
        NVLActivityController activity(nullptr, nvl::NotificationCenter::defaultCenter());
        CloudLogDelegate delegate;
        // Holds the activity window by reference, so the observer is taken out again below before
        // the window goes.
        delegate.setOperationObserver([&activity](const std::shared_ptr<NVLCloudOperation>& job) {
            activity.showActivityForCloudOperation(job);
        });
        activity.showWindow();
        nvl::OperationQueue queue;
        auto job = std::make_shared<WaitingCloudOperation>();
        auto hidden = std::make_shared<WaitingCloudOperation>(true);
        queue.addOperation(job);
        queue.addOperation(hidden);
        // The test plays the coordinator's part and reports each job by hand; the queue alone
        // tells the delegate nothing.
        delegate.cloudDatabaseManagerDidAddOperation(nullptr, job);
        delegate.cloudDatabaseManagerDidAddOperation(nullptr, hidden);
        // Two jobs run but only one row appears, because the second one asks to be left out.
        QCOMPARE(activity.rows().size(), 1);
        NVLActivityRow* row = activity.rows().first();
        QTRY_COMPARE(row->titleLabel()->text(), QStringLiteral("Saving to Cloud Sync…"));
        // Two of four units done put the bar at half of its maximum, whatever that maximum is.
        QTRY_COMPARE(row->bar()->value(), row->bar()->maximum() / 2);
        QVERIFY(!activity.findChild<QLabel*>(QStringLiteral("noActivitiesLabel"))->isVisible());
        job->release = true;
        // The job without a row has to be released as well, or waiting for the queue below would
        // never end.
        hidden->release = true;
        QTRY_COMPARE(activity.rows().size(), 0);
        QTRY_VERIFY(activity.findChild<QLabel*>(QStringLiteral("noActivitiesLabel"))->isVisible());
        delegate.setOperationObserver({});
        queue.waitUntilAllOperationsAreFinished();

        const int coordinator = 0;
        bool offline = true;
        bool inCloud = true;
        NVLActivityController late(nullptr, nvl::NotificationCenter::defaultCenter());
        // The fourth function tells whether the cloud is offline now. It is asked while observing
        // begins, so the banner is set with no notification posted and before the window is shown.
        late.observeCloud(
            &coordinator, [&inCloud] { return inCloud; }, [] { return nvl::Result<void>(); },
            [&offline] { return offline; });
        QVERIFY(late.bookkeeping().isBannerShown(ActivityBookkeeping::Banner::CloudOffline));
        NVLActivityController online(nullptr, nvl::NotificationCenter::defaultCenter());
        // Changed before the next window starts to observe, so that one begins without the banner
        // and can gain it later.
        offline = false;
        online.observeCloud(
            &coordinator, [&inCloud] { return inCloud; }, [] { return nvl::Result<void>(); },
            [&offline] { return offline; });
        QVERIFY(!online.bookkeeping().isBannerShown(ActivityBookkeeping::Banner::CloudOffline));
        // Offline since, with no notice seen: showing the window shows the banner.
        offline = true;
        online.showWindow();
        QVERIFY(online.bookkeeping().isBannerShown(ActivityBookkeeping::Banner::CloudOffline));
        NVLActivityController notInCloud(nullptr, nvl::NotificationCenter::defaultCenter());
        // The cloud still counts as offline here. The banner stays away because the library does
        // not live in it, so both conditions are needed.
        inCloud = false;
        notInCloud.observeCloud(
            &coordinator, [&inCloud] { return inCloud; }, [] { return nvl::Result<void>(); },
            [&offline] { return offline; });
        QVERIFY(!notInCloud.bookkeeping().isBannerShown(ActivityBookkeeping::Banner::CloudOffline));
    }

    // The toolbar's Publish button follows the selected feed's publish (also one queued after the
    // selection) and draws its bar; the sidebar row's ring opens the progress popover of that
    // publish; when it finishes, the bar and the popover go.
    void publishButtonAndRingFollowThePublish()
    {
        NVLFeed* first = m_fixture->makeFeed();
        m_fixture->addItemWithEnclosure(first, QStringLiteral("One"), QStringLiteral("one.mp3"), m_one);
        NVLFeed* second = m_fixture->makeFeed();
        second->channel()->setTitle(QStringLiteral("Other Feed"));
        NVLRootFolder* root = m_fixture->libraryManager->library()->rootFolder();
        // Both feeds have to be in the library, and the outline reloaded, before the sidebar can
        // have a row for the ring.
        QVERIFY(root->insertChild(first, 0));
        QVERIFY(root->insertChild(second, 1));
        QVERIFY(m_fixture->libraryManager->saveLibrary());
        m_window->sidebarController()->reloadOutline();
        m_window->sidebarDidChangeSelectedFeed(first);
        NVLPublishToolbarButton* button = m_window->publishToolbarButton();
        QVERIFY(button);
        QVERIFY(!button->observedOperation());

        // Held in the queue, so that it stays running while the test looks.
        NVLPublishingManager& publishing = *m_fixture->publishingManager;
        // Suspended before the publish is added, and resumed only when the button, the ring and
        // the popover have been looked at.
        publishing.operationQueue().setSuspended(true);
        auto operation = publishing.publishOperationForFeed(first, publishing.publishFileUploadsForFeed(first));
        publishing.addPublishOperation(operation);
        QTRY_COMPARE(button->observedOperation(), operation);
        // Nothing has been sent while the queue is held, so the bar is there but has no width.
        QCOMPARE(button->filledWidth(), 0.0);
        m_window->sidebarDidChangeSelectedFeed(second);
        // The button lets go of the operation as soon as the selection changes, without a wait,
        // and takes up the same one again when the first feed comes back.
        QVERIFY(!button->observedOperation());
        m_window->sidebarDidChangeSelectedFeed(first);
        QCOMPARE(button->observedOperation(), operation);

        // The ring of the first feed's row.
        NVLSidebarController* sidebar = m_window->sidebarController();
        QTreeView* outline = sidebar->outlineView();
        const QModelIndex index = sidebar->model()->indexForItem(first);
        QVERIFY(index.isValid());
        // The row has progress to show only after the model has heard of the publish, so this
        // waits before the ring's place is worked out.
        QTRY_VERIFY(index.data(SidebarOutlineModel::PublishProgressRole).isValid());
        QStyleOptionViewItem option;
        // The option gets the row's rectangle and font, from which the delegate works out where
        // the ring lies. The rectangle is in the viewport's coordinates, so the click below goes
        // to the viewport and not to the tree itself.
        option.rect = outline->visualRect(index);
        option.font = outline->font();
        const QRect ring = SidebarRowDelegate::layout(option, index).progress;
        QVERIFY(!ring.isNull());
        QTest::mouseClick(outline->viewport(), Qt::LeftButton, {}, ring.center());
        // The popover may not exist before the click has been handled, so the pointer is checked
        // ahead of its visibility.
        QTRY_VERIFY(m_window->progressPopover() && m_window->progressPopover()->isVisible());
        QCOMPARE(m_window->progressPopover()->publishOperation(), operation);
        QVERIFY(m_window->progressPopover()->row());

        publishing.operationQueue().setSuspended(false);
        QVERIFY(waitForPublishes());
        QTRY_VERIFY(!button->observedOperation());
        // The popover closes by itself when its publish ends; the test does nothing to shut it.
        QTRY_VERIFY(!m_window->progressPopover()->isVisible());
        QCOMPARE(button->filledWidth(), 0.0);
    }
};

// Runs the class under a QApplication, which its widgets need. The include below brings in the
// generated code for the Q_OBJECT class defined here.
QTEST_MAIN(TestPublishUI)
#include "tst_publishui.moc"
