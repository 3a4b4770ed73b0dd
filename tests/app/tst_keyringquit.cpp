// A session logging out while Nivolo waits on a keyring that does not answer (paused, as a keyring
// whose prompter hangs): the real `nivolo` ends on SIGTERM all the same, and the wait it was in
// ends with the keyring's error.
#include "ApplicationLauncher.h"
#include "NivoloProcess.h"
#include "PrivateKeyring.h"
#include "TestServers.h"

#include "model/feed/NVLFeed.h"
#include "model/publishing/NVLFeedPublishingSettings.h"
#include "model/publishing/NVLServer.h"
#include "model/publishing/NVLWebDAVServerSettings.h"
#include "platform/keychain/Keychain.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTest>

class KeyringQuitTest final : public QObject {
    Q_OBJECT

    ApplicationLauncher m_launcher;
    PrivateKeyring m_keyring;

private Q_SLOTS:
    void initTestCase()
    {
        if (!PrivateKeyring::isAvailable()) {
            NIVOLO_SKIP_WITHOUT_SERVER("gnome-keyring-daemon, dbus-daemon or dbus-send is not installed.");
        }
        QVERIFY(m_keyring.startAsSessionKeyring());
        nvl::Keychain::setCurrentBackend(nullptr);
    }

    void cleanupTestCase() { m_keyring.stop(); }

    // The library window opens on the Settings tab of a feed whose WebDAV password is to be kept
    // in the keyring: showing its password field asks the keyring whether it holds one, on the
    // GUI thread, while the keyring is paused.
    void sigtermEndsNivoloWaitingOnTheKeyring()
    {
        {
            auto delegate = m_launcher.launch();
            QVERIFY(delegate);
            NVLLibraryController* window = delegate->libraryController();
            window->importFeedFiles({QUrl::fromLocalFile(QStringLiteral(NIVOLO_TEST_DATA_DIR "/app/three-items.xml"))});
            NVLFeed* feed = window->selectedFeed();
            QVERIFY(feed);
            NVLServer* server = feed->publishingSettings()->server();
            server->setProtocol(NVLServer::WebDAVProtocol);
            server->webDAVSettings()->setAddressURL(QUrl(QStringLiteral("https://dav.example/quay/")));
            server->setUserName(QStringLiteral("alice"));
            QVERIFY(server->savePassword());
            window->setCurrentViewMode(NVLLibraryController::SettingsViewMode);
            QVERIFY(m_launcher.quit(*delegate));
        }
        QVERIFY(m_keyring.pause());
        QProcess application;
        QVERIFY(startNivoloUntilLoaded(application, QStringLiteral(NIVOLO_EXECUTABLE)));
        // Long enough for the window to open on the Settings tab and wait on the keyring.
        QTest::qWait(3000);
        QCOMPARE(application.state(), QProcess::Running);
        QElapsedTimer ending;
        ending.start();
        application.terminate();
        const bool ended = application.waitForFinished(20000);
        if (!ended) {
            application.kill();
            application.waitForFinished();
        }
        QVERIFY2(ended, "nivolo did not end on SIGTERM while it waited on the keyring");
        QCOMPARE(application.exitStatus(), QProcess::NormalExit);
        QCOMPARE(application.exitCode(), 0);
        QVERIFY2(ending.elapsed() < 15000, qPrintable(QString::number(ending.elapsed())));
    }
};

int main(int argc, char* argv[])
{
    return runInPrivateFolders<KeyringQuitTest>(argc, argv);
}

#include "tst_keyringquit.moc"
