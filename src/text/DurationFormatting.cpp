#include "text/DurationFormatting.h"

#include <unicode/measfmt.h>
#include <unicode/measunit.h>
#include <unicode/measure.h>

#include <memory>
#include <vector>

namespace nvl {

namespace {

QString durationString(qint64 seconds, const QLocale& locale, UMeasureFormatWidth width)
{
    if (seconds <= 0) {
        return {};
    }
    UErrorCode status = U_ZERO_ERROR;
    // The C locale (no LANG set) has no words of its own: ICU's root rules would read "1 hours".
    const QByteArray name = locale.language() == QLocale::C ? QByteArrayLiteral("en") : locale.name().toUtf8();
    const icu::Locale icuLocale(name.constData());
    icu::MeasureFormat format(icuLocale, width, status);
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
    format.formatMeasures(measures.data(), static_cast<int32_t>(measures.size()), text, position, status);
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
