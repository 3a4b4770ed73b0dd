#include "text/LocaleNames.h"

#include <QLocale>

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace nvl::text {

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
    QString displayTag = displayLocale.isEmpty() ? QLocale().name() : displayLocale;
    const QByteArray displayName = displayTag.replace(QLatin1Char('-'), QLatin1Char('_')).toUtf8();
    const icu::Locale display(displayName.constData());
    icu::UnicodeString name;
    locale.getDisplayName(display, name);
    const QString result = QString(reinterpret_cast<const QChar*>(name.getBuffer()), name.length());
    // ICU answers with the code itself for a language it has no name for.
    if (result.compare(QString::fromLatin1(locale.getLanguage()), Qt::CaseInsensitive) == 0 ||
        result.compare(QString::fromUtf8(tag), Qt::CaseInsensitive) == 0) {
        return {};
    }
    return result;
}

} // namespace nvl::text
