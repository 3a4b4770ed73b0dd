#include "feedsettings/content/NVLFeedController.h"

#include "feedsettings/content/NVLFeedChannelDetailPanes.h"
#include "feedsettings/content/NVLFeedOverviewViewController.h"
#include "feedsettings/content/NVLFeedSkipHoursDaysViewController.h"
#include "feedsettings/framework/FeedTabPages.h"
#include "feedsettings/framework/LabelColumns.h"
#include "feedsettings/framework/NVLFeedSectionHeaderViewController.h"
#include "feedsettings/framework/NVLFeedSectionView.h"
#include "feedsettings/framework/NVLFeedSectionViewController.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedChannelAttributes.h"
#include "model/feed/NVLFeedChannelViewSettings.h"
#include "model/feed/NVLFeedCloud.h"
#include "platform/store/ManagedObjectContext.h"
#include "useroperations/UndoGroup.h"
#include "widgets/Alert.h"
#include "widgets/FieldBinding.h"
#include "widgets/NVLIcons.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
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
      m_editorMenu(new QMenu(tr("Edi&tor"), this))
{
    setObjectName(QStringLiteral("feedView"));
    setAccessibleName(tr("Feed"));
    nvl::feedsettings::setUpFeedTabPages(this, m_pages, m_noFeed, m_scrollArea, m_stackView,
                                         QStringLiteral("feedStack"));

    // The optional sections' commands, shared by the group's sections menu and the Editor menu.
    const QList<std::tuple<FeedSectionCommand, QString, QString, void (NVLFeedController::*)()>> commands{
        {FeedSectionCommand::ShowSkipHoursDays, QStringLiteral("showSkipHoursDays"), tr("Show Skip Hours & Days"),
         &NVLFeedController::showSkipHoursDays},
        {FeedSectionCommand::ToggleSkipHoursDays, QStringLiteral("toggleSkipHoursDays"), tr("Show Skip Hours & Days"),
         &NVLFeedController::toggleSkipHoursDays},
        {FeedSectionCommand::AddFeedCloud, QStringLiteral("addFeedCloud"), tr("Add Feed Cloud"),
         &NVLFeedController::addFeedCloud},
        {FeedSectionCommand::ToggleFeedCloud, QStringLiteral("toggleFeedCloud"), tr("Show Feed Cloud"),
         &NVLFeedController::toggleFeedCloud},
        {FeedSectionCommand::ShowFeedAdditionalInfo, QStringLiteral("showFeedAdditionalInfo"),
         tr("Show Additional Info"), &NVLFeedController::showFeedAdditionalInfo},
        {FeedSectionCommand::ToggleFeedAdditionalInfo, QStringLiteral("toggleFeedAdditionalInfo"),
         tr("Show Additional Info"), &NVLFeedController::toggleFeedAdditionalInfo},
    };
    for (const auto& [command, name, title, method] : commands) {
        auto* action = new QAction(menuText(title), this);
        action->setObjectName(name);
        connect(action, &QAction::triggered, this, method);
        m_actions.append({command, action});
    }
    // The sections menu toggles; the Editor menu offers both forms.
    m_sectionsMenu->addAction(action(FeedSectionCommand::ToggleSkipHoursDays));
    m_sectionsMenu->addAction(action(FeedSectionCommand::ToggleFeedCloud));
    m_sectionsMenu->addAction(action(FeedSectionCommand::ToggleFeedAdditionalInfo));
    m_editorMenu->setObjectName(QStringLiteral("feedEditorMenu"));
    m_editorMenu->addAction(action(FeedSectionCommand::ToggleSkipHoursDays));
    m_editorMenu->addAction(action(FeedSectionCommand::ToggleFeedCloud));
    m_editorMenu->addAction(action(FeedSectionCommand::ToggleFeedAdditionalInfo));
    for (QMenu* menu : {m_sectionsMenu, m_editorMenu}) {
        connect(menu, &QMenu::aboutToShow, this, &NVLFeedController::validateCommands);
    }

    m_standardHeader = new NVLFeedSectionHeaderViewController(
        tr("Standard RSS"), NVLIcons::icon(QStringLiteral("application-rss+xml")), m_sectionsMenu);
    m_stackView->addWidget(m_standardHeader);
    m_overview = new NVLFeedOverviewViewController;
    m_overviewSection = addSection(tr("Overview"), m_overview);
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

    nvl::feedsettings::alignLabelColumns(
        QList<NVLFeedViewSectionDetailViewController*>{m_overview, m_skip, m_cloud, m_additionalInfo});
    m_pages->setCurrentWidget(m_noFeed);
    validateCommands();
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
    // Each section first commits its fields' pending text to the feed they were typed for.
    m_selectedFeed = feed;
    for (NVLFeedSectionViewController* section : std::as_const(m_sections)) {
        section->setFeed(feed);
    }
    for (FieldStateBinding* binding : std::as_const(m_hiddenBindings)) {
        binding->setObject(feed);
    }
    m_pages->setCurrentWidget(feed ? static_cast<QWidget*>(m_scrollArea) : m_noFeed);
    validateCommands();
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
    state.hasCloud = channel->cloud() != nullptr;
    state.showAdditionalInfo = channel->viewSettings() && channel->viewSettings()->showAdditionalInfo();
    state.showSkipHoursDays = channel->viewSettings() && channel->viewSettings()->showSkipHoursDays();
    state.skipDays = channel->skipDays();
    state.skipHours = channel->skipHours();
    state.managingEditor = channel->managingEditor();
    state.webMaster = channel->webMaster();
    state.ttl = channel->ttl();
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
                                           NVLFeedSectionViewController* section)
{
    NVLFeedChannelAttributes* channel = m_selectedFeed ? m_selectedFeed->channel() : nullptr;
    NVLFeedChannelViewSettings* settings = channel ? channel->viewSettings() : nullptr;
    if (!settings || (settings->*shown)()) {
        return;
    }
    {
        UndoGroup group(m_selectedFeed->managedObjectContext(), actionName);
        (settings->*setShown)(true);
    }
    validateCommands();
    revealSection(section);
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
