#pragma once

#include <QDateTime>
#include <QString>
#include <QTimeZone>

// How the XML-RPC codec reads the text of numbers and dates.
namespace XMLRPCText {

// The leading integer of the text (after white space, with an optional sign); 0 when there is none.
qint64 leadingInteger(const QString& text);
// The leading floating-point number of the text; 0 when there is none.
double leadingDouble(const QString& text);
// Whether the whole text is a post ID: one or more ASCII digits and nothing else.
bool isPostID(const QString& text);
// "yyyyMMdd'T'HH:mm:ss'Z'" (what the codec writes) as UTC; any other form through the feed date
// reader, where a form without a zone is read in the given zone. A date read without a zone keeps
// that zone, so that asGMT can tell it from one the server zoned.
QDateTime dateFromText(const QString& text, const QTimeZone& zone = QTimeZone::systemTimeZone());
// The date of a member the server documents as GMT ("post_date_gmt", "date_created_gmt"): servers
// send it without a zone, which reads as local time, so a date read without a zone is taken at its
// wall-clock time in UTC. A zoned date stays as it is.
QDateTime asGMT(const QDateTime& date);

} // namespace XMLRPCText
