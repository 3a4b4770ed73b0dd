/*
 * Stores an Ed25519 key pair in the Secret Service with the secret-tool command and checks that
 * NVLSparkleFeedSettings reads the same pair back. The data rows hold the secret as Base64 in two
 * forms, the bare seed and the expanded key followed by the public key, and both must give the
 * same public key. The keyring item is shared state: cleanup() clears it after each row, because
 * the next row begins by checking that no key is found.
 */
#include "TestServers.h"
#include "model/extensions/NVLSparkleFeedSettings.h"

#include "platform/keychain/Keychain.h"
#include "platform/keychain/SecretServiceKeychainBackend.h"

#include <QCryptographicHash>
#include <QLoggingCategory>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

using namespace nvl;

namespace {

// RFC 8032 section 7.1, test 1.
const QByteArray Seed = QByteArray::fromHex("9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60");
const QByteArray PublicKey = QByteArray::fromHex("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");

// The arguments the user guide gives for storing the key pair, after "store" or "clear".
QStringList itemArguments()
{
    return {QStringLiteral("xdg:schema"), QString::fromLatin1(SecretServiceKeychainBackend::GenericPasswordSchemaName),
            QStringLiteral("service"),    NVLSparkleFeedSettings::EdDSAKeychainService,
            QStringLiteral("account"),    NVLSparkleFeedSettings::EdDSAKeychainAccount};
}

bool secretTool(const QStringList& arguments, const QByteArray& input = {})
{
    QProcess process;
    process.start(QStringLiteral("secret-tool"), arguments);
    if (!process.waitForStarted(30000)) {
        return false;
    }
    process.write(input);
    // The tool reads the secret up to the end of its input, so the channel must be closed or the
    // wait below runs into its timeout.
    process.closeWriteChannel();
    return process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

} // namespace

// The Ed25519 key pair stored the way the user guide tells, read back through the Secret Service.
// Only in the throw-away keyring of scripts/with-test-servers.sh: the item has the one name a
// user's real signing key has.
class TestAppcastKeychain : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QLoggingCategory::setFilterRules(QStringLiteral("nivolo.model.appcast.warning=false"));
        if (qEnvironmentVariableIsEmpty("NIVOLO_TEST_TMP") || !SecretServiceKeychainBackend::isSecretServiceRunning()) {
            NIVOLO_SKIP_WITHOUT_SERVER("Needs the throw-away keyring of scripts/with-test-servers.sh --only keychain");
        }
        if (QStandardPaths::findExecutable(QStringLiteral("secret-tool")).isEmpty()) {
            QSKIP("secret-tool is not installed");
        }
        Keychain::setCurrentBackend(nullptr);
    }

    // The result is ignored: a row that failed before storing leaves no item to clear.
    void cleanup() { secretTool(QStringList{QStringLiteral("clear")} + itemArguments()); }

    void storedForms_data()
    {
        QTest::addColumn<QByteArray>("secret");
        QByteArray expanded = QCryptographicHash::hash(Seed, QCryptographicHash::Sha512);
        // The expanded form is the SHA-512 of the seed with Ed25519's clamping: 248 clears the
        // three lowest bits of byte 0; in byte 31, 127 clears the top bit and 64 sets the one
        // below.
        expanded[0] = char(quint8(expanded[0]) & 248);
        expanded[31] = char((quint8(expanded[31]) & 127) | 64);
        QTest::newRow("seed") << Seed.toBase64();
        // 64 bytes of expanded key and 32 of public key make 96 bytes before Base64.
        QTest::newRow("expanded key and public key") << (expanded + PublicKey).toBase64();
    }

    void storedForms()
    {
        QFETCH(QByteArray, secret);
        QVERIFY(!NVLSparkleFeedSettings::getEdDSAPublicKey());
        QVERIFY(secretTool(QStringList{QStringLiteral("store"), QStringLiteral("--label=Appcast signing key")} +
                               itemArguments(),
                           secret));
        auto pair = NVLSparkleFeedSettings::getEdDSAPublicKey();
        QVERIFY2(pair, qPrintable(pair ? QString() : pair.error().debugDescription()));
        QCOMPARE(pair->publicKey, PublicKey);
        QCOMPARE(pair->expandedSecretKey.size(), std::size_t(64));
    }
};

QTEST_GUILESS_MAIN(TestAppcastKeychain)
#include "tst_appcastkeychain.moc"
