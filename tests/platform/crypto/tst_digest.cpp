/*
 * Checks the one-shot SHA-256, SHA-1 and HMAC-SHA256 functions against published examples, and the
 * HMAC also against Qt's own implementation. Qt Test runs a slot ending in _data first and then
 * calls the slot of the same name once for each row it added. Results come back as raw bytes
 * inside a value that may hold an error instead, so a test checks for a value before it reads one
 * and compares in lower-case hex, as toHex() writes it.
 */
#include "platform/crypto/Digest.h"

#include <QMessageAuthenticationCode>
#include <QTest>

using namespace nvl;

class TestDigest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void sha256_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QByteArray>("expected");
        // FIPS 180-2's examples.
        QTest::newRow("abc") << QByteArray("abc")
                             << QByteArray("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
        QTest::newRow("empty") << QByteArray()
                               << QByteArray("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
        // The message has 56 bytes. Padding needs one more byte and an 8-byte length, 65 in all,
        // which no longer fits one 64-byte block, so this row reaches the second block through
        // padding alone.
        QTest::newRow("two blocks") << QByteArray("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq")
                                    << QByteArray("248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    }

    void sha256()
    {
        QFETCH(QByteArray, data);
        QFETCH(QByteArray, expected);
        const auto digest = Digest::sha256(data);
        QVERIFY(digest.has_value());
        QCOMPARE(digest->toHex(), expected);
    }

    void sha1()
    {
        // FIPS 180-1's example.
        const auto digest = Digest::sha1("abc");
        QVERIFY(digest.has_value());
        QCOMPARE(digest->toHex(), QByteArray("a9993e364706816aba3e25717850c26c9cd0d89d"));
    }

    void hmacSHA256_data()
    {
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QByteArray>("expected");
        // RFC 4231's test cases 1, 2 and 6 (a key longer than the block is hashed first).
        QTest::newRow("RFC 4231 case 1") << QByteArray(20, '\x0b') << QByteArray("Hi There")
                                         << QByteArray(
                                                "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7");
        QTest::newRow("RFC 4231 case 2") << QByteArray("Jefe") << QByteArray("what do ya want for nothing?")
                                         << QByteArray(
                                                "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
        QTest::newRow("RFC 4231 case 6") << QByteArray(131, '\xaa')
                                         << QByteArray("Test Using Larger Than Block-Size Key - Hash Key First")
                                         << QByteArray(
                                                "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54");
        // Keys and data as stored identifiers are made from; the expected value is Qt's own HMAC, so that
        // identifiers derived before keep their bytes.
        QTest::newRow("empty key and data") << QByteArray() << QByteArray() << QByteArray();
        QTest::newRow("machine id") << QByteArray("com.corvantine.Nivolo.DeviceIdentifier")
                                    << QByteArray("3d1219c7c4c5404aaa1f6d2a48adfda4") << QByteArray();
        // 64 bytes is SHA-256's block size and so the longest key that HMAC uses without hashing
        // it first.
        QTest::newRow("key of exactly one block") << QByteArray(64, 'k') << QByteArray(1000, '\0') << QByteArray();
    }

    void hmacSHA256()
    {
        QFETCH(QByteArray, key);
        QFETCH(QByteArray, data);
        QFETCH(QByteArray, expected);
        // An empty expected value marks a row whose answer Qt computes here, with the same key and
        // data. Note that Qt takes the data first and the key second, the reverse of hmacSHA256().
        if (expected.isEmpty()) {
            expected = QMessageAuthenticationCode::hash(data, key, QCryptographicHash::Sha256).toHex();
        }
        const auto mac = Digest::hmacSHA256(key, data);
        // The description can be evaluated on success too, so error() must be asked for only when
        // there is no value.
        QVERIFY2(mac.has_value(), qPrintable(mac ? QString() : mac.error().debugDescription()));
        QCOMPARE(mac->toHex(), expected);
    }
};

QTEST_GUILESS_MAIN(TestDigest)
#include "tst_digest.moc"
