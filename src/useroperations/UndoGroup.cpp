/*
 * Brackets an operation in one undo group through the object's lifetime; with no context or no
 * undo manager, both ends do nothing.
 */
#include "useroperations/UndoGroup.h"

#include "platform/foundation/UndoManager.h"
#include "platform/store/ManagedObjectContext.h"

UndoGroup::UndoGroup(nvl::ManagedObjectContext* context, QString actionName)
    : m_undoManager(context ? context->undoManager() : nullptr), m_actionName(std::move(actionName))
{
    if (m_undoManager) {
        m_undoManager->beginUndoGrouping();
    }
}

UndoGroup::~UndoGroup()
{
    if (m_undoManager) {
        // The name is read only here, so a setActionName call during the operation still counts.
        m_undoManager->setActionName(m_actionName);
        m_undoManager->endUndoGrouping();
    }
}
