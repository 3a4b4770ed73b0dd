// The login prompt through the download sheet against the loopback HTTP server's Basic login, with
// the session's Secret Service of scripts/with-test-servers.sh: what is kept, where, and for which
// addresses.
#include "../SecretTool.h"
#include "../TestServers.h"
#include "../WidgetTestServices.h"
#include "../publishing/PublishingTestFixture.h"

#include "feedsettings/newfeed/NVLDownloadFeedPanel.h"
#include "feedsettings/servers/NVLAuthenticationPrompt.h"
#include "platform/keychain/Keychain.h"
#include "retrieval/HTTPCredentialStorage.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTimer>

namespace {

// The application's pairing: the prompt the person answers, and the run's kept logins.
class PromptWithStorage final : public NVLAuthenticationPanel {
public:
    NVLAuthenticationPrompt prompt;
    HTTPCredentialStorage storage;

    void showPanelWithMessage(const QString& message, const nvl::HTTPAuthenticationChallenge& challenge,
                              LoginAnswer answer) override
    {
        prompt.showPanelWithMessage(message, challenge, std::move(answer));
    }
    HTTPCredentialStorage* credentialStorage() const override { return const_cast<HTTPCredentialStorage*>(&storage); }
};

nvl::HTTPAuthenticationChallenge challenge(const QString& protocol, int port)
{
    nvl::HTTPAuthenticationChallenge made;
    made.protocol = protocol;
    made.host = QStringLiteral("127.0.0.1");
    made.port = port;
    made.scheme = QStringLiteral("Basic");
    made.realm = QStringLiteral("Nivolo Test");
    return made;
}

} // namespace

class TestLoginPrompt final : public QObject {
    Q_OBJECT

    PublishingTestFixture m_fixture;
    std::unique_ptr<QWidget> m_window;
    QUrl m_server;
    QString m_root;
    int m_prompts = 0;

    // Downloads the address through the sheet; the sheet's result.
    int download(const QString& address)
    {
        NVLDownloadFeedPanel panel(m_fixture.libraryManager->library(), widgetTestServices(), m_window.get());
        panel.setAuthenticationPanel(m_panel.get());
        int code = -1;
        panel.showSheetOnWindow([&code](int result) { code = result; });
        panel.urlField()->setText(address);
        QTest::mouseClick(panel.downloadButton(), Qt::LeftButton);
        if (!QTest::qWaitFor([&code] { return code >= 0; }, 20000)) {
            return -1;
        }
        return code;
    }

    // Answers each prompt with the user, password and keyring choice, typed as a person does.
    [[nodiscard]] std::unique_ptr<QTimer> answerPrompts(const QString& user, const QString& password, bool keep,
                                                        QStringList* seen)
    {
        auto timer = std::make_unique<QTimer>();
        connect(timer.get(), &QTimer::timeout, this, [this, user, password, keep, seen] {
            NVLAuthenticationPrompt& prompt = m_panel->prompt;
            if (!prompt.isVisible() || prompt.property("answered").toBool()) {
                return;
            }
            prompt.setProperty("answered", true);
            ++m_prompts;
            seen->append(prompt.findChild<QLabel*>(QStringLiteral("detailLabel"))->text() + u'|' +
                         (prompt.warningLabel()->isVisible() ? QStringLiteral("unencrypted") : QStringLiteral("")) +
                         u'|' + prompt.userNameField()->text() + u'|' + prompt.passwordField()->text());
            prompt.userNameField()->clear();
            QTest::keyClicks(prompt.userNameField(), user);
            QTest::keyClicks(prompt.passwordField(), password);
            prompt.keepBox()->setChecked(keep);
            QTest::keyClick(prompt.passwordField(), Qt::Key_Return);
        });
        timer->start(20);
        return timer;
    }

    std::unique_ptr<PromptWithStorage> m_panel;

    QString serve(const QString& user, const QString& password)
    {
        const QString name = QStringLiteral("login-%1.xml").arg(QRandomGenerator::global()->generate(), 8, 16);
        writeTestFile(m_root + QStringLiteral("/") + name,
                      "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>Behind a login</title>"
                      "<link>https://example.com/</link><description>d</description><item><title>One</title>"
                      "</item></channel></rss>");
        return m_server.toString() + QStringLiteral("/auth/%1/%2/%3").arg(user, password, name);
    }

    QStringList itemAttributes(const QString& user) const
    {
        return {QStringLiteral("server"),   QStringLiteral("127.0.0.1"),
                QStringLiteral("protocol"), QStringLiteral("http"),
                QStringLiteral("port"),     QString::number(m_server.port()),
                QStringLiteral("account"),  user};
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_server = QUrl(qEnvironmentVariable("NIVOLO_TEST_HTTP_URL"));
        m_root = qEnvironmentVariable("NIVOLO_TEST_HTTP_ROOT");
        if (m_server.isEmpty() || qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
            NIVOLO_SKIP_WITHOUT_SERVER(
                "The HTTP server or the keyring of scripts/with-test-servers.sh is not running.");
        }
        QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("secret-tool")).isEmpty(), "secret-tool is missing");
        nvl::Keychain::setCurrentBackend(nullptr);
        m_fixture.setUp();
        QVERIFY(m_fixture.isReady());
        m_window = std::make_unique<QWidget>();
        m_window->resize(800, 600);
        m_window->show();
        m_panel = std::make_unique<PromptWithStorage>();
    }

    void cleanupTestCase()
    {
        for (const QString& user : {QStringLiteral("kept"), QStringLiteral("passing")}) {
            (void)nvl::Keychain::deleteItem(
                nvl::KeychainItemAttributes::internetPassword(QStringLiteral("127.0.0.1"), user, QStringLiteral("http"),
                                                              m_server.port(), QStringLiteral("Nivolo Test")));
        }
        m_panel.reset();
        m_window.reset();
        m_fixture.tearDown();
    }

    // Saving on: the login goes to the keyring as an internet password; the next download of that
    // address asks nothing. A login typed with saving off is not stored; the box stays as left.
    void keepsTheLoginInTheKeyring()
    {
        QStringList seen;
        const QString address = serve(QStringLiteral("kept"), QStringLiteral("secret-1"));
        {
            const auto answering = answerPrompts(QStringLiteral("kept"), QStringLiteral("secret-1"), true, &seen);
            QCOMPARE(download(address), 1);
        }
        QCOMPARE(m_prompts, 1);
        QVERIFY2(seen.first().contains(QStringLiteral("Nivolo Test")), qPrintable(seen.first()));
        QVERIFY2(seen.first().contains(QStringLiteral("|unencrypted||")), qPrintable(seen.first()));
        const QString found = secretToolSearch(itemAttributes(QStringLiteral("kept")));
        QVERIFY2(found.contains(QStringLiteral("attribute.path = Nivolo Test")), qPrintable(found));
        QVERIFY2(found.contains(QStringLiteral("secret = secret-1")), qPrintable(found));
        // The prompt keeps no password once it has handed the login over.
        QVERIFY(m_panel->prompt.passwordField()->text().isEmpty());

        // A later run: only the keyring knows the login, and nobody is asked.
        m_panel = std::make_unique<PromptWithStorage>();
        QCOMPARE(download(serve(QStringLiteral("kept"), QStringLiteral("secret-1"))), 1);
        QCOMPARE(m_prompts, 1);

        // Another login of the same realm, saving off: the kept one is tried, refused, then asked;
        // nothing new in the keyring, and the box is still off at the next prompt.
        {
            const auto answering = answerPrompts(QStringLiteral("passing"), QStringLiteral("secret-2"), false, &seen);
            QCOMPARE(download(serve(QStringLiteral("passing"), QStringLiteral("secret-2"))), 1);
        }
        QCOMPARE(m_prompts, 2);
        QVERIFY(!m_panel->prompt.saveInKeychain());
        const QString passing = secretToolSearch(itemAttributes(QStringLiteral("passing")));
        QVERIFY2(!passing.contains(QStringLiteral("secret-2")), qPrintable(passing));
        QVERIFY(secretToolSearch(itemAttributes(QStringLiteral("kept"))).contains(QStringLiteral("secret-1")));
    }

    // Kept logins are found for the same scheme, host, port and realm only: an https login is never
    // offered to the http address of that host.
    void answersOnlyTheSameProtectionSpace()
    {
        HTTPCredentialStorage storage;
        const int port = m_server.port();
        QVERIFY(storage.setCredential(
            {QStringLiteral("tls"), QStringLiteral("pw"), nvl::HTTPCredential::Persistence::ForSession},
            challenge(QStringLiteral("https"), port)));
        QCOMPARE(storage.credentialForChallenge(challenge(QStringLiteral("https"), port))->user, QStringLiteral("tls"));
        const auto plain = storage.credentialForChallenge(challenge(QStringLiteral("http"), port));
        QVERIFY(!plain || plain->user != QStringLiteral("tls"));
        nvl::HTTPAuthenticationChallenge otherRealm = challenge(QStringLiteral("https"), port);
        otherRealm.realm = QStringLiteral("Elsewhere");
        QVERIFY(!storage.credentialForChallenge(otherRealm));
        QVERIFY(!storage.credentialForChallenge(challenge(QStringLiteral("https"), port + 1)));
        QVERIFY(storage.setCredential(
            {QStringLiteral("none"), QStringLiteral("pw"), nvl::HTTPCredential::Persistence::None}, otherRealm));
        QVERIFY(!storage.credentialForChallenge(otherRealm));
    }
};

QTEST_MAIN(TestLoginPrompt)
#include "tst_loginprompt.moc"
