/*
 * Checks the reading and writing of dates as RFC 822, ISO 8601, XML-RPC and DOS listing text, and
 * the helpers that compare, trim, shift and split dates. A function ending in _data fills a table,
 * and Qt Test runs its partner once per row. Expected instants are held in UTC, while the
 * conversions get a zone as argument or fall back on the system zone. The default locale is set to
 * German before the tests, so English names have to be handled without it. Tests that change TZ
 * put it back before they compare, as a failed comparison leaves the function at once.
 */
#include "text/DateExtensions.h"

#include <QTest>

using namespace Qt::StringLiterals;
using namespace DateExtensions;

Q_DECLARE_METATYPE(DateExtensions::DateComponents)

namespace {

// Berlin is one hour ahead of UTC in winter and two in summer, so rows from both seasons show
// whether the offset belongs to the date being converted.
const QTimeZone berlin("Europe/Berlin");

QDateTime utc(int year, int month, int day, int hour, int minute, int second, int millisecond = 0)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second, millisecond), Qt::UTC);
}

// Takes wall-clock time in Berlin and returns the instant in UTC: 14:05 on 3 June 2025 becomes
// 12:05, and 12:00 on 24 December 2024 becomes 11:00.
QDateTime inBerlin(int year, int month, int day, int hour, int minute, int second = 0)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second), berlin).toUTC();
}

} // namespace

class TestDates : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test runs this slot before the others and skips them if it fails.
    void initTestCase()
    {
        // An invalid zone, as on a system without time zone data, would otherwise show up as many
        // puzzling mismatches in later tests.
        QVERIFY(berlin.isValid());
        // Output and English parsing must not follow the user's language.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    }

    void readingRFC822_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDateTime>("expected");

        // The offset is taken away from the written time: 14:05:09 at +0200 is 12:05:09 UTC, and
        // in the next row 14:05:09 at -0500 is 19:05:09.
        QTest::newRow("numeric zone") << u"Tue, 03 Jun 2025 14:05:09 +0200"_s << utc(2025, 6, 3, 12, 5, 9);
        QTest::newRow("negative zone") << u"Tue, 03 Jun 2025 14:05:09 -0500"_s << utc(2025, 6, 3, 19, 5, 9);
        QTest::newRow("GMT") << u"Tue, 03 Jun 2025 14:05:09 GMT"_s << utc(2025, 6, 3, 14, 5, 9);
        // EST counts as five hours behind UTC even on a June date, when clocks in that region show
        // summer time.
        QTest::newRow("zone abbreviation") << u"Tue, 03 Jun 2025 14:05:09 EST"_s << utc(2025, 6, 3, 19, 5, 9);
        QTest::newRow("no day name") << u"03 Jun 2025 14:05:09 +0200"_s << utc(2025, 6, 3, 12, 5, 9);
        QTest::newRow("day of one digit") << u"Tue, 3 Jun 2025 14:05:09 GMT"_s << utc(2025, 6, 3, 14, 5, 9);
        // RFC 822 makes the day name and the seconds optional.
        QTest::newRow("no seconds") << u"Tue, 03 Jun 2025 14:05 GMT"_s << utc(2025, 6, 3, 14, 5, 0);
        QTest::newRow("no day name, zone abbreviation") << u"07 Nov 2015 12:00:00 EST"_s << utc(2015, 11, 7, 17, 0, 0);
        QTest::newRow("no day name, no seconds") << u"8 Nov 2015 09:30 +0100"_s << utc(2015, 11, 8, 8, 30, 0);
        // "Di" and "Mai" are valid names in the default locale set by initTestCase, so these two
        // rows fail if the reader consults that locale.
        QTest::newRow("German day name") << u"Di, 03 Jun 2025 14:05:09 +0200"_s << QDateTime();
        QTest::newRow("German month name") << u"Tue, 03 Mai 2025 14:05:09 +0200"_s << QDateTime();
        // June has 30 days; the date must be refused, not carried over to 1 July.
        QTest::newRow("day out of range") << u"Tue, 31 Jun 2025 14:05:09 +0200"_s << QDateTime();
        QTest::newRow("hour out of range") << u"Tue, 03 Jun 2025 25:05:09 +0200"_s << QDateTime();
        // A readable date at the front is not enough: the trailing zone comment makes the whole
        // text invalid.
        QTest::newRow("text left over") << u"Tue, 03 Jun 2025 14:05:09 +0200 (CEST)"_s << QDateTime();
        QTest::newRow("ISO text") << u"2025-06-03T14:05:09Z"_s << QDateTime();
        QTest::newRow("one digit") << u"7"_s << QDateTime();
        QTest::newRow("empty") << QString() << QDateTime();
        QTest::newRow("only white space") << u" \n "_s << QDateTime();

        // Two-digit years as RFC 2822 reads them; four digits are taken as they are.
        QTest::newRow("year 02") << u"Sat, 07 Sep 02 00:00:01 GMT"_s << utc(2002, 9, 7, 0, 0, 1);
        // 49 and 50 are the two sides of the century split: 49 gives 2049, 50 gives 1950.
        QTest::newRow("year 49") << u"Fri, 31 Dec 49 12:00:00 +0000"_s << utc(2049, 12, 31, 12, 0, 0);
        QTest::newRow("year 50") << u"Sun, 01 Jan 50 00:00:00 GMT"_s << utc(1950, 1, 1, 0, 0, 0);
        QTest::newRow("year 99") << u"Fri, 31 Dec 99 23:59:59 GMT"_s << utc(1999, 12, 31, 23, 59, 59);
        // The two-digit year and the offset work together here: one second past midnight on 7
        // September at +0200 is 22:00:01 UTC on the 6th.
        QTest::newRow("year 02 without a day name") << u"07 Sep 02 00:00:01 +0200"_s << utc(2002, 9, 6, 22, 0, 1);
        QTest::newRow("year 1925") << u"Thu, 01 Jan 1925 00:00:00 GMT"_s << utc(1925, 1, 1, 0, 0, 0);

        QTest::newRow("line breaks around")
            << u"\n    Wed, 01 May 2024 10:00:00 GMT\n  "_s << utc(2024, 5, 1, 10, 0, 0);
        QTest::newRow("tab before a numeric zone")
            << u"\tWed, 01 May 2024 10:00:00 +0100"_s << utc(2024, 5, 1, 9, 0, 0);

        // One calendar before and after the Gregorian reform, as QDate counts.
        QTest::newRow("1500") << u"Thu, 01 Mar 1500 12:00:00 GMT"_s << utc(1500, 3, 1, 12, 0, 0);
        // Monday is right for 4 October 1582 only when Gregorian rules are carried back before the
        // reform; the Julian calendar has a Thursday there. The day name thus has to agree with
        // the calendar QDate uses.
        QTest::newRow("day before the reform") << u"Mon, 04 Oct 1582 00:00:00 GMT"_s << utc(1582, 10, 4, 0, 0, 0);
        QTest::newRow("first day of the reform") << u"Fri, 15 Oct 1582 00:00:00 GMT"_s << utc(1582, 10, 15, 0, 0, 0);
        // 1600 is divisible by 400 and so keeps its leap day, unlike 1500 in the Gregorian count.
        QTest::newRow("Gregorian leap day of 1600") << u"Tue, 29 Feb 1600 00:00:00 GMT"_s << utc(1600, 2, 29, 0, 0, 0);
    }

    void readingRFC822()
    {
        QFETCH(QString, text);
        QFETCH(QDateTime, expected);
        const QDateTime date = dateFromRFC822String(text);
        // Two invalid QDateTime values compare equal, so rows expecting QDateTime() demand an
        // invalid result.
        QCOMPARE(date, expected);
        // QDateTime equality looks at the instant and ignores how it is represented, hence the
        // separate check that valid results are in UTC.
        if (expected.isValid()) {
            QCOMPARE(date.timeSpec(), Qt::UTC);
        }
    }

    void readingISO8601_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDateTime>("expected");

        QTest::newRow("Z, 20 characters") << u"2025-06-03T14:05:09Z"_s << utc(2025, 6, 3, 14, 5, 9);
        QTest::newRow("zone with colon, 25 characters") << u"2025-06-03T14:05:09+02:00"_s << utc(2025, 6, 3, 12, 5, 9);
        // A negative offset is added, minutes included: 14:05:09 plus 7:30 is 21:35:09 UTC.
        QTest::newRow("negative zone") << u"2025-06-03T14:05:09-07:30"_s << utc(2025, 6, 3, 21, 35, 9);
        QTest::newRow("fraction and zone") << u"2025-06-03T14:05:09.123+02:00"_s << utc(2025, 6, 3, 12, 5, 9, 123);
        QTest::newRow("fraction and Z") << u"2025-06-03T14:05:09.123Z"_s << utc(2025, 6, 3, 14, 5, 9, 123);
        // The fraction is a decimal part of a second, so .5 means 500 milliseconds, not 5.
        QTest::newRow("one fraction digit") << u"2025-06-03T14:05:09.5+00:00"_s << utc(2025, 6, 3, 14, 5, 9, 500);
        // The compact form carries no zone and takes the one passed in: 14:05:09 in Berlin's
        // summer is 12:05:09 UTC.
        QTest::newRow("XML-RPC form in the given zone") << u"20250603T14:05:09"_s << utc(2025, 6, 3, 12, 5, 9);
        // A bare year means midnight on 1 January in the given zone, which for Berlin is 23:00 UTC
        // on 31 December of the year before.
        QTest::newRow("year: start in the given zone") << u"2025"_s << utc(2024, 12, 31, 23, 0, 0);
        // Likewise the month starts on 1 June at 00:00 in Berlin, or 22:00 UTC on 31 May.
        QTest::newRow("month") << u"2025-06"_s << utc(2025, 5, 31, 22, 0, 0);
        QTest::newRow("day in summer") << u"2025-06-03"_s << utc(2025, 6, 2, 22, 0, 0);
        QTest::newRow("day in winter") << u"2025-01-15"_s << utc(2025, 1, 14, 23, 0, 0);
        // With dashes and a time, a zone is required; the given zone does not fill in for it as it
        // does for the compact form above.
        QTest::newRow("no zone, 19 characters") << u"2025-06-03T14:05:09"_s << QDateTime();
        QTest::newRow("month out of range") << u"2025-13-03"_s << QDateTime();
        QTest::newRow("day out of range") << u"2025-02-30"_s << QDateTime();
        QTest::newRow("not a date") << u"abcd"_s << QDateTime();
        QTest::newRow("three characters") << u"202"_s << QDateTime();
        QTest::newRow("two characters") << u"20"_s << QDateTime();
        QTest::newRow("one character") << u"2"_s << QDateTime();
        QTest::newRow("empty") << QString() << QDateTime();
        // White space around the text must not hide which form it has; the instant is the same as
        // in the 25-character row.
        QTest::newRow("line breaks around")
            << u"\n      2025-06-03T14:05:09+02:00\n    "_s << utc(2025, 6, 3, 12, 5, 9);
        QTest::newRow("blanks around Z") << u"  2025-06-03T14:05:09Z "_s << utc(2025, 6, 3, 14, 5, 9);
        QTest::newRow("before the Gregorian reform") << u"1500-03-01T12:00:00Z"_s << utc(1500, 3, 1, 12, 0, 0);
        QTest::newRow("day before the reform") << u"1582-10-04T00:00:00+00:00"_s << utc(1582, 10, 4, 0, 0, 0);
    }

    void readingISO8601()
    {
        QFETCH(QString, text);
        QFETCH(QDateTime, expected);
        const QDateTime date = dateFromISO8601String(text, berlin);
        QCOMPARE(date, expected);
        if (expected.isValid()) {
            QCOMPARE(date.timeSpec(), Qt::UTC);
        }
    }

    void readingWithoutZoneUsesTheSystemZone()
    {
        // The expected instant is built from the machine's own zone, so the test holds wherever it
        // runs.
        const QDateTime expected = QDateTime(QDate(2025, 6, 3), QTime(14, 5, 9), QTimeZone::systemTimeZone()).toUTC();
        QCOMPARE(dateFromISO8601String(u"20250603T14:05:09"_s), expected);
    }

    void writingRFC822_data()
    {
        QTest::addColumn<QDateTime>("date");
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QString>("expected");

        // The 750 milliseconds check that writing cuts the fraction off: the rows expect second
        // 09, not 10.
        const QDateTime date = utc(2025, 6, 3, 12, 5, 9, 750);
        QTest::newRow("summer time") << date << "Europe/Berlin"_ba << u"Tue, 03 Jun 2025 14:05:09 +0200"_s;
        QTest::newRow("west of UTC") << date << "America/New_York"_ba << u"Tue, 03 Jun 2025 08:05:09 -0400"_s;
        QTest::newRow("half hour") << date << "Asia/Kolkata"_ba << u"Tue, 03 Jun 2025 17:35:09 +0530"_s;
        QTest::newRow("UTC") << date << "UTC"_ba << u"Tue, 03 Jun 2025 12:05:09 +0000"_s;
        // 23:30 UTC is 00:30 the next day in Berlin, so day name, day, month and year must all
        // come from the zone's local date.
        QTest::newRow("day changes") << utc(2025, 12, 31, 23, 30, 0) << "Europe/Berlin"_ba
                                     << u"Thu, 01 Jan 2026 00:30:00 +0100"_s;
        // A missing date gives empty text. QCOMPARE treats null and empty strings as equal, so the
        // row does not tell them apart.
        QTest::newRow("no date") << QDateTime() << "UTC"_ba << QString();
    }

    void writingRFC822()
    {
        QFETCH(QDateTime, date);
        QFETCH(QByteArray, zone);
        QFETCH(QString, expected);
        QCOMPARE(stringInRFC822Format(date, QTimeZone(zone)), expected);
    }

    // Written and read again, a date stays on its day, however old.
    void rfc822RoundTripKeepsTheDay_data()
    {
        QTest::addColumn<QDateTime>("date");
        QTest::newRow("1000") << utc(1000, 1, 1, 0, 0, 0);
        QTest::newRow("1500") << utc(1500, 3, 1, 12, 0, 0);
        QTest::newRow("day before the reform") << utc(1582, 10, 4, 23, 59, 59);
        QTest::newRow("first day of the reform") << utc(1582, 10, 15, 0, 0, 0);
        QTest::newRow("2002") << utc(2002, 9, 7, 0, 0, 1);
    }

    void rfc822RoundTripKeepsTheDay()
    {
        QFETCH(QDateTime, date);
        const QString written = stringInRFC822Format(date, QTimeZone::utc());
        // Skips the five characters of the day name, comma and blank, then compares eleven, such
        // as "07 Sep 2002". This catches a calendar shift in writing that an equal and opposite
        // shift in reading would cancel out.
        QCOMPARE(written.mid(5, 11), QLocale::c().toString(date.date(), u"dd MMM yyyy"_s));
        QCOMPARE(dateFromRFC822String(written), date);
        // A second pass starts from the value just read, to show that repeated saving does not
        // move the date.
        QCOMPARE(dateFromRFC822String(stringInRFC822Format(dateFromRFC822String(written), QTimeZone::utc())), date);
    }

    void rfc822RoundTripKeepsTheSecond()
    {
        // Just over a second before Berlin changes to summer time at 01:00 UTC, with 999
        // milliseconds that must be dropped rather than rounded up.
        const QDateTime date = utc(2025, 3, 30, 0, 59, 58, 999);
        // Chatham and St John's have offsets that are not whole hours, so the minutes of the
        // offset must survive the trip too.
        for (const QByteArray& zone : {"Europe/Berlin"_ba, "Pacific/Chatham"_ba, "America/St_Johns"_ba}) {
            const QDateTime read = dateFromRFC822String(stringInRFC822Format(date, QTimeZone(zone)));
            QCOMPARE(read, utc(2025, 3, 30, 0, 59, 58));
        }
        QCOMPARE(dateFromRFC822String(stringInRFC822Format(date)), utc(2025, 3, 30, 0, 59, 58));
    }

    void writingRFC822InTheSystemZoneFollowsTZ()
    {
        // qgetenv gives an empty array both for an unset and for an empty variable, so whether TZ
        // existed is remembered separately.
        const bool wasSet = qEnvironmentVariableIsSet("TZ");
        const QByteArray saved = qgetenv("TZ");
        const QDateTime date = utc(2025, 6, 3, 12, 5, 9);
        qputenv("TZ", "Europe/Berlin");
        // The local name hides the inBerlin helper within this function.
        const QString inBerlin = stringInRFC822Format(date);
        // The second change within one process shows that the zone from the first call is not
        // kept.
        qputenv("TZ", "Asia/Kolkata");
        const QString inKolkata = stringInRFC822Format(date);
        // Restoring comes before the comparisons, since a failing QCOMPARE would return and leave
        // the changed TZ to later tests.
        if (wasSet) {
            qputenv("TZ", saved);
        } else {
            qunsetenv("TZ");
        }
        QCOMPARE(inBerlin, u"Tue, 03 Jun 2025 14:05:09 +0200"_s);
        QCOMPARE(inKolkata, u"Tue, 03 Jun 2025 17:35:09 +0530"_s);
    }

    // The system zone's path works fields out from the instant when the zone keeps one offset.
    void writingRFC822InTheSystemZone_data()
    {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QDateTime>("date");
        QTest::addColumn<QString>("expected");

        // One millisecond before 1970 is -1 since the epoch. Dividing by 1000 with truncation
        // gives 0 and so 1 January 1970; the seconds must be rounded down instead.
        QTest::newRow("before 1970") << "UTC"_ba << utc(1969, 12, 31, 23, 59, 59, 999)
                                     << u"Wed, 31 Dec 1969 23:59:59 +0000"_s;
        // The sign in Etc names is reversed: Etc/GMT-14 is 14 hours ahead, so 10:00 on 28 February
        // reaches midnight on the leap day.
        QTest::newRow("fixed zone east, leap day")
            << "Etc/GMT-14"_ba << utc(2024, 2, 28, 10, 0, 0) << u"Thu, 29 Feb 2024 00:00:00 +1400"_s;
        // Twelve hours behind, 11:59:59 on 1 January falls on the last second of 1999.
        QTest::newRow("fixed zone west, year changes")
            << "Etc/GMT+12"_ba << utc(2000, 1, 1, 11, 59, 59) << u"Fri, 31 Dec 1999 23:59:59 -1200"_s;
        QTest::newRow("first four-digit year")
            << "UTC"_ba << utc(1000, 1, 1, 0, 0, 0) << u"Wed, 01 Jan 1000 00:00:00 +0000"_s;
        QTest::newRow("last four-digit year")
            << "UTC"_ba << utc(9999, 12, 31, 23, 59, 59) << u"Fri, 31 Dec 9999 23:59:59 +0000"_s;
        // The year is written in full and not cut to four digits.
        QTest::newRow("five-digit year") << "UTC"_ba << utc(10000, 1, 1, 0, 0, 0)
                                         << u"Sat, 01 Jan 10000 00:00:00 +0000"_s;
        QTest::newRow("winter time") << "Europe/Berlin"_ba << utc(2025, 1, 15, 12, 0, 0)
                                     << u"Wed, 15 Jan 2025 13:00:00 +0100"_s;
        QTest::newRow("no date") << "UTC"_ba << QDateTime() << QString();
    }

    void writingRFC822InTheSystemZone()
    {
        QFETCH(QByteArray, zone);
        QFETCH(QDateTime, date);
        QFETCH(QString, expected);
        const bool wasSet = qEnvironmentVariableIsSet("TZ");
        const QByteArray saved = qgetenv("TZ");
        qputenv("TZ", zone);
        // The text is made while TZ still holds the row's zone; the comparison can wait until it
        // is restored.
        const QString written = stringInRFC822Format(date);
        if (wasSet) {
            qputenv("TZ", saved);
        } else {
            qunsetenv("TZ");
        }
        QCOMPARE(written, expected);
    }

    void writingXMLRPC()
    {
        QCOMPARE(stringInXMLRPCISO8601Format(utc(2025, 6, 3, 12, 5, 9)), u"20250603T12:05:09Z"_s);
        // A date held in another zone is converted first, so 14:05:09 in Berlin is written as
        // 12:05:09 with Z.
        const QDateTime inZone = QDateTime(QDate(2025, 6, 3), QTime(14, 5, 9), berlin);
        QCOMPARE(stringInXMLRPCISO8601Format(inZone), u"20250603T12:05:09Z"_s);
        QCOMPARE(stringInXMLRPCISO8601Format(QDateTime()), QString());
    }

    void readingDOSListings_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDateTime>("expected");

        // The month comes first and the clock has twelve hours: 06-03-25 is 3 June, and 02:05PM is
        // 14:05.
        QTest::newRow("two-digit year, afternoon") << u"06-03-25  02:05PM"_s << inBerlin(2025, 6, 3, 14, 5);
        // Hour 12 is the special case: 12:05AM becomes 0:05, while 12:00PM in the next row stays
        // 12:00.
        QTest::newRow("four-digit year, midnight hour") << u"06-03-2025  12:05AM"_s << inBerlin(2025, 6, 3, 0, 5);
        QTest::newRow("noon") << u"12-24-2024  12:00PM"_s << inBerlin(2024, 12, 24, 12, 0);
        // 13 is refused as a month, not swapped with the day.
        QTest::newRow("month out of range") << u"13-03-25  02:05PM"_s << QDateTime();
        QTest::newRow("hour out of range") << u"06-03-25  13:05PM"_s << QDateTime();
        QTest::newRow("other length") << u"6-3-25  2:05PM"_s << QDateTime();
        QTest::newRow("Unix listing date") << u"Jun  3 14:05"_s << QDateTime();
    }

    void readingDOSListings()
    {
        QFETCH(QString, text);
        QFETCH(QDateTime, expected);
        QCOMPARE(dateWithDOSFormatString(text, berlin), expected);
    }

    void zeroSeconds()
    {
        // Only the seconds are cleared; the 250 milliseconds stay.
        QCOMPARE(dateWithZeroSeconds(utc(2025, 6, 3, 12, 5, 59, 250), berlin), utc(2025, 6, 3, 12, 5, 0, 250));
        QCOMPARE(dateWithZeroSeconds(utc(2025, 6, 3, 12, 5, 0), berlin), utc(2025, 6, 3, 12, 5, 0));
        // A zone with a whole-minute offset but seconds of its own in local mean time: the local second is
        // what becomes zero.
        const QTimeZone amsterdam("Europe/Amsterdam");
        const QDateTime old = utc(1900, 6, 1, 12, 0, 10);
        const QDateTime zeroed = dateWithZeroSeconds(old, amsterdam);
        QCOMPARE(zeroed.toTimeZone(amsterdam).time().second(), 0);
        // The result is checked by its limits, not by a fixed instant, as the offset for 1900
        // comes from the time zone data. With an offset of 19 minutes 32 seconds, local time is
        // 12:19:42 and the result lies 42 seconds earlier.
        QVERIFY(zeroed <= old && zeroed.secsTo(old) < 60);
        QVERIFY(!dateWithZeroSeconds(QDateTime()).isValid());
    }

    void comparisons_data()
    {
        QTest::addColumn<QDateTime>("date");
        QTest::addColumn<QDateTime>("other");
        QTest::addColumn<bool>("matchesToSecond");
        QTest::addColumn<bool>("isAfter");

        const QDateTime base = utc(2025, 6, 3, 12, 0, 0);
        QTest::newRow("equal") << base << base << true << false;
        QTest::newRow("0.999 s later") << base.addMSecs(999) << base << true << true;
        // Matching goes by distance, not by equal second fields: 11:59:59.001 and 12:00:00 match,
        // being less than 1000 milliseconds apart. Being after is decided to the millisecond.
        QTest::newRow("0.999 s earlier") << base.addMSecs(-999) << base << true << false;
        QTest::newRow("1.0 s later") << base.addMSecs(1000) << base << false << true;
        QTest::newRow("1.0 s earlier") << base.addMSecs(-1000) << base << false << false;
        // A missing date on either side makes both answers false.
        QTest::newRow("other missing") << base << QDateTime() << false << false;
        QTest::newRow("receiver missing") << QDateTime() << base << false << false;
        QTest::newRow("same instant, other zone") << base << base.toTimeZone(berlin) << true << false;
    }

    void comparisons()
    {
        QFETCH(QDateTime, date);
        QFETCH(QDateTime, other);
        QFETCH(bool, matchesToSecond);
        QFETCH(bool, isAfter);
        QCOMPARE(matchesDateToSecond(date, other), matchesToSecond);
        QCOMPARE(isAfterDate(date, other), isAfter);
    }

    void shiftingDetectedDates_data()
    {
        QTest::addColumn<QDateTime>("detected");
        QTest::addColumn<QString>("searched");
        QTest::addColumn<QDateTime>("expected");

        // Now is Wednesday, 4 June 2025, 10:00 in Berlin.
        const QDateTime saturday = inBerlin(2025, 6, 7, 12, 0);
        const QDateTime tomorrow = inBerlin(2025, 6, 5, 12, 0);
        QTest::newRow("day and month named") << saturday << u"Saturday June 7"_s << saturday;
        QTest::newRow("short names, any case") << saturday << u"sat jun"_s << saturday;
        // With no month in the searched text, a future Saturday is taken to mean the last one: 7
        // June goes back seven days to 31 May.
        QTest::newRow("day name alone") << saturday << u"saturday"_s << inBerlin(2025, 5, 31, 12, 0);
        // The word "tomorrow" shows that the future is meant and stops the shift; the same day
        // found by its name in the next row goes back a week.
        QTest::newRow("tomorrow named") << tomorrow << u"notes from Tomorrow"_s << tomorrow;
        QTest::newRow("tomorrow by day name") << tomorrow << u"thursday"_s << inBerlin(2025, 5, 29, 12, 0);
        QTest::newRow("a week ahead") << inBerlin(2025, 6, 11, 9, 0) << u"wednesday"_s << inBerlin(2025, 6, 4, 9, 0);
        // 18:00 is still ahead of now, but on the same day, so it stays.
        QTest::newRow("later today") << inBerlin(2025, 6, 4, 18, 0) << u"today"_s << inBerlin(2025, 6, 4, 18, 0);
        QTest::newRow("past") << inBerlin(2025, 5, 1, 8, 0) << u"May 1"_s << inBerlin(2025, 5, 1, 8, 0);
        QTest::newRow("month ahead without year")
            << inBerlin(2025, 7, 4, 12, 0) << u"July 4"_s << inBerlin(2024, 7, 4, 12, 0);
        QTest::newRow("month ahead with year")
            << inBerlin(2025, 7, 4, 12, 0) << u"July 4 2025"_s << inBerlin(2025, 7, 4, 12, 0);
        // Without a year in the text July 4 went back one year, but a date more than a year ahead
        // is left as detected.
        QTest::newRow("more than a year ahead")
            << inBerlin(2026, 8, 1, 12, 0) << u"August 1"_s << inBerlin(2026, 8, 1, 12, 0);
    }

    void shiftingDetectedDates()
    {
        QFETCH(QDateTime, detected);
        QFETCH(QString, searched);
        QFETCH(QDateTime, expected);
        // Now, zone and locale are passed in, so the result depends neither on the clock nor on
        // the German default.
        const QDateTime now = inBerlin(2025, 6, 4, 10, 0);
        const QLocale english(QLocale::English, QLocale::UnitedStates);
        QCOMPARE(shiftFutureDetectedDateIntoPastWithOriginalString(detected, searched, now, berlin, english), expected);
    }

    void components()
    {
        const DateComponents summer = intentsComponents(utc(2025, 6, 3, 23, 5, 9), berlin);
        // 23:05:09 UTC is already 01:05:09 on 4 June in Berlin. The leading 1 is the era, which
        // the year -44 below turns to 0 while its year is given as 44 without the sign.
        QCOMPARE(summer, (DateComponents{1, 2025, 6, 4, 1, 5, 9}));
        const DateComponents ancient =
            intentsComponents(QDateTime(QDate(-44, 3, 15), QTime(12, 0), Qt::UTC), QTimeZone("UTC"));
        QCOMPARE(ancient, (DateComponents{0, 44, 3, 15, 12, 0, 0}));
    }
};

QTEST_GUILESS_MAIN(TestDates)
#include "tst_dates.moc"
