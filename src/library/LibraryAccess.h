#pragma once

#include "platform/foundation/Error.h"

#include <memory>

class NVLLibrary;

namespace nvl {
class ManagedObjectContext;
} // namespace nvl

// What most callers need of the library's owner: the main context and its library, background
// contexts for work off the main thread, and a save. The library manager implements it; windows,
// user operations and importers take this instead of the whole manager.
class LibraryAccess {
public:
    // The main thread's context; null before the library loads.
    virtual nvl::ManagedObjectContext* mainContext() const = 0;
    // The library object in the main context; null before the library loads.
    virtual NVLLibrary* library() const = 0;
    // A private-queue context on the library's store; null when no store is loaded.
    virtual std::unique_ptr<nvl::ManagedObjectContext> newBackgroundContext() const = 0;
    // Saves the main context now; succeeds at once when there is nothing to save.
    [[nodiscard]] virtual nvl::Result<void> saveLibrary() = 0;

protected:
    ~LibraryAccess() = default;
};
