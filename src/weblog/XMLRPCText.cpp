/*
 * Reads the text of XML-RPC numbers and dates leniently: a number is taken from the front of the
 * text, with zero when none is found. Dates go through dateFromText first and then, for members in
 * GMT, through asGMT, which decides by the time spec the first step left on the date.
 */
#include "weblog/XMLRPCText.h"

#include "text/DateExtensions.h"

#include <QRegularExpression>

namespace XMLRPCText {

qint64 leadingInteger(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral("^\\s*([+-]?\\d+)"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch()) {
        return 0;
    }
    bool ok = false;
    // Digits beyond the range of 64 bits fail the conversion, so they give 0 too.
    const qint64 value = match.captured(1).toLongLong(&ok);
    return ok ? value : 0;
}

double leadingDouble(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral("^\\s*([+-]?(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)?)"));
    const QRegularExpressionMatch match = pattern.match(text);
    return match.hasMatch() ? match.captured(1).toDouble() : 0.0;
}

bool isPostID(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral("^[0-9]+$"));
    return pattern.match(text).hasMatch();
}

QDateTime dateFromText(const QString& text, const QTimeZone& zone)
{
    const QString trimmed = text.trimmed();
    static const QRegularExpression ownForm(QStringLiteral("^\\d{8}T\\d{2}:\\d{2}:\\d{2}Z$"));
    if (ownForm.match(trimmed).hasMatch()) {
        const QDateTime read = QDateTime::fromString(trimmed.left(17), QStringLiteral("yyyyMMdd'T'HH:mm:ss"));
        return read.isValid() ? QDateTime(read.date(), read.time(), Qt::UTC) : QDateTime();
    }
    const QDateTime read = DateExtensions::dateFromISO8601String(trimmed, zone);
    static const QRegularExpression zoneless(QStringLiteral("^\\d{8}T\\d{2}:\\d{2}:\\d{2}$"));
    return read.isValid() && zoneless.match(trimmed).hasMatch() ? read.toTimeZone(zone) : read;
}

QDateTime asGMT(const QDateTime& date)
{
    if (!date.isValid() || (date.timeSpec() != Qt::TimeZone && date.timeSpec() != Qt::LocalTime)) {
        return date;
    }
    // Keeps the clock reading, not the instant: 12:00 read in a zone at +02:00 becomes 12:00 UTC,
    // not 10:00.
    return QDateTime(date.date(), date.time(), Qt::UTC);
}

} // namespace XMLRPCText
