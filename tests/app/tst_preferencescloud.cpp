// The General pane's cloud account section against the session's Secret Service: what it saves is
// what CloudAccount::settings() reads back, the typed password lands only in the keyring (secret-tool
// finds it; the settings file does not hold it) and never comes back into the field, and an empty
// field keeps it. Only in the throw-away keyring of scripts/with-test-servers.sh.
#include "../SecretTool.h"
#include "../TestEditorServices.h"
#include "../TestServers.h"
#include "ScriptedUserInteraction.h"

#include "app/preferences/NVLGeneralPreferencesController.h"
#include "platform/cloudkit/CloudAccountSettings.h"
#include "platform/foundation/ContainerDirectory.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/keychain/Keychain.h"
#include "platform/keychain/SecretServiceKeychainBackend.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>

using namespace nvl;

namespace {

// Distinctive, so that finding it as part of a longer text (the status label, the settings file,
// the output of secret-tool) means the password itself is there.
const QString Password = QStringLiteral("pw-Keyring-7c1");

// Sends real key events to the line edit with this object name, so the field reports an edit by
// the person, which setText() would not do. A failed QVERIFY2 returns from this helper only: the
// test is marked as failed, but its caller runs on.
void type(QWidget* pane, const QString& name, const QString& text)
{
    auto* field = pane->findChild<QLineEdit*>(name);
    QVERIFY2(field, qPrintable(name));
    field->setFocus();
    // The typed text must replace the old one: "carol" typed over a shown "carol" would otherwise
    // give "carolcarol".
    field->selectAll();
    QTest::keyClicks(field, text);
}

} // namespace

class PreferencesCloudTest final : public QObject {
    Q_OBJECT

    ScriptedUserInteraction m_interaction;
    // Takes a reference to m_interaction, so it must stay declared after it: members are built in
    // the order of their declaration.
    TestEditorServices m_editorServices{m_interaction};

private Q_SLOTS:
    void initTestCase()
    {
        // Both must hold, because a running Secret Service alone could be the desktop's own
        // keyring, which the test must not write to.
        if (qEnvironmentVariableIsEmpty("NIVOLO_TEST_TMP") || !SecretServiceKeychainBackend::isSecretServiceRunning()) {
            NIVOLO_SKIP_WITHOUT_SERVER("Needs the throw-away keyring of scripts/with-test-servers.sh");
        }
        // The keyring is read with a tool independent of the application's own code. Without this
        // check, a missing tool would look like a missing password later on.
        QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("secret-tool")).isEmpty(), "secret-tool is missing");
        Keychain::setCurrentBackend(nullptr);
    }

    // The second half builds on the account saved by the first, so the two can't be swapped or run
    // alone.
    void accountGoesToTheSettingsAndTheKeyring()
    {
        // Declared before the token and so destroyed after it: the observer's reference to it
        // stays valid as long as the token lives.
        int accountChanges = 0;
        const ObserverToken observer = NotificationCenter::defaultCenter().addObserver(
            cloud::AccountChangedNotification, nullptr, nullptr, [&](const Notification&) { ++accountChanges; });
        {
            // The block destroys this pane before the account is read back, so the checks below
            // see what was stored and not what its fields hold.
            NVLGeneralPreferencesController pane({}, m_editorServices.services());
            pane.show();
            auto* backend = pane.findChild<QComboBox*>(QStringLiteral("cloudBackend"));
            // Looked up by the value stored with the row, so the order and wording of the choices
            // may change.
            backend->setCurrentIndex(backend->findData(int(cloud::CloudBackendKind::Postgres)));
            type(&pane, QStringLiteral("cloudHost"), QStringLiteral("cloud-test.example"));
            type(&pane, QStringLiteral("cloudPort"), QStringLiteral("6543"));
            type(&pane, QStringLiteral("cloudDatabase"), QStringLiteral("nivolo_test"));
            type(&pane, QStringLiteral("cloudUserName"), QStringLiteral("carol"));
            type(&pane, QStringLiteral("cloudRootCertificate"), QStringLiteral("/etc/ssl/certs/test-root.pem"));
            type(&pane, QStringLiteral("cloudPassword"), Password);
            auto* tls = pane.findChild<QComboBox*>(QStringLiteral("cloudTls"));
            tls->setCurrentIndex(tls->findData(int(cloud::PostgresTls::RequireUnverified)));
            QVERIFY(pane.accountEdited());
            // Leaving the pane saves the edit.
            QVERIFY(pane.commitEditing());
            QVERIFY(!pane.accountEdited());
            QVERIFY(pane.findChild<QLineEdit*>(QStringLiteral("cloudPassword"))->text().isEmpty());
            QVERIFY(!pane.findChild<QLabel*>(QStringLiteral("cloudAccountStatus"))->text().contains(Password));
        }
        // Eight controls were set, yet the save posts one notification for them all. Counted here,
        // before the second pane saves again.
        QCOMPARE(accountChanges, 1);

        const auto settings = cloud::CloudAccount::settings();
        QVERIFY(settings);
        QCOMPARE(settings->backend, cloud::CloudBackendKind::Postgres);
        QCOMPARE(settings->host, QStringLiteral("cloud-test.example"));
        QCOMPARE(settings->port, 6543);
        QCOMPARE(settings->databaseName, QStringLiteral("nivolo_test"));
        QCOMPARE(settings->userName, QStringLiteral("carol"));
        QCOMPARE(settings->tls, cloud::PostgresTls::RequireUnverified);
        QCOMPARE(settings->rootCertificatePath, QStringLiteral("/etc/ssl/certs/test-root.pem"));
        // The account attribute is put together from the values typed above, as
        // user@host:port/database. All four parts choose the keyring entry, so another user name
        // or port would mean another entry.
        const QStringList attributes{QStringLiteral("service"), QStringLiteral("Nivolo Cloud"),
                                     QStringLiteral("account"),
                                     QStringLiteral("carol@cloud-test.example:6543/nivolo_test")};
        const QString found = secretToolSearch(attributes);
        QVERIFY2(found.contains(Password), qPrintable(found));
        QFile file(containerDirectory() + QStringLiteral("/CloudAccount.ini"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(!file.readAll().contains(Password.toUtf8()));

        // Shown again: the account without its password; a save with the field empty keeps it.
        NVLGeneralPreferencesController pane({}, m_editorServices.services());
        pane.show();
        QCOMPARE(pane.findChild<QLineEdit*>(QStringLiteral("cloudHost"))->text(), QStringLiteral("cloud-test.example"));
        QVERIFY(pane.findChild<QLineEdit*>(QStringLiteral("cloudPassword"))->text().isEmpty());
        // Filling the fields from the stored settings must not count as an edit.
        QVERIFY(!pane.accountEdited());
        // The same name again, so the account, and with it the keyring entry, stays the one that
        // holds the password.
        type(&pane, QStringLiteral("cloudUserName"), QStringLiteral("carol"));
        // The first choice is VerifyFull, as the last check shows. It differs from the stored
        // RequireUnverified, so there is a real change to save while the password field stays
        // empty.
        pane.findChild<QComboBox*>(QStringLiteral("cloudTls"))->setCurrentIndex(0);
        QVERIFY(pane.accountEdited());
        pane.findChild<QPushButton*>(QStringLiteral("cloudAccountSave"))->click();
        QVERIFY(!pane.accountEdited());
        // A result around an optional: the check after it tells that the keyring could be read,
        // and value_or() turns a missing password into an empty one, which then fails the
        // comparison.
        const auto stored = cloud::CloudAccount::password(*cloud::CloudAccount::settings());
        QVERIFY(stored);
        QCOMPARE(stored->value_or(QByteArray()), Password.toUtf8());
        QCOMPARE(cloud::CloudAccount::settings()->tls, cloud::PostgresTls::VerifyFull);
    }
};

QTEST_MAIN(PreferencesCloudTest)
#include "tst_preferencescloud.moc"
