/*
 * Picks the locale that dates or numbers are formatted in, reading the environment's category
 * variables when the given locale equals the system one.
 */
#include "text/LocaleCategories.h"

#include <QtGlobal>

namespace nvl {

namespace {

// Read once, as Qt reads the system locale once.
QLocale systemCategory(const char* variable)
{
    QByteArray value = qgetenv("LC_ALL");
    // A variable that is set but empty counts as unset, so an empty LC_ALL still lets LC_TIME or
    // LC_NUMERIC decide.
    if (value.isEmpty()) {
        value = qgetenv(variable);
    }
    if (value.isEmpty()) {
        value = qgetenv("LANG");
    }
    return value.isEmpty() ? QLocale::c() : QLocale(QString::fromLatin1(value));
}

} // namespace

QLocale localeForCategory(const QLocale& locale, LocaleCategory category)
{
    if (locale != QLocale::system()) {
        return locale;
    }
    static const QLocale time = systemCategory("LC_TIME");
    static const QLocale numeric = systemCategory("LC_NUMERIC");
    return category == LocaleCategory::Time ? time : numeric;
}

QByteArray icuLocaleName(const QLocale& locale, LocaleCategory category)
{
    return localeForCategory(locale, category).name().toLatin1();
}

} // namespace nvl
