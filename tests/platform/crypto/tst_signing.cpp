/*
 * Checks Ed25519 signing, DSA signing and the digest of a file read in pieces, against RFC 8032's
 * vectors, QCryptographicHash and the openssl command as independent judges. Inputs, keys and
 * signatures pass to the file-based functions and to the command as files in one temporary
 * directory. initTestCase() looks the command up before the other tests run, and the two tests
 * that depend on it are skipped when it is not installed. The remaining tests need only the
 * libraries and the key files in the test data folder.
 */
#include "platform/crypto/CryptoError.h"
#include "platform/crypto/DSASignature.h"
#include "platform/crypto/Ed25519.h"
#include "platform/crypto/StreamedDigest.h"

#include <QCryptographicHash>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace nvl;

namespace {

// The macro has to expand to a string literal, because it is joined with "/crypto/" at compile
// time.
const QString KeyFolder = QStringLiteral(NIVOLO_TEST_DATA_DIR "/crypto/");

SecretBytes secretFromHex(const char* hex)
{
    const QByteArray bytes = QByteArray::fromHex(hex);
    return SecretBytes::fromBytes(bytes.constData(), std::size_t(bytes.size()));
}

// RFC 8032's secret scalar and prefix of a seed, computed here without the code under test.
SecretBytes expandedKeyOfSeed(const QByteArray& seed)
{
    // SHA-512 gives 64 bytes: the first 32 become the secret scalar, the last 32 the prefix that
    // is hashed with the message when signing.
    QByteArray digest = QCryptographicHash::hash(seed, QCryptographicHash::Sha512);
    // 248 clears the three lowest bits, which makes the little-endian scalar a multiple of 8.
    digest[0] = char(quint8(digest[0]) & 248);
    // Byte 31 is the scalar's highest: 127 clears its top bit and 64 sets the one below, so 0xff
    // becomes 0x7f and 0x00 becomes 0x40.
    digest[31] = char((quint8(digest[31]) & 127) | 64);
    return SecretBytes::fromBytes(digest.constData(), std::size_t(digest.size()));
}

// A public key as the SubjectPublicKeyInfo PEM the openssl command reads.
QByteArray ed25519PublicKeyPEM(const QByteArray& publicKey)
{
    // The 12-byte DER header already states the lengths for a 32-byte key, so a key of another
    // size would give a malformed structure. With 32 bytes the whole is 44 bytes, or 60 base64
    // characters, which fits on a single PEM line.
    const QByteArray info = QByteArray::fromHex("302a300506032b6570032100") + publicKey;
    return "-----BEGIN PUBLIC KEY-----\n" + info.toBase64() + "\n-----END PUBLIC KEY-----\n";
}

} // namespace

// Holds what the slots share, the scratch directory and the path of the openssl command. File
// names are distinct between tests, so one test does not overwrite another's input.
class TestSigning : public QObject {
    Q_OBJECT

private:
    // Removes the directory and its contents when the test object is destroyed.
    QTemporaryDir m_directory;
    // Stays empty when no openssl command is found, which the tests that need it take as the sign
    // to skip.
    QString m_openssl;

    // Returns the full path, or an empty string if the file can't be opened or takes fewer bytes
    // than given. The file is closed on return, so a command started afterwards reads the complete
    // contents. An existing file of that name is truncated and replaced.
    QString writeFile(const QString& name, const QByteArray& contents)
    {
        QFile file(m_directory.filePath(name));
        if (!file.open(QIODevice::WriteOnly) || file.write(contents) != contents.size()) {
            return {};
        }
        return file.fileName();
    }

    // Runs the openssl command and answers whether it exited with status 0.
    bool openssl(const QStringList& arguments, QByteArray* output = nullptr)
    {
        QProcess process;
        process.start(m_openssl, arguments);
        // This is false as well when the command could not be started, not just after 30 seconds
        // without an end.
        if (!process.waitForFinished(30000)) {
            return false;
        }
        // The output is handed over whatever the exit status, so a caller has to check the
        // returned value before using it.
        if (output) {
            *output = process.readAllStandardOutput();
        }
        // The exit code means something only after a normal exit, hence both conditions.
        return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    }

private Q_SLOTS:
    // Qt Test calls this once before the test functions, and a failure here keeps them from
    // running.
    void initTestCase()
    {
        QVERIFY(m_directory.isValid());
        m_openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
    }

    void ed25519Vectors_data()
    {
        // All four columns hold hex text. The test decodes the inputs to bytes and compares the
        // results as hex.
        QTest::addColumn<QByteArray>("seed");
        QTest::addColumn<QByteArray>("publicKey");
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<QByteArray>("signature");
        // RFC 8032 section 7.1, tests 1 to 3.
        QTest::newRow("test 1") << QByteArray("9d2d92499d8d0a4a049979f3bbb90cbc4449c5697b326919703bac031cae7f60")
                                << QByteArray("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a")
                                << QByteArray()
                                << QByteArray("e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e06522490155"
                                              "5fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b");
        QTest::newRow("test 2") << QByteArray("4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb")
                                << QByteArray("3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c")
                                << QByteArray("72")
                                << QByteArray("92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da"
                                              "085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00");
        QTest::newRow("test 3") << QByteArray("c5aa8df43f9f837bedb7442f31dcb7b166d38535076f094b85ce3a2e0b4458f7")
                                << QByteArray("fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025")
                                << QByteArray("af82")
                                << QByteArray("6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac"
                                              "18ff9b538d16f290ae67f760984dc6594a7c15e9716ed28dc027beceea1ec40a");
    }

    // The seed path (OpenSSL derives the pair) and the expanded-key path (a key held without its
    // seed) both give the published signature, in memory and over a file.
    void ed25519Vectors()
    {
        QFETCH(QByteArray, seed);
        QFETCH(QByteArray, publicKey);
        QFETCH(QByteArray, message);
        QFETCH(QByteArray, signature);
        // Test 1 has an empty message, so the memory and the file path are both exercised with
        // zero bytes.
        const QByteArray messageBytes = QByteArray::fromHex(message);

        auto pair = Ed25519::keyPairFromSeed(secretFromHex(seed.constData()));
        QVERIFY2(pair, qPrintable(pair ? QString() : pair.error().debugDescription()));
        QCOMPARE(pair->publicKey.toHex(), publicKey);
        const SecretBytes expanded = expandedKeyOfSeed(QByteArray::fromHex(seed));
        // Both sides are wrapped as 64 raw bytes for the comparison, which shows that the
        // library's expanded key has the layout and the cleared and set bits of RFC 8032.
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(pair->expandedSecretKey.data()), 64),
                 QByteArray(reinterpret_cast<const char*>(expanded.data()), 64));

        // Ed25519 signatures are deterministic: the same key and message always give the same 64
        // bytes, so they can be compared with a published value.
        auto fromSeed = Ed25519::signMessage(messageBytes, pair->expandedSecretKey, pair->publicKey);
        QVERIFY(fromSeed);
        QCOMPARE(fromSeed->toHex(), signature);

        auto fromExpanded = Ed25519::signMessage(messageBytes, expanded, QByteArray::fromHex(publicKey));
        QVERIFY(fromExpanded);
        QCOMPARE(fromExpanded->toHex(), signature);

        // The row's name goes into the file name, as in "vector-test 1", giving each row its own
        // file.
        const QString path =
            writeFile(QStringLiteral("vector-%1").arg(QString::fromLatin1(QTest::currentDataTag())), messageBytes);
        QVERIFY(!path.isEmpty());
        auto overFile = Ed25519::signFile(path, expanded, QByteArray::fromHex(publicKey));
        QVERIFY(overFile);
        QCOMPARE(overFile->toHex(), signature);
    }

    // A file larger than the read buffer, signed in pieces, verifies with the openssl command.
    void ed25519FileVerifiesWithOpenSSL()
    {
        if (m_openssl.isEmpty()) {
            QSKIP("No openssl command");
        }
        // 3 MiB plus 17 bytes is an odd size, so with a buffer of an even number of bytes the last
        // read is a short one.
        QByteArray contents(3 * 1024 * 1024 + 17, Qt::Uninitialized);
        for (qsizetype index = 0; index < contents.size(); ++index) {
            // A repeatable pattern: byte 1 is 7919 >> 3 = 989, of which the low eight bits, 221,
            // are kept. The product grows to about 24.9 billion, so the index needs a type wider
            // than 32 bits.
            contents[index] = char((index * 7919) >> 3);
        }
        const QString path = writeFile(QStringLiteral("update.bin"), contents);
        auto pair = Ed25519::keyPairFromSeed(secretFromHex("009e604a6e419cd6a010ed980eea3d8a"
                                                           "101112131415161718191a1b1c1d1e1f"));
        QVERIFY(pair);
        auto signature = Ed25519::signFile(path, pair->expandedSecretKey, pair->publicKey);
        QVERIFY(signature);
        QCOMPARE(signature->size(), qsizetype(Ed25519::SignatureBytes));
        // Signing in pieces must give exactly the signature made from the same bytes held in
        // memory.
        QCOMPARE(*signature, *Ed25519::signMessage(contents, pair->expandedSecretKey, pair->publicKey));

        // The command takes its key from a file in PEM form, so the raw 32 bytes are wrapped
        // first.
        const QString publicKeyPath =
            writeFile(QStringLiteral("ed25519-public.pem"), ed25519PublicKeyPEM(pair->publicKey));
        const QString signaturePath = writeFile(QStringLiteral("update.sig"), *signature);
        // With -rawin the command receives the message itself and not a digest, as Ed25519 does
        // its own hashing.
        const QStringList verify{QStringLiteral("pkeyutl"),
                                 QStringLiteral("-verify"),
                                 QStringLiteral("-pubin"),
                                 QStringLiteral("-inkey"),
                                 publicKeyPath,
                                 QStringLiteral("-rawin"),
                                 QStringLiteral("-in"),
                                 path,
                                 QStringLiteral("-sigfile"),
                                 signaturePath};
        QVERIFY(openssl(verify));

        // The oracle refuses a signature of other bytes.
        QByteArray forged = *signature;
        // Changes one bit in the first half of the signature. The file is rewritten under the same
        // name, so the same argument list now reads the altered signature.
        forged[10] = char(forged[10] ^ 1);
        writeFile(QStringLiteral("update.sig"), forged);
        QVERIFY(!openssl(verify));
    }

    void ed25519Refusals()
    {
        auto pair = Ed25519::keyPairFromSeed(secretFromHex("9d2d92499d8d0a4a049979f3bbb90cbc"
                                                           "4449c5697b326919703bac031cae7f60"));
        QVERIFY(pair);
        QByteArray otherPublicKey = pair->publicKey;
        // One flipped bit is enough to make the public key no match for the secret key, which has
        // to end in an error and not in a signature.
        otherPublicKey[0] = char(otherPublicKey[0] ^ 1);
        const auto mismatched = Ed25519::signMessage("x", pair->expandedSecretKey, otherPublicKey);
        QVERIFY(!mismatched);
        QVERIFY(mismatched.error().localizedDescription().contains(QStringLiteral("does not belong")));

        // The first 32 bytes are the scalar without its prefix, so this is only half of an
        // expanded key.
        QVERIFY(!Ed25519::signMessage("x", pair->expandedSecretKey.mid(0, 32), pair->publicKey));
        // A two-byte seed where 32 bytes are needed.
        QVERIFY(!Ed25519::keyPairFromSeed(secretFromHex("0001")));

        const auto missing = Ed25519::signFile(m_directory.filePath(QStringLiteral("missing")), pair->expandedSecretKey,
                                               pair->publicKey);
        QVERIFY(!missing);
        // An unreadable input file is reported as a Cocoa file error, whereas a missing DSA key
        // file is reported as an invalid key in dsaKeyRefusals().
        QCOMPARE(missing.error().domain(), ErrorDomain::Cocoa);
        QCOMPARE(missing.error().code(), CocoaError::FileReadNoSuchFile);
    }

    // The signature covers SHA-1 of the data: the bytes `openssl dgst -sha1 -sign` makes over it.
    void dsaVerifiesWithOpenSSL()
    {
        if (m_openssl.isEmpty()) {
            QSKIP("No openssl command");
        }
        const QString update = writeFile(QStringLiteral("update-dsa.bin"), QByteArray(2 * 1024 * 1024 + 3, 'u'));
        auto digest = StreamedDigest::ofFile(StreamedDigest::Algorithm::SHA1, update);
        QVERIFY(digest);
        QByteArray expectedDigest;
        // With -binary the command prints the 20 raw digest bytes, which can be compared without
        // decoding hex.
        QVERIFY(openssl({QStringLiteral("dgst"), QStringLiteral("-sha1"), QStringLiteral("-binary"), update},
                        &expectedDigest));
        QCOMPARE(*digest, expectedDigest);

        auto signature = DSASignature::signSHA1(*digest, KeyFolder + QStringLiteral("dsa-private.pem"));
        QVERIFY2(signature, qPrintable(signature ? QString() : signature.error().debugDescription()));
        QCOMPARE(quint8(signature->at(0)), quint8(0x30)); // a DER sequence

        const QString digestPath = writeFile(QStringLiteral("update-dsa.sha1"), *digest);
        const QString signaturePath = writeFile(QStringLiteral("update-dsa.sig"), *signature);
        // dgst hashes the file it is given, here the one holding the digest. Success therefore
        // means that the signature covers SHA-1 of the update's SHA-1, so signSHA1() hashes its
        // argument once more.
        QVERIFY(openssl({QStringLiteral("dgst"), QStringLiteral("-sha1"), QStringLiteral("-verify"),
                         KeyFolder + QStringLiteral("dsa-public.pem"), QStringLiteral("-signature"), signaturePath,
                         digestPath}));
        // Over the update itself the command hashes only once, and the same signature must fail. A
        // signSHA1() that signed the digest directly would pass here and break the check above.
        QVERIFY(!openssl({QStringLiteral("dgst"), QStringLiteral("-sha1"), QStringLiteral("-verify"),
                          KeyFolder + QStringLiteral("dsa-public.pem"), QStringLiteral("-signature"), signaturePath,
                          update}));
    }

    void dsaKeyRefusals_data()
    {
        QTest::addColumn<QString>("keyPath");
        // Part of the error text that tells one refusal from another, since the four rows share a
        // domain and a code.
        QTest::addColumn<QString>("reason");
        QTest::newRow("missing") << m_directory.filePath(QStringLiteral("no-such-key.pem"))
                                 << QStringLiteral("No such file");
        QTest::newRow("malformed") << KeyFolder + QStringLiteral("malformed.pem")
                                   << QStringLiteral("no unencrypted PEM private key");
        // This file has to exist in the data folder, otherwise the error would be that of the
        // "missing" row.
        QTest::newRow("not a key") << KeyFolder + QStringLiteral("README.md")
                                   << QStringLiteral("no unencrypted PEM private key");
        QTest::newRow("wrong kind") << KeyFolder + QStringLiteral("ed25519-private.pem")
                                    << QStringLiteral("ED25519 key, not a DSA key");
    }

    void dsaKeyRefusals()
    {
        QFETCH(QString, keyPath);
        QFETCH(QString, reason);
        // 20 bytes is the length of a SHA-1 digest, so the key is the only thing wrong with the
        // call.
        const auto signature = DSASignature::signSHA1(QByteArray(20, 'd'), keyPath);
        QVERIFY(!signature);
        QCOMPARE(signature.error().domain(), CryptoError::Domain);
        QCOMPARE(signature.error().code(), CryptoError::InvalidKey);
        // The message must name the key file, so that a user can tell which one was refused.
        QVERIFY2(signature.error().localizedDescription().contains(keyPath), qPrintable(keyPath));
        QVERIFY2(signature.error().localizedDescription().contains(reason),
                 qPrintable(signature.error().localizedDescription()));
    }

    void streamedDigestMatchesOneShot()
    {
        // Five bytes over 2 MiB leave a remainder after any read size that is a larger power of
        // two, so the final partial piece is covered too.
        const QByteArray contents(1024 * 1024 * 2 + 5, 'z');
        const QString path = writeFile(QStringLiteral("digest.bin"), contents);
        auto sha512 = StreamedDigest::ofFile(StreamedDigest::Algorithm::SHA512, path);
        QVERIFY(sha512);
        QCOMPARE(*sha512, QCryptographicHash::hash(contents, QCryptographicHash::Sha512));
        // The same file is digested again from its start with another algorithm, so nothing may
        // carry over from the first call.
        auto sha1 = StreamedDigest::ofFile(StreamedDigest::Algorithm::SHA1, path);
        QVERIFY(sha1);
        QCOMPARE(*sha1, QCryptographicHash::hash(contents, QCryptographicHash::Sha1));
    }
};

QTEST_GUILESS_MAIN(TestSigning)
#include "tst_signing.moc"
