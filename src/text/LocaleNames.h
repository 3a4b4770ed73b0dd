#pragma once

#include <QString>

namespace nvl::text {

// The name of the language (and region or script) a code stands for ("de", "pt-BR", "zh_Hant"), in the language of the
// display locale (the user's locale when none is given, an ICU locale name such as "de_DE"
// otherwise). Empty when ICU does not know the language.
QString localizedLanguageName(const QString& code, const QString& displayLocale = {});

} // namespace nvl::text
