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
// reader, where a form without a zone is read in the given zone.
QDateTime dateFromText(const QString& text, const QTimeZone& zone = QTimeZone::systemTimeZone());

} // namespace XMLRPCText
