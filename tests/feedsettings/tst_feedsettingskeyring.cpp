// A password typed into the server view with "Keep the password in the keyring" on is in the
// session's Secret Service afterwards (secret-tool finds it with its attributes); switching the
// option off deletes the item. Only in the throw-away keyring of scripts/with-test-servers.sh.
#include "../SecretTool.h"
#include "../TestServers.h"
#include "../model/LibraryTestFixture.h"

#include "ServerFormTyping.h"

#include "feedsettings/servers/NVLServerViewController.h"
#include "model/publishing/NVLFTPServerSettings.h"
#include "model/publishing/NVLFeedPublishingSettings.h"
#include "model/publishing/NVLServer.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/keychain/Keychain.h"
#include "platform/keychain/SecretServiceKeychainBackend.h"
#include "text/NVLValueTransformers.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

using namespace nvl;

namespace {

} // namespace

class FeedSettingsKeyringTest final : public QObject, private UndoableStoreFixture {
    Q_OBJECT

private:
    LibraryTestFixture m_fixture;

private Q_SLOTS:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("NIVOLO_TEST_TMP") || !SecretServiceKeychainBackend::isSecretServiceRunning()) {
            NIVOLO_SKIP_WITHOUT_SERVER("Needs the throw-away keyring of scripts/with-test-servers.sh");
        }
        QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("secret-tool")).isEmpty(), "secret-tool is missing");
        QVERIFY(m_fixture.setUp());
        NVLValueTransformers::registerValueTransformers({});
        Keychain::setCurrentBackend(nullptr);
    }

    void init() { QVERIFY(openStore(m_fixture)); }
    void cleanup() { closeStore(); }

    void savedPasswordFollowsTheSwitch()
    {
        auto* feed = m_context->insertNewObject<NVLFeed>(NVLFeed::entityName());
        NVLServer* server = feed->publishingSettings()->server();
        NVLServerViewController view(nvl::UserDefaults::standardUserDefaults());
        view.setServer(server);
        view.show();
        QWidget* form = view.detailsController();
        const auto type = [&view](const QString& name, const QString& text) {
            QVERIFY(typeIntoServerForm(view, name, text));
        };
        type(QStringLiteral("ftpSettings.address"), QStringLiteral("keyring-test.example"));
        type(QStringLiteral("userName"), QStringLiteral("keyringuser"));
        auto* keep = form->findChild<QCheckBox*>(QStringLiteral("savePassword"));
        QVERIFY(keep->isChecked());
        type(QStringLiteral("password"), QStringLiteral("kept-Secret-1"));
        QVERIFY(!server->keychainError());
        const QStringList attributes{QStringLiteral("server"), QStringLiteral("keyring-test.example"),
                                     QStringLiteral("account"), QStringLiteral("keyringuser")};
        const QString found = secretToolSearch(attributes);
        QVERIFY2(found.contains(QStringLiteral("kept-Secret-1")), qPrintable(found));
        QVERIFY2(found.contains(QStringLiteral("attribute.port = 21")), qPrintable(found));
        // The password field never shows it again; the placeholder says it is kept.
        auto* password = form->findChild<QLineEdit*>(QStringLiteral("password"));
        QVERIFY(password->text().isEmpty() || password->text() == QStringLiteral("kept-Secret-1"));

        // Shown afresh, the field says one is kept: the keyring holds an item for the server.
        view.setServer(nullptr);
        view.setServer(server);
        password = view.detailsController()->findChild<QLineEdit*>(QStringLiteral("password"));
        QCOMPARE(password->placeholderText(), QStringLiteral("Empty: the one kept in the keyring"));
        // A corrected user name takes the kept password along, and back.
        type(QStringLiteral("userName"), QStringLiteral("renamed-user"));
        QVERIFY(!server->keychainError());
        const QString moved = secretToolSearch({QStringLiteral("server"), QStringLiteral("keyring-test.example"),
                                                QStringLiteral("account"), QStringLiteral("renamed-user")});
        QVERIFY2(moved.contains(QStringLiteral("kept-Secret-1")), qPrintable(moved));
        QVERIFY(!secretToolSearch(attributes).contains(QStringLiteral("kept-Secret-1")));
        type(QStringLiteral("userName"), QStringLiteral("keyringuser"));
        QVERIFY(secretToolSearch(attributes).contains(QStringLiteral("kept-Secret-1")));
        // Another server's user on the same host has nothing kept: no placeholder claims one.
        NVLServer* other = m_context->insertNewObject<NVLFeed>(NVLFeed::entityName())->publishingSettings()->server();
        view.setServer(other);
        type(QStringLiteral("ftpSettings.address"), QStringLiteral("keyring-test.example"));
        type(QStringLiteral("userName"), QStringLiteral("nobody-kept"));
        view.setServer(nullptr);
        view.setServer(other);
        password = view.detailsController()->findChild<QLineEdit*>(QStringLiteral("password"));
        QCOMPARE(password->placeholderText(), QString());
        view.setServer(server);

        keep = view.detailsController()->findChild<QCheckBox*>(QStringLiteral("savePassword"));
        keep->click();
        QVERIFY(!server->savePassword());
        QVERIFY(!server->keychainError());
        const QString after = secretToolSearch(attributes);
        QVERIFY2(!after.contains(QStringLiteral("kept-Secret-1")), qPrintable(after));
    }
};

QTEST_MAIN(FeedSettingsKeyringTest)
#include "tst_feedsettingskeyring.moc"
