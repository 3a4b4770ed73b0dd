#pragma once

#include "itemeditorcore/EpisodeSummary.h"
#include "useroperations/EditorServices.h"

#include <QWidget>

#include <functional>

class CommandTarget;
class EnclosureProbeNotifier;
class ItemFormEditing;
class NVLEditorHTMLTextView;
class NVLEditorTextView;
class NVLFeedItem;

namespace nvl {
class Clock;
class ManagedObjectContext;
} // namespace nvl

// The form an item window shows, as far as the window knows it.
struct ItemEditForm {
    QWidget* widget = nullptr;
    // Pending text; none for a form that stores every change at once.
    ItemFormEditing* editing = nullptr;
    // Gives the focus to the control that has it when the window first opens (asked once the
    // window shows, when the form knows which rows are shown).
    std::function<void()> focusInitialControl;
    // The form reports typed text (the autosave then arms) and asks to hold autosave off.
    std::function<void(std::function<void()>)> onTextDidChange;
    std::function<void(std::function<void(bool)>)> onSuspendAutosave;
    // The form's commands (its rows' and the description editor's).
    CommandTarget* commands = nullptr;
    // The description's source editor, which the find bar acts on; none while rich text is edited.
    std::function<NVLEditorHTMLTextView*()> descriptionTextView;
    // Whichever description editor is shown (the format bar acts on it), its commands and its
    // height helper; and who hears when it is replaced.
    std::function<QWidget*()> descriptionEditor;
    std::function<CommandTarget*()> descriptionEditorCommands;
    std::function<NVLEditorTextView*()> descriptionEditorTextView;
    std::function<void(std::function<void()>)> onDescriptionEditorChanged;
    std::function<void()> makeDescriptionTextViewFirstResponder;
    // The description (not a summary) is shown, so its editing mode may change.
    std::function<bool()> canChangeEditingFormat;
    // Where the description and episode-summary switch stands.
    std::function<EpisodeSummary::SwitchState()> textSwitchState;
    // Attaches a local file as the item's enclosure upload through the enclosure row's editor
    // (which probes it); false when the file is refused (the editor has said why).
    std::function<bool(const QUrl&)> attachEnclosureFromURL;
};

// The one place where the item window builds the form it shows: the window knows the form through
// this function only, so the form can change without the window. item is in the window's editing
// context; the clock runs the form's delays; the services and the session's probes serve its rows.
ItemEditForm createItemEditForm(nvl::ManagedObjectContext* context, NVLFeedItem* item, nvl::Clock& clock,
                                const EditorServices& services, EnclosureProbeNotifier& probes, QWidget* parent);
