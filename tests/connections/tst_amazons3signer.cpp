/*
 * Checks request signing in two ways. The data-driven test turns each folder of a test suite into
 * a row, parses the raw request text found there into a CanonicalInput, and compares what sign
 * returns with the expected files beside it. The other test uses fixed S3 requests, mostly through
 * authenticationDetails, and looks at the header fields that come back.
 */
#include "../TestFiles.h"

#include "connections/NVLAmazonS3Signer.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QTimeZone>

using namespace NVLAmazonS3Signer;

namespace {

// The path with "." and ".." segments and empty segments removed, as the suite's normalising cases
// expect (S3 itself signs the path as it is).
QString normalizedPath(const QString& path)
{
    QStringList kept;
    for (const QString& segment : path.split(QLatin1Char('/'))) {
        if (segment == QLatin1String("..")) {
            // A ".." with nothing left to remove is dropped, so the path can't climb above the
            // root. "/a/./b//../c/" keeps a and b, loses b at "..", then keeps c, which gives
            // "/a/c/".
            if (!kept.isEmpty()) {
                kept.removeLast();
            }
        } else if (!segment.isEmpty() && segment != QLatin1String(".")) {
            kept.append(segment);
        }
    }
    QString result = QLatin1Char('/') + kept.join(QLatin1Char('/'));
    // Splitting loses the final slash, so it is put back. When no segment is left the result is
    // already "/", and another slash would make it "//".
    if (path.endsWith(QLatin1Char('/')) && !kept.isEmpty()) {
        result += QLatin1Char('/');
    }
    return result;
}

} // namespace

class TestAmazonS3Signer final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void testSuite_data()
    {
        QTest::addColumn<QString>("folder");
        const QDir suite(QStringLiteral(NIVOLO_SOURCE_DIR "/tests/data/aws-sigv4-testsuite"));
        const QStringList cases = suite.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        // The row with an empty folder makes testSuite fail with a clear message when there are no
        // cases.
        if (cases.isEmpty()) {
            QTest::newRow("none") << QString();
        }
        for (const QString& name : cases) {
            QTest::newRow(qPrintable(name)) << suite.filePath(name);
        }
    }

    // The request of each case through the signer with the case's date, region, service and keys.
    void testSuite()
    {
        QFETCH(QString, folder);
        if (folder.isEmpty()) {
            QFAIL("The Signature Version 4 test suite is missing from tests/data.");
        }
        const QJsonObject context =
            QJsonDocument::fromJson(readTestFile(folder + QStringLiteral("/context.json"))).object();
        const QByteArray request = readTestFile(folder + QStringLiteral("/request.txt"));
        // The first blank line ends the head. Without one the whole text is head and the body is
        // empty, which is still hashed below.
        const qsizetype headEnd = request.indexOf("\n\n");
        const QByteArray head = headEnd < 0 ? request : request.left(headEnd);
        const QByteArray body = headEnd < 0 ? QByteArray() : request.mid(headEnd + 2);
        QList<QByteArray> lines = head.split('\n');
        const QList<QByteArray> requestLine = lines.takeFirst().split(' ');
        CanonicalInput input;
        input.method = requestLine.at(0);
        // The target is all that stands between the method and the last word, since it may hold
        // bare spaces: "GET /a b HTTP/1.1" splits into four parts, and the middle two are joined
        // again as "/a b".
        QByteArray target = requestLine.mid(1, requestLine.size() - 2).join(' ');
        const qsizetype question = target.indexOf('?');
        const QByteArray rawPath = question < 0 ? target : target.left(question);
        input.path = QUrl::fromPercentEncoding(rawPath);
        if (context.value(QStringLiteral("normalize")).toBool()) {
            // Runs on the decoded path, so a percent-encoded dot segment is removed like a plain
            // one.
            input.path = normalizedPath(input.path);
        }
        if (question >= 0) {
            for (const QByteArray& item : target.mid(question + 1).split('&')) {
                // Only the first "=" divides name from value, so later ones stay in the value. An
                // item without "=" gets an empty value.
                const qsizetype equals = item.indexOf('=');
                input.queryItems.append({QUrl::fromPercentEncoding(equals < 0 ? item : item.left(equals)),
                                         equals < 0 ? QString() : QUrl::fromPercentEncoding(item.mid(equals + 1))});
            }
        }
        for (const QByteArray& line : lines) {
            // A line that starts with a space or tab continues the header before it and is joined
            // to it with one space. Other values go in untrimmed, which leaves the trimming to
            // sign.
            if (!line.isEmpty() && (line.front() == ' ' || line.front() == '\t') && !input.headers.isEmpty()) {
                input.headers.last().second += ' ' + line.trimmed();
            } else if (const qsizetype colon = line.indexOf(':'); colon > 0) {
                input.headers.append({line.left(colon), line.mid(colon + 1)});
            }
        }
        // The same time goes into the X-Amz-Date header and into sign, because the two must agree.
        const QDateTime now = QDateTime::fromString(context.value(QStringLiteral("timestamp")).toString(), Qt::ISODate);
        input.headers.append({"X-Amz-Date", dateTimeString(now)});
        input.payloadHash = QCryptographicHash::hash(body, QCryptographicHash::Sha256).toHex();
        if (context.value(QStringLiteral("sign_body")).toBool()) {
            input.headers.append({"X-Amz-Content-Sha256", input.payloadHash});
        }
        const QString token =
            context.value(QStringLiteral("credentials")).toObject().value(QStringLiteral("token")).toString();
        // Headers added before sign is called become part of the signature, so a token to be
        // omitted must be left out here.
        if (!token.isEmpty() && !context.value(QStringLiteral("omit_session_token")).toBool()) {
            input.headers.append({"X-Amz-Security-Token", token.toUtf8()});
        }
        const QJsonObject keys = context.value(QStringLiteral("credentials")).toObject();
        const Signature signature = sign(input, now, context.value(QStringLiteral("region")).toString(),
                                         context.value(QStringLiteral("service")).toString(),
                                         {keys.value(QStringLiteral("access_key_id")).toString(),
                                          keys.value(QStringLiteral("secret_access_key")).toString()});
        // Each stage is computed from the one before it, and QCOMPARE leaves the test at the first
        // difference, so the failing line shows the stage where the results part.
        QCOMPARE(signature.canonicalRequest,
                 readTestFile(folder + QStringLiteral("/header-canonical-request.txt")).trimmed());
        QCOMPARE(signature.stringToSign, readTestFile(folder + QStringLiteral("/header-string-to-sign.txt")).trimmed());
        QCOMPARE(signature.signature, readTestFile(folder + QStringLiteral("/header-signature.txt")).trimmed());
        QVERIFY(readTestFile(folder + QStringLiteral("/header-signed-request.txt"))
                    .contains("Authorization:" + signature.authorization));
    }

    void s3Headers()
    {
        const QDateTime now(QDate(2024, 1, 5), QTime(9, 30), QTimeZone::utc());
        const Credentials keys{QStringLiteral("AKIDEXAMPLE"), QStringLiteral("secret")};
        const HeaderFields get =
            authenticationDetails({}, QUrl(QStringLiteral("https://bkt.s3.amazonaws.com/?prefix=a b/c&marker=x")),
                                  "GET", {}, QStringLiteral("us-east-1"), true, true, keys, now);
        // Names are matched with exact case. A missing field gives an empty array, just as an
        // empty one does.
        const auto value = [](const HeaderFields& fields, const QByteArray& name) {
            for (const auto& [key, text] : fields) {
                if (key == name) {
                    return text;
                }
            }
            return QByteArray();
        };
        // The SHA-256 of no bytes, as this request has an empty body.
        QCOMPARE(value(get, "x-amz-content-sha256"),
                 QByteArray("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"));
        // The caller passed no header fields, so this type comes from the signer.
        QCOMPARE(value(get, "Content-Type"), QByteArray("binary/octet-stream"));
        QCOMPARE(value(get, "Host"), QByteArray("bkt.s3.amazonaws.com"));
        QCOMPARE(value(get, "X-Amz-Date"), QByteArray("20240105T093000Z"));
        QVERIFY(value(get, "Authorization")
                    .startsWith("AWS4-HMAC-SHA256 Credential=AKIDEXAMPLE/20240105/us-east-1/s3/aws4_request, "
                                "SignedHeaders=content-type;host;x-amz-content-sha256;x-amz-date, Signature="));
        QVERIFY(value(get, "Content-Md5").isEmpty());

        // The items are given out of order to show the sorting by name. Index 2 is the query line,
        // after the method and the path; an empty value keeps its "=", and the slash inside a
        // value is encoded.
        CanonicalInput query;
        query.method = "GET";
        query.queryItems = {{QStringLiteral("prefix"), QStringLiteral("a b/c")},
                            {QStringLiteral("marker"), QString()},
                            {QStringLiteral("location"), QString()}};
        QCOMPARE(sign(query, now, QStringLiteral("us-east-1"), QStringLiteral("s3"), keys)
                     .canonicalRequest.split('\n')
                     .at(2),
                 QByteArray("location=&marker=&prefix=a%20b%2Fc"));

        const HeaderFields upload = authenticationDetails(
            {{"Content-Length", "5"}, {"Content-Type", "audio/mpeg"}, {"x-amz-acl", "public-read"}},
            QUrl(QStringLiteral("https://bkt.s3.amazonaws.com/podcasts/new")), "PUT", "hello",
            QStringLiteral("eu-west-1"), true, false, keys, now);
        QCOMPARE(value(upload, "x-amz-content-sha256"), QByteArray("UNSIGNED-PAYLOAD"));
        // The Base64 form of the MD5 of "hello". It is among the signed headers below, so the
        // signature still covers the body although the payload hash is not given.
        QCOMPARE(value(upload, "Content-Md5"), QByteArray("XUFAKrxLKna5cZ2REBfFkg=="));
        // The caller's fields and the added ones are signed as one list, in lower case and sorted.
        // The closing comma proves that nothing follows x-amz-date.
        QVERIFY(
            value(upload, "Authorization")
                .contains("SignedHeaders=content-length;content-md5;content-type;host;x-amz-acl;x-amz-content-sha256;"
                          "x-amz-date,"));
    }
};

QTEST_GUILESS_MAIN(TestAmazonS3Signer)
#include "tst_amazons3signer.moc"
