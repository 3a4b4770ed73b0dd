/*
 * Holds the window's commands in one table, built once from a list per menu, and derives
 * everything else from that table and plain values. validate() is the main path: it settles the
 * view, preview and legacy import commands itself, hands the item commands to
 * validateItemsCommand() and the rest to validateFeedCommand(), then fills in the table's title
 * where none was chosen. Commands are found by enum value or by identifier and tag. The remaining
 * functions are small independent rules for badges, the first-run sheet, undo titles, the Editor
 * menu and where a new feed is inserted.
 */
#include "appcore/LibraryWindowCommands.h"

#include "appcore/FeedSharingRules.h"

#include "model/NVLFolder.h"
#include "model/feed/NVLFeed.h"

#include <QCoreApplication>

#include <algorithm>

namespace LibraryWindowCommands {

namespace {

QString tr(const char* text)
{
    // The functions here belong to no QObject, so the translation context is named explicitly.
    // Without a matching translation, Qt returns the source text.
    return QCoreApplication::translate("LibraryWindowCommands", text);
}

// The File menu's commands, in menu order.
QList<Description> fileCommands()
{
    // The values follow the field order of Description: command, identifier, title, shortcut,
    // menu, tag and, where given, separatorBefore. Empty braces in the shortcut's place mean that
    // the command has none.
    return {
        {Command::NewFeed, QStringLiteral("newFeed"), tr("&New Feed…"), QStringLiteral("Ctrl+N"),
         QStringLiteral("File"), 0},
        {Command::NewFolder, QStringLiteral("newFolder"), tr("New &Folder"), QStringLiteral("Ctrl+Shift+N"),
         QStringLiteral("File"), 0},
        {Command::DownloadFeed, QStringLiteral("downloadFeed"), tr("&Download Feed…"), QStringLiteral("Ctrl+Shift+D"),
         QStringLiteral("File"), 0},
        {Command::ImportFile, QStringLiteral("importFile"), tr("&Import Feed File…"), QStringLiteral("Ctrl+O"),
         QStringLiteral("File"), 0},
        {Command::SaveDocumentAs, QStringLiteral("saveDocumentAs"), tr("&Export Feed…"), QStringLiteral("Ctrl+Shift+S"),
         QStringLiteral("File"), 0},
        {Command::ImportDefaultLegacyLibrary,
         QStringLiteral("importDefaultLegacyLibrary"),
         tr("Import Default &Older Library…"),
         {},
         QStringLiteral("File"),
         0},
        {Command::ImportLegacyLibrary,
         QStringLiteral("importLegacyLibrary"),
         tr("Import Older &Library…"),
         {},
         QStringLiteral("File"),
         0},
    };
}

// The Edit menu's commands, in menu order.
QList<Description> editCommands()
{
    return {
        {Command::CopyFeedURL, QStringLiteral("copyFeedURL"), tr("&Copy Feed URL"), {}, QStringLiteral("Edit"), 0},
        {Command::CopyOriginalFeedURL,
         QStringLiteral("copyOriginalFeedURL"),
         tr("Copy &Original Feed URL"),
         {},
         QStringLiteral("Edit"),
         0},
        {Command::MakeSearchFieldFirstResponder, QStringLiteral("makeSearchFieldFirstResponder"), tr("&Find Items"),
         QStringLiteral("Ctrl+F"), QStringLiteral("Edit"), 0},
    };
}

// The View menu's commands, in menu order.
QList<Description> viewCommands()
{
    // The three view modes share one identifier and differ by tag. The tags must equal the values
    // of State::viewMode, because validate() compares the two to decide which entry is checked.
    return {
        {Command::ShowFeedView, QStringLiteral("changeViewMode"), tr("&Feed"), QStringLiteral("Ctrl+1"),
         QStringLiteral("View"), 0},
        {Command::ShowItemsView, QStringLiteral("changeViewMode"), tr("&Items"), QStringLiteral("Ctrl+2"),
         QStringLiteral("View"), 1},
        {Command::ShowSettingsView, QStringLiteral("changeViewMode"), tr("&Settings"), QStringLiteral("Ctrl+3"),
         QStringLiteral("View"), 2},
        {Command::ToggleSidebar, QStringLiteral("toggleSidebar"), tr("Show Side&bar"), QStringLiteral("Ctrl+Alt+S"),
         QStringLiteral("View"), 0},
        {Command::ToggleDraftsVisible,
         QStringLiteral("toggleDraftsVisible"),
         tr("Show &Drafts"),
         {},
         QStringLiteral("View"),
         0},
        {Command::ToggleShowErrorItemsOnly,
         QStringLiteral("toggleShowErrorItemsOnly"),
         tr("Show Only Items with &Errors"),
         {},
         QStringLiteral("View"),
         0},
        // The preview pane's types (tagged as the feed settings store them), as its pop-up offers them.
        {Command::ShowStandardPreview,
         QStringLiteral("changePreferredPreviewType"),
         tr("S&tandard Preview"),
         {},
         QStringLiteral("View"),
         1,
         true},
        {Command::ShowPodcastPreview,
         QStringLiteral("changePreferredPreviewType"),
         tr("Pod&cast Preview"),
         {},
         QStringLiteral("View"),
         2},
        {Command::ShowAppcastPreview,
         QStringLiteral("changePreferredPreviewType"),
         tr("&Appcast Preview"),
         {},
         QStringLiteral("View"),
         3},
        {Command::EmptyWebCache,
         QStringLiteral("emptyWebCache"),
         tr("Empty &Web Cache"),
         {},
         QStringLiteral("View"),
         0},
    };
}

// The Feed menu's commands, in menu order.
QList<Description> feedCommands()
{
    // The titles of SubscribeToFeed and PerformCloudSharing are only defaults;
    // validateFeedCommand() can replace them to suit the current feed.
    return {
        {Command::ReloadFeed, QStringLiteral("reloadFeed"), tr("&Reload Feed…"), QStringLiteral("Ctrl+R"),
         QStringLiteral("Feed"), 0},
        {Command::ReloadFeedFromFile,
         QStringLiteral("reloadFeedFromFile"),
         tr("Reload Feed from F&ile…"),
         {},
         QStringLiteral("Feed"),
         0},
        {Command::ReplaceLinks, QStringLiteral("replaceLinks"), tr("Replace &Links…"), {}, QStringLiteral("Feed"), 0},
        {Command::ReorderItems, QStringLiteral("reorderItems"), tr("Re&order Items…"), {}, QStringLiteral("Feed"), 0},
        {Command::ShowWebPageLinksPanel,
         QStringLiteral("showWebPageLinksPanel"),
         tr("&Web Page Links…"),
         {},
         QStringLiteral("Feed"),
         0},
        {Command::SubscribeToFeed,
         QStringLiteral("subscribeToFeed"),
         tr("&Subscribe to Feed"),
         {},
         QStringLiteral("Feed"),
         0},
        {Command::SubmitToApple,
         QStringLiteral("submitToApple"),
         tr("Submit to &Apple Podcasts…"),
         {},
         QStringLiteral("Feed"),
         0},
        {Command::ShowPublishSetup,
         QStringLiteral("showPublishSetup"),
         tr("Publish Set&up…"),
         {},
         QStringLiteral("Feed"),
         0},
        {Command::PublishFeed, QStringLiteral("publishFeed"), tr("&Publish"), QStringLiteral("Ctrl+Shift+P"),
         QStringLiteral("Feed"), 0},
        {Command::PerformCloudSharing,
         QStringLiteral("performCloudSharing"),
         tr("A&dd People to Feed…"),
         {},
         QStringLiteral("Feed"),
         0},
        {Command::ShowPublishLog, QStringLiteral("showPublishLog"), tr("Publish Lo&g"), {}, QStringLiteral("Feed"), 0},
    };
}

// The Item menu's commands, in menu order.
QList<Description> itemCommands()
{
    // Each arrangement has an identifier of its own, so unlike the view modes these entries need
    // no tag to be told apart.
    return {
        {Command::NewItem, QStringLiteral("newItem"), tr("&New Item"), QStringLiteral("Ctrl+Alt+N"),
         QStringLiteral("Item"), 0},
        {Command::NewItemWithEnclosure,
         QStringLiteral("newItemWithEnclosure"),
         tr("New Item with &Enclosure…"),
         {},
         QStringLiteral("Item"),
         0},
        {Command::DuplicateItem, QStringLiteral("duplicateItem"), tr("&Duplicate"), QStringLiteral("Ctrl+D"),
         QStringLiteral("Item"), 0},
        {Command::RemoveSelectedItems, QStringLiteral("removeSelectedItems"), tr("&Remove"), QStringLiteral("Del"),
         QStringLiteral("Item"), 0},
        {Command::MoveItemUp, QStringLiteral("moveItemUp"), tr("Move &Up"),
         // Ctrl+Alt+arrows switch workspaces on Linux desktops.
         QStringLiteral("Ctrl+Shift+Up"), QStringLiteral("Item"), 0},
        {Command::MoveItemDown, QStringLiteral("moveItemDown"), tr("Move Do&wn"), QStringLiteral("Ctrl+Shift+Down"),
         QStringLiteral("Item"), 0},
        {Command::ArrangeItemsInFeedOrder,
         QStringLiteral("arrangeItemsInFeedOrder"),
         tr("Arrange in &Feed Order"),
         {},
         QStringLiteral("Item"),
         0},
        {Command::ArrangeItemsInPodcastOrder,
         QStringLiteral("arrangeItemsInPodcastOrder"),
         tr("Arrange in &Podcast Order"),
         {},
         QStringLiteral("Item"),
         0},
        {Command::ArrangeItemsNewestFirst,
         QStringLiteral("arrangeItemsNewestFirst"),
         tr("Arrange Newe&st First"),
         {},
         QStringLiteral("Item"),
         0},
        {Command::ArrangeItemsOldestFirst,
         QStringLiteral("arrangeItemsOldestFirst"),
         tr("Arrange &Oldest First"),
         {},
         QStringLiteral("Item"),
         0},
    };
}

QList<Description> makeTable()
{
    // The order of this sum is the order of the whole table. Within each part the rows keep their
    // menu order, and commandForIdentifier() returns the first row that matches.
    return fileCommands() + editCommands() + viewCommands() + feedCommands() + itemCommands();
}

bool isItemsView(const State& state)
{
    return state.viewMode == 1;
}

// Enabled, checked and title before the note of a command that cannot run yet is applied.
Validation validateFeedCommand(Command command, const State& state)
{
    // The results below list enabled, checked, checkable and title in that order; visible keeps
    // its default of true. An empty title asks validate() for the one in the table.
    const bool feed = state.hasFeed;
    switch (command) {
    case Command::NewItem:
    case Command::NewItemWithEnclosure:
    case Command::ReloadFeed:
    case Command::SaveDocumentAs:
    case Command::ReloadFeedFromFile:
    case Command::ShowPublishSetup:
        return {feed, false, false, {}};
    // With updateFeedURL set, either a published address or a source address is enough. Without it
    // only the source address counts, so a feed that has just a published address leaves the
    // command disabled.
    case Command::CopyFeedURL:
        return {feed && (state.updateFeedURL ? state.hasPublishedFeedURL || state.hasSourceURL : state.hasSourceURL),
                false,
                false,
                {}};
    case Command::CopyOriginalFeedURL:
    case Command::ShowWebPageLinksPanel:
        return {feed && state.hasSourceURL, false, false, {}};
    // The title follows the podcasts extension even while the command is disabled; without a feed
    // it is the plain feed wording.
    case Command::SubscribeToFeed:
        return {feed && state.hasSourceURL && state.sourceURLIsWebAddress, false, false,
                feed && state.usesPodcastsExtension ? tr("&Subscribe to Podcast") : tr("&Subscribe to Feed")};
    case Command::SubmitToApple:
        return {
            feed && state.usesPodcastsExtension && state.hasSourceURL && state.sourceURLIsWebAddress, false, false, {}};
    // Disabled while a publish of this feed is running, so a second one cannot be started from the
    // command.
    case Command::PublishFeed:
        return {feed && !state.feedIsPublishing, false, false, {}};
    // Without a feed there is no name to put in the title, so the empty string lets the table's
    // title stand.
    case Command::PerformCloudSharing:
        return {FeedSharingRules::commandEnabled(feed, state.libraryInCloud, state.firstCloudStoreCompleted), false,
                false, feed ? FeedSharingRules::commandTitle(state.feedName, state.feedIsLocalRecord) : QString()};
    case Command::ReplaceLinks:
        return {feed && state.itemCount > 0, false, false, {}};
    case Command::ReorderItems:
        return {feed && state.canReorderItems, false, false, {}};
    // A default Validation is enabled, so commands that depend on no state, such as NewFeed,
    // ImportFile or ShowPublishLog, can be chosen at any time. A new command that needs a
    // condition must get a case of its own, or it ends up here and is enabled.
    default:
        return {};
    }
}

Validation validateItemsCommand(Command command, const State& state)
{
    // Most of the item commands need both the Items view and a feed, so the two conditions are
    // combined once.
    const bool items = isItemsView(state) && state.hasFeed;
    const bool noSortKey = state.itemsSortKey.isEmpty();
    const bool byDate = state.itemsSortKey == QLatin1String("pubDate");
    switch (command) {
    // An empty sort key stands for the feed's default order: feed order for a plain feed, podcast
    // order for one with the podcasts extension. With no key, therefore, this entry and
    // ArrangeItemsInPodcastOrder are never checked together.
    case Command::ArrangeItemsInFeedOrder:
        return {items,
                items &&
                    (state.itemsSortKey == QLatin1String("itemOrder") || (noSortKey && !state.usesPodcastsExtension)),
                true,
                {}};
    // Newest and oldest first share the "pubDate" key and differ only in direction, so at most one
    // of them is checked.
    case Command::ArrangeItemsNewestFirst:
        return {items, items && byDate && !state.itemsSortAscending, true, {}};
    case Command::ArrangeItemsOldestFirst:
        return {items, items && byDate && state.itemsSortAscending, true, {}};
    case Command::ArrangeItemsInPodcastOrder: {
        const bool enabled = state.hasFeed && state.usesPodcastsExtension;
        return {enabled, enabled && noSortKey, true, {}};
    }
    case Command::DuplicateItem:
        return {items && state.canDuplicateSelection, false, false, {}};
    case Command::RemoveSelectedItems:
        return {items && state.canRemoveSelection, false, false, {}};
    case Command::MoveItemUp:
    case Command::MoveItemDown: {
        // Manual order only, never within a search; the first selected item moves.
        const bool movable = items && state.searchString.isEmpty() && state.feedCanReorderItems &&
                             state.selectedItemCount > 0 && state.firstSelectedItemOrder >= 0;
        // Orders count from 0. With 5 items, order 0 cannot move up, and order 4 cannot move down
        // because 4 + 1 is not below 5. The lower bound of 0 in movable also rules out the -1 that
        // stands for no selection.
        const bool room = command == Command::MoveItemUp ? state.firstSelectedItemOrder > 0
                                                         : state.firstSelectedItemOrder + 1 < state.itemCount;
        return {movable && room, false, false, {}};
    }
    // Needs only the Items view, not a feed. The check mark shows the stored setting even while
    // the command is disabled.
    case Command::ToggleDraftsVisible:
        return {isItemsView(state), state.showDrafts, true, {}};
    case Command::ToggleShowErrorItemsOnly:
        return {isItemsView(state) && state.canShowErrorsOnly, state.showErrorsOnly, true, {}};
    default:
        return {};
    }
}

} // namespace

const QList<Description>& commandTable()
{
    // Built on the first call and kept until the program ends, so references and pointers into it
    // stay valid. The titles are translated at that moment; a translator installed later does not
    // change them, so it has to be in place before the first use.
    static const QList<Description> table = makeTable();
    return table;
}

const QList<Menu>& menuBarMenus()
{
    // File and Feed both start with F: Feed takes its D. The Editor menu (shown with the Feed
    // view) takes its T, beside Edit's E.
    static const QList<Menu> menus{
        {QStringLiteral("File"), tr("&File")}, {QStringLiteral("Edit"), tr("&Edit")},
        {QStringLiteral("View"), tr("&View")}, {QStringLiteral("Feed"), tr("Fee&d")},
        {QStringLiteral("Item"), tr("&Item")},
    };
    // Like the command table, this list keeps the language that was active on the first call. The
    // names are not translated, because they are matched against Description::menu.
    return menus;
}

const Description& description(Command command)
{
    const QList<Description>& table = commandTable();
    // The result is dereferenced without a check for the end, so each Command must have a row in
    // the table. Add the row together with the enum value: validate() comes through here for any
    // command that gets no title of its own.
    return *std::find_if(table.cbegin(), table.cend(),
                         [command](const Description& entry) { return entry.command == command; });
}

std::optional<Command> commandForIdentifier(const QString& identifier, int tag)
{
    for (const Description& entry : commandTable()) {
        // The tag tells apart the entries of one identifier (view modes, preview types).
        const bool tagged = entry.identifier == QLatin1String("changeViewMode") ||
                            entry.identifier == QLatin1String("changePreferredPreviewType");
        // For other identifiers the tag is ignored. "changeViewMode" with tag 2 gives
        // ShowSettingsView and with tag 7 gives nothing, while "newItem" gives NewItem whatever
        // the tag.
        if (entry.identifier == identifier && (!tagged || entry.tag == tag)) {
            return entry.command;
        }
    }
    return std::nullopt;
}

ViewModeBadges viewModeBadges(const State& state)
{
    // Returns early so that the channel and error fields are not read as if they described a feed.
    if (!state.hasFeed) {
        return {};
    }
    return {!state.channelValid, state.numberOfItemErrors != 0};
}

FirstRunAction firstRunAction(int code)
{
    switch (code) {
    case 0:
        return FirstRunAction::Quit;
    case 1:
        return FirstRunAction::InsertCreatedFeed;
    case 1001:
        return FirstRunAction::ImportFile;
    case 1002:
        return FirstRunAction::DownloadFeed;
    case 1003:
        return FirstRunAction::ImportDefaultLegacyLibrary;
    case 1004:
        return FirstRunAction::ImportLegacyLibrary;
    // Doing nothing is a valid answer and needs its own case; left to the default, it would bring
    // the sheet back.
    case 1005:
        return FirstRunAction::Nothing;
    default:
        // The sheet cannot be dismissed without a choice.
        return FirstRunAction::ShowAgain;
    }
}

QString undoMenuTitle(bool redo, const QString& actionName)
{
    if (actionName.isEmpty()) {
        return redo ? tr("&Redo") : tr("&Undo");
    }
    // In a menu title a single & marks the Alt letter, so those in the action name are doubled to
    // show as typed: "Rename A&B" becomes "&Undo Rename A&&B". The name is copied first because
    // replace() changes the string it is called on.
    return (redo ? tr("&Redo %1") : tr("&Undo %1")).arg(QString(actionName).replace(u'&', QStringLiteral("&&")));
}

bool showsEditorMenu(int viewMode, bool feedViewHasEditorMenu)
{
    return viewMode == 0 && feedViewHasEditorMenu;
}

Validation validate(Command command, const State& state)
{
    Validation validation;
    switch (command) {
    case Command::ShowFeedView:
    case Command::ShowItemsView:
    case Command::ShowSettingsView:
        // The tag in the table is the mode the command switches to, so exactly the entry of the
        // current view is checked.
        validation = {true, description(command).tag == state.viewMode, true, {}};
        break;
    case Command::ToggleSidebar:
        // The title names what the command will do next, which is why the entry carries no check
        // mark.
        validation = {true, false, false, state.sidebarCollapsed ? tr("Show Side&bar") : tr("Hide Side&bar")};
        break;
    case Command::ShowStandardPreview:
    case Command::ShowPodcastPreview:
    case Command::ShowAppcastPreview: {
        // With one item selected: the types it cannot show are hidden, and a single type is no choice.
        const qint64 type = description(command).tag;
        const bool oneItem = isItemsView(state) && state.selectedItemCount == 1;
        const bool offered = state.availablePreviewTypes.contains(type);
        // With one item that can show types 1 and 2, Standard and Podcast are enabled and Appcast
        // is hidden. If it can show only type 1, Standard stays visible but disabled. With no item
        // or several selected, all three entries are visible and disabled, so the menu does not
        // shrink just because the selection is lost.
        validation = {oneItem && offered && state.availablePreviewTypes.size() > 1,
                      oneItem && type == state.effectivePreviewType,
                      true,
                      {},
                      state.selectedItemCount != 1 || offered};
        break;
    }
    case Command::EmptyWebCache:
        validation = {isItemsView(state), false, false, {}};
        break;
    case Command::ImportDefaultLegacyLibrary:
        validation = {state.canImportDefaultLegacyLibrary, false, false, {}};
        break;
    // These cases must match the ones handled in validateItemsCommand(). An item command missing
    // here would go to validateFeedCommand() and come back enabled by its default.
    case Command::ArrangeItemsInFeedOrder:
    case Command::ArrangeItemsInPodcastOrder:
    case Command::ArrangeItemsNewestFirst:
    case Command::ArrangeItemsOldestFirst:
    case Command::DuplicateItem:
    case Command::RemoveSelectedItems:
    case Command::MoveItemUp:
    case Command::MoveItemDown:
    case Command::ToggleDraftsVisible:
    case Command::ToggleShowErrorItemsOnly:
        validation = validateItemsCommand(command, state);
        break;
    default:
        validation = validateFeedCommand(command, state);
        break;
    }
    // Runs after every branch, so callers get a title to show even when the rules above had no
    // reason to choose one.
    if (validation.title.isEmpty()) {
        validation.title = description(command).title;
    }
    return validation;
}

InsertionPoint insertionPoint(NVLFolder* currentFolder, NVLFeed* selectedFeed, NVLFolder* rootFolder)
{
    // Without a current folder the selected feed is not considered, even if it lies in the root
    // folder. The root pointer is passed on unchecked, so a null root gives a null folder.
    if (!currentFolder) {
        return {rootFolder, 0};
    }
    if (selectedFeed) {
        const qsizetype position = currentFolder->orderedChildren().indexOf(selectedFeed);
        // indexOf() gives -1 for a feed that lies in another folder, and the top of the current
        // folder is used instead. A feed found at position 2 gives index 3, directly below it.
        if (position >= 0) {
            return {currentFolder, position + 1};
        }
    }
    return {currentFolder, 0};
}

} // namespace LibraryWindowCommands
