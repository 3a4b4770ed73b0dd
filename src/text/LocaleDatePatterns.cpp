#include "text/LocaleDatePatterns.h"

#include "text/LocaleCategories.h"

#include <QDateTime>
#include <QTimeZone>

#include <unicode/dtptngen.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <memory>

namespace nvl {

QString localeDateString(const QDate& date, const QString& skeleton, const QLocale& locale)
{
    if (!date.isValid()) {
        return {};
    }
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale icuLocale(icuLocaleName(locale, LocaleCategory::Time).constData());
    const std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(icuLocale, status));
    const icu::UnicodeString pattern =
        U_SUCCESS(status)
            ? generator->getBestPattern(icu::UnicodeString(skeleton.utf16(), int32_t(skeleton.size())), status)
            : icu::UnicodeString();
    icu::SimpleDateFormat format(pattern, icuLocale, status);
    if (U_FAILURE(status)) {
        // Without ICU's data for the locale: Qt's long date, which has the fields in the locale's order.
        return locale.toString(date, QLocale::LongFormat);
    }
    // Noon in UTC is the same day in the formatter's UTC.
    format.adoptTimeZone(icu::TimeZone::createTimeZone(icu::UnicodeString(u"UTC")));
    icu::UnicodeString text;
    format.format(static_cast<UDate>(QDateTime(date, QTime(12, 0), QTimeZone::utc()).toMSecsSinceEpoch()), text);
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

} // namespace nvl
