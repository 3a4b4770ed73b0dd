/*
 * Runs the feed tab: a scrolling stack of sections for the selected feed, and the commands that
 * add, show or remove the optional ones. A new selection goes to the editor, which supplies the
 * section state, and to the host, which passes it to the sections and bindings. Commands change
 * the model through the editor; the bindings then show or hide the sections, so command methods
 * don't set visibility themselves. After a change the commands are validated again and a newly
 * shown section is scrolled into view. Commands the tab doesn't know go to the image pane that is
 * current.
 */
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
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedChannelAttributes.h"
#include "model/feed/NVLFeedChannelViewSettings.h"
#include "model/feed/NVLFeedImage.h"
#include "model/feed/NVLFeedSettings.h"
#include "widgets/Alert.h"
#include "widgets/FieldBinding.h"
#include "widgets/NVLIcons.h"

#include <QAction>
#include <QEvent>
#include <QLabel>
#include <QMenu>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

using nvl::feedsettings::FeedSectionCommand;

namespace {

// A title as a menu shows it: an "&" in it is text, not a mnemonic.
QString menuText(QString title)
{
    // "Show Skip Hours & Days" becomes "Show Skip Hours && Days", which the menu draws with a
    // single ampersand.
    return title.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

} // namespace

// The order matters: actions come first, because the menus and addPodcastIndexAndSpotifyGroups
// look them up, and the panes come before the calls that store or align them. Sections appear on
// the page in the order in which they are added.
NVLFeedController::NVLFeedController(NVLLibrary* library, EditorServices services, QWidget* parent)
    : QWidget(parent), m_library(library), m_services(services), m_editor(services, this),
      m_pages(new QStackedWidget(this)), m_noFeed(new QLabel(tr("No Feed Selected"), this)),
      m_scrollArea(new QScrollArea(this)), m_stackView(new QVBoxLayout),
      m_sectionsMenu(new QMenu(tr("Sections"), this)), m_podcastMenu(new QMenu(tr("Sections"), this)),
      m_podcastIndexMenu(new QMenu(tr("Sections"), this)), m_editorMenu(new QMenu(tr("Edi&tor"), this))
{
    setObjectName(QStringLiteral("feedView"));
    setAccessibleName(tr("Feed"));
    nvl::feedsettings::setUpFeedTabPages(this, m_pages, m_noFeed, m_scrollArea, m_stackView,
                                         QStringLiteral("feedStack"));

    // The optional sections' commands, shared by the groups' sections menus and the Editor menu.
    using C = FeedSectionCommand;
    // One row per command: its key, object name, first title and method. The object name is also
    // the identifier that validateCommand and performCommand compare with, so changing one here
    // cuts off callers that use the old name. The titles are only a start, as validateCommands
    // replaces them when the rules supply another.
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
    // Both menus hold the same QAction, so one change of title or enabled state reaches the two of
    // them.
    for (C command : standardToggles) {
        m_sectionsMenu->addAction(action(command));
        m_editorMenu->addAction(action(command));
    }
    // The podcast groups' commands set their flags and delete their objects; their panes come with
    // the podcast feeds, and until then the groups and these items stay hidden.
    m_podcastMenu->addAction(action(C::TogglePodcastLegacy));
    m_podcastIndexMenu->addAction(action(C::TogglePodcastIndexFunding));
    m_podcastIndexMenu->addAction(action(C::TogglePodcastIndexTextEntries));
    // The separator has to be the first entry of m_podcastActions: addPodcastIndexAndSpotifyGroups
    // shows the list's first entry as the separator.
    m_podcastActions.append(m_editorMenu->addSeparator());
    for (C command : {C::TogglePodcastLegacy, C::TogglePodcastIndexFunding, C::TogglePodcastIndexTextEntries}) {
        m_editorMenu->addAction(action(command));
        m_podcastActions.append(action(command));
    }
    for (QAction* podcastAction : std::as_const(m_podcastActions)) {
        podcastAction->setVisible(false);
    }
    m_editorMenu->setObjectName(QStringLiteral("feedEditorMenu"));
    // Validating just before a menu opens brings titles and enabled states up to date even when
    // the feed was changed by something other than these commands.
    for (QMenu* menu : {m_sectionsMenu, m_podcastMenu, m_podcastIndexMenu, m_editorMenu}) {
        menu->setToolTipsVisible(true);
        connect(menu, &QMenu::aboutToShow, this, &NVLFeedController::validateCommands);
    }

    m_standardHeader = addSectionHeader(tr("Standard RSS"), QStringLiteral("application-rss+xml"), m_sectionsMenu);
    m_overview = new NVLFeedOverviewViewController;
    m_overviewSection = addSection(tr("Overview"), m_overview);
    m_imagePane = new NVLFeedImageViewController(m_services);
    m_imageSection = addSection(tr("Image"), m_imagePane);
    m_imageSection->setRemoveSectionHandler([this] { confirmRemoveFeedImage(); });
    // The image and cloud sections depend on whether their object exists; the categories, skip,
    // additional info and stylesheet sections depend on a flag in the channel's view settings. The
    // last argument tells the two kinds apart.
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
    // The panes are stored as plain pointers, so both must exist by now.
    setImageCommandTargets(m_imagePane, m_podcastOverview);

    // Categories and stylesheets are left out of this alignment group. The Podcast Index and
    // Spotify panes form a group of their own in addPodcastIndexAndSpotifyGroups.
    nvl::feedsettings::alignLabelColumns(
        QList<NVLFeedViewSectionDetailViewController*>{m_overview, m_imagePane, m_skip, m_cloud, m_additionalInfo});
    m_pages->setCurrentWidget(m_noFeed);
    validateCommands();
}

// Appends the two groups below the sections added so far and lets their visibility follow the
// feed. It needs the actions to exist, since it makes two of the hidden podcast toggles visible.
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
    // Spotify has no optional sections, so its header gets no menu.
    m_spotifyHeader = addSectionHeader(tr("Spotify"), QStringLiteral("audio-x-generic"), nullptr);
    m_spotifyPane = new NVLFeedSpotifyAttributesViewController;
    m_spotifySection = addSection(tr("Origin & Episode Limit"), m_spotifyPane);
    // The groups follow the extension switches and the channel's flags for the optional tables.
    for (const QString& keyPath :
         {QStringLiteral("settings.usePodcastIndexExtension"), QStringLiteral("settings.useSpotifyExtension"),
          QStringLiteral("channel.viewSettings.showPodcastIndexFunding"),
          QStringLiteral("channel.viewSettings.showPodcastIndexTextEntries")}) {
        // All four bindings run the same full update and ignore the widget and value they are
        // given. The header only serves as the widget a binding must have. A section here can
        // depend on two values at once, which bindHidden with its single key path can't express.
        followSelection(
            new FieldStateBinding(m_podcastIndexHeader, selectedFeed(), keyPath,
                                  [this](QWidget*, const QVariant&) { updatePodcastIndexAndSpotifyGroups(); }));
    }
    for (FeedSectionCommand command :
         {FeedSectionCommand::TogglePodcastIndexFunding, FeedSectionCommand::TogglePodcastIndexTextEntries}) {
        // Leaving the list marks a toggle as no longer held back. The legacy toggle isn't touched
        // here.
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

// Works out the visibility of both groups from scratch, so it may be called at any time and in any
// order. With the Podcast Index extension on and only the text entries flag set, the header,
// Podcast and Text Entries show while Funding stays hidden. With no feed or no settings everything
// is hidden; with no channel only the two optional tables are.
void NVLFeedController::updatePodcastIndexAndSpotifyGroups()
{
    const NVLFeedSettings* settings = selectedFeed() ? selectedFeed()->settings() : nullptr;
    const NVLFeedChannelViewSettings* view =
        selectedFeed() && selectedFeed()->channel() ? selectedFeed()->channel()->viewSettings() : nullptr;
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

// Registers the section with the host, so that it takes part in selection changes, and in
// m_sections, where eventFilter looks for it. Its place on the page is the next free one in the
// stack.
NVLFeedSectionViewController* NVLFeedController::addSection(const QString& title,
                                                            NVLFeedViewSectionDetailViewController* pane)
{
    auto* section = new NVLFeedSectionViewController(title, this);
    m_host.addSection(section);
    m_stackView->addWidget(section->view());
    section->setDetailViewController(pane);
    m_sections.append(section);
    return section;
}

void NVLFeedController::bindHidden(QWidget* view, const QString& keyPath, bool whenNil)
{
    // Shown while the object at the key path exists (whenNil) or the flag there is on.
    auto* binding =
        new FieldStateBinding(view, selectedFeed(), keyPath, [whenNil](QWidget* widget, const QVariant& value) {
            const bool shown = whenNil ? !FieldBinding::holds(value, FieldBinding::Condition::IsNil)
                                       : FieldBinding::holds(value, FieldBinding::Condition::AsItIs);
            widget->setVisible(shown);
        });
    followSelection(binding);
}

// Points the binding at each newly selected feed. The host keeps a plain pointer in the callback,
// so the binding has to live as long as the host may still call its followers.
void NVLFeedController::followSelection(FieldStateBinding* binding)
{
    m_host.addFollower([binding](NVLFeed* feed) { binding->setObject(feed); });
}

void NVLFeedController::setSelectedFeed(NVLFeed* feed)
{
    // The host retargets the tab's state first, then each section (a hidden image or Apple
    // Podcasts section lets go of the old feed and takes the new one when it shows).
    if (feed == selectedFeed()) {
        return;
    }
    // The editor has to know the feed before validateCommands runs, because the section state
    // comes from it.
    m_editor.setFeed(feed);
    m_host.setSelectedFeed(feed);
    // The cast gives both branches a common type, as a QScrollArea pointer and a QLabel pointer
    // don't convert to each other.
    m_pages->setCurrentWidget(feed ? static_cast<QWidget*>(m_scrollArea) : m_noFeed);
    validateCommands();
}

// Needs both steps: the host lets a hidden section go, and the event filter tells it when the
// section shows again. Without the filter the section would come back without the selected feed.
void NVLFeedController::followWhenShown(NVLFeedSectionViewController* section)
{
    m_host.setFollowsWhileShown(section);
    section->view()->installEventFilter(this);
}

bool NVLFeedController::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Show) {
        // A section that shows follows the selected feed (hidden ones were let go of it).
        for (NVLFeedSectionViewController* section : std::as_const(m_sections)) {
            if (section->view() == watched) {
                m_host.sectionDidShow(section);
            }
        }
    }
    // The show event is only observed, never consumed, so the view still handles it.
    return QWidget::eventFilter(watched, event);
}

// Gives null for a command without a row in the constructor's table. Callers here use the result
// unchecked, so a command must be in the table before it is put in a menu.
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
    return m_editor.sectionState();
}

// Takes one state for the whole pass, so all actions are judged alike. An empty title from the
// rules leaves the present text alone; the enabled state is set every time.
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
    // Waiting for the next turn of the event loop gives the bindings and the layout time to show
    // and place the section; scrolling at once could use its old geometry. The timer is tied to
    // this object and is dropped with it.
    QTimer::singleShot(0, this, [this, section] {
        // The section can still be hidden by then, for example when another feed was selected
        // meanwhile or its page isn't on screen. Focus and scroll position are then left alone.
        if (!section->view()->isVisible()) {
            return;
        }
        if (QWidget* first = section->detailViewController()->initialFirstResponder()) {
            first->setFocus(Qt::OtherFocusReason);
        }
        m_scrollArea->ensureWidgetVisible(section->view(), 0, 0);
    });
}

// Common end of the show and add commands. False from the editor means there is nothing to reveal,
// so nothing happens; a null section means the commands are validated but nothing is scrolled to.
void NVLFeedController::didShowSection(bool shown, NVLFeedSectionViewController* section)
{
    if (!shown) {
        return;
    }
    validateCommands();
    if (section) {
        revealSection(section);
    }
}

// Makes the callback handed to the editor's remove methods. It holds a guarded pointer, so a call
// that comes after the controller is gone does nothing.
std::function<void()> NVLFeedController::revalidation()
{
    QPointer<NVLFeedController> guard(this);
    return [guard] {
        if (guard) {
            guard->validateCommands();
        }
    };
}

void NVLFeedController::showSkipHoursDays()
{
    didShowSection(m_editor.showSkipHoursDays(), m_skipSection);
}

// Decides by the model's flag and not by the widget's visibility, which is also false while the
// whole tab is hidden.
void NVLFeedController::toggleSkipHoursDays()
{
    if (sectionState().showSkipHoursDays) {
        confirmRemoveSkipHoursDays();
    } else {
        showSkipHoursDays();
    }
}

// Reached from the toggle and from the section's own remove control, so both take the same way
// through the editor. The section disappears through its binding, and the callback turns the
// toggle's title back.
void NVLFeedController::confirmRemoveSkipHoursDays()
{
    m_editor.removeSkipHoursDays(revalidation());
}

void NVLFeedController::addFeedCloud()
{
    didShowSection(m_editor.addFeedCloud(), m_cloudSection);
}

void NVLFeedController::toggleFeedCloud()
{
    // The cloud has no flag: the object's existence is the state, so showing the section means
    // creating the object and hiding it means removing it.
    if (sectionState().hasCloud) {
        confirmRemoveFeedCloud();
    } else {
        addFeedCloud();
    }
}

void NVLFeedController::confirmRemoveFeedCloud()
{
    m_editor.removeFeedCloud(revalidation());
}

void NVLFeedController::showFeedAdditionalInfo()
{
    didShowSection(m_editor.showFeedAdditionalInfo(), m_additionalInfoSection);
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
    m_editor.removeFeedAdditionalInfo(revalidation());
}

void NVLFeedController::addFeedImage()
{
    // The rules are asked again because this method is also called directly, by toggleFeedImage,
    // and not just through an action.
    if (!nvl::feedsettings::validateFeedSectionCommand(FeedSectionCommand::AddFeedImage, sectionState()).enabled) {
        return;
    }
    // The question with the two ways as radio buttons under its text.
    UserInteraction::Alert alert;
    alert.name = QStringLiteral("addFeedImageAlert");
    alert.style = UserInteraction::AlertStyle::Informational;
    alert.message = tr("Choose the image file to use…");
    alert.buttons = {{tr("Continue"), UserInteraction::ButtonRole::Default},
                     {QString(), UserInteraction::ButtonRole::Cancel}};
    auto* accessory = new NVLNewFeedImageAccessorViewController;
    // The accessory is read only when the alert is answered; by then it or this tab may be gone,
    // so both are held by guarded pointers.
    QPointer<NVLNewFeedImageAccessorViewController> chosen(accessory);
    QPointer<NVLFeedController> guard(this);
    Alert::show(alert, window(), accessory, [guard, chosen](const UserInteraction::AlertAnswer& answer) {
        // Button 0 is Continue, the first in the list above. Any other answer leaves the feed
        // unchanged.
        if (!guard || !chosen || answer.button != 0) {
            return;
        }
        if (chosen->chosenSource() == FeedImagePaneRules::NewImageSource::OpenFromURL) {
            guard->openFeedImageFromURL();
        } else {
            guard->openFeedImageFromFile();
        }
    });
    // On the choices, not on the buttons: Down picks the other way instead of moving to Cancel.
    // Shown first: a hidden widget takes no focus, and the layout would show it only later.
    accessory->show();
    accessory->setFocus(Qt::OtherFocusReason);
}

// Opens the sheet for a web address and adds the image once it has been fetched. The feed is taken
// at the start, so an image fetched after the selection has changed still goes to the feed the
// sheet was opened for.
void NVLFeedController::openFeedImageFromURL()
{
    NVLFeed* feed = selectedFeed();
    if (!feed || !feed->channel()) {
        return;
    }
    if (m_openImageURLController) {
        // One sheet controller is kept at a time. Deleting the old one later, not at once, lets a
        // call that is still running inside it return first.
        m_openImageURLController->deleteLater();
    }
    auto* accessory = new NVLArtworkInfoAccessoryViewController;
    // The sheet's own margins: the open dialog's would cut the rules' second line off here.
    accessory->configureForFeedImageUsingApplePodcasts(feed->settings() && feed->settings()->usePodcastsExtension());
    auto* controller = ArtworkPaneSupport::newImageURLSheet(m_services.queue, window(),
                                                            QStringLiteral("addFeedImageURLSheet"), QUrl(), accessory);
    m_openImageURLController = controller;
    QPointer<NVLOpenImageURLController> sheet = controller;
    QPointer<NVLFeedController> guard(this);
    controller->showSheetOnWindow([guard, sheet, feed](int code) {
        if (!guard || !sheet || code != NVLOpenImageURLController::Fetched) {
            return;
        }
        // The data fetched by the sheet is passed along with the address. A null result means no
        // image was added, and nothing is then revealed.
        if (NVLFeedImage* image = guard->m_editor.addFeedImageFromURL(feed, sheet->url(), sheet->imageData())) {
            guard->didAddFeedImage(image);
        }
    });
}

// The file counterpart of openFeedImageFromURL, again bound to the feed selected when the panel
// opens. Here the editor gets just the chosen location and no image data.
void NVLFeedController::openFeedImageFromFile()
{
    NVLFeed* feed = selectedFeed();
    if (!feed || !feed->channel()) {
        return;
    }
    auto* accessory = new NVLArtworkInfoAccessoryViewController;
    accessory->configureForFeedImageUsingApplePodcasts(feed->settings() && feed->settings()->usePodcastsExtension());
    accessory->layoutForOpenPanel();
    QPointer<NVLFeedController> guard(this);
    NVLImageOpenPanel::show(m_services.defaults, window(), accessory, FeedImagePaneRules::acceptedImageMimeTypes(),
                            QUrl(), [guard, feed](const QUrl& chosen) {
                                if (!guard) {
                                    return;
                                }
                                if (NVLFeedImage* image = guard->m_editor.addFeedImageFromFile(feed, chosen)) {
                                    guard->didAddFeedImage(image);
                                }
                            });
}

// Both ways of adding an image end here, after their dialogs have answered. The section appears
// through its binding to "channel.image"; revealSection waits a turn before scrolling to it.
void NVLFeedController::didAddFeedImage(NVLFeedImage* /*image*/)
{
    validateCommands();
    revealSection(m_imageSection);
}

NVLOpenImageURLController* NVLFeedController::openImageURLController() const
{
    // The static cast is valid only while nothing but an NVLOpenImageURLController is stored in
    // this member.
    return static_cast<NVLOpenImageURLController*>(m_openImageURLController.data());
}

// Both panes that work with artwork get the same manager, so they must already exist.
void NVLFeedController::setFeedAssetsManager(NVLFeedAssetsManager* manager)
{
    m_imagePane->setFeedAssetsManager(manager);
    m_podcastOverview->setFeedAssetsManager(manager);
}

void NVLFeedController::toggleFeedImage()
{
    if (sectionState().hasImage) {
        // Removing goes through the editor, while adding first asks for a source and changes
        // nothing until an image has been chosen.
        confirmRemoveFeedImage();
    } else {
        addFeedImage();
    }
}

void NVLFeedController::confirmRemoveFeedImage()
{
    m_editor.removeFeedImage(revalidation());
}

void NVLFeedController::showFeedCategories()
{
    didShowSection(m_editor.showFeedCategories(), m_categoriesSection);
}

void NVLFeedController::toggleFeedCategories()
{
    // This toggle and the four below it go through runCommand, which checks the rules first.
    runCommand(FeedSectionCommand::ToggleFeedCategories);
}

void NVLFeedController::confirmRemoveFeedCategories()
{
    m_editor.removeFeedCategories(revalidation());
}

void NVLFeedController::showStylesheets()
{
    didShowSection(m_editor.showStylesheets(), m_stylesheetsSection);
}

void NVLFeedController::toggleStylesheets()
{
    runCommand(FeedSectionCommand::ToggleStylesheets);
}

void NVLFeedController::confirmRemoveStylesheets()
{
    m_editor.removeStylesheets(revalidation());
}

void NVLFeedController::showPodcastLegacy()
{
    // No section is passed, so the commands are validated but the page doesn't scroll.
    didShowSection(m_editor.showPodcastLegacy(), nullptr);
}

void NVLFeedController::togglePodcastLegacy()
{
    runCommand(FeedSectionCommand::TogglePodcastLegacy);
}

void NVLFeedController::confirmRemovePodcastLegacy()
{
    // Like the other removals, this passes revalidation, so the toggle's title and state are
    // renewed once the editor calls back.
    m_editor.removePodcastLegacy(revalidation());
}

void NVLFeedController::showPodcastIndexFunding()
{
    didShowSection(m_editor.showPodcastIndexFunding(), m_fundingSection);
}

void NVLFeedController::togglePodcastIndexFunding()
{
    runCommand(FeedSectionCommand::TogglePodcastIndexFunding);
}

void NVLFeedController::confirmRemovePodcastIndexFunding()
{
    m_editor.removePodcastIndexFunding(revalidation());
}

void NVLFeedController::showPodcastIndexTextEntries()
{
    didShowSection(m_editor.showPodcastIndexTextEntries(), m_textEntriesSection);
}

void NVLFeedController::togglePodcastIndexTextEntries()
{
    runCommand(FeedSectionCommand::TogglePodcastIndexTextEntries);
}

void NVLFeedController::confirmRemovePodcastIndexTextEntries()
{
    m_editor.removePodcastIndexTextEntries(revalidation());
}

void NVLFeedController::runCommand(FeedSectionCommand command)
{
    // A toggle removes a shown section and shows a hidden one; it runs only while enabled.
    const nvl::feedsettings::ChannelSectionState state = sectionState();
    if (!nvl::feedsettings::validateFeedSectionCommand(command, state).enabled) {
        return;
    }
    // Uses the same state as the check above, so the choice between removing and showing can't
    // rest on a different moment.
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
    // The image, skip, cloud and additional info toggles have methods of their own and never come
    // through here. A new toggle that calls runCommand needs its own case, or it silently does
    // nothing.
    default:
        break;
    }
}

// Only the pointers are kept, not ownership, and either may be null: currentImageTarget then
// returns null and the callers skip the forwarding.
void NVLFeedController::setImageCommandTargets(CommandTarget* standardImagePane, CommandTarget* podcastOverviewPane)
{
    m_standardImagePane = standardImagePane;
    m_podcastOverviewPane = podcastOverviewPane;
}

CommandTarget* NVLFeedController::currentImageTarget() const
{
    // Chosen anew from the section state on each call, so the target changes with the feed and its
    // sections and nothing has to be reset.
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

// Own commands are matched first, by object name, and judged on the current state instead of the
// action's last enabled flag. Other commands are put to the current image pane. An empty result
// means that nobody here knows the command, which differs from false: known but not available now.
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
            // Returning after the match keeps a command from running here and in an image pane as
            // well.
            return;
        }
    }
    // The pane runs the command only after an explicit yes; value_or(false) treats a command
    // unknown to the pane like a disabled one.
    if (CommandTarget* target = currentImageTarget(); target && target->validateCommand(command).value_or(false)) {
        target->performCommand(command);
    }
}
