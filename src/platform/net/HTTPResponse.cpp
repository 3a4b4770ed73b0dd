/*
 * Reads header fields on demand: the other accessors start from headerValue(), which returns the
 * first match, so a repeated field further down goes unseen.
 */
#include "platform/net/HTTPResponse.h"

#include <QRegularExpression>

namespace nvl {

QByteArray HTTPResponse::headerValue(const QByteArray& name) const
{
    for (const auto& [fieldName, value] : headerFields) {
        if (fieldName.compare(name, Qt::CaseInsensitive) == 0) {
            return value;
        }
    }
    return {};
}

QString HTTPResponse::mimeType() const
{
    const QByteArray type = headerValue("Content-Type");
    return QString::fromLatin1(type.left(type.indexOf(';'))).trimmed().toLower();
}

QString HTTPResponse::textEncodingName() const
{
    // The value may be quoted or bare: charset="utf-8" and charset=utf-8 both give utf-8.
    static const QRegularExpression charset(QStringLiteral(R"(;\s*charset\s*=\s*"?([^";\s]+))"),
                                            QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = charset.match(QString::fromLatin1(headerValue("Content-Type")));
    return match.hasMatch() ? match.captured(1) : QString();
}

qint64 HTTPResponse::expectedContentLength() const
{
    const QByteArray value = headerValue("Content-Length").trimmed();
    bool ok = false;
    const qint64 length = value.toLongLong(&ok);
    // A missing field, text or a negative number such as -5 gives -1, so 0 still means an
    // announced empty body.
    return ok && length >= 0 ? length : -1;
}

QString HTTPResponse::authenticationScheme() const
{
    // The scheme is the first word: Basic realm="x" gives Basic.
    const QString field = QString::fromLatin1(headerValue("WWW-Authenticate")).trimmed();
    return field.section(QLatin1Char(' '), 0, 0);
}

QString HTTPResponse::authenticationRealm() const
{
    // The backslash keeps the last quote from ending the raw string early; to the pattern it is a
    // plain quote.
    static const QRegularExpression realm(QStringLiteral(R"(realm\s*=\s*"([^"]*)\")"),
                                          QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = realm.match(QString::fromUtf8(headerValue("WWW-Authenticate")));
    return match.hasMatch() ? match.captured(1) : QString();
}

} // namespace nvl
