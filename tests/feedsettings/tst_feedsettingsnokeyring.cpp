// A session without a Secret Service (a bare window manager): a password typed with "Keep the
// password in the keyring" on is kept for the running session, the field says the keyring cannot
// be reached, and the log says so once. The session bus points at nothing.
#include "../model/LibraryTestFixture.h"

#include "ServerFormTyping.h"

#include "feedsettings/servers/NVLServerPrompts.h"
#include "feedsettings/servers/NVLServerViewController.h"
#include "model/feed/NVLFeed.h"
#include "model/publishing/NVLFTPServerSettings.h"
#include "model/publishing/NVLFeedPublishingSettings.h"
#include "model/publishing/NVLServer.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/keychain/Keychain.h"
#include "text/NVLValueTransformers.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

using namespace nvl;

namespace {

QStringList g_warnings;

void collectWarnings(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type == QtWarningMsg) {
        g_warnings.append(message);
    }
}

} // namespace

class FeedSettingsNoKeyringTest final : public QObject, private UndoableStoreFixture {
    Q_OBJECT

    LibraryTestFixture m_fixture;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_fixture.setUp());
        NVLValueTransformers::registerValueTransformers({});
        Keychain::setCurrentBackend(nullptr);
    }

    void init() { QVERIFY(openStore(m_fixture)); }
    void cleanup() { closeStore(); }

    void passwordIsKeptForTheSession()
    {
        auto* feed = m_context->insertNewObject<NVLFeed>(NVLFeed::entityName());
        NVLServer* server = feed->publishingSettings()->server();
        NVLServerViewController view(nvl::UserDefaults::standardUserDefaults());
        view.setServer(server);
        view.show();
        const auto type = [&view](const QString& name, const QString& text) {
            QVERIFY(typeIntoServerForm(view, name, text));
        };
        const QtMessageHandler previous = qInstallMessageHandler(collectWarnings);
        type(QStringLiteral("ftpSettings.address"), QStringLiteral("bare-session.example"));
        type(QStringLiteral("userName"), QStringLiteral("alice"));
        QVERIFY(view.detailsController()->findChild<QCheckBox*>(QStringLiteral("savePassword"))->isChecked());
        type(QStringLiteral("password"), QStringLiteral("session-Secret-1"));
        // Nothing could be kept, which the form says at once, yet the publish of this session still
        // finds it.
        QVERIFY(server->keychainError());
        const auto* note = view.detailsController()->findChild<QLabel*>(QStringLiteral("passwordNote"));
        QVERIFY(note && note->isVisible());
        QCOMPARE(note->text(),
                 QStringLiteral("The keyring cannot be reached: a password typed here is kept until Nivolo quits"));
        QCOMPARE(server->password(), QStringLiteral("session-Secret-1"));
        QCOMPARE(server->passwordInMemory(), QStringLiteral("session-Secret-1"));

        view.setServer(nullptr);
        view.setServer(server);
        auto* password = view.detailsController()->findChild<QLineEdit*>(QStringLiteral("password"));
        QVERIFY2(password->placeholderText().startsWith(QStringLiteral("The keyring cannot be reached")),
                 qPrintable(password->placeholderText()));
        type(QStringLiteral("password"), QStringLiteral("session-Secret-2"));
        QCOMPARE(server->password(), QStringLiteral("session-Secret-2"));
        qInstallMessageHandler(previous);
        const QStringList unreachable = g_warnings.filter(QStringLiteral("The keyring cannot be reached"));
        QVERIFY2(unreachable.size() == 1, qPrintable(g_warnings.join(u'\n')));
        QVERIFY(!g_warnings.join(u'\n').contains(QStringLiteral("session-Secret")));
    }

    // Publish's "Password Required" with the box ticked: the prompt says, before it goes, that the
    // password lasts for this session, and Save again goes on with it.
    void thePasswordPromptSaysTheKeyringCannotBeReached()
    {
        auto* feed = m_context->insertNewObject<NVLFeed>(NVLFeed::entityName());
        NVLServer* server = feed->publishingSettings()->server();
        server->ftpSettings()->setAddress(QStringLiteral("bare-prompt.example"));
        server->setUserName(QStringLiteral("alice"));
        int answered = -1;
        auto* prompt = new NVLServerPasswordPanel(server);
        prompt->showPanel([&answered](int result) { answered = result; });
        QVERIFY(QTest::qWaitForWindowExposed(prompt));
        QVERIFY(prompt->keepBox()->isChecked());
        QTest::keyClicks(prompt->passwordField(), QStringLiteral("prompt-Secret-1"));
        QTest::keyClick(prompt->passwordField(), Qt::Key_Return);
        QCOMPARE(answered, -1);
        const auto* note = prompt->findChild<QLabel*>(QStringLiteral("passwordNote"));
        QVERIFY(note && note->isVisible());
        QCOMPARE(note->text(),
                 QStringLiteral("The keyring cannot be reached: a password typed here is kept until Nivolo quits"));
        QTest::keyClick(prompt->passwordField(), Qt::Key_Return);
        QTRY_COMPARE(answered, 1);
        QCOMPARE(server->passwordInMemory(), QStringLiteral("prompt-Secret-1"));
    }
};

int main(int argc, char* argv[])
{
    // A session bus that is not there: no Secret Service can answer.
    QTemporaryDir nowhere;
    qputenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + nowhere.filePath(QStringLiteral("no-bus"))).toUtf8());
    QApplication application(argc, argv);
    FeedSettingsNoKeyringTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_feedsettingsnokeyring.moc"
