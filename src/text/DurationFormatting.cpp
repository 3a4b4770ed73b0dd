#include "text/DurationFormatting.h"

#include <unicode/measfmt.h>
#include <unicode/measunit.h>
#include <unicode/measure.h>

#include <QHash>
#include <QPair>

#include <memory>
#include <vector>

namespace nvl {

namespace {

// Making a format loads the locale's data, which cost more than the formatting (the podcast
// page formats a duration at each selection: preview_bench_podcast). One per thread, locale and
// width; formatting through a const format is safe.
const icu::MeasureFormat* cachedFormat(const QLocale& locale, UMeasureFormatWidth width)
{
    thread_local QHash<QPair<QString, int>, std::shared_ptr<icu::MeasureFormat>> formats;
    // The C locale (no LANG set) has no words of its own: ICU's root rules would read "1 hours".
    const QString name = locale.language() == QLocale::C ? QStringLiteral("en") : locale.name();
    const QPair<QString, int> key(name, int(width));
    auto found = formats.constFind(key);
    if (found == formats.constEnd()) {
        UErrorCode status = U_ZERO_ERROR;
        auto format = std::make_shared<icu::MeasureFormat>(icu::Locale(key.first.toUtf8().constData()), width, status);
        found = formats.insert(key, U_SUCCESS(status) ? format : nullptr);
    }
    return found->get();
}

QString durationString(qint64 seconds, const QLocale& locale, UMeasureFormatWidth width)
{
    if (seconds <= 0) {
        return {};
    }
    UErrorCode status = U_ZERO_ERROR;
    const icu::MeasureFormat* format = cachedFormat(locale, width);
    if (!format) {
        return {};
    }
    std::vector<icu::Measure> measures;
    auto add = [&](qint64 amount, icu::MeasureUnit* unit) {
        std::unique_ptr<icu::MeasureUnit> owned(unit);
        if (amount > 0 && U_SUCCESS(status)) {
            measures.emplace_back(icu::Formattable(static_cast<int64_t>(amount)), owned.release(), status);
        }
    };
    if (seconds < 61) {
        add(seconds, icu::MeasureUnit::createSecond(status));
    } else {
        add(seconds / 3600, icu::MeasureUnit::createHour(status));
        add((seconds % 3600) / 60, icu::MeasureUnit::createMinute(status));
    }
    if (U_FAILURE(status) || measures.empty()) {
        return {};
    }
    icu::UnicodeString text;
    icu::FieldPosition position;
    format->formatMeasures(measures.data(), static_cast<int32_t>(measures.size()), text, position, status);
    if (U_FAILURE(status)) {
        return {};
    }
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(text.getBuffer()), text.length());
}

} // namespace

QString shortDurationString(qint64 seconds, const QLocale& locale)
{
    QString result = durationString(seconds, locale, UMEASFMT_WIDTH_SHORT);
    result.remove(QLatin1Char(','));
    return result;
}

QString fullDurationString(qint64 seconds, const QLocale& locale)
{
    return durationString(seconds, locale, UMEASFMT_WIDTH_WIDE);
}

} // namespace nvl
