// A keyring that refuses, stops or never answers while a password typed in a server form is
// stored: the form says at once that the password is kept for this session only, and the call
// ends. The keyring is the test's own gnome-keyring, locked, paused (SIGSTOP) and killed.
#include "../model/LibraryTestFixture.h"

#include "PrivateKeyring.h"
#include "ServerFormTyping.h"
#include "TestServers.h"

#include "feedsettings/servers/NVLServerOptionsSheets.h"
#include "feedsettings/servers/NVLServerPrompts.h"
#include "feedsettings/servers/NVLServerViewController.h"
#include "model/feed/NVLFeed.h"
#include "model/publishing/NVLFeedPublishingSettings.h"
#include "model/publishing/NVLSFTPServerSettings.h"
#include "model/publishing/NVLServer.h"
#include "model/publishing/NVLWebDAVServerSettings.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/keychain/Keychain.h"
#include "platform/keychain/SecretServiceKeychainBackend.h"
#include "text/NVLValueTransformers.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFile>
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

    // The keyring is asked as the password prompt, the key passphrase prompt or the SFTP sheet is
    // saved: what it did not keep is said beside the field before it goes, and Save again goes on
    // with the secret held for the session. Locked, or paused as well.
    void aSavedSecretTheKeyringRefusedIsSaidBeforeThePromptGoes_data()
    {
        QTest::addColumn<QString>("form");
        QTest::addColumn<bool>("paused");
        QTest::addColumn<QString>("reason");
        for (const char* form : {"password prompt", "passphrase prompt", "SFTP options"}) {
            QTest::addRow("%s, locked", form) << QString::fromLatin1(form) << false << QStringLiteral("locked");
            QTest::addRow("%s, paused", form)
                << QString::fromLatin1(form) << true << QStringLiteral("did not answer within a second.");
        }
    }

    void aSavedSecretTheKeyringRefusedIsSaidBeforeThePromptGoes()
    {
        QFETCH(QString, form);
        QFETCH(bool, paused);
        QFETCH(QString, reason);
        QVERIFY(m_keyring.lock());
        auto* feed = m_context->insertNewObject<NVLFeed>(NVLFeed::entityName());
        NVLServer* server = feed->publishingSettings()->server();
        server->setProtocol(form == QLatin1String("password prompt") ? NVLServer::WebDAVProtocol
                                                                     : NVLServer::SFTPProtocol);
        server->webDAVSettings()->setAddressURL(QUrl(QStringLiteral("https://prompt.example/dav/")));
        server->setUserName(QStringLiteral("alice"));
        NVLSFTPServerSettings* sftp = server->sftpSettings();
        const QString keyFile = m_fixture.filePath(QStringLiteral("id_prompt"));
        {
            QFile key(keyFile);
            QVERIFY(key.open(QIODevice::WriteOnly));
            key.write("key\n");
        }
        sftp->setSaveKeysPassphrase(true);
        sftp->setPrivateKeyFile(QUrl::fromLocalFile(keyFile));
        QVERIFY(server->savePassword());

        std::unique_ptr<QDialog> owned;
        QDialog* dialog = nullptr;
        QLineEdit* field = nullptr;
        int answered = -1;
        if (form == QLatin1String("password prompt")) {
            auto* prompt = new NVLServerPasswordPanel(server);
            prompt->showPanel([&answered](int result) { answered = result; });
            dialog = prompt;
            field = prompt->passwordField();
        } else if (form == QLatin1String("passphrase prompt")) {
            auto* prompt = new NVLGetSSHKeyPassphraseController(sftp);
            prompt->showPanel([&answered](int result) { answered = result; });
            dialog = prompt;
            field = prompt->passphraseField();
        } else {
            auto sheet = std::make_unique<NVLSFTPServerOptionsViewController>(
                sftp, nvl::UserDefaults::standardUserDefaults(), nullptr);
            QVERIFY(sheet->privateSettings()->saveKeysPassphrase());
            field = sheet->passphraseField();
            dialog = sheet.get();
            QObject::connect(dialog, &QDialog::finished, dialog, [&answered](int result) { answered = result; });
            owned = std::move(sheet);
            dialog->show();
        }
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        const QPointer<QDialog> guard(dialog);
        auto* note = dialog->findChild<QLabel*>(QStringLiteral("passwordNote"));
        QVERIFY(note && note->isHidden());
        if (paused) {
            QVERIFY(m_keyring.pause());
        }
        field->setFocus();
        QTest::keyClicks(field, QStringLiteral("prompt-Secret-1"));
        QTest::keyClick(field, Qt::Key_Return);
        QVERIFY(guard && dialog->isVisible());
        QCOMPARE(answered, -1);
        QVERIFY(note->isVisible());
        QVERIFY2(note->text().startsWith(QStringLiteral("Not kept in the keyring: ")) &&
                     note->text().contains(reason) &&
                     note->text().endsWith(QStringLiteral("It is kept until Nivolo quits.")),
                 qPrintable(note->text()));
        // Told once: Save again goes on, asking the keyring nothing more.
        QElapsedTimer again;
        again.start();
        QTest::keyClick(field, Qt::Key_Return);
        QVERIFY2(again.elapsed() < 500, qPrintable(QString::number(again.elapsed())));
        QTRY_COMPARE(answered, 1);
        QVERIFY(!guard || !dialog->isVisible());
        if (form == QLatin1String("password prompt")) {
            QCOMPARE(server->passwordInMemory(), QStringLiteral("prompt-Secret-1"));
        } else {
            QCOMPARE(sftp->keysPassphrase(), QStringLiteral("prompt-Secret-1"));
        }
    }

    // The SFTP sheet says it beside the passphrase as soon as its editing ends, as the server
    // forms do; having seen it there, the person's Save closes the sheet.
    void theSFTPSheetSaysItBesideThePassphrase()
    {
        QVERIFY(m_keyring.lock());
        auto* feed = m_context->insertNewObject<NVLFeed>(NVLFeed::entityName());
        NVLServer* server = feed->publishingSettings()->server();
        server->setProtocol(NVLServer::SFTPProtocol);
        NVLSFTPServerSettings* sftp = server->sftpSettings();
        const QString keyFile = m_fixture.filePath(QStringLiteral("id_sheet"));
        {
            QFile key(keyFile);
            QVERIFY(key.open(QIODevice::WriteOnly));
            key.write("key\n");
        }
        sftp->setPrivateKeyFile(QUrl::fromLocalFile(keyFile));
        NVLSFTPServerOptionsViewController sheet(sftp, nvl::UserDefaults::standardUserDefaults(), nullptr);
        sheet.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sheet));
        auto* keep = sheet.findChild<QCheckBox*>(QStringLiteral("saveKeysPassphrase"));
        auto* note = sheet.findChild<QLabel*>(QStringLiteral("passwordNote"));
        if (!keep->isChecked()) {
            QTest::mouseClick(keep, Qt::LeftButton);
        }
        QVERIFY(note->isHidden());
        sheet.passphraseField()->setFocus();
        QTest::keyClicks(sheet.passphraseField(), QStringLiteral("sheet-Secret-1"));
        QTest::keyClick(sheet.passphraseField(), Qt::Key_Tab);
        QVERIFY(note->isVisible());
        QVERIFY2(note->text().startsWith(QStringLiteral("Not kept in the keyring: The keyring is locked")),
                 qPrintable(note->text()));
        // Not kept: unticking says nothing more; ticking again tries again and says so again.
        QTest::mouseClick(keep, Qt::LeftButton);
        QVERIFY(note->isHidden());
        QTest::mouseClick(keep, Qt::LeftButton);
        QVERIFY(note->isVisible());
        QTest::keyClick(&sheet, Qt::Key_Return);
        QCOMPARE(sheet.result(), int(QDialog::Accepted));
        QCOMPARE(sftp->keysPassphrase(), QStringLiteral("sheet-Secret-1"));
        QVERIFY(sftp->keychainError());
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
