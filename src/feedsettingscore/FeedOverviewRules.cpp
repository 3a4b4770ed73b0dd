/*
 * Prepares a language list for display and finds a language's row in it. Renaming and sorting work
 * on a copy, so a row found by indexOfLanguageCode is valid just for the list that was searched,
 * not for the list before localizing.
 */
#include "feedsettingscore/FeedOverviewRules.h"

#include "text/LocaleNames.h"

#include <QCollator>
#include <QLocale>

#include <algorithm>

namespace nvl::feedsettings {

namespace {

const QString CodeKey = QStringLiteral("code");
const QString NameKey = QStringLiteral("name");

QString normalizedCode(const QString& code)
{
    // Both sides of a comparison go through this, so " pt_BR " and "pt-BR" both become "pt-br".
    return code.trimmed().toLower().replace(QLatin1Char('_'), QLatin1Char('-'));
}

} // namespace

bool canEnterLanguageCode(const QString& code)
{
    return code.size() > 1;
}

QList<QVariantMap> localizedLanguages(const QList<QVariantMap>& languages, const QString& displayLocale)
{
    QList<QVariantMap> result = languages;
    for (QVariantMap& record : result) {
        const QString name = nvl::text::localizedLanguageName(record.value(CodeKey).toString(), displayLocale);
        // Without a localized name the record keeps the "name" it came with, and is sorted by
        // that.
        if (!name.isEmpty()) {
            record.insert(NameKey, name);
        }
    }
    QCollator collator(displayLocale.isEmpty() ? QLocale() : QLocale(displayLocale));
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // The stable sort keeps records whose names compare equal, case aside, in their given order.
    std::stable_sort(result.begin(), result.end(), [&collator](const QVariantMap& left, const QVariantMap& right) {
        return collator.compare(left.value(NameKey).toString(), right.value(NameKey).toString()) < 0;
    });
    return result;
}

int indexOfLanguageCode(const QList<QVariantMap>& languages, const QString& code)
{
    const QString wanted = normalizedCode(code);
    if (wanted.isEmpty()) {
        return -1;
    }
    for (qsizetype row = 0; row < languages.size(); ++row) {
        if (normalizedCode(languages.at(row).value(CodeKey).toString()) == wanted) {
            return int(row);
        }
    }
    return -1;
}

} // namespace nvl::feedsettings
