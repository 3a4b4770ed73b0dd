#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

namespace nvl::feedsettings {

// The countries of origin of a Spotify feed as the person types them: names in the language of a
// display locale (the user's by default) for the ISO 3166 codes the feed stores.
class SpotifyCountries final {
public:
    // The names of every country ICU knows in the display locale (empty: the user's locale).
    explicit SpotifyCountries(const QString& displayLocale = {});

    // Name → code in the codes' order; a later code with the same name replaces an earlier one.
    const QList<std::pair<QString, QString>>& countryCodesByLocalizedName() const { return m_names; }
    void setCountryCodesByLocalizedName(QList<std::pair<QString, QString>> names);

    // The name a token shows for a stored code; the code itself when there is no name.
    QString displayString(const QString& code) const;
    // The code whose name is exactly the text; none when the text names no country.
    std::optional<QString> codeForEditingString(const QString& text) const;
    // The names that begin with the typed text, ignoring case and diacritics, without the countries
    // already present, in the dictionary's order.
    QStringList completions(const QString& substring, const QStringList& presentCodes) const;

private:
    QString m_displayLocale;
    QList<std::pair<QString, QString>> m_names;
};

} // namespace nvl::feedsettings
