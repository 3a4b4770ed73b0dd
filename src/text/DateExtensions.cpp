#include "text/DateExtensions.h"

#include "text/LocaleCategories.h"

#include <unicode/calendar.h>
#include <unicode/coll.h>
#include <unicode/gregocal.h>
#include <unicode/reldatefmt.h>
#include <unicode/smpdtfmt.h>
#include <unicode/stsearch.h>
#include <unicode/timezone.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>

namespace {

// "EEE, dd MMM yyyy HH:mm:ss Z" for the instant at `offsetSeconds` from UTC, worked out field by
// field from the count of days: a pattern is parsed again on every call, a zone conversion costs
// more than the rest, and feeds hold thousands of dates. Null outside the years 1000 to 9999.
QString rfc822Text(qint64 msecsSinceEpoch, int offsetSeconds)
{
    static constexpr char DayNames[7][4] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    static constexpr char MonthNames[12][4] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    constexpr qint64 MSecsPerDay = 86400000;
    const qint64 local = msecsSinceEpoch + qint64(offsetSeconds) * 1000;
    qint64 days = local / MSecsPerDay;
    qint64 msecsOfDay = local % MSecsPerDay;
    if (msecsOfDay < 0) {
        msecsOfDay += MSecsPerDay;
        --days;
    }
    // 1 January 1970 was a Thursday.
    const int weekday = int(((days + 3) % 7 + 7) % 7);
    // The proleptic Gregorian calendar in eras of 400 years, counted from 1 March 0000 so that a
    // leap day ends the year.
    const qint64 shifted = days + 719468;
    const qint64 era = (shifted >= 0 ? shifted : shifted - 146096) / 146097;
    const qint64 dayOfEra = shifted - era * 146097;
    const qint64 yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const qint64 dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const qint64 monthIndex = (5 * dayOfYear + 2) / 153;
    const int day = int(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
    const int month = int(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
    const qint64 year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    if (year < 1000 || year > 9999) {
        return QString();
    }
    const int seconds = int(msecsOfDay / 1000);
    const int offsetMinutes = offsetSeconds / 60;
    const int absoluteMinutes = std::abs(offsetMinutes);

    char text[32];
    char* cursor = text;
    const auto appendName = [&cursor](const char* name) {
        for (int index = 0; index < 3; ++index) {
            *cursor++ = name[index];
        }
    };
    const auto appendNumber = [&cursor](int number, int digits) {
        for (int index = digits - 1; index >= 0; --index) {
            cursor[index] = char('0' + number % 10);
            number /= 10;
        }
        cursor += digits;
    };
    appendName(DayNames[weekday]);
    *cursor++ = ',';
    *cursor++ = ' ';
    appendNumber(day, 2);
    *cursor++ = ' ';
    appendName(MonthNames[month - 1]);
    *cursor++ = ' ';
    appendNumber(int(year), 4);
    *cursor++ = ' ';
    appendNumber(seconds / 3600, 2);
    *cursor++ = ':';
    appendNumber(seconds / 60 % 60, 2);
    *cursor++ = ':';
    appendNumber(seconds % 60, 2);
    *cursor++ = ' ';
    *cursor++ = offsetMinutes < 0 ? '-' : '+';
    appendNumber(absoluteMinutes / 60 % 100, 2);
    appendNumber(absoluteMinutes % 60, 2);
    return QString::fromLatin1(text, cursor - text);
}

icu::UnicodeString toUnicodeString(const QString& text)
{
    return icu::UnicodeString(reinterpret_cast<const char16_t*>(text.utf16()), int32_t(text.size()));
}

QString toQString(const icu::UnicodeString& text)
{
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

icu::Locale icuLocale(const QLocale& locale)
{
    return icu::Locale(locale.name().toLatin1().constData());
}

// Dates' words and calendars follow LC_TIME for the system's locale.
icu::Locale icuTimeLocale(const QLocale& locale)
{
    return icu::Locale(nvl::icuLocaleName(locale, nvl::LocaleCategory::Time).constData());
}

// Reads the whole of `text` with one pattern. The text may be loose where feeds are (a day of one digit,
// extra spaces), but every field must be in range: the fields go into a strict calendar, which refuses
// 31 June or hour 25 instead of rolling them over. Fields are taken as GMT; forms without a zone of their
// own are moved into their zone by the caller.
// One formatter and strict calendar per pattern and thread: building them costs far more than a
// parse, and feeds hold thousands of dates.
struct DateParser {
    std::unique_ptr<icu::SimpleDateFormat> format;
    std::unique_ptr<icu::Calendar> calendar;
};

// How a year of two digits is read where the pattern has "yy": in the century around today, or as
// RFC 2822 (section 4.3) says, 00 to 49 as 2000 to 2049 and 50 to 99 as 1950 to 1999.
enum class TwoDigitYears { AroundToday, RFC2822 };

// Dates are read on the proleptic Gregorian calendar, as QDate and the writers count them: ICU's
// default switches to the Julian calendar before 15 October 1582.
bool makeProlepticGregorian(icu::Calendar& calendar)
{
    auto* gregorian = dynamic_cast<icu::GregorianCalendar*>(&calendar);
    if (!gregorian) {
        return false;
    }
    UErrorCode status = U_ZERO_ERROR;
    gregorian->setGregorianChange(U_DATE_MIN, status);
    return U_SUCCESS(status);
}

DateParser* parserFor(const char16_t* pattern, const char* localeName,
                      TwoDigitYears twoDigitYears = TwoDigitYears::AroundToday)
{
    thread_local std::map<std::tuple<const char16_t*, std::string, TwoDigitYears>, DateParser> parsers;
    const auto key = std::make_tuple(pattern, std::string(localeName), twoDigitYears);
    if (auto found = parsers.find(key); found != parsers.end()) {
        return found->second.format ? &found->second : nullptr;
    }
    DateParser& parser = parsers[key];
    UErrorCode status = U_ZERO_ERROR;
    auto format = std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString(pattern), icu::Locale(localeName), status);
    if (U_FAILURE(status)) {
        return nullptr;
    }
    format->setLenient(true);
    format->setTimeZone(*icu::TimeZone::getGMT());
    if (twoDigitYears == TwoDigitYears::RFC2822) {
        // 1 January 1950, 00:00 GMT.
        format->set2DigitYearStart(-631152000000.0, status);
    }
    parser.calendar.reset(format->getCalendar()->clone());
    parser.calendar->setLenient(false);
    if (U_FAILURE(status) || !makeProlepticGregorian(*parser.calendar)) {
        return nullptr;
    }
    parser.format = std::move(format);
    return &parser;
}

std::optional<QDateTime> parse(const QString& text, const char16_t* pattern, const char* localeName,
                               TwoDigitYears twoDigitYears = TwoDigitYears::AroundToday)
{
    DateParser* parser = parserFor(pattern, localeName, twoDigitYears);
    if (!parser) {
        return std::nullopt;
    }
    icu::Calendar* calendar = parser->calendar.get();
    calendar->clear();
    const icu::UnicodeString input = toUnicodeString(text);
    icu::ParsePosition position(0);
    parser->format->parse(input, *calendar, position);
    if (position.getErrorIndex() >= 0 || position.getIndex() != input.length()) {
        return std::nullopt;
    }
    UErrorCode status = U_ZERO_ERROR;
    const UDate value = calendar->getTime(status);
    if (U_FAILURE(status)) {
        return std::nullopt;
    }
    return QDateTime::fromMSecsSinceEpoch(qint64(value), Qt::UTC);
}

QDateTime parseZoned(const QString& text, const char16_t* pattern, const char* localeName,
                     TwoDigitYears twoDigitYears = TwoDigitYears::AroundToday)
{
    return parse(text, pattern, localeName, twoDigitYears).value_or(QDateTime());
}

// For patterns without a zone: the fields read are a wall-clock time in `zone`.
QDateTime parseInZone(const QString& text, const char16_t* pattern, const char* localeName, const QTimeZone& zone)
{
    const std::optional<QDateTime> fields = parse(text, pattern, localeName);
    if (!fields) {
        return QDateTime();
    }
    return QDateTime(fields->date(), fields->time(), zone).toUTC();
}

// "+01:00" becomes "+0100". Only a colon is taken out: in "...09.123Z" the same position holds a digit of the
// fraction, and removing it would read 123 ms as 13.
QString withoutZoneColon(const QString& text)
{
    const qsizetype position = text.size() - 3;
    return text.at(position) == u':' ? QString(text).remove(position, 1) : text;
}

// Decimal digits in the Unicode sense, surrogate pairs included.
bool startsWithDigit(const QString& text)
{
    if (text.size() >= 2 && text.at(0).isHighSurrogate() && text.at(1).isLowSurrogate()) {
        return QChar::isDigit(QChar::surrogateToUcs4(text.at(0), text.at(1)));
    }
    return text.front().isDigit();
}

bool endsWithDigit(const QString& text)
{
    const qsizetype size = text.size();
    if (size >= 2 && text.at(size - 2).isHighSurrogate() && text.at(size - 1).isLowSurrogate()) {
        return QChar::isDigit(QChar::surrogateToUcs4(text.at(size - 2), text.at(size - 1)));
    }
    return text.back().isDigit();
}

// Whether `needle` occurs in `text` by the locale's rules, ignoring case but not diacritics.
bool localizedCaseInsensitiveContains(const QString& text, const QString& needle, const QLocale& locale)
{
    if (needle.isEmpty() || text.isEmpty()) {
        return false;
    }
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(icuLocale(locale), status));
    auto* ruleBased = dynamic_cast<icu::RuleBasedCollator*>(collator.get());
    if (U_FAILURE(status) || !ruleBased) {
        return text.contains(needle, Qt::CaseInsensitive);
    }
    ruleBased->setStrength(icu::Collator::SECONDARY);
    icu::StringSearch search(toUnicodeString(needle), toUnicodeString(text), ruleBased, nullptr, status);
    if (U_FAILURE(status)) {
        return text.contains(needle, Qt::CaseInsensitive);
    }
    const int32_t found = search.first(status);
    return U_SUCCESS(status) && found != USEARCH_DONE;
}

// The locale's word for "tomorrow", as written in the middle of a sentence.
QString tomorrowText(const QLocale& locale)
{
    UErrorCode status = U_ZERO_ERROR;
    icu::RelativeDateTimeFormatter formatter(icuTimeLocale(locale), nullptr, UDAT_STYLE_LONG,
                                             UDISPCTX_CAPITALIZATION_FOR_MIDDLE_OF_SENTENCE, status);
    if (U_FAILURE(status)) {
        return QString();
    }
    icu::UnicodeString text;
    formatter.format(UDAT_DIRECTION_NEXT, UDAT_ABSOLUTE_DAY, text, status);
    return U_SUCCESS(status) ? toQString(text) : QString();
}

// The year of the locale's week-based calendar that the day belongs to.
int weekBasedYear(const QDate& day, const QLocale& locale)
{
    UErrorCode status = U_ZERO_ERROR;
    icu::GregorianCalendar calendar(*icu::TimeZone::getGMT(), icuTimeLocale(locale), status);
    if (U_FAILURE(status)) {
        return day.year();
    }
    calendar.clear();
    calendar.set(day.year(), day.month() - 1, day.day(), 12, 0, 0);
    const int32_t year = calendar.get(UCAL_YEAR_WOY, status);
    return U_SUCCESS(status) ? year : day.year();
}

// ---- the common forms of feed dates, read field by field
//
// ICU's parse costs more than everything else of reading an item, and feeds hold thousands of
// dates (feedxml_bench: ratio read and ratio read-atom). These readers take only the exact forms
// they name, with every field in range; for any other text they answer nothing and the ICU
// patterns read it, so that what is read never differs.

// The digits at text[from, from + count) as a number; -1 when one is no ASCII digit.
int digitsAt(QStringView text, qsizetype from, qsizetype count)
{
    if (from < 0 || from + count > text.size()) {
        return -1;
    }
    int number = 0;
    for (qsizetype index = from; index < from + count; ++index) {
        const char16_t unit = text.at(index).unicode();
        if (unit < u'0' || unit > u'9') {
            return -1;
        }
        number = number * 10 + (unit - u'0');
    }
    return number;
}

// The instant of the fields at the offset from UTC; unset for fields out of range. Years before
// 1000 are left to ICU, whose calendar reaches further back than the forms here need.
std::optional<QDateTime> instantOf(int year, int month, int day, int hour, int minute, int second, int offsetSeconds)
{
    if (year < 1000 || !QDate::isValid(year, month, day) || hour > 23 || minute > 59 || second > 59) {
        return std::nullopt;
    }
    // As the ICU readers answer it: an instant in UTC.
    const qint64 local =
        QDateTime(QDate(year, month, day), QTime(hour, minute, second), QTimeZone::utc()).toMSecsSinceEpoch();
    return QDateTime::fromMSecsSinceEpoch(local - qint64(offsetSeconds) * 1000, Qt::UTC);
}

// "±hh:mm" or "±hhmm" at the end of the text from `from`: seconds east of UTC. Offsets beyond 14
// hours are left to ICU.
std::optional<int> numericOffset(QStringView text, qsizetype from, bool withColon)
{
    if (text.size() != from + (withColon ? 6 : 5)) {
        return std::nullopt;
    }
    const char16_t sign = text.at(from).unicode();
    const int hours = digitsAt(text, from + 1, 2);
    const int minutes = digitsAt(text, from + (withColon ? 4 : 3), 2);
    if ((sign != u'+' && sign != u'-') || (withColon && text.at(from + 3) != u':') || hours < 0 || hours > 14 ||
        minutes < 0 || minutes > 59) {
        return std::nullopt;
    }
    const int seconds = hours * 3600 + minutes * 60;
    return sign == u'-' ? -seconds : seconds;
}

// "yyyy-MM-ddTHH:mm:ssZ" and "yyyy-MM-ddTHH:mm:ss±hh:mm".
std::optional<QDateTime> fastISO8601(QStringView text)
{
    if (text.size() != 20 && text.size() != 25) {
        return std::nullopt;
    }
    if (text.at(4) != u'-' || text.at(7) != u'-' || text.at(10) != u'T' || text.at(13) != u':' || text.at(16) != u':') {
        return std::nullopt;
    }
    std::optional<int> offset;
    if (text.size() == 20) {
        offset = text.at(19) == u'Z' ? std::optional(0) : std::nullopt;
    } else {
        offset = numericOffset(text, 19, true);
    }
    const int year = digitsAt(text, 0, 4);
    const int month = digitsAt(text, 5, 2);
    const int day = digitsAt(text, 8, 2);
    const int hour = digitsAt(text, 11, 2);
    const int minute = digitsAt(text, 14, 2);
    const int second = digitsAt(text, 17, 2);
    if (!offset || year < 0 || month < 0 || day < 0 || hour < 0 || minute < 0 || second < 0) {
        return std::nullopt;
    }
    return instantOf(year, month, day, hour, minute, second, *offset);
}

// The index of a three-letter English name at text[from], as written ("Jan", "Mon"); -1 for any
// other text.
int nameIndexAt(QStringView text, qsizetype from, const char (*names)[4], int count)
{
    if (from + 3 > text.size()) {
        return -1;
    }
    for (int index = 0; index < count; ++index) {
        if (text.at(from) == QLatin1Char(names[index][0]) && text.at(from + 1) == QLatin1Char(names[index][1]) &&
            text.at(from + 2) == QLatin1Char(names[index][2])) {
            return index;
        }
    }
    return -1;
}

// "[Www, ]d[d] Mmm yyyy HH:mm[:ss] (±hhmm|GMT)", the day name, when there is one, that of the date.
std::optional<QDateTime> fastRFC822(QStringView text)
{
    static constexpr char DayNames[7][4] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    static constexpr char MonthNames[12][4] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    qsizetype at = 0;
    int weekday = -1;
    if (text.size() > 5 && text.at(3) == u',' && text.at(4) == u' ') {
        weekday = nameIndexAt(text, 0, DayNames, 7);
        if (weekday < 0) {
            return std::nullopt;
        }
        at = 5;
    }
    const qsizetype dayDigits = at + 1 < text.size() && text.at(at + 1) == u' ' ? 1 : 2;
    const int day = digitsAt(text, at, dayDigits);
    at += dayDigits;
    if (day < 0 || at >= text.size() || text.at(at) != u' ') {
        return std::nullopt;
    }
    const int month = nameIndexAt(text, at + 1, MonthNames, 12) + 1;
    at += 4;
    if (month <= 0 || at >= text.size() || text.at(at) != u' ') {
        return std::nullopt;
    }
    const int year = digitsAt(text, at + 1, 4);
    at += 5;
    if (year < 0 || at >= text.size() || text.at(at) != u' ') {
        return std::nullopt;
    }
    const int hour = digitsAt(text, at + 1, 2);
    const int minute = digitsAt(text, at + 4, 2);
    if (hour < 0 || minute < 0 || at + 3 >= text.size() || text.at(at + 3) != u':') {
        return std::nullopt;
    }
    at += 6;
    int second = 0;
    if (at < text.size() && text.at(at) == u':') {
        second = digitsAt(text, at + 1, 2);
        at += 3;
        if (second < 0) {
            return std::nullopt;
        }
    }
    if (at >= text.size() || text.at(at) != u' ') {
        return std::nullopt;
    }
    std::optional<int> offset;
    if (text.mid(at + 1) == QLatin1StringView("GMT")) {
        offset = 0;
    } else {
        offset = numericOffset(text, at + 1, false);
    }
    if (!offset) {
        return std::nullopt;
    }
    std::optional<QDateTime> instant = instantOf(year, month, day, hour, minute, second, *offset);
    if (instant && weekday >= 0 && QDate(year, month, day).dayOfWeek() != weekday + 1) {
        return std::nullopt;
    }
    return instant;
}

} // namespace

namespace DateExtensions {

QDateTime dateFromRFC822String(const QString& text)
{
    // Feeds often break the line around the date.
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) {
        return QDateTime();
    }
    // "yy" reads four digits as they are and two as RFC 2822 says.
    constexpr TwoDigitYears Years = TwoDigitYears::RFC2822;
    // RFC 822 makes the day name and the seconds optional. The first character decides whether a
    // day name leads, the colons of the time (the zone after the last space left aside) whether
    // it has seconds, and the zone whether it is a name ("GMT") or a number.
    static constexpr const char16_t* Patterns[2][2][2] = {
        {{u"dd MMM yy HH:mm zzz", u"dd MMM yy HH:mm Z"}, {u"dd MMM yy HH:mm:ss zzz", u"dd MMM yy HH:mm:ss Z"}},
        {{u"EEE, dd MMM yy HH:mm zzz", u"EEE, dd MMM yy HH:mm Z"},
         {u"EEE, dd MMM yy HH:mm:ss zzz", u"EEE, dd MMM yy HH:mm:ss Z"}},
    };
    if (const std::optional<QDateTime> date = fastRFC822(trimmed)) {
        return *date;
    }
    const qsizetype zoneStart = trimmed.lastIndexOf(u' ');
    const bool withDayName = !startsWithDigit(trimmed);
    const bool withSeconds = QStringView(trimmed).left(std::max<qsizetype>(zoneStart, 0)).count(u':') >= 2;
    const bool numericZone = endsWithDigit(trimmed);
    return parseZoned(trimmed, Patterns[withDayName][withSeconds][numericZone], "en_US_POSIX", Years);
}

QDateTime dateFromISO8601String(const QString& text)
{
    if (const std::optional<QDateTime> date = fastISO8601(QStringView(text).trimmed())) {
        return *date;
    }
    // Only the forms without a zone need the system's.
    return dateFromISO8601String(text, QTimeZone::systemTimeZone());
}

QDateTime dateFromISO8601String(const QString& text, const QTimeZone& zone)
{
    const QString trimmed = text.trimmed();
    if (const std::optional<QDateTime> date = fastISO8601(trimmed)) {
        return *date;
    }
    // Below the shortest form ("yyyy") there is nothing to read, and no zone colon to remove.
    if (trimmed.size() < 4) {
        return QDateTime();
    }
    switch (trimmed.size()) {
    case 4:
        return parseInZone(trimmed, u"yyyy", "en_US_POSIX", zone);
    case 7:
        return parseInZone(trimmed, u"yyyy-MM", "en_US_POSIX", zone);
    case 10:
        return parseInZone(trimmed, u"yyyy-MM-dd", "en_US_POSIX", zone);
    case 17:
        return parseInZone(trimmed, u"yyyyMMdd'T'HH:mm:ss", "en_US_POSIX", zone);
    case 20:
        return parseZoned(trimmed.left(19) + QStringLiteral("+0000"), u"yyyy-MM-dd'T'HH:mm:ssZZZZ", "en_US_POSIX");
    case 25:
        return parseZoned(withoutZoneColon(trimmed), u"yyyy-MM-dd'T'HH:mm:ssZZZZ", "en_US_POSIX");
    default:
        return parseZoned(withoutZoneColon(trimmed), u"yyyy-MM-dd'T'HH:mm:ss.SZZZZ", "en_US_POSIX");
    }
}

QString stringInRFC822Format(const QDateTime& date, const QTimeZone& zone)
{
    if (!date.isValid()) {
        return QString();
    }
    const QDateTime local = date.toTimeZone(zone);
    if (QString text = rfc822Text(date.toMSecsSinceEpoch(), local.offsetFromUtc()); !text.isNull()) {
        return text;
    }
    const int offsetMinutes = local.offsetFromUtc() / 60;
    const int absoluteMinutes = std::abs(offsetMinutes);
    return QLocale::c().toString(local, QStringLiteral("ddd, dd MMM yyyy HH:mm:ss ")) +
           (offsetMinutes < 0 ? u'-' : u'+') +
           QStringLiteral("%1%2")
               .arg(absoluteMinutes / 60, 2, 10, QLatin1Char('0'))
               .arg(absoluteMinutes % 60, 2, 10, QLatin1Char('0'));
}

QString stringInRFC822Format(const QDateTime& date)
{
    thread_local std::optional<QByteArray> zoneVariable;
    thread_local QTimeZone systemZone;
    // The zone's offset when it has the same one at every date a four-digit year can name (UTC
    // above all): then no date needs the zone's rules.
    thread_local std::optional<int> fixedOffset;
    const QByteArray variable = qgetenv("TZ");
    // An unset variable and an empty one are told apart: they can name different zones.
    const std::optional<QByteArray> current = qEnvironmentVariableIsSet("TZ") ? std::optional(variable) : std::nullopt;
    if (!systemZone.isValid() || current != zoneVariable) {
        systemZone = QTimeZone::systemTimeZone();
        zoneVariable = current;
        const QDateTime earliest(QDate(1000, 1, 1), QTime(0, 0), QTimeZone::utc());
        fixedOffset = systemZone.nextTransition(earliest.addDays(-1)).atUtc.isValid()
                          ? std::nullopt
                          : std::optional(systemZone.offsetFromUtc(earliest));
    }
    if (fixedOffset && date.isValid()) {
        if (QString text = rfc822Text(date.toMSecsSinceEpoch(), *fixedOffset); !text.isNull()) {
            return text;
        }
    }
    return stringInRFC822Format(date, systemZone);
}

QString stringInXMLRPCISO8601Format(const QDateTime& date)
{
    if (!date.isValid()) {
        return QString();
    }
    return QLocale::c().toString(date.toUTC(), QStringLiteral("yyyyMMdd'T'HH:mm:ss'Z'"));
}

QDateTime dateWithDOSFormatString(const QString& text, const QTimeZone& zone)
{
    switch (text.size()) {
    case 17:
        return parseInZone(text, u"MM-dd-yy  hh:mma", "en_US", zone);
    case 19:
        return parseInZone(text, u"MM-dd-yyyy  hh:mma", "en_US", zone);
    default:
        return QDateTime();
    }
}

QDateTime dateWithZeroSeconds(const QDateTime& date, const QTimeZone& zone)
{
    if (!date.isValid()) {
        return date;
    }
    // Zones change their offsets on whole minutes, so taking the seconds away stays within the same minute.
    return date.toUTC().addSecs(-date.toTimeZone(zone).time().second());
}

bool matchesDateToSecond(const QDateTime& date, const QDateTime& other)
{
    if (!date.isValid() || !other.isValid()) {
        return false;
    }
    return std::abs(date.msecsTo(other)) < 1000;
}

bool isAfterDate(const QDateTime& date, const QDateTime& other)
{
    return date.isValid() && other.isValid() && date > other;
}

QDateTime shiftFutureDetectedDateIntoPastWithOriginalString(const QDateTime& date, const QString& originalString,
                                                            const QDateTime& now, const QTimeZone& zone,
                                                            const QLocale& locale)
{
    if (!date.isValid() || !now.isValid()) {
        return date;
    }
    const QDateTime localDate = date.toTimeZone(zone);
    const QDate day = localDate.date();
    const QDate today = now.toTimeZone(zone).date();
    const auto mentions = [&](const QString& text) {
        return localizedCaseInsensitiveContains(originalString, text, locale);
    };

    if (day == today.addDays(1) && mentions(tomorrowText(locale))) {
        return date;
    }
    if (day <= today) {
        return date;
    }
    if (day <= today.addDays(7)) {
        const auto mentionsAny = [&](std::initializer_list<const char*> formats) {
            for (const char* format : formats) {
                if (mentions(locale.toString(day, QLatin1StringView(format)))) {
                    return true;
                }
            }
            return false;
        };
        if (mentionsAny({"d", "ddd", "dddd"}) && mentionsAny({"M", "MMM", "MMMM"})) {
            return date;
        }
        return localDate.addDays(-7).toUTC();
    }
    if (day > today.addYears(1)) {
        return date;
    }
    QLocale numbers = locale;
    numbers.setNumberOptions(QLocale::OmitGroupSeparator);
    if (mentions(numbers.toString(weekBasedYear(day, locale)))) {
        return date;
    }
    return localDate.addYears(-1).toUTC();
}

DateComponents intentsComponents(const QDateTime& date, const QTimeZone& zone)
{
    DateComponents components;
    if (!date.isValid()) {
        return components;
    }
    const QDateTime local = date.toTimeZone(zone);
    const int year = local.date().year();
    // QDate counts 1 BC as year -1; the calendar's eras count both ways from 1.
    components.era = year > 0 ? 1 : 0;
    components.year = year > 0 ? year : -year;
    components.month = local.date().month();
    components.day = local.date().day();
    components.hour = local.time().hour();
    components.minute = local.time().minute();
    components.second = local.time().second();
    return components;
}

} // namespace DateExtensions
