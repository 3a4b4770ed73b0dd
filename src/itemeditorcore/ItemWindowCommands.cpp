#include "itemeditorcore/ItemWindowCommands.h"

#include <QCoreApplication>

#include <algorithm>

namespace ItemWindowCommands {

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("ItemWindowCommands", text);
}

QString named(const QString& verb, const QString& actionName)
{
    return actionName.isEmpty() ? verb : tr("%1 %2").arg(verb, actionName);
}

} // namespace

const QList<Description>& commandTable()
{
    static const QList<Description> table = {
        {Command::Save, QStringLiteral("saveDocument"), tr("Save"), QStringLiteral("Ctrl+S"), QStringLiteral("File")},
        {Command::RevertToSaved,
         QStringLiteral("revertDocumentToSaved"),
         tr("Revert to Saved"),
         {},
         QStringLiteral("File")},
        {Command::Close, QStringLiteral("performClose"), tr("Close"), QStringLiteral("Ctrl+W"), QStringLiteral("File")},
        {Command::Undo, QStringLiteral("undo"), tr("Undo"), QStringLiteral("Ctrl+Z"), QStringLiteral("Edit")},
        {Command::Redo, QStringLiteral("redo"), tr("Redo"), QStringLiteral("Ctrl+Shift+Z"), QStringLiteral("Edit")},
        {Command::Cut, QStringLiteral("cut"), tr("Cut"), QStringLiteral("Ctrl+X"), QStringLiteral("Edit")},
        {Command::Copy, QStringLiteral("copy"), tr("Copy"), QStringLiteral("Ctrl+C"), QStringLiteral("Edit")},
        {Command::Paste, QStringLiteral("paste"), tr("Paste"), QStringLiteral("Ctrl+V"), QStringLiteral("Edit")},
        {Command::SelectAll, QStringLiteral("selectAll"), tr("Select All"), QStringLiteral("Ctrl+A"),
         QStringLiteral("Edit")},
        {Command::ToggleDraft, QStringLiteral("toggleItemAsDraft"), tr("Draft"), {}, QStringLiteral("Item")},
    };
    return table;
}

const QList<Menu>& menuBarMenus()
{
    static const QList<Menu> menus = {
        {QStringLiteral("File"), tr("&File")},
        {QStringLiteral("Edit"), tr("&Edit")},
        {QStringLiteral("Item"), tr("&Item")},
    };
    return menus;
}

std::optional<Command> commandForIdentifier(const QString& identifier)
{
    const QList<Description>& table = commandTable();
    const auto found = std::find_if(table.cbegin(), table.cend(), [&](const Description& description) {
        return description.identifier == identifier;
    });
    if (found == table.cend()) {
        return std::nullopt;
    }
    return found->command;
}

Validation validate(Command command, const State& state)
{
    Validation validation;
    switch (command) {
    case Command::Save:
    case Command::Close:
        break;
    case Command::RevertToSaved:
        validation.enabled = state.hasUnsavedChanges;
        break;
    case Command::Undo:
        validation.enabled = state.canUndo;
        validation.title = named(tr("Undo"), state.undoActionName);
        break;
    case Command::Redo:
        validation.enabled = state.canRedo;
        validation.title = named(tr("Redo"), state.redoActionName);
        break;
    case Command::Cut:
        validation.enabled = state.focusEditsText && !state.focusIsReadOnly && state.focusHasSelection;
        break;
    case Command::Copy:
        validation.enabled = state.focusEditsText && state.focusHasSelection;
        break;
    case Command::Paste:
        validation.enabled = state.focusEditsText && !state.focusIsReadOnly;
        break;
    case Command::SelectAll:
        validation.enabled = state.focusEditsText;
        break;
    case Command::ToggleDraft:
        validation.checkable = true;
        validation.checked = state.isDraft;
        break;
    }
    return validation;
}

} // namespace ItemWindowCommands
