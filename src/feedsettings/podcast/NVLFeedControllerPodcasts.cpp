// The Feed tab's Apple Podcasts group.
#include "feedsettings/content/NVLFeedController.h"

#include "feedsettings/framework/LabelColumns.h"
#include "feedsettings/framework/NVLFeedSectionHeaderViewController.h"
#include "feedsettings/framework/NVLFeedSectionView.h"
#include "feedsettings/framework/NVLFeedSectionViewController.h"
#include "feedsettings/podcast/NVLFeedPodcastPanes.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedChannelAttributes.h"
#include "model/feed/NVLFeedChannelViewSettings.h"
#include "model/feed/NVLFeedSettings.h"
#include "widgets/FieldBinding.h"
#include "widgets/NVLIcons.h"

#include <QAction>
#include <QMenu>

using nvl::feedsettings::FeedSectionCommand;

// Creates the header and the four sections in the order in which they are added, then sets up
// their visibility, their menu entries and the shared label column. The Editor menu and the legacy
// toggle's action must exist before this runs, since both are used without a check.
void NVLFeedController::setupPodcastsViews()
{
    m_podcastHeader = addSectionHeader(tr("Apple Podcasts"), QStringLiteral("audio-x-generic"), m_podcastMenu);
    m_podcastOverview = new NVLFeedPodcastsOverviewViewController(m_services);
    m_podcastOverviewSection = addSection(tr("Podcast Overview"), m_podcastOverview);
    m_podcastLegacy = new NVLFeedPodcastLegacyViewController;
    m_podcastLegacySection = addSection(tr("Legacy"), m_podcastLegacy);
    m_podcastLegacySection->setRemoveSectionHandler([this] { confirmRemovePodcastLegacy(); });
    m_podcastOwner = new NVLFeedPodcastOwnerViewController;
    m_podcastOwnerSection = addSection(tr("Podcast Owner"), m_podcastOwner);
    m_podcastStoreOptions = new NVLFeedPodcastStoreOptionsViewController;
    m_podcastStoreOptionsSection = addSection(tr("Store Options"), m_podcastStoreOptions);

    // The group shows while the feed uses the extension; the legacy values also need their flag.
    for (QWidget* view : QList<QWidget*>{m_podcastHeader, m_podcastOverviewSection->view(),
                                         m_podcastOwnerSection->view(), m_podcastStoreOptionsSection->view()}) {
        // The legacy section is left out of this list because a second condition decides about it;
        // binding it here as well would let two rules compete for its visibility.
        bindHidden(view, QStringLiteral("settings.usePodcastsExtension"), false);
    }
    // Ignores the value it is given and reads both conditions afresh, so the result is right
    // whichever of them changed. With the extension on and showPodcastsLegacy off the section is
    // hidden; with both on it shows. A missing feed, settings, channel or view settings hides it
    // too.
    const auto showLegacy = [this](QWidget* widget, const QVariant&) {
        const NVLFeedChannelAttributes* channel = selectedFeed() ? selectedFeed()->channel() : nullptr;
        const bool uses =
            selectedFeed() && selectedFeed()->settings() && selectedFeed()->settings()->usePodcastsExtension();
        widget->setVisible(uses && channel && channel->viewSettings() && channel->viewSettings()->showPodcastsLegacy());
    };
    for (const QString& keyPath :
         {QStringLiteral("settings.usePodcastsExtension"), QStringLiteral("channel.viewSettings.showPodcastsLegacy")}) {
        // One binding for each key path: with only one, a change of the other value would leave
        // the section in its old state.
        followSelection(new FieldStateBinding(m_podcastLegacySection->view(), selectedFeed(), keyPath, showLegacy));
    }

    for (NVLFeedSectionViewController* section :
         {m_podcastOverviewSection, m_podcastLegacySection, m_podcastOwnerSection, m_podcastStoreOptionsSection}) {
        followWhenShown(section);
    }

    // The legacy toggle and the artwork's commands in the Editor menu.
    action(FeedSectionCommand::TogglePodcastLegacy)->setVisible(true);
    // The list may be empty, and first() on an empty list is not allowed.
    if (!m_podcastActions.isEmpty()) {
        m_podcastActions.first()->setVisible(true);
    }
    // This is the action of the pane's own options menu, not a copy, so the Editor menu opens the
    // same items, with the same validation when they are about to show.
    QAction* artwork = m_podcastOverview->artworkOptionsMenu()->menuAction();
    artwork->setText(tr("Podcast Image"));
    artwork->setObjectName(QStringLiteral("editorMenuPodcastImageItem"));
    m_editorMenu->addAction(artwork);

    // Runs last because it needs all four panes, with their label columns, to exist.
    nvl::feedsettings::alignLabelColumns(QList<NVLFeedViewSectionDetailViewController*>{
        m_podcastOverview, m_podcastLegacy, m_podcastOwner, m_podcastStoreOptions});
}
