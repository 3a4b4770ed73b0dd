/*
 * Runs the Secret Service backend against the keyring of the current session and cross-checks it
 * with the separate secret-tool program. The tests share one backend and one random run name,
 * which goes into every server and service name so that foreign items cannot match. The whole
 * class is skipped when the service or the command-line tools are absent. Qt Test runs the slots
 * in the order of their declaration, and the last one locks the keyring that the others need open.
 */
#include "TestServers.h"
#include "platform/keychain/KeychainError.h"
#include "platform/keychain/SecretServiceKeychainBackend.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QUuid>

using namespace nvl;

namespace {

// What went wrong, for QVERIFY2 (which evaluates its message every time).
template <class T>
QByteArray failureText(const Result<T>& result)
{
    // error() is asked only of a failed result; a success yields an empty text.
    return result ? QByteArray() : result.error().debugDescription().toUtf8();
}

} // namespace

Q_DECLARE_METATYPE(nvl::KeychainItemAttributes)

// The Secret Service backend against a real gnome-keyring, which scripts/with-test-servers.sh
// starts unlocked in a throw-away D-Bus session. Values are read back with secret-tool, so the
// items are checked as any other Secret Service client sees them.
class TestSecretServiceKeychain : public QObject {
    Q_OBJECT

private:
    SecretServiceKeychainBackend m_backend;
    // Items of this run stay apart from anything else in the keyring.
    const QString m_runName = QUuid::createUuid().toString(QUuid::WithoutBraces);

    // With the name "ftp" this gives "ftp.", the run's UUID and then ".example.com", so each run
    // has servers of its own.
    QString server(const QString& name) const { return name + u'.' + m_runName + QStringLiteral(".example.com"); }

    // The stored secret as secret-tool finds it; a null array when it finds none.
    static QByteArray lookUp(const KeychainItemAttributes& attributes)
    {
        QStringList arguments{QStringLiteral("lookup"), QStringLiteral("account"), attributes.account()};
        // The path is not among the attributes passed on. The lookup is therefore definite only
        // while no two stored items differ in their path alone, as they do in
        // itemsDifferingInOneAttributeStayApart, which reads through the backend instead.
        if (attributes.itemClass() == KeychainItemClass::InternetPassword) {
            arguments << QStringLiteral("xdg:schema")
                      << QString::fromLatin1(SecretServiceKeychainBackend::InternetPasswordSchemaName)
                      << QStringLiteral("server") << attributes.server() << QStringLiteral("protocol")
                      << attributes.protocol() << QStringLiteral("port") << QString::number(attributes.port());
        } else {
            arguments << QStringLiteral("xdg:schema")
                      << QString::fromLatin1(SecretServiceKeychainBackend::GenericPasswordSchemaName)
                      << QStringLiteral("service") << attributes.service();
        }
        QProcess process;
        process.start(QStringLiteral("secret-tool"), arguments);
        // A timeout, a crash and a non-zero exit code all end in the same null array, so null says
        // only that no secret was read, not why.
        if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit ||
            process.exitCode() != 0) {
            return {};
        }
        return process.readAllStandardOutput();
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (!SecretServiceKeychainBackend::isSecretServiceRunning()) {
            NIVOLO_SKIP_WITHOUT_SERVER("No Secret Service in this session (run through scripts/with-test-servers.sh)");
        }
        // lookUp needs secret-tool and the locking test needs dbus-send. Asking for both up front
        // avoids a failure halfway through that says nothing about the backend.
        if (QStandardPaths::findExecutable(QStringLiteral("secret-tool")).isEmpty() ||
            QStandardPaths::findExecutable(QStringLiteral("dbus-send")).isEmpty()) {
            QSKIP("secret-tool or dbus-send is not installed");
        }
    }

    void roundTrip_data()
    {
        QTest::addColumn<KeychainItemAttributes>("attributes");
        // A port other than the usual 21 for FTP: if the backend stored a default in its place,
        // lookUp would not find the item.
        QTest::newRow("ftp") << KeychainItemAttributes::internetPassword(
            server(QStringLiteral("ftp")), QStringLiteral("alice"), KeychainProtocol::FTP, 2121);
        // For port 0, lookUp asks for a port attribute with the value 0, so the backend has to
        // store the zero and not leave the attribute out.
        QTest::newRow("http with path") << KeychainItemAttributes::internetPassword(
            server(QStringLiteral("dav")), QStringLiteral("bob"), KeychainProtocol::HTTP, 0,
            QStringLiteral("/dav/site"));
        QTest::newRow("generic") << KeychainItemAttributes::genericPassword(QStringLiteral("S3 ") + m_runName,
                                                                            QStringLiteral("AKIAEXAMPLE"));
    }

    // Checks each change twice, through the backend and through secret-tool, so that a mistake the
    // backend makes alike in writing and reading still shows.
    void roundTrip()
    {
        QFETCH(KeychainItemAttributes, attributes);
        // Holds two-byte UTF-8 characters, a space and a line break. All of them must come back
        // byte for byte, also from the output of secret-tool.
        const QByteArray first = "pa\xc3\x9f w\xc3\xb6rd\n1";
        const QByteArray second = "second password";

        auto none = m_backend.findItem(attributes);
        QVERIFY2(none, failureText(none).constData());
        QVERIFY(!none->has_value());

        auto added = m_backend.addItem(attributes, first);
        QVERIFY2(added, failureText(added).constData());
        QCOMPARE(lookUp(attributes), first);

        auto found = m_backend.findItem(attributes);
        QVERIFY(found && found->has_value());
        QCOMPARE((*found)->secret, first);
        // The reference is the D-Bus object path of the item, which is what updateItem expects
        // later on.
        QVERIFY((*found)->persistentReference.startsWith(QStringLiteral("/org/freedesktop/secrets/")));
        QCOMPARE((*found)->attributes.label(), attributes.label());

        auto duplicate = m_backend.addItem(attributes, second);
        QVERIFY(!duplicate);
        QCOMPARE(duplicate.error().code(), KeychainError::DuplicateItem);
        // The refused addition must leave the stored secret alone; an error after overwriting
        // would go unnoticed without this.
        QCOMPARE(lookUp(attributes), first);

        auto updated = m_backend.updateItem(attributes, (*found)->persistentReference, second);
        QVERIFY2(updated, failureText(updated).constData());
        QCOMPARE(lookUp(attributes), second);
        // The update changes the existing item and does not replace it with a new one, so a
        // reference obtained earlier stays usable.
        QCOMPARE((*m_backend.findItem(attributes))->persistentReference, (*found)->persistentReference);

        // The attributes do match a stored item here, but the path names none. The reference
        // decides, and the update must not fall back on a search.
        auto wrongReference = m_backend.updateItem(attributes, QStringLiteral("/no/such/item"), first);
        QVERIFY(!wrongReference);
        QCOMPARE(wrongReference.error().code(), KeychainError::ItemNotFound);

        auto deleted = m_backend.deleteItem(attributes);
        QVERIFY(deleted && *deleted);
        QVERIFY(lookUp(attributes).isNull());
        QVERIFY(!m_backend.findItem(attributes)->has_value());
        deleted = m_backend.deleteItem(attributes);
        QVERIFY(deleted && !*deleted);
    }

    // Items that differ in one attribute are separate; a search never takes a neighbour's secret.
    void itemsDifferingInOneAttributeStayApart()
    {
        // All three items share host and account. The second differs from the first only in its
        // port, the third only in its path.
        const QString host = server(QStringLiteral("ports"));
        const auto standard =
            KeychainItemAttributes::internetPassword(host, QStringLiteral("carol"), KeychainProtocol::FTP, 21);
        const auto other =
            KeychainItemAttributes::internetPassword(host, QStringLiteral("carol"), KeychainProtocol::FTP, 2121);
        const auto withPath = KeychainItemAttributes::internetPassword(host, QStringLiteral("carol"),
                                                                       KeychainProtocol::FTP, 21, QStringLiteral("/a"));
        QVERIFY(m_backend.addItem(standard, "at 21"));
        QVERIFY(m_backend.addItem(other, "at 2121"));
        // A Secret Service search returns items that have at least the attributes asked for. A
        // query that merely left the path out could thus also hit this item, and the backend has
        // to tell the two apart.
        QVERIFY(m_backend.addItem(withPath, "at 21 with path"));
        QCOMPARE((*m_backend.findItem(standard))->secret, QByteArray("at 21"));
        QCOMPARE((*m_backend.findItem(other))->secret, QByteArray("at 2121"));
        QCOMPARE((*m_backend.findItem(withPath))->secret, QByteArray("at 21 with path"));
        // Deleting follows the same exact matching: only the item at port 21 without a path may
        // go, and both neighbours must still be readable.
        QVERIFY(*m_backend.deleteItem(standard));
        QCOMPARE((*m_backend.findItem(other))->secret, QByteArray("at 2121"));
        QCOMPARE((*m_backend.findItem(withPath))->secret, QByteArray("at 21 with path"));
        QVERIFY(*m_backend.deleteItem(other));
        QVERIFY(*m_backend.deleteItem(withPath));
    }

    // Last: the keyring stays locked. Nobody can answer an unlock prompt here, so the items stay
    // out of reach and every call says so.
    void lockedKeyringIsAnError()
    {
        const auto attributes = KeychainItemAttributes::internetPassword(
            server(QStringLiteral("locked")), QStringLiteral("dave"), KeychainProtocol::FTP, 21);
        // Stored while the keyring is still open, so that the search after locking concerns an
        // item that does exist.
        QVERIFY(m_backend.addItem(attributes, "before locking"));
        QProcess lock;
        // With --print-reply the command waits for the answer of the service. Once it has ended
        // with exit code 0, the lock call has been answered and the checks below do not race
        // against it.
        lock.start(QStringLiteral("dbus-send"),
                   {QStringLiteral("--session"), QStringLiteral("--print-reply"),
                    QStringLiteral("--dest=org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
                    QStringLiteral("org.freedesktop.Secret.Service.Lock"),
                    QStringLiteral("array:objpath:/org/freedesktop/secrets/aliases/default")});
        QVERIFY(lock.waitForFinished(30000));
        QCOMPARE(lock.exitCode(), 0);

        // A locked item must come back as an error and not as an empty optional, or a caller would
        // take a stored password for a missing one.
        auto found = m_backend.findItem(attributes);
        QVERIFY(!found);
        QCOMPARE(found.error().code(), KeychainError::InteractionNotAllowed);
        QCOMPARE(found.error().localizedDescription(), QStringLiteral("The keyring is locked."));
        // These attributes are new, so the refusal can only come from the lock and not from a
        // duplicate.
        auto added = m_backend.addItem(
            KeychainItemAttributes::genericPassword(QStringLiteral("locked ") + m_runName, QStringLiteral("dave")),
            "after locking");
        QVERIFY(!added);
        QCOMPARE(added.error().code(), KeychainError::InteractionNotAllowed);
    }
};

QTEST_GUILESS_MAIN(TestSecretServiceKeychain)
#include "tst_secretservicekeychain.moc"
