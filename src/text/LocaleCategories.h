#pragma once

#include <QLocale>

namespace nvl {

// The parts of the system's locale settings that formatted values follow.
enum class LocaleCategory { Time, Numeric };

// The locale ICU is to write the category in for `locale`. The system locale (QLocale() unless a
// default was set) answers with the category's own setting as Qt's system locale reads it: LC_ALL,
// else LC_TIME (LC_NUMERIC), else LANG. Qt's own dates and numbers follow those settings, its name
// follows the language; ICU, given that name, would write English dates beside Qt's German ones
// under "English language, German formats". Any other locale answers with itself.
QLocale localeForCategory(const QLocale& locale, LocaleCategory category);
// Its name as ICU takes it ("de_DE").
QByteArray icuLocaleName(const QLocale& locale, LocaleCategory category);

} // namespace nvl
