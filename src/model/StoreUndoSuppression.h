#pragma once

#include "platform/foundation/UndoManager.h"
#include "platform/store/ManagedObjectContext.h"

// While it lives, the context records no undo of its own for changes whose undo the caller
// registers itself: a library object's own undo actions replace the store's registrations of the
// same change. Only an undo manager that is the context's own is paused.
class StoreUndoSuppression final {
public:
    StoreUndoSuppression(nvl::ManagedObjectContext* context, nvl::UndoManager* undoManager)
        : m_undoManager(undoManager && context->undoManager() == undoManager ? undoManager : nullptr)
    {
        if (m_undoManager) {
            m_undoManager->disableUndoRegistration();
        }
    }
    ~StoreUndoSuppression()
    {
        if (m_undoManager) {
            m_undoManager->enableUndoRegistration();
        }
    }
    StoreUndoSuppression(const StoreUndoSuppression&) = delete;
    StoreUndoSuppression& operator=(const StoreUndoSuppression&) = delete;

private:
    nvl::UndoManager* m_undoManager;
};
