// A keyring that refuses, stops or never answers while a password typed in a server form is
// stored: the form says at once that the password is kept for this session only, and the call
// ends. The keyring is the test's own gnome-keyring, locked, paused (SIGSTOP) and killed.
#include "../model/LibraryTestFixture.h"

#include "PrivateKeyring.h"
#include "ServerFormTyping.h"
#include "TestServers.h"

#include "feedsettings/servers/NVLServerViewController.h"
#include "model/feed/NVLFeed.h"
#include "model/publishing/NVLFeedPublishingSettings.h"
#include "model/publishing/NVLServer.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/keychain/Keychain.h"
#include "platform/keychain/SecretServiceKeychainBackend.h"
#include "text/NVLValueTransformers.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <chrono>
#include <thread>

using namespace nvl;
using namespace std::chrono_literals;

class FeedSettingsKeyringBoundsTest final : public QObject, private UndoableStoreFixture {
    Q_OBJECT

    LibraryTestFixture m_fixture;
    PrivateKeyring m_keyring;
    std::unique_ptr<NVLServerViewController> m_view;
    NVLServer* m_server = nullptr;

    // A new WebDAV server's form, address and user typed, the password to be kept.
    bool showNewServer(const QString& host)
    {
        auto* feed = m_context->insertNewObject<NVLFeed>(NVLFeed::entityName());
        m_server = feed->publishingSettings()->server();
        m_server->setProtocol(NVLServer::WebDAVProtocol);
        m_view = std::make_unique<NVLServerViewController>(nvl::UserDefaults::standardUserDefaults());
        m_view->setServer(m_server);
        m_view->show();
        return typeIntoServerForm(*m_view, QStringLiteral("webDAVSettings.addressURL"),
                                  QStringLiteral("https://%1/dav/").arg(host)) &&
               typeIntoServerForm(*m_view, QStringLiteral("userName"), QStringLiteral("alice")) &&
               m_view->detailsController()->findChild<QCheckBox*>(QStringLiteral("savePassword"))->isChecked();
    }

    QLabel* note() const { return m_view->detailsController()->findChild<QLabel*>(QStringLiteral("passwordNote")); }

    // Types the password as a person does and answers how long the form was held.
    qint64 typePassword(const QString& password)
    {
        QElapsedTimer held;
        held.start();
        [&] { QVERIFY(typeIntoServerForm(*m_view, QStringLiteral("password"), password)); }();
        return held.elapsed();
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (!PrivateKeyring::isAvailable()) {
            NIVOLO_SKIP_WITHOUT_SERVER("gnome-keyring-daemon, dbus-daemon or dbus-send is not installed.");
        }
        QVERIFY(m_keyring.startAsSessionKeyring());
        QVERIFY(m_fixture.setUp());
        NVLValueTransformers::registerValueTransformers({});
        Keychain::setCurrentBackend(nullptr);
        QVERIFY(SecretServiceKeychainBackend::isSecretServiceRunning());
    }

    void init()
    {
        SecretServiceKeychainBackend::setCallTimeout(1s);
        QVERIFY(openStore(m_fixture));
    }

    void cleanup()
    {
        m_view.reset();
        m_server = nullptr;
        closeStore();
        m_keyring.resume();
    }

    void cleanupTestCase() { m_keyring.stop(); }

    // The keyring an autologin left locked, whose unlock prompt nobody answers (none can show
    // here): the password is not kept, which the form says beside the field.
    void aLockedKeyringSaysThePasswordIsNotKept()
    {
        QVERIFY(showNewServer(QStringLiteral("locked.example")));
        QVERIFY(m_keyring.lock());
        typePassword(QStringLiteral("locked-Secret-1"));
        QVERIFY(note()->isVisible());
        QVERIFY2(note()->text().startsWith(QStringLiteral("Not kept in the keyring: The keyring is locked")),
                 qPrintable(note()->text()));
        QVERIFY2(note()->text().endsWith(QStringLiteral("It is kept until Nivolo quits.")), qPrintable(note()->text()));
        QCOMPARE(m_server->passwordInMemory(), QStringLiteral("locked-Secret-1"));
    }

    // Paused (SIGSTOP): no answer ever comes; the store ends after the time limit.
    void aKeyringThatNeverAnswersEndsTheCall()
    {
        QVERIFY(showNewServer(QStringLiteral("paused.example")));
        QVERIFY(m_keyring.pause());
        const qint64 held = typePassword(QStringLiteral("paused-Secret-1"));
        QVERIFY2(held < 15000, qPrintable(QString::number(held)));
        QVERIFY(note()->isVisible());
        QVERIFY2(note()->text().startsWith(QStringLiteral("Not kept in the keyring: The keyring did not answer")),
                 qPrintable(note()->text()));
        QCOMPARE(m_server->passwordInMemory(), QStringLiteral("paused-Secret-1"));
    }

    // Last: stopped while the store waits on it (paused, then killed). Its name's owner goes, and
    // the call ends at once, long before the time limit.
    void aKeyringStoppedDuringAStoreEndsTheCall()
    {
        SecretServiceKeychainBackend::setCallTimeout(120s);
        QVERIFY(showNewServer(QStringLiteral("stopped.example")));
        QVERIFY(m_keyring.pause());
        std::thread killer([this] {
            std::this_thread::sleep_for(500ms);
            m_keyring.kill();
        });
        const qint64 held = typePassword(QStringLiteral("stopped-Secret-1"));
        killer.join();
        QVERIFY2(held < 20000, qPrintable(QString::number(held)));
        QVERIFY(note()->isVisible());
        QVERIFY2(note()->text().contains(QStringLiteral("kept until Nivolo quits")), qPrintable(note()->text()));
        QCOMPARE(m_server->passwordInMemory(), QStringLiteral("stopped-Secret-1"));
    }
};

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    FeedSettingsKeyringBoundsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_feedsettingskeyringbounds.moc"
