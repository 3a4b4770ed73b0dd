#include "feedsettings/content/NVLFeedController.h"

#include "feedsettings/NVLArtworkInfoAccessoryViewController.h"
#include "feedsettings/NVLImageOpenPanel.h"
#include "feedsettings/NVLOpenImageURLController.h"
#include "feedsettings/content/NVLFeedChannelDetailPanes.h"
#include "feedsettings/content/NVLFeedListPanes.h"
#include "feedsettings/content/NVLFeedOverviewViewController.h"
#include "feedsettings/content/NVLFeedSkipHoursDaysViewController.h"
#include "feedsettings/content/NVLNewFeedImageAccessorViewController.h"
#include "feedsettings/framework/FeedTabPages.h"
#include "feedsettings/framework/LabelColumns.h"
#include "feedsettings/framework/NVLFeedSectionHeaderViewController.h"
#include "feedsettings/framework/NVLFeedSectionView.h"
#include "feedsettings/framework/NVLFeedSectionViewController.h"
#include "feedsettings/podcast/ArtworkPaneSupport.h"
#include "feedsettings/podcast/NVLFeedImageViewController.h"
#include "feedsettings/podcast/NVLFeedPodcastPanes.h"
#include "feedsettings/podcast/NVLPodcastIndexPanes.h"
#include "feedsettings/podcast/NVLSpotifyAttributesViewController.h"
#include "feedsettings/servers/NVLAuthenticationPrompt.h"
#include "model/extensions/NVLPodcastChannelAttributes.h"
#include "model/extensions/NVLPodcastIndexFeedTextEntry.h"
#include "model/extensions/NVLPodcastIndexFunding.h"
#include "model/feed/NVLCategory.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedChannelAttributes.h"
#include "model/feed/NVLFeedChannelViewSettings.h"
#include "model/feed/NVLFeedCloud.h"
#include "model/feed/NVLFeedImage.h"
#include "model/feed/NVLFeedSettings.h"
#include "model/feed/NVLFeedXMLStylesheet.h"
#include "platform/store/ManagedObjectContext.h"
#include "useroperations/UndoGroup.h"
#include "widgets/Alert.h"
#include "widgets/FieldBinding.h"
#include "widgets/NVLIcons.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

using nvl::feedsettings::FeedSectionCommand;

namespace {

// The object an alert was opened for, if it still exists when the alert is answered.
template <typename T>
T* stillThere(nvl::ManagedObjectContext* context, const nvl::ManagedObjectID& objectID)
{
    if (!context || objectID.isNull()) {
        return nullptr;
    }
    const nvl::Result<nvl::ManagedObject*> found = context->existingObjectWithID(objectID);
    if (!found || !*found || (*found)->isDeleted()) {
        return nullptr;
    }
    return dynamic_cast<T*>(*found);
}

// Takes every object of a list out of its owner and deletes it (over a copy of the list).
template <class Owner, class Object, class Remove>
void deleteAll(Owner* owner, const QList<Object*>& objects, Remove remove)
{
    for (Object* object : objects) {
        (owner->*remove)(object);
        (void)owner->managedObjectContext()->deleteObject(object);
    }
}

// A title as a menu shows it: an "&" in it is text, not a mnemonic.
QString menuText(QString title)
{
    return title.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

} // namespace

NVLFeedController::NVLFeedController(NVLLibrary* library, QWidget* parent)
    : QWidget(parent), m_library(library), m_pages(new QStackedWidget(this)),
      m_noFeed(new QLabel(tr("No Feed Selected"), this)), m_scrollArea(new QScrollArea(this)),
      m_stackView(new QVBoxLayout), m_sectionsMenu(new QMenu(tr("Sections"), this)),
      m_podcastMenu(new QMenu(tr("Sections"), this)), m_podcastIndexMenu(new QMenu(tr("Sections"), this)),
      m_editorMenu(new QMenu(tr("Edi&tor"), this))
{
    setObjectName(QStringLiteral("feedView"));
    setAccessibleName(tr("Feed"));
    nvl::feedsettings::setUpFeedTabPages(this, m_pages, m_noFeed, m_scrollArea, m_stackView,
                                         QStringLiteral("feedStack"));

    // The optional sections' commands, shared by the groups' sections menus and the Editor menu.
    using C = FeedSectionCommand;
    const QList<std::tuple<C, QString, QString, void (NVLFeedController::*)()>> commands{
        {C::AddFeedImage, QStringLiteral("addFeedImage"), tr("Add Feed Image…"), &NVLFeedController::addFeedImage},
        {C::ToggleFeedImage, QStringLiteral("toggleFeedImage"), tr("Add Feed Image…"),
         &NVLFeedController::toggleFeedImage},
        {C::ShowFeedCategories, QStringLiteral("showFeedCategories"), tr("Show Feed Categories"),
         &NVLFeedController::showFeedCategories},
        {C::ToggleFeedCategories, QStringLiteral("toggleFeedCategories"), tr("Show Feed Categories"),
         &NVLFeedController::toggleFeedCategories},
        {C::ShowSkipHoursDays, QStringLiteral("showSkipHoursDays"), tr("Show Skip Hours & Days"),
         &NVLFeedController::showSkipHoursDays},
        {C::ToggleSkipHoursDays, QStringLiteral("toggleSkipHoursDays"), tr("Show Skip Hours & Days"),
         &NVLFeedController::toggleSkipHoursDays},
        {C::AddFeedCloud, QStringLiteral("addFeedCloud"), tr("Add Feed Cloud"), &NVLFeedController::addFeedCloud},
        {C::ToggleFeedCloud, QStringLiteral("toggleFeedCloud"), tr("Show Feed Cloud"),
         &NVLFeedController::toggleFeedCloud},
        {C::ShowStylesheets, QStringLiteral("showStylesheets"), tr("Show XML Stylesheets"),
         &NVLFeedController::showStylesheets},
        {C::ToggleStylesheets, QStringLiteral("toggleStylesheets"), tr("Show XML Stylesheets"),
         &NVLFeedController::toggleStylesheets},
        {C::ShowFeedAdditionalInfo, QStringLiteral("showFeedAdditionalInfo"), tr("Show Additional Info"),
         &NVLFeedController::showFeedAdditionalInfo},
        {C::ToggleFeedAdditionalInfo, QStringLiteral("toggleFeedAdditionalInfo"), tr("Show Additional Info"),
         &NVLFeedController::toggleFeedAdditionalInfo},
        {C::ShowPodcastLegacy, QStringLiteral("showPodcastLegacy"), tr("Show Podcast Legacy"),
         &NVLFeedController::showPodcastLegacy},
        {C::TogglePodcastLegacy, QStringLiteral("togglePodcastLegacy"), tr("Show Podcast Legacy"),
         &NVLFeedController::togglePodcastLegacy},
        {C::ShowPodcastIndexFunding, QStringLiteral("showPodcastIndexFunding"), tr("Show Podcast Funding"),
         &NVLFeedController::showPodcastIndexFunding},
        {C::TogglePodcastIndexFunding, QStringLiteral("togglePodcastIndexFunding"), tr("Show Podcast Funding"),
         &NVLFeedController::togglePodcastIndexFunding},
        {C::ShowPodcastIndexTextEntries, QStringLiteral("showPodcastIndexTextEntries"), tr("Show Podcast Text Entries"),
         &NVLFeedController::showPodcastIndexTextEntries},
        {C::TogglePodcastIndexTextEntries, QStringLiteral("togglePodcastIndexTextEntries"),
         tr("Show Podcast Text Entries"), &NVLFeedController::togglePodcastIndexTextEntries},
    };
    for (const auto& [command, name, title, method] : commands) {
        auto* action = new QAction(menuText(title), this);
        action->setObjectName(name);
        connect(action, &QAction::triggered, this, method);
        m_actions.append({command, action});
    }
    // The sections menus toggle; the Editor menu offers the same toggles by group.
    const QList<C> standardToggles{C::ToggleFeedImage, C::ToggleFeedCategories,     C::ToggleSkipHoursDays,
                                   C::ToggleFeedCloud, C::ToggleFeedAdditionalInfo, C::ToggleStylesheets};
    for (C command : standardToggles) {
        m_sectionsMenu->addAction(action(command));
        m_editorMenu->addAction(action(command));
    }
    // The podcast groups' commands set their flags and delete their objects; their panes come with
    // the podcast feeds, and until then the groups and these items stay hidden.
    m_podcastMenu->addAction(action(C::TogglePodcastLegacy));
    m_podcastIndexMenu->addAction(action(C::TogglePodcastIndexFunding));
    m_podcastIndexMenu->addAction(action(C::TogglePodcastIndexTextEntries));
    m_podcastActions.append(m_editorMenu->addSeparator());
    for (C command : {C::TogglePodcastLegacy, C::TogglePodcastIndexFunding, C::TogglePodcastIndexTextEntries}) {
        m_editorMenu->addAction(action(command));
        m_podcastActions.append(action(command));
    }
    for (QAction* podcastAction : std::as_const(m_podcastActions)) {
        podcastAction->setVisible(false);
    }
    m_editorMenu->setObjectName(QStringLiteral("feedEditorMenu"));
    for (QMenu* menu : {m_sectionsMenu, m_podcastMenu, m_podcastIndexMenu, m_editorMenu}) {
        menu->setToolTipsVisible(true);
        connect(menu, &QMenu::aboutToShow, this, &NVLFeedController::validateCommands);
    }

    m_standardHeader = addSectionHeader(tr("Standard RSS"), QStringLiteral("application-rss+xml"), m_sectionsMenu);
    m_overview = new NVLFeedOverviewViewController;
    m_overviewSection = addSection(tr("Overview"), m_overview);
    m_imagePane = new NVLFeedImageViewController;
    m_imageSection = addSection(tr("Image"), m_imagePane);
    m_imageSection->setRemoveSectionHandler([this] { confirmRemoveFeedImage(); });
    bindHidden(m_imageSection->view(), QStringLiteral("channel.image"), true);
    followWhenShown(m_imageSection);
    m_categories = new NVLFeedCategoriesViewController;
    m_categoriesSection = addSection(tr("Categories"), m_categories);
    m_categoriesSection->setRemoveSectionHandler([this] { confirmRemoveFeedCategories(); });
    bindHidden(m_categoriesSection->view(), QStringLiteral("channel.viewSettings.showCategories"), false);
    m_skip = new NVLFeedSkipHoursDaysViewController;
    m_skipSection = addSection(tr("Skip Hours & Days"), m_skip);
    m_skipSection->setRemoveSectionHandler([this] { confirmRemoveSkipHoursDays(); });
    bindHidden(m_skipSection->view(), QStringLiteral("channel.viewSettings.showSkipHoursDays"), false);
    m_cloud = new NVLFeedCloudViewController;
    m_cloudSection = addSection(tr("Cloud"), m_cloud);
    m_cloudSection->setRemoveSectionHandler([this] { confirmRemoveFeedCloud(); });
    bindHidden(m_cloudSection->view(), QStringLiteral("channel.cloud"), true);
    m_additionalInfo = new NVLFeedAdditionalInfoViewController;
    m_additionalInfoSection = addSection(tr("Additional Info"), m_additionalInfo);
    m_additionalInfoSection->setRemoveSectionHandler([this] { confirmRemoveAdditionalInfo(); });
    bindHidden(m_additionalInfoSection->view(), QStringLiteral("channel.viewSettings.showAdditionalInfo"), false);
    m_stylesheets = new NVLFeedXMLStylesheetsViewController;
    m_stylesheetsSection = addSection(tr("XML Stylesheets"), m_stylesheets);
    m_stylesheetsSection->setRemoveSectionHandler([this] { confirmRemoveStylesheets(); });
    bindHidden(m_stylesheetsSection->view(), QStringLiteral("channel.viewSettings.showStylesheets"), false);

    setupPodcastsViews();
    addPodcastIndexAndSpotifyGroups();
    setImageCommandTargets(m_imagePane, m_podcastOverview);

    nvl::feedsettings::alignLabelColumns(
        QList<NVLFeedViewSectionDetailViewController*>{m_overview, m_imagePane, m_skip, m_cloud, m_additionalInfo});
    m_pages->setCurrentWidget(m_noFeed);
    validateCommands();
}

void NVLFeedController::addPodcastIndexAndSpotifyGroups()
{
    m_podcastIndexHeader =
        addSectionHeader(tr("Podcast Index"), QStringLiteral("network-workgroup"), m_podcastIndexMenu);
    m_podcastIndexPane = new NVLFeedPodcastIndexAttributesViewController;
    m_podcastIndexSection = addSection(tr("Podcast"), m_podcastIndexPane);
    m_fundingPane = new NVLFeedPodcastIndexFundingViewController;
    m_fundingSection = addSection(tr("Funding"), m_fundingPane);
    m_fundingSection->setRemoveSectionHandler([this] { confirmRemovePodcastIndexFunding(); });
    m_textEntriesPane = new NVLFeedPodcastTextEntryViewController;
    m_textEntriesSection = addSection(tr("Text Entries"), m_textEntriesPane);
    m_textEntriesSection->setRemoveSectionHandler([this] { confirmRemovePodcastIndexTextEntries(); });
    m_spotifyHeader = addSectionHeader(tr("Spotify"), QStringLiteral("audio-x-generic"), nullptr);
    m_spotifyPane = new NVLFeedSpotifyAttributesViewController;
    m_spotifySection = addSection(tr("Origin & Episode Limit"), m_spotifyPane);
    // The groups follow the extension switches and the channel's flags for the optional tables.
    for (const QString& keyPath :
         {QStringLiteral("settings.usePodcastIndexExtension"), QStringLiteral("settings.useSpotifyExtension"),
          QStringLiteral("channel.viewSettings.showPodcastIndexFunding"),
          QStringLiteral("channel.viewSettings.showPodcastIndexTextEntries")}) {
        m_hiddenBindings.append(
            new FieldStateBinding(m_podcastIndexHeader, m_selectedFeed, keyPath,
                                  [this](QWidget*, const QVariant&) { updatePodcastIndexAndSpotifyGroups(); }));
    }
    for (FeedSectionCommand command :
         {FeedSectionCommand::TogglePodcastIndexFunding, FeedSectionCommand::TogglePodcastIndexTextEntries}) {
        m_podcastActions.removeAll(action(command));
        action(command)->setVisible(true);
    }
    if (!m_podcastActions.isEmpty()) {
        // The podcast commands' separator in the Editor menu.
        m_podcastActions.first()->setVisible(true);
    }
    nvl::feedsettings::alignLabelColumns(
        QList<NVLFeedViewSectionDetailViewController*>{m_podcastIndexPane, m_spotifyPane});
    updatePodcastIndexAndSpotifyGroups();
}

void NVLFeedController::updatePodcastIndexAndSpotifyGroups()
{
    const NVLFeedSettings* settings = m_selectedFeed ? m_selectedFeed->settings() : nullptr;
    const NVLFeedChannelViewSettings* view =
        m_selectedFeed && m_selectedFeed->channel() ? m_selectedFeed->channel()->viewSettings() : nullptr;
    const bool podcastIndex = settings && settings->usePodcastIndexExtension();
    const bool spotify = settings && settings->useSpotifyExtension();
    m_podcastIndexHeader->setVisible(podcastIndex);
    m_podcastIndexSection->view()->setVisible(podcastIndex);
    m_fundingSection->view()->setVisible(podcastIndex && view && view->showPodcastIndexFunding());
    m_textEntriesSection->view()->setVisible(podcastIndex && view && view->showPodcastIndexTextEntries());
    m_spotifyHeader->setVisible(spotify);
    m_spotifySection->view()->setVisible(spotify);
}

NVLFeedSectionHeaderViewController* NVLFeedController::addSectionHeader(const QString& title, const QString& iconName,
                                                                        QMenu* menu)
{
    auto* header = new NVLFeedSectionHeaderViewController(title, NVLIcons::icon(iconName), menu);
    m_stackView->addWidget(header);
    return header;
}

NVLFeedSectionViewController* NVLFeedController::addSection(const QString& title,
                                                            NVLFeedViewSectionDetailViewController* pane)
{
    auto* section = new NVLFeedSectionViewController(title, this);
    section->setFeed(m_selectedFeed);
    m_stackView->addWidget(section->view());
    section->setDetailViewController(pane);
    m_sections.append(section);
    return section;
}

void NVLFeedController::bindHidden(QWidget* view, const QString& keyPath, bool whenNil)
{
    // Shown while the object at the key path exists (whenNil) or the flag there is on.
    auto* binding =
        new FieldStateBinding(view, m_selectedFeed, keyPath, [whenNil](QWidget* widget, const QVariant& value) {
            const bool shown = whenNil ? !FieldBinding::holds(value, FieldBinding::Condition::IsNil)
                                       : FieldBinding::holds(value, FieldBinding::Condition::AsItIs);
            widget->setVisible(shown);
        });
    m_hiddenBindings.append(binding);
}

void NVLFeedController::setSelectedFeed(NVLFeed* feed)
{
    if (feed == m_selectedFeed) {
        return;
    }
    // Which sections show is the new feed's state: known first. Each section then commits its
    // fields' pending text to the feed they were typed for and follows the new feed; a hidden
    // image or Apple Podcasts section lets go of the old feed instead and takes the new one when it
    // shows, so that those panes cost a switch between other feeds nothing.
    m_selectedFeed = feed;
    for (FieldStateBinding* binding : std::as_const(m_hiddenBindings)) {
        binding->setObject(feed);
    }
    for (NVLFeedSectionViewController* section : std::as_const(m_sections)) {
        NVLFeed* target = m_followWhenShown.contains(section) && section->view()->isHidden() ? nullptr : feed;
        if (section->feed() != target) {
            section->setFeed(target);
        }
    }
    m_pages->setCurrentWidget(feed ? static_cast<QWidget*>(m_scrollArea) : m_noFeed);
    validateCommands();
}

void NVLFeedController::followWhenShown(NVLFeedSectionViewController* section)
{
    m_followWhenShown.append(section);
    section->view()->installEventFilter(this);
}

bool NVLFeedController::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Show) {
        // A section that shows follows the selected feed (hidden ones were let go of it).
        for (NVLFeedSectionViewController* section : std::as_const(m_followWhenShown)) {
            if (section->view() == watched && section->feed() != m_selectedFeed) {
                section->setFeed(m_selectedFeed);
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

QAction* NVLFeedController::action(FeedSectionCommand command) const
{
    for (const auto& [known, action] : m_actions) {
        if (known == command) {
            return action;
        }
    }
    return nullptr;
}

nvl::feedsettings::ChannelSectionState NVLFeedController::sectionState() const
{
    nvl::feedsettings::ChannelSectionState state;
    NVLFeedChannelAttributes* channel = m_selectedFeed ? m_selectedFeed->channel() : nullptr;
    state.hasFeed = channel != nullptr;
    if (!channel) {
        return state;
    }
    const NVLFeedChannelViewSettings* view = channel->viewSettings();
    state.hasImage = channel->image() != nullptr;
    state.hasCloud = channel->cloud() != nullptr;
    state.showAdditionalInfo = view && view->showAdditionalInfo();
    state.showSkipHoursDays = view && view->showSkipHoursDays();
    state.skipDays = channel->skipDays();
    state.skipHours = channel->skipHours();
    state.managingEditor = channel->managingEditor();
    state.webMaster = channel->webMaster();
    state.ttl = channel->ttl();
    state.showCategories = view && view->showCategories();
    state.categoryCount = channel->categories().size();
    state.showStylesheets = view && view->showStylesheets();
    state.stylesheetCount = m_selectedFeed->stylesheets().size();
    const NVLFeedSettings* settings = m_selectedFeed->settings();
    state.usesPodcastsExtension = settings && settings->usePodcastsExtension();
    state.usesPodcastIndexExtension = settings && settings->usePodcastIndexExtension();
    state.showPodcastsLegacy = view && view->showPodcastsLegacy();
    if (const NVLPodcastChannelAttributes* podcast = m_selectedFeed->podcastAttributes()) {
        state.podcastLegacyHasValues =
            !podcast->keywords().isEmpty() || !podcast->subtitle().isEmpty() || !podcast->summary().isEmpty();
    }
    state.showPodcastIndexFunding = view && view->showPodcastIndexFunding();
    state.fundingCount = m_selectedFeed->podcastIndexFunding().size();
    state.showPodcastIndexTextEntries = view && view->showPodcastIndexTextEntries();
    state.textEntryCount = m_selectedFeed->podcastIndexTextEntries().size();
    state.canAddFeedImage = true;
    return state;
}

void NVLFeedController::validateCommands()
{
    const nvl::feedsettings::ChannelSectionState state = sectionState();
    for (const auto& [command, action] : std::as_const(m_actions)) {
        const nvl::feedsettings::FeedSectionCommandState validated =
            nvl::feedsettings::validateFeedSectionCommand(command, state);
        action->setEnabled(validated.enabled);
        if (!validated.title.isEmpty()) {
            action->setText(menuText(validated.title));
        }
    }
}

void NVLFeedController::revealSection(NVLFeedSectionViewController* section)
{
    QTimer::singleShot(0, this, [this, section] {
        if (!section->view()->isVisible()) {
            return;
        }
        if (QWidget* first = section->detailViewController()->initialFirstResponder()) {
            first->setFocus(Qt::OtherFocusReason);
        }
        m_scrollArea->ensureWidgetVisible(section->view(), 0, 0);
    });
}

void NVLFeedController::showFlaggedSection(const QString& actionName, bool (NVLFeedChannelViewSettings::*shown)() const,
                                           void (NVLFeedChannelViewSettings::*setShown)(bool),
                                           NVLFeedSectionViewController* section,
                                           const std::function<void(NVLFeedChannelViewSettings*)>& alsoSet)
{
    NVLFeedChannelAttributes* channel = m_selectedFeed ? m_selectedFeed->channel() : nullptr;
    NVLFeedChannelViewSettings* settings = channel ? channel->viewSettings() : nullptr;
    if (!settings || (settings->*shown)()) {
        return;
    }
    {
        UndoGroup group(m_selectedFeed->managedObjectContext(), actionName);
        (settings->*setShown)(true);
        if (alsoSet) {
            alsoSet(settings);
        }
    }
    validateCommands();
    if (section) {
        revealSection(section);
    }
}

void NVLFeedController::removeFlaggedSection(bool asks, const QString& alertName, const QString& message,
                                             const QString& hideName, const QString& removeName,
                                             std::function<void(NVLFeedChannelAttributes*, bool)> change)
{
    NVLFeedChannelAttributes* channel = m_selectedFeed ? m_selectedFeed->channel() : nullptr;
    if (!channel || !channel->viewSettings()) {
        return;
    }
    // The feed the question was asked for is the one changed, whatever is selected meanwhile.
    nvl::ManagedObjectContext* context = channel->managedObjectContext();
    const nvl::ManagedObjectID channelID = channel->objectID();
    const auto remove = [this, context, channelID, hideName, removeName, change](bool clearValues) {
        auto* owner = stillThere<NVLFeedChannelAttributes>(context, channelID);
        if (!owner || !owner->viewSettings()) {
            return;
        }
        {
            UndoGroup group(context, clearValues ? removeName : hideName);
            change(owner, clearValues);
        }
        validateCommands();
    };
    if (!asks) {
        remove(false);
        return;
    }
    const auto alert = Alert::confirmation(alertName, QString(), message, tr("Remove"));
    Alert::show(alert, window(), [remove](const UserInteraction::AlertAnswer& answer) {
        if (answer.button == 0) {
            remove(true);
        }
    });
}

void NVLFeedController::showSkipHoursDays()
{
    showFlaggedSection(tr("Show Skip Hours & Days"), &NVLFeedChannelViewSettings::showSkipHoursDays,
                       &NVLFeedChannelViewSettings::setShowSkipHoursDays, m_skipSection);
}

void NVLFeedController::toggleSkipHoursDays()
{
    if (sectionState().showSkipHoursDays) {
        confirmRemoveSkipHoursDays();
    } else {
        showSkipHoursDays();
    }
}

void NVLFeedController::confirmRemoveSkipHoursDays()
{
    removeFlaggedSection(nvl::feedsettings::removeSkipHoursDaysAsks(sectionState()),
                         QStringLiteral("removeSkipHoursDaysAlert"),
                         tr("Are you sure you want to remove all skip hours and days?"), tr("Hide Skip Hours & Days"),
                         tr("Remove Skip Hours & Days"), [](NVLFeedChannelAttributes* channel, bool clearValues) {
                             channel->viewSettings()->setShowSkipHoursDays(false);
                             if (clearValues) {
                                 channel->setSkipDays(QString());
                                 channel->setSkipHours(QString());
                             }
                         });
}

void NVLFeedController::addFeedCloud()
{
    NVLFeedChannelAttributes* channel = m_selectedFeed ? m_selectedFeed->channel() : nullptr;
    if (!channel || channel->cloud()) {
        return;
    }
    nvl::ManagedObjectContext* context = m_selectedFeed->managedObjectContext();
    {
        UndoGroup group(context, tr("Add Feed Cloud"));
        auto* cloud = context->insertNewObject<NVLFeedCloud>(NVLFeedCloud::entityName());
        channel->setCloud(cloud);
    }
    validateCommands();
    revealSection(m_cloudSection);
}

void NVLFeedController::toggleFeedCloud()
{
    if (sectionState().hasCloud) {
        confirmRemoveFeedCloud();
    } else {
        addFeedCloud();
    }
}

void NVLFeedController::confirmRemoveFeedCloud()
{
    NVLFeedChannelAttributes* channel = m_selectedFeed ? m_selectedFeed->channel() : nullptr;
    if (!channel || !nvl::feedsettings::removeCloudAsks(sectionState())) {
        return;
    }
    // The cloud the question was asked for is the one removed, whatever is selected meanwhile.
    nvl::ManagedObjectContext* context = channel->managedObjectContext();
    const nvl::ManagedObjectID cloudID = channel->cloud()->objectID();
    const nvl::ManagedObjectID channelID = channel->objectID();
    const auto alert = Alert::confirmation(QStringLiteral("removeFeedCloudAlert"), QString(),
                                           tr("Are you sure you want to remove the feed cloud?"), tr("Remove"));
    Alert::show(alert, window(), [this, context, cloudID, channelID](const UserInteraction::AlertAnswer& answer) {
        auto* owner = answer.button == 0 ? stillThere<NVLFeedChannelAttributes>(context, channelID) : nullptr;
        auto* cloud = owner ? stillThere<NVLFeedCloud>(context, cloudID) : nullptr;
        if (!cloud || owner->cloud() != cloud) {
            return;
        }
        {
            UndoGroup group(context, tr("Remove Feed Cloud"));
            owner->setCloud(nullptr);
            (void)context->deleteObject(cloud);
        }
        validateCommands();
    });
}

void NVLFeedController::showFeedAdditionalInfo()
{
    showFlaggedSection(tr("Show Additional Info"), &NVLFeedChannelViewSettings::showAdditionalInfo,
                       &NVLFeedChannelViewSettings::setShowAdditionalInfo, m_additionalInfoSection);
}

void NVLFeedController::toggleFeedAdditionalInfo()
{
    if (sectionState().showAdditionalInfo) {
        confirmRemoveAdditionalInfo();
    } else {
        showFeedAdditionalInfo();
    }
}

void NVLFeedController::confirmRemoveAdditionalInfo()
{
    removeFlaggedSection(nvl::feedsettings::removeAdditionalInfoAsks(sectionState()),
                         QStringLiteral("removeAdditionalInfoAlert"),
                         tr("Are you sure you want to remove the additional info?"), tr("Hide Additional Info"),
                         tr("Remove Additional Info"), [](NVLFeedChannelAttributes* channel, bool clearValues) {
                             channel->viewSettings()->setShowAdditionalInfo(false);
                             if (clearValues) {
                                 channel->setManagingEditor(QString());
                                 channel->setWebMaster(QString());
                                 channel->setTtl(0);
                             }
                         });
}

void NVLFeedController::addFeedImage()
{
    if (!nvl::feedsettings::validateFeedSectionCommand(FeedSectionCommand::AddFeedImage, sectionState()).enabled) {
        return;
    }
    // The question with the two ways as radio buttons under its text.
    auto* box = new QMessageBox(QMessageBox::Question, tr("Choose the image file to use…"),
                                tr("Choose the image file to use…"), QMessageBox::NoButton, window());
    box->setObjectName(QStringLiteral("addFeedImageAlert"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton* continueButton = box->addButton(tr("Continue"), QMessageBox::AcceptRole);
    box->addButton(QMessageBox::Cancel);
    box->setDefaultButton(continueButton);
    // The two ways stand under the text, above the buttons.
    auto* accessory = new NVLNewFeedImageAccessorViewController(box);
    auto* grid = qobject_cast<QGridLayout*>(box->layout());
    auto* buttons = box->findChild<QDialogButtonBox*>();
    const int at = grid && buttons ? grid->indexOf(buttons) : -1;
    if (at >= 0) {
        int row = 0;
        int column = 0;
        int rowSpan = 0;
        int columnSpan = 0;
        grid->getItemPosition(at, &row, &column, &rowSpan, &columnSpan);
        grid->removeWidget(buttons);
        grid->addWidget(accessory, row, 0, 1, grid->columnCount());
        grid->addWidget(buttons, row + 1, column, rowSpan, columnSpan);
    } else if (grid) {
        grid->addWidget(accessory, grid->rowCount(), 0, 1, grid->columnCount());
    }
    QPointer<NVLFeedController> guard(this);
    connect(box, &QMessageBox::finished, this, [guard, box, continueButton, accessory] {
        if (!guard || box->clickedButton() != continueButton) {
            return;
        }
        if (accessory->chosenSource() == FeedImagePaneRules::NewImageSource::OpenFromURL) {
            guard->openFeedImageFromURL();
        } else {
            guard->openFeedImageFromFile();
        }
    });
    box->open();
}

void NVLFeedController::openFeedImageFromURL()
{
    NVLFeed* feed = m_selectedFeed;
    if (!feed || !feed->channel()) {
        return;
    }
    if (m_openImageURLController) {
        m_openImageURLController->deleteLater();
    }
    auto* accessory = new NVLArtworkInfoAccessoryViewController;
    // The sheet's own margins: the open dialog's would cut the rules' second line off here.
    accessory->configureForFeedImageUsingApplePodcasts(feed->settings() && feed->settings()->usePodcastsExtension());
    auto* controller =
        ArtworkPaneSupport::newImageURLSheet(window(), QStringLiteral("addFeedImageURLSheet"), QUrl(), accessory);
    m_openImageURLController = controller;
    QPointer<NVLOpenImageURLController> sheet = controller;
    QPointer<NVLFeedController> guard(this);
    controller->showSheetOnWindow([guard, sheet, feed](int code) {
        if (!guard || !sheet || code != NVLOpenImageURLController::Fetched || guard->m_selectedFeed != feed ||
            !feed->channel() || feed->channel()->image()) {
            return;
        }
        nvl::ManagedObjectContext* context = feed->managedObjectContext();
        UndoGroup group(context, tr("Add Feed Image"));
        auto* image = context->insertNewObject<NVLFeedImage>(NVLFeedImage::entityName());
        const nvl::Result<void> taken = image->updateImageFromURL(sheet->url(), sheet->imageData());
        if (!taken) {
            (void)context->deleteObject(image);
            UserInteraction::Alert alert;
            alert.name = QStringLiteral("addFeedImageURLAlert");
            alert.message = tr("The image at that URL cannot be used as a feed image.");
            alert.informativeText = taken.error().localizedDescription();
            Alert::show(alert, guard->window(), {});
            return;
        }
        feed->channel()->setImage(image);
        guard->didAddFeedImage(image);
    });
}

void NVLFeedController::openFeedImageFromFile()
{
    NVLFeed* feed = m_selectedFeed;
    if (!feed || !feed->channel()) {
        return;
    }
    auto* accessory = new NVLArtworkInfoAccessoryViewController;
    accessory->configureForFeedImageUsingApplePodcasts(feed->settings() && feed->settings()->usePodcastsExtension());
    accessory->layoutForOpenPanel();
    QPointer<NVLFeedController> guard(this);
    NVLImageOpenPanel::show(window(), accessory, FeedImagePaneRules::acceptedImageMimeTypes(), QUrl(),
                            [guard, feed](const QUrl& chosen) {
                                if (!guard || !chosen.isLocalFile() || guard->m_selectedFeed != feed ||
                                    !feed->channel() || feed->channel()->image()) {
                                    return;
                                }
                                nvl::ManagedObjectContext* context = feed->managedObjectContext();
                                UndoGroup group(context, tr("Add Feed Image"));
                                auto* image = context->insertNewObject<NVLFeedImage>(NVLFeedImage::entityName());
                                feed->channel()->setImage(image);
                                const nvl::Result<void> taken = image->updateImageFromFileURL(chosen);
                                if (!taken) {
                                    feed->channel()->setImage(nullptr);
                                    (void)context->deleteObject(image);
                                    UserInteraction::Alert alert;
                                    alert.name = QStringLiteral("addFeedImageFileAlert");
                                    alert.message = tr("That file cannot used as a feed image.");
                                    alert.informativeText = taken.error().localizedDescription();
                                    Alert::show(alert, guard->window(), {});
                                    return;
                                }
                                guard->didAddFeedImage(image);
                            });
}

void NVLFeedController::didAddFeedImage(NVLFeedImage* image)
{
    NVLFeedChannelAttributes* channel = m_selectedFeed ? m_selectedFeed->channel() : nullptr;
    if (!channel) {
        return;
    }
    image->setTitle(channel->title());
    image->setLink(channel->link());
    if (channel->viewSettings()) {
        channel->viewSettings()->setHideImageWarningForPodcasts(false);
    }
    validateCommands();
    revealSection(m_imageSection);
}

NVLOpenImageURLController* NVLFeedController::openImageURLController() const
{
    return static_cast<NVLOpenImageURLController*>(m_openImageURLController.data());
}

void NVLFeedController::setFeedAssetsManager(NVLFeedAssetsManager* manager)
{
    m_imagePane->setFeedAssetsManager(manager);
    m_podcastOverview->setFeedAssetsManager(manager);
}

void NVLFeedController::toggleFeedImage()
{
    if (sectionState().hasImage) {
        confirmRemoveFeedImage();
    } else {
        addFeedImage();
    }
}

void NVLFeedController::confirmRemoveFeedImage()
{
    NVLFeedChannelAttributes* channel = m_selectedFeed ? m_selectedFeed->channel() : nullptr;
    if (!channel || !nvl::feedsettings::removeFeedImageAsks(sectionState())) {
        return;
    }
    // The image the question was asked for is the one removed, whatever is selected meanwhile.
    nvl::ManagedObjectContext* context = channel->managedObjectContext();
    const nvl::ManagedObjectID imageID = channel->image()->objectID();
    const nvl::ManagedObjectID channelID = channel->objectID();
    const auto alert = Alert::confirmation(QStringLiteral("removeFeedImageAlert"), QString(),
                                           tr("Are you sure you want to remove the feed image?"), tr("Remove"));
    Alert::show(alert, window(), [this, context, imageID, channelID](const UserInteraction::AlertAnswer& answer) {
        auto* owner = answer.button == 0 ? stillThere<NVLFeedChannelAttributes>(context, channelID) : nullptr;
        auto* image = owner ? stillThere<NVLFeedImage>(context, imageID) : nullptr;
        if (!image || owner->image() != image) {
            return;
        }
        {
            UndoGroup group(context, tr("Remove Feed Image"));
            owner->setImage(nullptr);
            (void)context->deleteObject(image);
        }
        validateCommands();
    });
}

void NVLFeedController::showFeedCategories()
{
    // Showing the categories shows the Apple Podcasts note again.
    showFlaggedSection(
        tr("Show Feed Categories"), &NVLFeedChannelViewSettings::showCategories,
        &NVLFeedChannelViewSettings::setShowCategories, m_categoriesSection,
        [](NVLFeedChannelViewSettings* settings) { settings->setHideCategoriesWarningForPodcasts(false); });
}

void NVLFeedController::toggleFeedCategories()
{
    runCommand(FeedSectionCommand::ToggleFeedCategories);
}

void NVLFeedController::confirmRemoveFeedCategories()
{
    removeFlaggedSection(
        nvl::feedsettings::removeCategoriesAsks(sectionState()), QStringLiteral("removeFeedCategoriesAlert"),
        tr("Are you sure you want to remove all feed categories?"), tr("Hide Feed Categories"),
        tr("Remove All Feed Categories"), [](NVLFeedChannelAttributes* channel, bool clearValues) {
            if (clearValues) {
                deleteAll(channel, channel->categories(), &NVLFeedChannelAttributes::removeCategoriesObject);
            }
            channel->viewSettings()->setShowCategories(false);
        });
}

void NVLFeedController::showStylesheets()
{
    showFlaggedSection(tr("Show XML Stylesheets"), &NVLFeedChannelViewSettings::showStylesheets,
                       &NVLFeedChannelViewSettings::setShowStylesheets, m_stylesheetsSection);
}

void NVLFeedController::toggleStylesheets()
{
    runCommand(FeedSectionCommand::ToggleStylesheets);
}

void NVLFeedController::confirmRemoveStylesheets()
{
    removeFlaggedSection(nvl::feedsettings::removeStylesheetsAsks(sectionState()),
                         QStringLiteral("removeStylesheetsAlert"),
                         tr("Are you sure you want to remove all stylesheets?"), tr("Hide XML Stylesheets"),
                         tr("Remove XML Stylesheets"), [](NVLFeedChannelAttributes* channel, bool clearValues) {
                             NVLFeed* feed = channel->feed();
                             if (clearValues && feed) {
                                 deleteAll(feed, feed->stylesheets(), &NVLFeed::removeStylesheetsObject);
                             }
                             channel->viewSettings()->setShowStylesheets(false);
                         });
}

void NVLFeedController::showPodcastLegacy()
{
    if (!sectionState().usesPodcastsExtension) {
        return;
    }
    showFlaggedSection(tr("Show Podcast Legacy"), &NVLFeedChannelViewSettings::showPodcastsLegacy,
                       &NVLFeedChannelViewSettings::setShowPodcastsLegacy, nullptr);
}

void NVLFeedController::togglePodcastLegacy()
{
    runCommand(FeedSectionCommand::TogglePodcastLegacy);
}

void NVLFeedController::confirmRemovePodcastLegacy()
{
    removeFlaggedSection(
        nvl::feedsettings::removePodcastLegacyAsks(sectionState()), QStringLiteral("removePodcastLegacyAlert"),
        tr("Are you sure you want to remove legacy Apple Podcasts values?"), tr("Hide Podcast Legacy"),
        tr("Remove Podcast Legacy Info"), [](NVLFeedChannelAttributes* channel, bool clearValues) {
            NVLPodcastChannelAttributes* podcast = channel->feed() ? channel->feed()->podcastAttributes() : nullptr;
            if (clearValues && podcast) {
                podcast->setKeywords(QString());
                podcast->setSubtitle(QString());
                podcast->setSummary(QString());
            }
            channel->viewSettings()->setShowPodcastsLegacy(false);
        });
}

void NVLFeedController::showPodcastIndexFunding()
{
    if (!sectionState().usesPodcastIndexExtension) {
        return;
    }
    showFlaggedSection(tr("Show Podcast Funding"), &NVLFeedChannelViewSettings::showPodcastIndexFunding,
                       &NVLFeedChannelViewSettings::setShowPodcastIndexFunding, m_fundingSection);
}

void NVLFeedController::togglePodcastIndexFunding()
{
    runCommand(FeedSectionCommand::TogglePodcastIndexFunding);
}

void NVLFeedController::confirmRemovePodcastIndexFunding()
{
    removeFlaggedSection(nvl::feedsettings::removePodcastIndexFundingAsks(sectionState()),
                         QStringLiteral("removePodcastIndexFundingAlert"),
                         tr("Are you sure you want to remove all Podcast Funding items?"), tr("Hide Podcast Funding"),
                         tr("Remove Podcast Funding"), [](NVLFeedChannelAttributes* channel, bool clearValues) {
                             NVLFeed* feed = channel->feed();
                             if (clearValues && feed) {
                                 deleteAll(feed, feed->podcastIndexFunding(),
                                           &NVLFeed::removePodcastIndexFundingObject);
                             }
                             channel->viewSettings()->setShowPodcastIndexFunding(false);
                         });
}

void NVLFeedController::showPodcastIndexTextEntries()
{
    if (!sectionState().usesPodcastIndexExtension) {
        return;
    }
    showFlaggedSection(tr("Show Podcast Text Entries"), &NVLFeedChannelViewSettings::showPodcastIndexTextEntries,
                       &NVLFeedChannelViewSettings::setShowPodcastIndexTextEntries, m_textEntriesSection);
}

void NVLFeedController::togglePodcastIndexTextEntries()
{
    runCommand(FeedSectionCommand::TogglePodcastIndexTextEntries);
}

void NVLFeedController::confirmRemovePodcastIndexTextEntries()
{
    removeFlaggedSection(
        nvl::feedsettings::removePodcastIndexTextEntriesAsks(sectionState()),
        QStringLiteral("removePodcastIndexTextEntriesAlert"),
        tr("Are you sure you want to remove all Podcast Text entries?"), tr("Hide Podcast Text Entries"),
        tr("Remove Podcast Text Entries"), [](NVLFeedChannelAttributes* channel, bool clearValues) {
            NVLFeed* feed = channel->feed();
            if (clearValues && feed) {
                deleteAll(feed, feed->podcastIndexTextEntries(), &NVLFeed::removePodcastIndexTextEntriesObject);
            }
            channel->viewSettings()->setShowPodcastIndexTextEntries(false);
        });
}

void NVLFeedController::runCommand(FeedSectionCommand command)
{
    // A toggle removes a shown section and shows a hidden one; it runs only while enabled.
    const nvl::feedsettings::ChannelSectionState state = sectionState();
    if (!nvl::feedsettings::validateFeedSectionCommand(command, state).enabled) {
        return;
    }
    const bool shown = nvl::feedsettings::sectionShown(command, state);
    switch (command) {
    case FeedSectionCommand::ToggleFeedCategories:
        shown ? confirmRemoveFeedCategories() : showFeedCategories();
        break;
    case FeedSectionCommand::ToggleStylesheets:
        shown ? confirmRemoveStylesheets() : showStylesheets();
        break;
    case FeedSectionCommand::TogglePodcastLegacy:
        shown ? confirmRemovePodcastLegacy() : showPodcastLegacy();
        break;
    case FeedSectionCommand::TogglePodcastIndexFunding:
        shown ? confirmRemovePodcastIndexFunding() : showPodcastIndexFunding();
        break;
    case FeedSectionCommand::TogglePodcastIndexTextEntries:
        shown ? confirmRemovePodcastIndexTextEntries() : showPodcastIndexTextEntries();
        break;
    default:
        break;
    }
}

void NVLFeedController::setImageCommandTargets(CommandTarget* standardImagePane, CommandTarget* podcastOverviewPane)
{
    m_standardImagePane = standardImagePane;
    m_podcastOverviewPane = podcastOverviewPane;
}

CommandTarget* NVLFeedController::currentImageTarget() const
{
    switch (nvl::feedsettings::currentImageTarget(sectionState())) {
    case nvl::feedsettings::FeedImageTarget::StandardImagePane:
        return m_standardImagePane;
    case nvl::feedsettings::FeedImageTarget::PodcastOverviewPane:
        return m_podcastOverviewPane;
    case nvl::feedsettings::FeedImageTarget::None:
        break;
    }
    return nullptr;
}

std::optional<bool> NVLFeedController::validateCommand(const CommandID& command) const
{
    for (const auto& [known, action] : m_actions) {
        if (action->objectName() == command.identifier) {
            return nvl::feedsettings::validateFeedSectionCommand(known, sectionState()).enabled;
        }
    }
    if (CommandTarget* target = currentImageTarget()) {
        return target->validateCommand(command);
    }
    return std::nullopt;
}

void NVLFeedController::performCommand(const CommandID& command)
{
    for (const auto& [known, action] : std::as_const(m_actions)) {
        if (action->objectName() == command.identifier) {
            action->trigger();
            return;
        }
    }
    if (CommandTarget* target = currentImageTarget(); target && target->validateCommand(command).value_or(false)) {
        target->performCommand(command);
    }
}
