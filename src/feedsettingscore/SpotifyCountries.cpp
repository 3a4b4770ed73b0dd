/*
 * Translates between country codes and their names in one display locale. The constructor builds
 * an ordered list of name and code pairs, which codeForEditingString() and completions() search
 * from the front. displayString() asks for the localized name directly, so replacing the list
 * through the setter does not change what it answers.
 */
#include "feedsettingscore/SpotifyCountries.h"

#include "text/LocaleNames.h"
#include "text/StringExtensions.h"

#include <QHash>
#include <QSet>

namespace nvl::feedsettings {

SpotifyCountries::SpotifyCountries(const QString& displayLocale) : m_displayLocale(displayLocale)
{
    // Maps each name to its index in m_names, so that a repeated name overwrites the code in place
    // and keeps its first position.
    QHash<QString, qsizetype> positions;
    for (const QString& code : nvl::text::isoCountryCodes()) {
        const QString name = nvl::text::localizedCountryName(code, displayLocale);
        if (name.isEmpty()) {
            continue;
        }
        if (const auto found = positions.constFind(name); found != positions.cend()) {
            m_names[*found].second = code;
        } else {
            positions.insert(name, m_names.size());
            m_names.append({name, code});
        }
    }
}

void SpotifyCountries::setCountryCodesByLocalizedName(QList<std::pair<QString, QString>> names)
{
    m_names = std::move(names);
}

QString SpotifyCountries::displayString(const QString& code) const
{
    const QString name = nvl::text::localizedCountryName(code, m_displayLocale);
    return name.isEmpty() ? code : name;
}

std::optional<QString> SpotifyCountries::codeForEditingString(const QString& text) const
{
    for (const auto& [name, code] : m_names) {
        if (name == text) {
            return code;
        }
    }
    return std::nullopt;
}

QStringList SpotifyCountries::completions(const QString& substring, const QStringList& presentCodes) const
{
    QSet<QString> present;
    for (const QString& code : presentCodes) {
        // Presence is judged by name, not code, so a present code also hides another code that
        // shares its localized name.
        present.insert(nvl::text::localizedCountryName(code, m_displayLocale));
    }
    QStringList result;
    for (const auto& [name, code] : m_names) {
        if (!present.contains(name) && StringExtensions::startsWith(name, substring)) {
            result.append(name);
        }
    }
    return result;
}

} // namespace nvl::feedsettings
