#include "text/DurationFormatting.h"

#include "text/LocaleCategories.h"

#include <unicode/decimfmt.h>
#include <unicode/listformatter.h>
#include <unicode/measunit.h>
#include <unicode/numberformatter.h>

#include <QHash>
#include <QPair>

#include <memory>

namespace nvl {

namespace {

// One locale's formatters at one width. icu::MeasureFormat made a number formatter for the unit
// at every call, which cost more than the formatting (the podcast page formats durations at each
// selection: preview_bench_podcast); a kept LocalizedNumberFormatter is compiled once it has been
// used a few times. The units are joined as MeasureFormat joins them, by the locale's unit list.
struct DurationFormatters {
    icu::number::LocalizedNumberFormatter hours;
    icu::number::LocalizedNumberFormatter minutes;
    icu::number::LocalizedNumberFormatter seconds;
    std::unique_ptr<icu::ListFormatter> list;
};

// One set per thread, locale and width: ICU formatters are not to be shared between threads.
const DurationFormatters* cachedFormatters(const QLocale& locale, UNumberUnitWidth width)
{
    thread_local QHash<QPair<QString, int>, std::shared_ptr<DurationFormatters>> formatters;
    // The C locale (no LANG set) has no words of its own: ICU's root rules would read "1 hours".
    const QLocale numeric = localeForCategory(locale, LocaleCategory::Numeric);
    const QString name = numeric.language() == QLocale::C ? QStringLiteral("en") : numeric.name();
    const QPair<QString, int> key(name, int(width));
    auto found = formatters.constFind(key);
    if (found == formatters.constEnd()) {
        const icu::Locale icuLocale(key.first.toUtf8().constData());
        UErrorCode status = U_ZERO_ERROR;
        // The locale's decimal format, as MeasureFormat takes it: its grouping writes "1,000" where
        // the number formatter's own default would write "1000" in some locales.
        const std::unique_ptr<icu::NumberFormat> decimal(icu::NumberFormat::createInstance(icuLocale, status));
        const auto* decimalFormat = dynamic_cast<const icu::DecimalFormat*>(decimal.get());
        const icu::number::LocalizedNumberFormatter* number =
            decimalFormat && U_SUCCESS(status) ? decimalFormat->toNumberFormatter(status) : nullptr;
        const UListFormatterWidth listWidth =
            width == UNUM_UNIT_WIDTH_FULL_NAME ? ULISTFMT_WIDTH_WIDE : ULISTFMT_WIDTH_SHORT;
        std::unique_ptr<icu::ListFormatter> list(
            icu::ListFormatter::createInstance(icuLocale, ULISTFMT_TYPE_UNITS, listWidth, status));
        std::shared_ptr<DurationFormatters> made;
        if (U_SUCCESS(status) && number && list) {
            const auto unit = [&](const icu::MeasureUnit& measure) { return number->unit(measure).unitWidth(width); };
            made = std::make_shared<DurationFormatters>(
                DurationFormatters{unit(icu::MeasureUnit::getHour()), unit(icu::MeasureUnit::getMinute()),
                                   unit(icu::MeasureUnit::getSecond()), std::move(list)});
        }
        found = formatters.insert(key, made);
    }
    return found->get();
}

QString durationString(qint64 seconds, const QLocale& locale, UNumberUnitWidth width)
{
    if (seconds <= 0) {
        return {};
    }
    const DurationFormatters* formatters = cachedFormatters(locale, width);
    if (!formatters) {
        return {};
    }
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString parts[2];
    int32_t count = 0;
    auto add = [&](qint64 amount, const icu::number::LocalizedNumberFormatter& formatter) {
        if (amount > 0 && U_SUCCESS(status)) {
            parts[count++] = formatter.formatInt(static_cast<int64_t>(amount), status).toString(status);
        }
    };
    if (seconds < 61) {
        add(seconds, formatters->seconds);
    } else {
        add(seconds / 3600, formatters->hours);
        add((seconds % 3600) / 60, formatters->minutes);
    }
    if (U_FAILURE(status) || count == 0) {
        return {};
    }
    icu::UnicodeString text;
    if (count == 1) {
        text = parts[0];
    } else {
        formatters->list->format(parts, count, text, status);
        if (U_FAILURE(status)) {
            return {};
        }
    }
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(text.getBuffer()), text.length());
}

} // namespace

QString shortDurationString(qint64 seconds, const QLocale& locale)
{
    QString result = durationString(seconds, locale, UNUM_UNIT_WIDTH_SHORT);
    result.remove(QLatin1Char(','));
    return result;
}

QString fullDurationString(qint64 seconds, const QLocale& locale)
{
    return durationString(seconds, locale, UNUM_UNIT_WIDTH_FULL_NAME);
}

} // namespace nvl
