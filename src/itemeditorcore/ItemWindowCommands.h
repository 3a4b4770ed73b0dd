#pragma once

#include <QList>
#include <QString>

#include <optional>

// The item window's commands as one table (identifier, title, shortcut, menu) and the rule that
// enables, checks and titles each from the window's state alone.
namespace ItemWindowCommands {

enum class Command { Save, RevertToSaved, Close, Undo, Redo, Cut, Copy, Paste, SelectAll, ToggleDraft };

struct Description {
    Command command;
    QString identifier;
    QString title;
    QString shortcut; // portable text of a QKeySequence; empty for none
    QString menu;     // "File", "Edit", "Item"
};

struct State {
    bool hasUnsavedChanges = false;
    bool canUndo = false;
    bool canRedo = false;
    // The names of the next undo and redo, empty when unnamed.
    QString undoActionName;
    QString redoActionName;
    bool isDraft = false;
    // The focused widget edits text, and has a selection.
    bool focusEditsText = false;
    bool focusIsReadOnly = false;
    bool focusHasSelection = false;
};

struct Validation {
    bool enabled = true;
    bool checkable = false;
    bool checked = false;
    QString title;
};

const QList<Description>& commandTable();
struct Menu {
    QString name;
    QString title;
};
const QList<Menu>& menuBarMenus();
std::optional<Command> commandForIdentifier(const QString& identifier);
Validation validate(Command command, const State& state);

} // namespace ItemWindowCommands
