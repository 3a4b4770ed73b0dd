/*
 * Keeps track of which of two texts of a feed's item is being edited, the description or the
 * episode summary, and answers which editors should show. The choice itself is stored in
 * m_currentText; the rest is read from the feed each time state() is called and handed to the
 * EpisodeSummary functions, which decide. A click or a command goes through setCurrentText(),
 * which warns the delegate and announces the change, and then changeCurrentView(), which moves the
 * focus. The editors are not hidden or shown here; that is left to whoever listens to
 * visibilityChanged().
 */
#include "itemeditor/NVLItemEditTextSwitcherViewController.h"

#include "itemeditorcore/ItemValueWrites.h"
#include "model/extensions/NVLPodcastItemViewSettings.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedSettings.h"
#include "model/feed/NVLItemViewSettings.h"
#include "platform/store/ManagedObjectContext.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QToolButton>

const QString NVLItemEditTextSwitcherViewController::ShowDescriptionCommand = QStringLiteral("showDescription");
const QString NVLItemEditTextSwitcherViewController::ShowEpisodeSummaryCommand = QStringLiteral("showEpisodeSummary");

namespace {

QToolButton* segment(const QString& title, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setText(title);
    button->setCheckable(true);
    button->setAutoRaise(false);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    return button;
}

} // namespace

NVLItemEditTextSwitcherViewController::NVLItemEditTextSwitcherViewController(NVLFeed* feed, QWidget* parent)
    : QWidget(parent), m_feed(feed), m_descriptionButton(segment(tr("Description"), this)),
      m_summaryButton(segment(tr("Episode Summary"), this))
{
    auto* row = new QHBoxLayout(this);
    const int gap = fontMetrics().averageCharWidth();
    row->setContentsMargins(gap * 2, gap, gap * 2, gap);
    row->setSpacing(0);
    row->addStretch(1);
    row->addWidget(m_descriptionButton);
    row->addWidget(m_summaryButton);
    row->addStretch(1);
    auto* group = new QButtonGroup(this);
    group->setExclusive(true);
    group->addButton(m_descriptionButton, int(EpisodeSummary::Text::Description));
    group->addButton(m_summaryButton, int(EpisodeSummary::Text::Summary));
    // idClicked comes from clicks, not from the setChecked() calls in updateButtons(), so
    // refreshing the buttons cannot lead back here. The id is the enum value given to addButton()
    // and casts straight back to the text. Clicking the button that is already checked changes no
    // text but still moves the focus into its editor.
    connect(group, &QButtonGroup::idClicked, this, [this](int id) {
        setCurrentText(EpisodeSummary::Text(id));
        changeCurrentView();
    });
    // Without a feed or its context nothing is observed, and the buttons follow only clicks,
    // commands and setCurrentText().
    if (nvl::ManagedObjectContext* context = feed ? feed->managedObjectContext() : nullptr) {
        for (const QString& keyPath : {QStringLiteral("settings.usePodcastsExtension"),
                                       QStringLiteral("itemViewSettings.podcastAttributes.summary")}) {
            m_observations.push_back(context->observe(feed, keyPath, [this] {
                updateButtons();
                Q_EMIT visibilityChanged();
            }));
        }
    }
    updateButtons();
}

NVLItemEditTextSwitcherViewController::~NVLItemEditTextSwitcherViewController() = default;

void NVLItemEditTextSwitcherViewController::setTextViews(std::function<QWidget*()> descriptionTextView,
                                                         std::function<QWidget*()> summaryTextView)
{
    m_descriptionTextView = std::move(descriptionTextView);
    m_summaryTextView = std::move(summaryTextView);
}

EpisodeSummary::SwitchState NVLItemEditTextSwitcherViewController::state() const
{
    EpisodeSummary::SwitchState state;
    state.currentText = m_currentText;
    // A feed without settings or podcast attributes counts as having podcasts or the summary row
    // off.
    if (m_feed) {
        state.usesPodcasts = m_feed->settings() && m_feed->settings()->usePodcastsExtension();
        const NVLItemViewSettings* view = m_feed->itemViewSettings();
        state.summaryRowOn = view && view->podcastAttributes() && view->podcastAttributes()->summary();
    }
    return state;
}

bool NVLItemEditTextSwitcherViewController::showDescription() const
{
    return EpisodeSummary::showDescription(state());
}

bool NVLItemEditTextSwitcherViewController::showSummary() const
{
    return EpisodeSummary::showSummary(state());
}

void NVLItemEditTextSwitcherViewController::setCurrentText(EpisodeSummary::Text text)
{
    // Choosing the current text again neither calls the delegate nor emits the signal; it only
    // puts the checked states back in step.
    if (text == m_currentText) {
        updateButtons();
        return;
    }
    // The delegate must run while m_currentText still names the old text, so that pending edits
    // are committed before the editors change places.
    if (m_delegate) {
        m_delegate->itemEditTextSwitcherViewControllerWillSwitchViews(this);
    }
    m_currentText = text;
    updateButtons();
    Q_EMIT visibilityChanged();
}

void NVLItemEditTextSwitcherViewController::changeCurrentView()
{
    // The editor is looked up at each switch instead of being stored. An unset function or a null
    // widget leaves the focus where it is.
    const auto& find = m_currentText == EpisodeSummary::Text::Description ? m_descriptionTextView : m_summaryTextView;
    if (QWidget* view = find ? find() : nullptr) {
        view->setFocus(Qt::OtherFocusReason);
    }
}

void NVLItemEditTextSwitcherViewController::updateButtons()
{
    m_descriptionButton->setChecked(m_currentText == EpisodeSummary::Text::Description);
    m_summaryButton->setChecked(m_currentText == EpisodeSummary::Text::Summary);
}

std::optional<bool> NVLItemEditTextSwitcherViewController::validateCommand(const CommandID& command) const
{
    // No value means the command belongs to someone else and the search goes on; false means it
    // belongs here but is disabled now.
    if (command.identifier == ShowDescriptionCommand) {
        return EpisodeSummary::showDescriptionCommand(state()).enabled;
    }
    if (command.identifier == ShowEpisodeSummaryCommand) {
        return EpisodeSummary::showEpisodeSummaryCommand(state()).enabled;
    }
    return std::nullopt;
}

bool NVLItemEditTextSwitcherViewController::isCommandChecked(const CommandID& command) const
{
    if (command.identifier == ShowDescriptionCommand) {
        return EpisodeSummary::showDescriptionCommand(state()).checked;
    }
    return command.identifier == ShowEpisodeSummaryCommand &&
           EpisodeSummary::showEpisodeSummaryCommand(state()).checked;
}

void NVLItemEditTextSwitcherViewController::performCommand(const CommandID& command)
{
    if (command.identifier == ShowDescriptionCommand) {
        setCurrentText(EpisodeSummary::Text::Description);
        changeCurrentView();
    } else if (command.identifier == ShowEpisodeSummaryCommand) {
        // Choosing the summary turns its row on for the feed.
        NVLItemViewSettings* view = m_feed ? m_feed->itemViewSettings() : nullptr;
        // The row goes on before the text changes, so listeners that ask for state() during
        // setCurrentText() already see it.
        if (view && view->podcastAttributes() && !view->podcastAttributes()->summary()) {
            ItemValueWrites::showRow(view->podcastAttributes(), QStringLiteral("summary"));
        }
        setCurrentText(EpisodeSummary::Text::Summary);
        // setCurrentText() emits nothing when the summary was already the current text, yet
        // turning its row on may have changed what shows. The signal comes before the focus moves,
        // so that listeners can show the editor first.
        Q_EMIT visibilityChanged();
        changeCurrentView();
    }
}
