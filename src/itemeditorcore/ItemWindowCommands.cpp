/*
 * Describes the item window's commands in one table and decides, from a snapshot of the window's
 * state, how each of them appears in a menu. commandTable and menuBarMenus supply the fixed part:
 * identifiers, titles, shortcuts and menu names. commandForIdentifier leads from an identifier
 * back to its command, and validate turns command, state and tag into title, tick, visibility and
 * enabled state. Nothing here runs a command or changes the state. Rows that share a command are
 * told apart only by their tag, so the tag has to travel with the command to validate.
 */
#include "itemeditorcore/ItemWindowCommands.h"

#include <QCoreApplication>

#include <algorithm>

namespace ItemWindowCommands {

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("ItemWindowCommands", text);
}

// Puts the action's name after the verb: "&Undo" and "Typing" give "&Undo Typing". An ampersand in
// the name is doubled, so "Cut & Paste" shows as written and the verb keeps the only mnemonic. The
// replacement works on a copy because replace changes the string in place.
QString named(const QString& verb, const QString& actionName)
{
    // The action's name is no mnemonic of its own.
    return actionName.isEmpty() ? verb : tr("%1 %2").arg(verb, QString(actionName).replace(u'&', QStringLiteral("&&")));
}

// For identifiers, shortcuts and menu names, which must stay the same in every language and so do
// not go through tr.
QString literal(const char* text)
{
    return QString::fromLatin1(text);
}

} // namespace

const QList<Description>& commandTable()
{
    const QString file = literal("File");
    const QString edit = literal("Edit");
    const QString view = literal("View");
    const QString item = literal("Item");
    const QString format = literal("Format");
    const QString modes = literal("EditingMode");
    // Built once, on the first call, so the titles keep the language installed at that time and
    // the translator has to be in place before. Later calls return the same list, and references
    // to it stay valid. The menu names in the rows must match those in menuBarMenus, and the
    // preview tags 1 to 3 must match the preview types that validate looks up.
    static const QList<Description> table = {
        {Command::Save, literal("saveDocument"), tr("&Save"), literal("Ctrl+S"), file},
        {Command::RevertToSaved, literal("revertDocumentToSaved"), tr("&Revert to Saved"), {}, file},
        {Command::Close, literal("performClose"), tr("&Close"), literal("Ctrl+W"), file, 0, {}, true},
        {Command::Undo, literal("undo"), tr("&Undo"), literal("Ctrl+Z"), edit},
        {Command::Redo, literal("redo"), tr("&Redo"), literal("Ctrl+Shift+Z"), edit, 0, {}, true},
        {Command::Cut, literal("cut"), tr("Cu&t"), literal("Ctrl+X"), edit},
        {Command::Copy, literal("copy"), tr("&Copy"), literal("Ctrl+C"), edit},
        {Command::Paste, literal("paste"), tr("&Paste"), literal("Ctrl+V"), edit},
        {Command::PasteLink, literal("pasteLink"), tr("Paste &Link"), {}, edit},
        {Command::SelectAll, literal("selectAll"), tr("Select &All"), literal("Ctrl+A"), edit, 0, {}, true},
        {Command::Find, literal("performFindPanelAction"), tr("&Find…"), literal("Ctrl+F"), edit},
        {Command::TogglePreview, literal("togglePreviewVisible"), tr("Show &Preview"), {}, view},
        {Command::ChangePreviewType, literal("changePreferredPreviewType"), tr("&Standard Preview"), {}, view, 1},
        {Command::ChangePreviewType, literal("changePreferredPreviewType"), tr("P&odcast Preview"), {}, view, 2},
        {Command::ChangePreviewType,
         literal("changePreferredPreviewType"),
         tr("&Appcast Preview"),
         {},
         view,
         3,
         {},
         true},
        {Command::ToggleFormatBar, literal("toggleFormatBarVisible"), tr("Hide Format &Bar"), {}, view},
        {Command::ToggleShowMargins, literal("toggleShowMargins"), tr("Show &Margins"), {}, view, 0, {}, true},
        {Command::ToggleFullScreen,
         literal("toggleFullScreen"),
         tr("Enter F&ull Screen"),
         literal("F11"),
         view,
         0,
         {},
         true},
        {Command::ToggleUniqueID, literal("toggleUniqueIDVisible"), tr("Unique &ID"), {}, view},
        {Command::ToggleTranscripts, literal("toggleTranscriptsVisible"), tr("&Transcripts"), {}, view},
        {Command::ShowDescription, literal("showDescription"), tr("&Description"), {}, view},
        {Command::ShowEpisodeSummary, literal("showEpisodeSummary"), tr("&Episode Summary"), {}, view},
        {Command::ToggleDraft, literal("toggleItemAsDraft"), tr("&Draft"), {}, item, 0, {}, true},
        {Command::EditCategories, literal("editCategories"), tr("Edit &Categories…"), {}, item},
        {Command::EditTemplate, literal("editTemplate"), tr("Edit &Template…"), {}, item, 0, {}, true},
        {Command::UploadAndInsertFile, literal("uploadAndInsertFile"), tr("&Upload and Insert…"), {}, item},
        {Command::ChooseEditingMode, literal("chooseEditingMode"), tr("&Auto Line Breaks"), {}, format, 0, modes},
        {Command::ChooseEditingMode, literal("chooseEditingMode"), tr("&HTML"), {}, format, 1, modes},
        {Command::ChooseEditingMode, literal("chooseEditingMode"), tr("&Markdown"), {}, format, 2, modes},
        {Command::ChooseEditingMode, literal("chooseEditingMode"), tr("&Rich Text"), {}, format, 3, modes},
    };
    return table;
}

const QList<Menu>& menuBarMenus()
{
    // The first text is the fixed name that the command rows refer to, the second the translated
    // title. The list is static like the command table, so its language is settled at the first
    // call too.
    static const QList<Menu> menus = {
        {literal("File"), tr("&File")}, {literal("Edit"), tr("&Edit")},     {literal("View"), tr("&View")},
        {literal("Item"), tr("&Item")}, {literal("Format"), tr("F&ormat")},
    };
    return menus;
}

QString submenuTitle(const QString& name)
{
    // The name is the one the editing mode rows carry in the command table. A name not known here
    // is returned unchanged and untranslated, so a new submenu needs its own case.
    if (name == QLatin1String("EditingMode")) {
        return tr("&Editing Mode");
    }
    return name;
}

std::optional<Command> commandForIdentifier(const QString& identifier)
{
    const QList<Description>& table = commandTable();
    // Takes the first row with the identifier. Rows that share one, such as the three preview
    // types or the four editing modes, also share the command, so the first is as good as the
    // others; the tag is not part of the answer.
    const auto found = std::find_if(table.cbegin(), table.cend(), [&](const Description& description) {
        return description.identifier == identifier;
    });
    if (found == table.cend()) {
        return std::nullopt;
    }
    return found->command;
}

Validation validate(Command command, const State& state, int tag)
{
    // Starts from the default values, and each case sets only what differs. Close leaves them
    // untouched, and a command that sets no title here leaves that field at its default. The tag
    // matters only for ChangePreviewType and ChooseEditingMode.
    Validation validation;
    switch (command) {
    case Command::Close:
        break;
    case Command::Save:
        // A draft can be saved even without changes; a published or finished item only when it has
        // some.
        validation.enabled = state.isDraft || state.hasUnsavedChanges;
        break;
    case Command::RevertToSaved:
        validation.enabled = state.hasUnsavedChanges;
        break;
    case Command::Undo:
        validation.enabled = state.canUndo;
        validation.title = named(tr("&Undo"), state.undoActionName);
        break;
    case Command::Redo:
        validation.enabled = state.canRedo;
        validation.title = named(tr("&Redo"), state.redoActionName);
        break;
    case Command::Cut:
        // Cut changes the text, so it needs a writable field as well as a selection; Copy below
        // works in a read-only field too.
        validation.enabled = state.focusEditsText && !state.focusIsReadOnly && state.focusHasSelection;
        break;
    case Command::Copy:
        validation.enabled = state.focusEditsText && state.focusHasSelection;
        break;
    case Command::Paste:
        validation.enabled = state.focusEditsText && !state.focusIsReadOnly && state.focusCanPaste;
        break;
    case Command::PasteLink:
        // Relies on its own flag rather than on focusEditsText, and is off while the preview
        // covers the form.
        validation.enabled = state.focusCanPasteLink && !state.previewVisible;
        break;
    case Command::SelectAll:
        validation.enabled = state.focusEditsText;
        break;
    case Command::Find:
        validation.enabled = state.canFind && !state.previewVisible;
        break;
    case Command::ToggleDraft:
        validation.checkable = true;
        validation.checked = state.isDraft;
        // The draft state can be changed only after the draft's first save and before the item is
        // published; outside that span the tick still shows the state.
        validation.enabled = !state.wasPublished && state.draftSavedFirstTime;
        break;
    case Command::EditCategories:
        validation.enabled = state.categoriesSheetAvailable;
        break;
    case Command::EditTemplate:
        validation.enabled = state.templateSheetAvailable;
        break;
    case Command::UploadAndInsertFile:
        validation.enabled = state.canUploadFile && !state.previewVisible;
        break;
    case Command::TogglePreview:
        // The title names what the command will do, so it is the opposite of the present state;
        // the format bar, margins and full screen commands follow the same pattern.
        validation.title = state.previewVisible ? tr("Hide &Preview") : tr("Show &Preview");
        validation.enabled = state.previewAvailable;
        break;
    case Command::ChangePreviewType: {
        // With the preview shown, types 1 and 2 on offer and 2 in effect, tag 1 is enabled, tag 2
        // is ticked and tag 3 is hidden. If only type 1 is on offer it stays visible but disabled,
        // as there is nothing to switch to. With the preview hidden, all three are visible,
        // disabled and without a tick.
        const bool available = state.availablePreviewTypes.contains(tag);
        validation.checkable = true;
        validation.checked = state.previewVisible && tag == state.effectivePreviewType;
        validation.visible = !state.previewVisible || available;
        validation.enabled = state.previewVisible && available && state.availablePreviewTypes.size() > 1;
        break;
    }
    case Command::ToggleFormatBar:
        validation.title = state.formatBarVisible ? tr("Hide Format &Bar") : tr("Show Format &Bar");
        validation.enabled = !state.previewVisible;
        break;
    case Command::ToggleShowMargins:
        validation.title = state.constrainingMargins ? tr("Hide &Margins") : tr("Show &Margins");
        break;
    case Command::ToggleFullScreen:
        validation.title = state.fullScreen ? tr("Exit F&ull Screen") : tr("Enter F&ull Screen");
        break;
    case Command::ToggleUniqueID:
        validation.checkable = true;
        // The tick follows the row's flag even while the preview is shown; only the switching is
        // blocked then. The transcripts command works alike.
        validation.checked = state.uniqueIDVisible;
        validation.enabled = !state.previewVisible;
        break;
    case Command::ToggleTranscripts:
        validation.checkable = true;
        validation.checked = state.transcriptsVisible;
        validation.enabled = !state.previewVisible;
        break;
    case Command::ShowDescription:
    case Command::ShowEpisodeSummary: {
        // Both commands take tick and availability from EpisodeSummary with the same text switch,
        // so the rules for the pair stay in one place. The preview then disables them on top of
        // that, without changing the tick.
        const EpisodeSummary::MenuState menu = command == Command::ShowDescription
                                                   ? EpisodeSummary::showDescriptionCommand(state.textSwitch)
                                                   : EpisodeSummary::showEpisodeSummaryCommand(state.textSwitch);
        validation.checkable = true;
        validation.checked = menu.checked;
        validation.enabled = menu.enabled && !state.previewVisible;
        break;
    }
    case Command::ChooseEditingMode:
        validation.checkable = true;
        validation.checked = tag == state.editingMode;
        // Rich text, tag 3, needs the editor to be available, except when the item is already in
        // that mode, so the current mode is not greyed out for that reason. In mode 1 without the
        // rich text editor, tags 0 to 2 are enabled and 3 is not. The preview, or a format that
        // may not be changed, disables all four.
        validation.enabled = !state.previewVisible && state.canChangeEditingFormat &&
                             (tag != 3 || state.richTextAvailable || state.editingMode == 3);
        break;
    }
    return validation;
}

} // namespace ItemWindowCommands
