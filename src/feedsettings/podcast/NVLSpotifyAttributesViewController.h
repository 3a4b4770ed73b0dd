#pragma once

#include "feedsettings/framework/NVLFeedViewSectionDetailViewController.h"
#include "feedsettingscore/SpotifyCountries.h"

#include <memory>

class NVLTokenField;
class QCheckBox;
class QLabel;
class QSpinBox;

// The channel's Spotify elements: the countries of origin as tokens showing the countries' names
// in the user's language (stored as ISO codes separated by blanks), and the limit on recent
// episodes with its count. Text that names no country makes no token and is dropped. The limit
// and the count are written, with the model's coupling of the two, as soon as either changes.
class NVLFeedSpotifyAttributesViewController final : public NVLFeedViewSectionDetailViewController {
    Q_OBJECT

public:
    explicit NVLFeedSpotifyAttributesViewController(QWidget* parent = nullptr);
    ~NVLFeedSpotifyAttributesViewController() override;

    // The country names of the display locale, made on first use.
    const nvl::feedsettings::SpotifyCountries& countries() const;
    // For tests: the names of another locale ("de_DE").
    void setDisplayLocale(const QString& locale);

    NVLTokenField* countriesField() const { return m_countries; }
    QCheckBox* limitSwitch() const { return m_limit; }
    QSpinBox* recentCountField() const { return m_count; }

private:
    void changeLimit(bool on);
    void changeCount(int count);
    void showLimit();

    mutable std::unique_ptr<nvl::feedsettings::SpotifyCountries> m_countryNames;
    QString m_displayLocale;
    NVLTokenField* m_countries;
    QCheckBox* m_limit;
    QSpinBox* m_count;
    QLabel* m_note;
    bool m_showing = false;
};
