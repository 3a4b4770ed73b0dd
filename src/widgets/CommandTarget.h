#pragma once

#include <QAction>
#include <QKeySequence>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

class QMenuBar;
class QObject;
class QWidget;

// One command as menus, toolbar buttons and shortcuts send it: the action's identifier and, for
// commands that share one identifier (the view modes), its tag.
struct CommandID {
    QString identifier;
    int tag = 0;
};

// An object that may take commands: a view, a window's controller or the application. Routing asks
// the targets in order; the first that takes a command validates and performs it.
class CommandTarget {
public:
    virtual ~CommandTarget() = default;

    // std::nullopt when this target does not take the command; otherwise whether it is enabled now.
    virtual std::optional<bool> validateCommand(const CommandID& command) const = 0;
    // Runs a command this target took and enabled.
    virtual void performCommand(const CommandID& command) = 0;
};

// The order in which commands look for their target: the focused widget, its parents, the window's
// controller, then the application.
namespace CommandRouting {

// The application's target (the last of every chain); none until the application sets one.
CommandTarget* applicationTarget();
void setApplicationTarget(CommandTarget* target);

// The chain for a window: the focused widget and its parents up to the window (each only when it
// is a target), the window's controller, then the application. Each target appears once.
QList<CommandTarget*> chain(QWidget* focusWidget, QObject* windowController);
// The first target of the chain that takes the command, or none.
CommandTarget* targetForCommand(const CommandID& command, const QList<CommandTarget*>& chain);
// Enabled when a target takes the command and enables it.
bool validate(const CommandID& command, const QList<CommandTarget*>& chain);
// Performs the command on its target when it is enabled there; answers whether it ran.
bool perform(const CommandID& command, const QList<CommandTarget*>& chain);

} // namespace CommandRouting

// A menu of commands that every window's menu bar shows alike (the application's Window and Help
// menus): each entry an identifier the application's target answers.
struct CommandMenu {
    struct Entry {
        QString identifier;
        QString title;
        QKeySequence shortcut;
        QAction::MenuRole role = QAction::NoRole;
        bool separatorBefore = false;
    };
    QString objectName;
    QString title;
    QList<Entry> entries;
};

// Adds the menus to the bar; each action, named by its identifier, sends its command through
// `route`. Answers the actions, for the window to validate with the rest of its commands.
QList<QAction*> addCommandMenus(QMenuBar* bar, const QList<CommandMenu>& menus,
                                const std::function<void(const CommandID&)>& route);
