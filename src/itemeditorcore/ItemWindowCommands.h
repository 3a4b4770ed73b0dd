#pragma once

#include "itemeditorcore/EpisodeSummary.h"

#include <QList>
#include <QString>

#include <optional>

// The item window's commands as one table (identifier, title, shortcut, menu) and the rule that
// enables, checks and titles each from the window's state alone.
namespace ItemWindowCommands {

enum class Command {
    Save,
    RevertToSaved,
    Close,
    Undo,
    Redo,
    Cut,
    Copy,
    Paste,
    PasteLink,
    SelectAll,
    Find,
    ToggleDraft,
    EditCategories,
    EditTemplate,
    UploadAndInsertFile,
    TogglePreview,
    ChangePreviewType,
    ToggleFormatBar,
    ToggleShowMargins,
    ToggleUniqueID,
    ToggleTranscripts,
    ShowDescription,
    ShowEpisodeSummary,
    ChooseEditingMode,
    ToggleFullScreen,
};

struct Description {
    Command command;
    QString identifier;
    QString title;
    QString shortcut; // portable text of a QKeySequence; empty for none
    QString menu;     // "File", "Edit", "View", "Item", "Format"
    // The tag of a command that several entries share (an editing mode, a preview type).
    int tag = 0;
    // The submenu the entry sits in; empty for the menu itself.
    QString submenu = {};
    // A separator follows the entry.
    bool separatorAfter = false;
};

struct State {
    bool hasUnsavedChanges = false;
    bool canUndo = false;
    bool canRedo = false;
    // The names of the next undo and redo, empty when unnamed.
    QString undoActionName;
    QString redoActionName;
    bool isDraft = false;
    // The item has been published once (dateLastPublished set).
    bool wasPublished = false;
    // An item window has saved the item before (draftSavedFirstTime).
    bool draftSavedFirstTime = false;
    // The focused widget edits text, and has a selection.
    bool focusEditsText = false;
    bool focusIsReadOnly = false;
    // The focused control could paste what the clipboard holds.
    bool focusCanPaste = false;
    bool focusHasSelection = false;
    // The focused description editor could make a link of the address on the clipboard.
    bool focusCanPasteLink = false;
    // A plain-text editor (the description's source) can be searched.
    bool canFind = false;
    // The preview pane exists in this build, and it shows in place of the form.
    bool previewAvailable = false;
    bool previewVisible = false;
    // The preview types the item's feed offers (1 standard, 2 podcast, 3 appcast) and the one shown.
    QList<int> availablePreviewTypes = {1};
    int effectivePreviewType = 1;
    bool formatBarVisible = true;
    bool constrainingMargins = false;
    // The description (not a summary) is shown, so its editing mode may change.
    bool canChangeEditingFormat = true;
    int editingMode = 0;
    // The rich-text editor exists in this build.
    bool richTextAvailable = false;
    bool uniqueIDVisible = false;
    bool transcriptsVisible = false;
    // The description editor can upload a file and insert its tag.
    bool canUploadFile = false;
    // The categories and template sheets exist in this build.
    bool fullScreen = false;
    bool categoriesSheetAvailable = false;
    bool templateSheetAvailable = false;
    // The description and episode-summary switch.
    EpisodeSummary::SwitchState textSwitch;
};

struct Validation {
    bool enabled = true;
    bool checkable = false;
    bool checked = false;
    // Shown only while true (the preview types the feed does not offer are hidden).
    bool visible = true;
    QString title;
};

const QList<Description>& commandTable();
struct Menu {
    QString name;
    QString title;
};
const QList<Menu>& menuBarMenus();
// The titles of the submenus, by name.
QString submenuTitle(const QString& name);
std::optional<Command> commandForIdentifier(const QString& identifier);
Validation validate(Command command, const State& state, int tag = 0);

} // namespace ItemWindowCommands
