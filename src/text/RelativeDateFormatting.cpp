/*
 * Words a date relative to now, using ICU for the locale's phrases and patterns. The day offset
 * picks the form: yesterday, today and tomorrow get a relative word, other days the long date, and
 * the time is added from today onwards. If ICU has no relative word, the long form is used
 * instead.
 */
#include "text/RelativeDateFormatting.h"

#include "text/LocaleCategories.h"

#include <unicode/datefmt.h>
#include <unicode/reldatefmt.h>
#include <unicode/timezone.h>

#include <memory>

namespace nvl {

namespace {

// Both types hold UTF-16, so the units are copied by length and need no terminator.
QString fromUnicode(const icu::UnicodeString& text)
{
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

// The date (or time) of `date` in `zone` in the style, by ICU.
QString formatted(icu::DateFormat::EStyle dateStyle, icu::DateFormat::EStyle timeStyle, const QDateTime& date,
                  const QTimeZone& zone, const QLocale& locale)
{
    const icu::Locale icuLocale(icuLocaleName(locale, LocaleCategory::Time).constData());
    std::unique_ptr<icu::DateFormat> format(icu::DateFormat::createDateTimeInstance(dateStyle, timeStyle, icuLocale));
    if (!format) {
        return {};
    }
    const QByteArray zoneID = zone.id();
    // The format takes ownership of the time zone, so it is not deleted here.
    format->adoptTimeZone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(zoneID.constData())));
    icu::UnicodeString text;
    format->format(static_cast<UDate>(date.toMSecsSinceEpoch()), text);
    return fromUnicode(text);
}

} // namespace

QString relativeLongDateString(const QDateTime& date, const QDateTime& now, const QTimeZone& zone,
                               const QLocale& locale)
{
    if (!date.isValid()) {
        return {};
    }
    const QDate day = date.toTimeZone(zone).date();
    // Counts calendar days in the given zone, not spans of 24 hours: from 23:30 to 00:30 the next
    // morning is an offset of 1.
    const qint64 offset = now.toTimeZone(zone).date().daysTo(day);
    // An offset of -3 gives only the long date, while 3 gives the long date with a short time.
    const bool withTime = offset >= 0;
    if (offset < -1 || offset > 1) {
        return formatted(icu::DateFormat::kLong, withTime ? icu::DateFormat::kShort : icu::DateFormat::kNone, date,
                         zone, locale);
    }
    // ICU calls do nothing once the status holds a failure, so the single check after format()
    // also covers the constructor.
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale icuLocale(icuLocaleName(locale, LocaleCategory::Time).constData());
    icu::RelativeDateTimeFormatter relative(icuLocale, nullptr, UDAT_STYLE_LONG,
                                            UDISPCTX_CAPITALIZATION_FOR_BEGINNING_OF_SENTENCE, status);
    icu::UnicodeString dayText;
    // With the absolute day unit, last, this and next stand for yesterday, today and tomorrow.
    const UDateDirection direction = offset < 0   ? UDAT_DIRECTION_LAST
                                     : offset > 0 ? UDAT_DIRECTION_NEXT
                                                  : UDAT_DIRECTION_THIS;
    relative.format(direction, UDAT_ABSOLUTE_DAY, dayText, status);
    if (U_FAILURE(status)) {
        return formatted(icu::DateFormat::kLong, withTime ? icu::DateFormat::kShort : icu::DateFormat::kNone, date,
                         zone, locale);
    }
    if (!withTime) {
        return fromUnicode(dayText);
    }
    const QString time = formatted(icu::DateFormat::kNone, icu::DateFormat::kShort, date, zone, locale);
    const QString timeCopy = time;
    icu::UnicodeString combined;
    relative.combineDateAndTime(
        dayText,
        icu::UnicodeString(reinterpret_cast<const char16_t*>(timeCopy.utf16()), static_cast<int32_t>(timeCopy.size())),
        combined, status);
    // If the locale's joining pattern fails, the two parts are joined with a space.
    return U_SUCCESS(status) ? fromUnicode(combined) : fromUnicode(dayText) + QLatin1Char(' ') + time;
}

} // namespace nvl
