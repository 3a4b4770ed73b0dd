#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QTimeZone>

// Dates in the text forms of feeds, XML-RPC and directory listings, and the date tests of publishing. Dates
// are QDateTime in UTC; an invalid (null) QDateTime stands for "no date", both as a reader's answer for text
// it cannot read and as an argument. Nothing here depends on the user's locale unless its name says
// "localized" or it searches the user's own text. `zone` is where forms without a zone of their own are read
// and written: the system's zone unless a caller (or a test) names another.
namespace DateExtensions {

// Era (0 before Christ, 1 after), year of the era, month, day, hour, minute and second of the Gregorian
// calendar.
struct DateComponents {
    int era = 0;
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    bool operator==(const DateComponents&) const = default;
};

// Readers ignore white space around the text and count on the proleptic Gregorian calendar, as QDate
// and the writers do.
// "Tue, 03 Jun 2025 14:05:09 +0200", "... GMT" or "03 Jun 2025 14:05:09 +0200"; English names only. A
// year of two digits is read as RFC 2822 says: 00 to 49 as 2000 to 2049, 50 to 99 as 1950 to 1999.
QDateTime dateFromRFC822String(const QString& text);
// The ISO 8601 forms of feeds and XML-RPC, the pattern chosen by the length of the text.
// Forms without a zone are read in `zone`, the system's when none is given.
QDateTime dateFromISO8601String(const QString& text);
QDateTime dateFromISO8601String(const QString& text, const QTimeZone& zone);
// "EEE, dd MMM yyyy HH:mm:ss Z" in English, e.g. "Tue, 03 Jun 2025 14:05:09 +0200".
QString stringInRFC822Format(const QDateTime& date, const QTimeZone& zone);
// ... in the system's zone, which is looked up again only when the TZ environment variable changes
// (feeds write thousands of dates, and each lookup reads the file system).
QString stringInRFC822Format(const QDateTime& date);
// "yyyyMMdd'T'HH:mm:ss'Z'" in UTC.
QString stringInXMLRPCISO8601Format(const QDateTime& date);
// The date and time columns of a DOS-style listing joined by two spaces: "06-03-25  02:05PM" or
// "06-03-2025  02:05PM".
QDateTime dateWithDOSFormatString(const QString& text, const QTimeZone& zone = QTimeZone::systemTimeZone());

// The same minute with the seconds set to zero (smaller units kept).
QDateTime dateWithZeroSeconds(const QDateTime& date, const QTimeZone& zone = QTimeZone::systemTimeZone());
// Less than one second apart; false when either date is missing.
bool matchesDateToSecond(const QDateTime& date, const QDateTime& other);
// Strictly later; false when either date is missing.
bool isAfterDate(const QDateTime& date, const QDateTime& other);

// A date that the search field's date detection resolved into the future (as "Friday" becomes next Friday)
// moved into the past unless the searched text names it precisely, since searches mean the past.
QDateTime shiftFutureDetectedDateIntoPastWithOriginalString(const QDateTime& date, const QString& originalString,
                                                            const QDateTime& now = QDateTime::currentDateTimeUtc(),
                                                            const QTimeZone& zone = QTimeZone::systemTimeZone(),
                                                            const QLocale& locale = QLocale());

DateComponents intentsComponents(const QDateTime& date, const QTimeZone& zone = QTimeZone::systemTimeZone());

} // namespace DateExtensions
