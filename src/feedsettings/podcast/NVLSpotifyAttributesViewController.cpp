/*
 * Builds the form for a feed's Spotify attributes and keeps it in step with the model by two
 * routes. The countries field uses a two-way binding with a value transformer. The limit switch
 * and the count are only observed through bindings: their edits go through FeedValueEdits, and
 * showLimit then reads both back from the model. The flag m_showing parts the two directions, so
 * that filling the controls is not taken for an edit.
 */
#include "feedsettings/podcast/NVLSpotifyAttributesViewController.h"

#include "feedsettingscore/FeedValueEdits.h"
#include "model/extensions/NVLSpotifyChannelAttributes.h"
#include "model/feed/NVLFeed.h"
#include "platform/store/ManagedObjectContext.h"
#include "text/NVLValueTransformers.h"
#include "widgets/NVLTokenField.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>

namespace {

// Bounds both the spin box and the clamp in showLimit, so a larger stored count shows as 9999.
constexpr int MaximumRecentCount = 9999;

} // namespace

NVLFeedSpotifyAttributesViewController::NVLFeedSpotifyAttributesViewController(QWidget* parent)
    : NVLFeedViewSectionDetailViewController(parent), m_countries(new NVLTokenField(this)),
      m_limit(new QCheckBox(this)), m_count(new QSpinBox(this)), m_note(new QLabel(this))
{
    setObjectName(QStringLiteral("feedSpotifyAttributes"));
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setColumnStretch(1, 1);
    setLabelColumnLayout(grid);

    m_countries->setObjectName(QStringLiteral("countryOfOriginField"));
    m_countries->setPlaceholderText(tr("Type a country's name"));
    // The function asks countries() on each call and keeps no reference, because setDisplayLocale
    // throws the names object away.
    m_countries->setDisplayString([this](const QString& code) { return countries().displayString(code); });
    m_countries->setTokenForEditingString([this](const QString& text) -> std::optional<QString> {
        std::optional<QString> code = countries().codeForEditingString(text);
        // Text that names no country makes no token; the note says why it went.
        m_note->setText(code ? QString() : tr("“%1” is not the name of a country, so it was not added.").arg(text));
        m_note->setVisible(!code);
        return code;
    });
    m_countries->setCompletions([this](const QString& substring, const QStringList& codes) {
        return countries().completions(substring, codes);
    });
    // textEdited fires for typing but not for text set by code, so clearing the field from code
    // leaves the note readable until the next keystroke.
    connect(m_countries->lineEdit(), &QLineEdit::textEdited, m_note, &QLabel::hide);
    setLeadingAlignmentView(addFormRow(grid, tr("Countries of origin:"), m_countries));
    FieldBinding::Options options;
    options.valueTransformerName = QString::fromUtf16(NVLValueTransformers::ArrayToSpaceSeparatedStringTransformerName);
    options.actionName = tr("Change Countries of Origin");
    bind(m_countries, QStringLiteral("spotifyAttributes.countryOfOrigin"), options);

    m_note->setObjectName(QStringLiteral("countryNote"));
    m_note->setWordWrap(true);
    m_note->setForegroundRole(QPalette::PlaceholderText);
    m_note->hide();
    grid->addWidget(m_note, grid->rowCount(), 1);

    auto* limitRow = new QWidget(this);
    auto* limitLayout = new QHBoxLayout(limitRow);
    limitLayout->setContentsMargins(0, 0, 0, 0);
    m_limit->setObjectName(QStringLiteral("limitRecentEpisodesSwitch"));
    m_limit->setText(tr("Offer only the most recent"));
    m_count->setObjectName(QStringLiteral("recentCountField"));
    m_count->setRange(0, MaximumRecentCount);
    m_count->setAccessibleName(tr("Number of recent episodes"));
    // Every keystroke is written, so the count and the switch follow each other while typing.
    m_count->setKeyboardTracking(true);
    auto* episodes = new QLabel(tr("episodes"), limitRow);
    limitLayout->addWidget(m_limit);
    limitLayout->addWidget(m_count);
    limitLayout->addWidget(episodes);
    limitLayout->addStretch(1);
    QLabel* limitLabel = addFormRow(grid, tr("Episode limit:"), limitRow);
    limitLabel->setBuddy(m_limit);
    m_limit->setAccessibleName(tr("Limit recent episodes"));

    // Both key paths run the same full refresh, because a change to one value can change the other
    // through the model.
    const auto show = [this](QWidget*, const QVariant&) { showLimit(); };
    bindState(m_limit, QStringLiteral("spotifyAttributes.limitRecentEpisodes"), show);
    bindState(m_count, QStringLiteral("spotifyAttributes.recentCount"), show);
    connect(m_limit, &QCheckBox::toggled, this, &NVLFeedSpotifyAttributesViewController::changeLimit);
    connect(m_count, &QSpinBox::valueChanged, this, &NVLFeedSpotifyAttributesViewController::changeCount);
    setInitialFirstResponder(m_countries);
    showLimit();
}

NVLFeedSpotifyAttributesViewController::~NVLFeedSpotifyAttributesViewController() = default;

// Builds the names lazily, which is why the member is mutable. The returned reference holds only
// until the next setDisplayLocale.
const nvl::feedsettings::SpotifyCountries& NVLFeedSpotifyAttributesViewController::countries() const
{
    if (!m_countryNames) {
        m_countryNames = std::make_unique<nvl::feedsettings::SpotifyCountries>(m_displayLocale);
    }
    return *m_countryNames;
}

void NVLFeedSpotifyAttributesViewController::setDisplayLocale(const QString& locale)
{
    m_displayLocale = locale;
    // Dropped before the display function is set again, so that names asked for from then on come
    // from the new locale.
    m_countryNames.reset();
    // The chips show the names anew.
    m_countries->setDisplayString([this](const QString& code) { return countries().displayString(code); });
}

// Copies the model into the two controls. setChecked and setValue emit their signals at once, so
// m_showing is raised around them. Without it, a stored count of 12000 would be shown as 9999 and
// changeCount would write 9999 back. With no feed or no Spotify attributes the controls show off
// and 0, and are disabled.
void NVLFeedSpotifyAttributesViewController::showLimit()
{
    const NVLSpotifyChannelAttributes* spotify = feed() ? feed()->spotifyAttributes() : nullptr;
    m_showing = true;
    m_limit->setChecked(spotify && spotify->limitRecentEpisodes());
    // Clamped as a 64-bit number first, so the cast to int cannot overflow.
    const int count = spotify ? int(std::clamp<qint64>(spotify->recentCount(), 0, MaximumRecentCount)) : 0;
    // This also runs after each keystroke by way of changeCount, so an equal value is left alone
    // rather than set over the text being typed.
    if (m_count->value() != count) {
        m_count->setValue(count);
    }
    m_limit->setEnabled(spotify != nullptr);
    m_count->setEnabled(spotify != nullptr);
    m_showing = false;
}

// Writes only a real change made by the user; the comparison with the model keeps an edit that
// changes nothing from being made. The refresh afterwards picks up what the write did to the
// count.
void NVLFeedSpotifyAttributesViewController::changeLimit(bool on)
{
    NVLSpotifyChannelAttributes* spotify = feed() ? feed()->spotifyAttributes() : nullptr;
    if (m_showing || !spotify || spotify->limitRecentEpisodes() == on) {
        return;
    }
    FeedValueEdits::setSpotifyEpisodeLimit(spotify, on, tr("Change Episode Limit"));
    showLimit();
}

// Runs for each number that typing passes through: entering 25 in an emptied field writes 2 and
// then 25, unless the model already holds the number.
void NVLFeedSpotifyAttributesViewController::changeCount(int count)
{
    NVLSpotifyChannelAttributes* spotify = feed() ? feed()->spotifyAttributes() : nullptr;
    if (m_showing || !spotify || spotify->recentCount() == count) {
        return;
    }
    FeedValueEdits::setSpotifyEpisodeCount(spotify, count, tr("Change Episode Count"));
    showLimit();
}
