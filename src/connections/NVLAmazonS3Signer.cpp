/*
 * Signs S3 requests by writing a request out in canonical form, hashing that text and signing the
 * hash with a key derived from the secret. authenticationDetails() completes the caller's headers,
 * hands them to sign() with the decoded path and query, and appends the resulting Authorization
 * field. sign() does its own encoding and sorting, so its input must arrive decoded; a path
 * already percent-encoded would be encoded twice. The time is passed in, so equal input gives an
 * equal signature.
 */
#include "connections/NVLAmazonS3Signer.h"

#include "connections/NVFTPExtensions.h"

#include "platform/crypto/Digest.h"

#include <QRegularExpression>
#include <QTimeZone>
#include <QUrlQuery>

#include <algorithm>
#include <map>

namespace NVLAmazonS3Signer {

namespace {

const QByteArray Algorithm = QByteArrayLiteral("AWS4-HMAC-SHA256");

// Works on UTF-8 bytes, not on characters: "é" is C3 A9 and becomes "%C3%A9", and a space becomes
// "%20", not "+".
QByteArray encoded(const QString& text, bool keepSlash)
{
    static const char digits[] = "0123456789ABCDEF";
    QByteArray result;
    const QByteArray bytes = text.toUtf8();
    result.reserve(bytes.size() * 3);
    for (const char byte : bytes) {
        // Without the unsigned type a byte above 0x7F could be negative, and c >> 4 would then
        // index before the table.
        const auto c = static_cast<unsigned char>(byte);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~' || (keepSlash && c == '/')) {
            result.append(char(c));
        } else {
            result.append('%').append(digits[c >> 4]).append(digits[c & 15]);
        }
    }
    return result;
}

// The digests cannot fail for in-memory data short of running out of memory.
QByteArray hmac(const QByteArray& key, const QByteArray& message)
{
    return nvl::Digest::hmacSHA256(key, message).value_or(QByteArray());
}

QByteArray sha256Hex(const QByteArray& data)
{
    return nvl::Digest::sha256(data).value_or(QByteArray()).toHex();
}

// Trims the value and collapses each run of whitespace to one space: "  a   b " becomes "a b".
QByteArray canonicalValue(const QByteArray& value)
{
    static const QRegularExpression whitespace(QStringLiteral("\\s+"));
    return QString::fromUtf8(value).trimmed().replace(whitespace, QStringLiteral(" ")).toUtf8();
}

QPair<QByteArray, QByteArray> field(const char* name, const QByteArray& value)
{
    return {QByteArray(name), value};
}

// An empty value counts as missing, so authenticationDetails() then adds its own field.
bool hasHeader(const HeaderFields& headers, const QByteArray& name)
{
    return std::any_of(headers.cbegin(), headers.cend(), [&](const auto& header) {
        return header.first.compare(name, Qt::CaseInsensitive) == 0 && !header.second.isEmpty();
    });
}

} // namespace

QByteArray pathEncoded(const QString& text)
{
    return encoded(text, true);
}

QByteArray queryEncoded(const QString& text)
{
    return encoded(text, false);
}

QByteArray dateTimeString(const QDateTime& date)
{
    return date.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'")).toLatin1();
}

Signature sign(const CanonicalInput& input, const QDateTime& now, const QString& region, const QString& service,
               const Credentials& credentials)
{
    Signature result;
    QByteArray canonical = input.method + '\n';
    QString path = input.path.isEmpty() ? QStringLiteral("/") : input.path;
    if (!path.startsWith(QLatin1Char('/'))) {
        path.prepend(QLatin1Char('/'));
    }
    canonical += pathEncoded(path) + '\n';

    // The map also sorts by encoded name, so the order of the items in the address does not affect
    // the signature.
    std::map<QByteArray, QByteArray> query; // encoded name -> "name=value" of its first item
    for (const auto& [name, value] : input.queryItems) {
        const QByteArray key = queryEncoded(name);
        if (!query.contains(key)) {
            query.emplace(key, key + '=' + queryEncoded(value));
        }
    }
    QByteArrayList pairs;
    for (const auto& [key, pair] : query) {
        pairs.append(pair);
    }
    canonical += pairs.join('&') + '\n';

    std::map<QByteArray, QByteArray> headers; // lowercase name -> values joined with ","
    for (const auto& [name, value] : input.headers) {
        // Names that differ only in case share one entry: "X-A: 1" and "x-a: 2" give "x-a:1,2".
        QByteArray& joined = headers[name.toLower()];
        joined += (joined.isEmpty() ? QByteArray() : QByteArrayLiteral(",")) + canonicalValue(value);
    }
    QByteArrayList names;
    for (const auto& [name, value] : headers) {
        canonical += name + ':' + value + '\n';
        names.append(name);
    }
    result.signedHeaders = names.join(';');
    // Each header line already ends in a line feed, so the one added here makes the empty line
    // that closes the header block.
    canonical += '\n' + result.signedHeaders + '\n' + input.payloadHash;
    result.canonicalRequest = canonical;

    const QDateTime utc = now.toUTC();
    // Taken from the UTC time like the full timestamp: 01:30 at UTC+2 belongs to the previous day,
    // and a local day would contradict the timestamp.
    const QByteArray day = utc.toString(QStringLiteral("yyyyMMdd")).toLatin1();
    const QByteArray scope = day + '/' + region.toUtf8() + '/' + service.toUtf8() + "/aws4_request";
    result.stringToSign = Algorithm + '\n' + dateTimeString(utc) + '\n' + scope + '\n' + sha256Hex(canonical);

    // Each raw digest is the key of the next step, which binds the signing key to the day, region
    // and service. These must be the same values as in scope, or the signature does not match it.
    const QByteArray dateKey = hmac("AWS4" + credentials.secretAccessKey.toUtf8(), day);
    const QByteArray regionKey = hmac(dateKey, region.toUtf8());
    const QByteArray serviceKey = hmac(regionKey, service.toUtf8());
    const QByteArray signingKey = hmac(serviceKey, "aws4_request");
    result.signature = hmac(signingKey, result.stringToSign).toHex();
    result.authorization = Algorithm + " Credential=" + credentials.accessKeyID.toUtf8() + '/' + scope +
                           ", SignedHeaders=" + result.signedHeaders + ", Signature=" + result.signature;
    return result;
}

HeaderFields authenticationDetails(const HeaderFields& headers, const QUrl& url, const QByteArray& method,
                                   const QByteArray& body, const QString& bucketRegion, bool includeMD5Checksum,
                                   bool signBody, const Credentials& credentials, const QDateTime& now,
                                   bool creatingFolder)
{
    HeaderFields result = headers;
    if (!hasHeader(headers, "Host")) {
        result.append(field("Host", url.host().toUtf8()));
    }
    if (!hasHeader(headers, "Content-Type")) {
        result.append(field("Content-Type", "binary/octet-stream"));
    }
    // One value serves both the header and the canonical request, because the two must agree.
    const QByteArray payloadHash = signBody ? sha256Hex(body) : QByteArrayLiteral("UNSIGNED-PAYLOAD");
    result.append(field("x-amz-content-sha256", payloadHash));
    result.append(field("X-Amz-Date", dateTimeString(now)));
    if (includeMD5Checksum && !body.isEmpty() && !hasHeader(headers, "Content-Md5")) {
        result.append(field("Content-Md5", NVFTPExtensions::MD5Checksum(body).toBase64()));
    }
    CanonicalInput input;
    input.method = method;
    // Decoded because sign() encodes it again: "/a%20b" becomes "/a b" here and is signed as
    // "/a%20b".
    input.path = url.path(QUrl::FullyDecoded);
    if (creatingFolder && !input.path.isEmpty()) {
        input.path += QLatin1Char('/');
    }
    const QUrlQuery query(url);
    for (const auto& [name, value] : query.queryItems(QUrl::FullyDecoded)) {
        input.queryItems.append({name, value});
    }
    // Copied once the other fields are in, so that they are all signed; Authorization comes after,
    // since it cannot cover itself.
    input.headers = result;
    input.payloadHash = payloadHash;
    result.append(
        field("Authorization", sign(input, now, bucketRegion, QStringLiteral("s3"), credentials).authorization));
    return result;
}

} // namespace NVLAmazonS3Signer
