#pragma once

#include <QList>
#include <QString>

#include <optional>

class NVLFeed;
class NVLFolder;

// The library window's commands as one table (identifier, title, shortcut, menu) and the rule that
// decides, from the window's state alone, whether each is enabled, checked, visible and how it is
// titled. The window builds its actions from the table and re-runs the validation whenever its
// state changes.
namespace LibraryWindowCommands {

enum class Command {
    NewFeed,
    NewFolder,
    DownloadFeed,
    ImportFile,
    ReloadFeed,
    ReloadFeedFromFile,
    SaveDocumentAs,
    NewItem,
    NewItemWithEnclosure,
    DuplicateItem,
    RemoveSelectedItems,
    MoveItemUp,
    MoveItemDown,
    CopyFeedURL,
    CopyOriginalFeedURL,
    ArrangeItemsInFeedOrder,
    ArrangeItemsInPodcastOrder,
    ArrangeItemsNewestFirst,
    ArrangeItemsOldestFirst,
    ShowFeedView,
    ShowItemsView,
    ShowSettingsView,
    ToggleSidebar,
    ToggleDraftsVisible,
    ToggleShowErrorItemsOnly,
    MakeSearchFieldFirstResponder,
    ReplaceLinks,
    ReorderItems,
    ShowWebPageLinksPanel,
    SubscribeToFeed,
    SubmitToApple,
    ShowPublishSetup,
    PublishFeed,
    PerformCloudSharing,
    ShowPublishLog,
    ImportDefaultLegacyLibrary,
    ImportLegacyLibrary,
    ShowStandardPreview,
    ShowPodcastPreview,
    ShowAppcastPreview,
    EmptyWebCache,
};

struct Description {
    Command command;
    QString identifier; // the action's name, e.g. "newItem"
    QString title;
    QString shortcut; // portable text of a QKeySequence; empty for none
    QString menu;     // "File", "Edit", "View", "Feed", "Item"
    int tag = 0;      // the view mode of the view-mode commands, the preview type of the preview commands
    bool separatorBefore = false;
};

// The window's state as far as validation reads it.
struct State {
    bool hasFeed = false;
    int viewMode = 1; // 0 Feed, 1 Items, 2 Settings
    bool hasSourceURL = false;
    // The source address is http or https, which Subscribe and Submit may open.
    bool sourceURLIsWebAddress = false;
    bool updateFeedURL = false;
    bool hasPublishedFeedURL = false;
    bool usesPodcastsExtension = false;
    qsizetype itemCount = 0;
    bool canReorderItems = false;
    bool feedIsPublishing = false;
    // Sharing with people: the library lives in the cloud and its first store is done; the feed
    // is the user's own (not one shared with them).
    bool libraryInCloud = false;
    bool firstCloudStoreCompleted = false;
    bool feedIsLocalRecord = true;
    QString feedName;
    QString itemsSortKey; // empty: none
    bool itemsSortAscending = true;
    qsizetype selectedItemCount = 0;
    bool canDuplicateSelection = false;
    bool canRemoveSelection = false;
    QString searchString;
    // The feed keeps its items in manual order (sorted by item order, ascending).
    bool feedCanReorderItems = false;
    qint64 firstSelectedItemOrder = -1; // its position in the feed, -1 without a selection
    bool showDrafts = true;
    bool showErrorsOnly = false;
    bool canShowErrorsOnly = false;
    bool sidebarCollapsed = false;
    bool canImportDefaultLegacyLibrary = false;
    bool channelValid = true;
    qsizetype numberOfItemErrors = 0;
    // Of the one selected item: the preview types it can show and the one it shows.
    QList<qint64> availablePreviewTypes;
    qint64 effectivePreviewType = 0;
};

struct Validation {
    bool enabled = true;
    bool checked = false;
    bool checkable = false;
    QString title;
    bool visible = true;
};

// Which view-mode buttons carry the error badge: Feed for an invalid channel, Items for items with
// errors; neither without a feed.
struct ViewModeBadges {
    bool feed = false;
    bool items = false;
};

const QList<Description>& commandTable();
// The menu bar's menus in order, with their titles; each title's Alt letter is its own.
struct Menu {
    QString name; // the Description's menu
    QString title;
};
const QList<Menu>& menuBarMenus();
// The command of an action's identifier and tag, if the table has it.
std::optional<Command> commandForIdentifier(const QString& identifier, int tag);
ViewModeBadges viewModeBadges(const State& state);
// What the window does with the first-run sheet's completion code.
enum class FirstRunAction {
    Quit,
    InsertCreatedFeed,
    ImportFile,
    DownloadFeed,
    ImportDefaultLegacyLibrary,
    ImportLegacyLibrary,
    Nothing,
    ShowAgain
};
FirstRunAction firstRunAction(int code);

// "Undo" or "Undo Rename" (and Redo likewise) from the undo manager's action name.
QString undoMenuTitle(bool redo, const QString& actionName);
// The Editor menu shows the Feed view's editor menu, while the Feed view shows and has one.
bool showsEditorMenu(int viewMode, bool feedViewHasEditorMenu);
const Description& description(Command command);
Validation validate(Command command, const State& state);

// Where a new, downloaded, imported or opened feed goes, fixed when its command starts (before any
// sheet shows): directly after the selected feed when it is in the current folder (the folder of
// the clicked or selected row), else at the top of the current folder; without one, at the top of
// the root folder.
struct InsertionPoint {
    NVLFolder* folder = nullptr;
    qsizetype index = 0;
};
InsertionPoint insertionPoint(NVLFolder* currentFolder, NVLFeed* selectedFeed, NVLFolder* rootFolder);

} // namespace LibraryWindowCommands
