#pragma once

#include "platform/foundation/Error.h"
#include "platform/store/ManagedObjectContext.h"

namespace LibraryObjectInsertion {

// A new object of the entity (class T) in the context, filled by `read` (T* → Result<void>). When
// the read fails, the object leaves the context again, with what it owns, and the read's error is
// answered.
template <class T, class Read>
[[nodiscard]] nvl::Result<T*> insertAndRead(nvl::ManagedObjectContext* context, const QString& entityName, Read read)
{
    auto inserted = context->insertNewObject(entityName);
    if (!inserted) {
        return nvl::Unexpected(inserted.error());
    }
    auto* object = static_cast<T*>(*inserted);
    if (auto result = read(object); !result) {
        // The context refuses to delete only objects of another context; this one it just made.
        (void)context->deleteObject(object);
        return nvl::Unexpected(result.error());
    }
    return object;
}

} // namespace LibraryObjectInsertion
