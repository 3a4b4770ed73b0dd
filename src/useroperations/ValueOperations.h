#pragma once

#include "platform/foundation/Error.h"

#include <QString>
#include <QVariant>

class NVLLibraryObject;

namespace nvl {
class ManagedObjectContext;
}

// What a bound field writes into the model: the value of one key of a library object, as one undo
// step of the object's context, or unrecorded while a continuous edit goes on (its end registers
// the edit's one step).
namespace ValueOperations {

// Sets the key to value as one undo step named actionName; undoing it puts undoValue back (the
// value before the write, or where a continuous edit began).
void setValue(nvl::ManagedObjectContext* context, NVLLibraryObject* object, const QString& key, const QVariant& value,
              const QVariant& undoValue, const QString& actionName);
// Sets the key to value with the context's undo registration off.
void setValueUnrecorded(nvl::ManagedObjectContext* context, NVLLibraryObject* object, const QString& key,
                        const QVariant& value);
// A sheet's edits, made in a context of its own, go into the library's (the context's parent).
nvl::Result<void> keepEdits(nvl::ManagedObjectContext* sheetContext);

} // namespace ValueOperations
