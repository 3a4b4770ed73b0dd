/*
 * Finds who handles a command and sends it there. A window builds a chain from its focused widget
 * with chain(), then validate and perform both pick their target through targetForCommand, so that
 * a menu's enabled state and its effect come from the same object. addCommandMenus builds menus
 * whose actions only call the given route function.
 */
#include "widgets/CommandTarget.h"

#include <QMenu>
#include <QMenuBar>
#include <QObject>
#include <QWidget>

namespace CommandRouting {

namespace {

// Not owned: whoever sets it must reset it to null before the target is destroyed.
CommandTarget* theApplicationTarget = nullptr;

void appendOnce(QList<CommandTarget*>& chain, CommandTarget* target)
{
    // Null stands for a widget that is no command target, since the dynamic_cast of the callers
    // then fails.
    if (target && !chain.contains(target)) {
        chain.append(target);
    }
}

} // namespace

CommandTarget* applicationTarget()
{
    return theApplicationTarget;
}

void setApplicationTarget(CommandTarget* target)
{
    theApplicationTarget = target;
}

QList<CommandTarget*> chain(QWidget* focusWidget, QObject* windowController)
{
    QList<CommandTarget*> targets;
    for (QWidget* widget = focusWidget; widget; widget = widget->parentWidget()) {
        if (widget == windowController) {
            // The controller may itself be a widget among the parents; it is added after the loop
            // in either case.
            break;
        }
        appendOnce(targets, dynamic_cast<CommandTarget*>(widget));
        if (widget->isWindow()) {
            break;
        }
    }
    appendOnce(targets, dynamic_cast<CommandTarget*>(windowController));
    appendOnce(targets, theApplicationTarget);
    return targets;
}

CommandTarget* targetForCommand(const CommandID& command, const QList<CommandTarget*>& chain)
{
    for (CommandTarget* target : chain) {
        // A target that answers false still claims the command. If the focused view answers false
        // and the application would answer true, the command is disabled and does not reach the
        // application.
        if (target->validateCommand(command).has_value()) {
            return target;
        }
    }
    return nullptr;
}

bool validate(const CommandID& command, const QList<CommandTarget*>& chain)
{
    const CommandTarget* target = targetForCommand(command, chain);
    return target && target->validateCommand(command).value_or(false);
}

bool perform(const CommandID& command, const QList<CommandTarget*>& chain)
{
    CommandTarget* target = targetForCommand(command, chain);
    // Asked again at this moment, since the state may have changed after the menu was last
    // validated.
    if (!target || !target->validateCommand(command).value_or(false)) {
        return false;
    }
    target->performCommand(command);
    return true;
}

} // namespace CommandRouting

QList<QAction*> addCommandMenus(QMenuBar* bar, const QList<CommandMenu>& menus,
                                const std::function<void(const CommandID&)>& route)
{
    QList<QAction*> actions;
    for (const CommandMenu& description : menus) {
        QMenu* menu = bar->addMenu(description.title);
        menu->setObjectName(description.objectName);
        for (const CommandMenu::Entry& entry : description.entries) {
            if (entry.separatorBefore) {
                menu->addSeparator();
            }
            QAction* action = menu->addAction(entry.title);
            action->setObjectName(entry.identifier);
            action->setShortcut(entry.shortcut);
            action->setMenuRole(entry.role);
            // Each action keeps its own copy of route and of the identifier, so the menus list may
            // go away after this call. What route refers to must live as long as the menu.
            QObject::connect(action, &QAction::triggered, menu, [route, identifier = entry.identifier] {
                route({identifier, 0});
            });
            actions.append(action);
        }
    }
    return actions;
}
