/*
 * Writes single values into library objects, either as a named undo step or with undo registration
 * held off, and saves a sheet's context. The object must not be null, but the context may be: the
 * write then happens without undo.
 */
#include "useroperations/ValueOperations.h"

#include "model/NVLLibraryObject.h"
#include "platform/foundation/UndoManager.h"
#include "platform/store/ManagedObjectContext.h"
#include "useroperations/UndoGroup.h"

namespace ValueOperations {

void setValue(nvl::ManagedObjectContext* context, NVLLibraryObject* object, const QString& key, const QVariant& value,
              const QVariant& undoValue, const QString& actionName)
{
    // The group must be open before the write registers its undo; its destructor closes it on
    // return.
    UndoGroup group(context, actionName);
    object->setValue(value, key, undoValue, context ? context->undoManager() : nullptr);
}

void setValueUnrecorded(nvl::ManagedObjectContext* context, NVLLibraryObject* object, const QString& key,
                        const QVariant& value)
{
    nvl::UndoManager* undo = context ? context->undoManager() : nullptr;
    if (undo) {
        undo->disableUndoRegistration();
    }
    // The disable above and the enable below must stay paired around this write.
    object->setValue(value, key, object->value(key), nullptr);
    if (undo) {
        undo->enableUndoRegistration();
    }
}

nvl::Result<void> keepEdits(nvl::ManagedObjectContext* sheetContext)
{
    // Without a sheet context there is nothing to save, which counts as success.
    return sheetContext ? sheetContext->save() : nvl::ok();
}

} // namespace ValueOperations
