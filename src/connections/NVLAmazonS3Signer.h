#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

// Signature Version 4 ("AWS4-HMAC-SHA256") of Amazon S3 REST requests, in the header form: every
// header sent is signed, the query takes part in the canonical request, the payload is hashed or
// declared unsigned.
namespace NVLAmazonS3Signer {

using HeaderFields = QList<QPair<QByteArray, QByteArray>>;

struct Credentials {
    QString accessKeyID;
    QString secretAccessKey;
};

// What is signed: the path and query items percent-decoded, the headers as they are sent.
struct CanonicalInput {
    QByteArray method;
    QString path;
    QList<QPair<QString, QString>> queryItems;
    HeaderFields headers;
    QByteArray payloadHash;
};

struct Signature {
    QByteArray canonicalRequest;
    QByteArray stringToSign;
    QByteArray signedHeaders;
    QByteArray signature; // lowercase hexadecimal
    QByteArray authorization;
};

// Every byte of the UTF-8 form percent-encoded except A-Z, a-z, 0-9, "-", ".", "_", "~" (and "/"
// for a path), with upper-case digits.
QByteArray pathEncoded(const QString& text);
QByteArray queryEncoded(const QString& text);

// "yyyyMMdd'T'HHmmss'Z'" in UTC.
QByteArray dateTimeString(const QDateTime& date);

// The canonical request, string to sign and signature for the service in the region at the moment.
Signature sign(const CanonicalInput& input, const QDateTime& now, const QString& region, const QString& service,
               const Credentials& credentials);

// The headers an S3 request is sent with: the caller's plus "Host" and "Content-Type" when missing,
// "x-amz-content-sha256" (the body's SHA-256, or "UNSIGNED-PAYLOAD" when signBody is false),
// "X-Amz-Date", "Content-Md5" (includeMD5Checksum, a body and none given) and "Authorization".
// creatingFolder adds the final "/" of a folder object's key to the signed path.
HeaderFields authenticationDetails(const HeaderFields& headers, const QUrl& url, const QByteArray& method,
                                   const QByteArray& body, const QString& bucketRegion, bool includeMD5Checksum,
                                   bool signBody, const Credentials& credentials, const QDateTime& now,
                                   bool creatingFolder = false);

} // namespace NVLAmazonS3Signer
