/*
 * Collects closures that reverse changes into groups and replays them. Registrations pass through
 * add into m_openGroup; when the outermost level closes, closeGroup moves the group to the undo
 * stack, or to the redo stack while an undo is running. run takes the newest group and opens a
 * fresh one around its actions, so whatever they register becomes the opposite step. With event
 * grouping, a queued closeEventGroup ends the group once control is back in the event loop.
 * Nothing here locks, so calls belong on the object's thread.
 */
#include "platform/foundation/UndoManager.h"

#include <QMetaObject>

#include <algorithm>
#include <utility>

namespace nvl {

UndoManager::UndoManager(QObject* parent) : QObject(parent)
{
}

UndoManager::~UndoManager() = default;

void UndoManager::registerUndo(const void* target, std::function<void()> action)
{
    add(target, nullptr, std::move(action));
}

void UndoManager::registerFinalUndo(const void* target, const void* key, std::function<void()> action)
{
    add(target, key, std::move(action));
}

void UndoManager::add(const void* target, const void* finalKey, std::function<void()> action)
{
    // A dropped registration opens no group and schedules no close.
    if (!isUndoRegistrationEnabled() || !action) {
        return;
    }
    // Must be read before openGroup raises the level from 0 to 1.
    const bool ownGroup = m_groupingLevel == 0 && !m_groupsByEvent;
    if (m_groupingLevel == 0) {
        openGroup();
        if (!ownGroup) {
            // Marks level 1 as opened by a registration, not by a caller, so closeEventGroup and
            // run may close it.
            m_eventGroupOpen = true;
            scheduleEventGroupEnd();
        }
    }
    // A null key marks an ordinary action. A key the group already holds is ignored, which keeps
    // the first action registered for it.
    if (finalKey == nullptr) {
        m_openGroup.actions.append({target, std::move(action)});
    } else if (!m_openGroup.finalKeys.contains(finalKey)) {
        // Undo runs a group's actions last to first: the first runs after all the others.
        m_openGroup.finalKeys.insert(finalKey);
        // Registering A, then F with a key, then B gives the list F, A, B, which runs as B, A, F.
        // A second key registered later goes in front of F and so runs after it.
        m_openGroup.actions.prepend({target, std::move(action)});
    }
    if (ownGroup) {
        // Without event grouping an action outside an explicit group is its own group.
        closeGroup();
    }
}

void UndoManager::registerUndo(const void* target, const QString& actionName, std::function<void()> action)
{
    registerUndo(target, std::move(action));
    setActionName(actionName);
}

void UndoManager::setActionName(const QString& actionName)
{
    if (!isUndoRegistrationEnabled()) {
        return;
    }
    if (m_groupingLevel > 0) {
        m_openGroup.actionName = actionName;
        return;
    }
    // With no group open the name goes to the newest closed group, which during an undo lies on
    // the redo stack.
    QList<Group>& stack = m_undoing ? m_redoStack : m_undoStack;
    if (!stack.isEmpty()) {
        stack.last().actionName = actionName;
    }
}

QString UndoManager::undoActionName() const
{
    // The open group counts as the newest step once it holds an action; an empty one would be
    // dropped on closing, so the stack answers instead.
    if (m_groupingLevel > 0 && !m_openGroup.actions.isEmpty()) {
        return m_openGroup.actionName;
    }
    return m_undoStack.isEmpty() ? QString() : m_undoStack.last().actionName;
}

QString UndoManager::redoActionName() const
{
    return m_redoStack.isEmpty() ? QString() : m_redoStack.last().actionName;
}

bool UndoManager::canUndo() const
{
    return !m_undoStack.isEmpty() || (m_groupingLevel > 0 && !m_openGroup.actions.isEmpty());
}

bool UndoManager::canRedo() const
{
    return !m_redoStack.isEmpty();
}

void UndoManager::openGroup()
{
    // Inner levels share the outermost level's group, so nested groups are undone as one step.
    if (m_groupingLevel == 0) {
        m_openGroup = Group{};
    }
    ++m_groupingLevel;
    Q_EMIT didOpenUndoGroup();
}

void UndoManager::closeGroup()
{
    if (m_groupingLevel == 0) {
        return;
    }
    --m_groupingLevel;
    if (m_groupingLevel == 0) {
        // Cleared however the level was closed, so a closeEventGroup call still in the queue
        // leaves a later explicit group alone.
        m_eventGroupOpen = false;
        Group group = std::exchange(m_openGroup, Group{});
        // An empty group is dropped and leaves the redo stack intact.
        if (!group.actions.isEmpty()) {
            // A new change made by the user (not by undo or redo) makes the redo stack meaningless.
            if (m_undoing) {
                m_redoStack.append(std::move(group));
                trim(m_redoStack);
            } else {
                // A redo keeps the remaining redo groups, so several undone steps can be redone in
                // turn.
                if (!m_redoing) {
                    m_redoStack.clear();
                }
                m_undoStack.append(std::move(group));
                trim(m_undoStack);
            }
        }
    }
    Q_EMIT didCloseUndoGroup();
}

void UndoManager::setLevelsOfUndo(int levels)
{
    m_levelsOfUndo = std::max(0, levels);
    trim(m_undoStack);
    trim(m_redoStack);
}

void UndoManager::trim(QList<Group>& stack) const
{
    if (m_levelsOfUndo > 0 && stack.size() > m_levelsOfUndo) {
        // The oldest groups are at the front: with a limit of 3 and 5 groups, the first 2 go.
        stack.remove(0, stack.size() - m_levelsOfUndo);
    }
}

void UndoManager::beginUndoGrouping()
{
    openGroup();
}

void UndoManager::endUndoGrouping()
{
    if (m_groupingLevel == 0) {
        qWarning("UndoManager: endUndoGrouping without a matching beginUndoGrouping");
        return;
    }
    closeGroup();
}

void UndoManager::scheduleEventGroupEnd()
{
    if (m_eventGroupEndScheduled) {
        return;
    }
    // Several groups opened in one turn share a single queued call.
    m_eventGroupEndScheduled = true;
    QMetaObject::invokeMethod(this, &UndoManager::closeEventGroup, Qt::QueuedConnection);
}

void UndoManager::closeEventGroup()
{
    // Reset before the signal, so a slot that opens a new event group can schedule its end.
    m_eventGroupEndScheduled = false;
    Q_EMIT checkpoint();
    // At level 2 or more an explicit group is still open inside, and closing a level here would
    // take the one its caller has yet to close.
    if (m_eventGroupOpen && m_groupingLevel == 1) {
        closeGroup();
    }
}

void UndoManager::disableUndoRegistration()
{
    ++m_disableCount;
}

void UndoManager::enableUndoRegistration()
{
    if (m_disableCount == 0) {
        qWarning("UndoManager: enableUndoRegistration without a matching disableUndoRegistration");
        return;
    }
    --m_disableCount;
}

void UndoManager::run(QList<Group>& from, bool undoing)
{
    // Slots can still register pending changes here, before the group is closed and taken, so an
    // undo covers them too.
    Q_EMIT checkpoint();
    // The group the event loop opened is finished once the user asks to undo it.
    if (m_eventGroupOpen && m_groupingLevel == 1) {
        closeGroup();
    }
    if (m_groupingLevel > 0) {
        qWarning("UndoManager: undo or redo while a group is open");
        return;
    }
    if (from.isEmpty()) {
        return;
    }
    // Held as a local copy, so actions that alter the stacks do not disturb the loop below.
    const Group group = from.takeLast();
    undoing ? Q_EMIT willUndo() : Q_EMIT willRedo();
    (undoing ? m_undoing : m_redoing) = true;
    openGroup();
    m_openGroup.actionName = group.actionName;
    // Later changes build on earlier ones, so they are reversed first.
    for (qsizetype index = group.actions.size() - 1; index >= 0; --index) {
        group.actions.at(index).function();
    }
    // Must come before the flag is reset: closeGroup reads it to choose the stack, and without it
    // the reverse of an undo would land on the undo stack and clear the redo stack.
    closeGroup();
    (undoing ? m_undoing : m_redoing) = false;
    undoing ? Q_EMIT didUndo() : Q_EMIT didRedo();
}

void UndoManager::undo()
{
    run(m_undoStack, true);
}

void UndoManager::redo()
{
    run(m_redoStack, false);
}

void UndoManager::removeAllActions()
{
    m_undoStack.clear();
    m_redoStack.clear();
    // The grouping level stays, so a group open now still needs its closing call.
    m_openGroup.actions.clear();
}

void UndoManager::removeAllActionsWithTarget(const void* target)
{
    const auto prune = [target](QList<Group>& stack) {
        for (Group& group : stack) {
            group.actions.removeIf([target](const Action& action) { return action.target == target; });
        }
        // A group left without actions would make canUndo or canRedo promise a step that does
        // nothing.
        stack.removeIf([](const Group& group) { return group.actions.isEmpty(); });
    };
    prune(m_undoStack);
    prune(m_redoStack);
    m_openGroup.actions.removeIf([target](const Action& action) { return action.target == target; });
}

} // namespace nvl
