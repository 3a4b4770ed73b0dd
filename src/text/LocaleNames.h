#pragma once

#include <QString>
#include <QStringList>

namespace nvl::text {

// The name of the language (and region or script) a code stands for ("de", "pt-BR", "zh_Hant"), in the language of the
// display locale (the user's locale when none is given, an ICU locale name such as "de_DE"
// otherwise). Empty when ICU does not know the language.
QString localizedLanguageName(const QString& code, const QString& displayLocale = {});

// The two-letter ISO 3166 codes of the countries and regions ICU knows, in ICU's order ("AD", "AE", …).
QStringList isoCountryCodes();
// The name of the country or region a two-letter code stands for ("DE"), in the language of the
// display locale (the user's locale when none is given). Empty when ICU has no name for the code.
QString localizedCountryName(const QString& code, const QString& displayLocale = {});

// The locale's weekday names, Sunday first: the full names, or the narrow ones ("S", "M", …) that
// fit a small button. The user's locale when none is given.
QStringList weekdaySymbols(bool narrow, const QString& locale = {});

} // namespace nvl::text
