#include "text/LocaleNames.h"

#include "text/LocaleCategories.h"

#include <QLocale>

#include <unicode/dtfmtsym.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace nvl::text {

namespace {

QString fromUnicode(const icu::UnicodeString& text)
{
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

icu::Locale icuLocale(const QString& name)
{
    QString tag = name.isEmpty() ? QLocale().name() : name;
    return icu::Locale(tag.replace(QLatin1Char('-'), QLatin1Char('_')).toUtf8().constData());
}

} // namespace

QString localizedLanguageName(const QString& code, const QString& displayLocale)
{
    const QString trimmed = code.trimmed();
    if (trimmed.isEmpty()) {
        return {};
    }
    const QByteArray tag = QString(trimmed).replace(QLatin1Char('-'), QLatin1Char('_')).toUtf8();
    const icu::Locale locale(tag.constData());
    if (locale.isBogus() || QByteArray(locale.getLanguage()).isEmpty()) {
        return {};
    }
    const icu::Locale display = icuLocale(displayLocale);
    icu::UnicodeString name;
    locale.getDisplayName(display, name);
    const QString result = fromUnicode(name);
    // ICU answers with the code itself for a language it has no name for.
    if (result.compare(QString::fromLatin1(locale.getLanguage()), Qt::CaseInsensitive) == 0 ||
        result.compare(QString::fromUtf8(tag), Qt::CaseInsensitive) == 0) {
        return {};
    }
    return result;
}

QStringList isoCountryCodes()
{
    QStringList codes;
    for (const char* const* code = icu::Locale::getISOCountries(); code && *code; ++code) {
        codes.append(QString::fromLatin1(*code));
    }
    return codes;
}

QString localizedCountryName(const QString& code, const QString& displayLocale)
{
    const QString trimmed = code.trimmed().toUpper();
    if (trimmed.size() != 2 || !trimmed.at(0).isLetter() || !trimmed.at(1).isLetter()) {
        return {};
    }
    // A locale of no language in that country: its display country is the country's name.
    const icu::Locale locale("", trimmed.toLatin1().constData());
    icu::UnicodeString name;
    locale.getDisplayCountry(icuLocale(displayLocale), name);
    const QString result = fromUnicode(name);
    // ICU answers with the code itself for a country it has no name for.
    return result.compare(trimmed, Qt::CaseInsensitive) == 0 ? QString() : result;
}

QStringList weekdaySymbols(bool narrow, const QString& locale)
{
    UErrorCode status = U_ZERO_ERROR;
    // The names of the days are the dates' own: LC_TIME's for the system's locale.
    const icu::DateFormatSymbols symbols(
        locale.isEmpty() ? icu::Locale(nvl::icuLocaleName(QLocale(), nvl::LocaleCategory::Time).constData())
                         : icuLocale(locale),
        status);
    QStringList result;
    if (U_FAILURE(status)) {
        return result;
    }
    int32_t count = 0;
    // ICU counts the days from 1 (Sunday); the first entry is empty.
    const icu::UnicodeString* days =
        symbols.getWeekdays(count, icu::DateFormatSymbols::STANDALONE,
                            narrow ? icu::DateFormatSymbols::NARROW : icu::DateFormatSymbols::WIDE);
    for (int32_t day = 1; day < count; ++day) {
        result.append(fromUnicode(days[day]));
    }
    return result;
}

} // namespace nvl::text
