#pragma once

#include <functional>
#include <memory>

class AutomationWindowState;
class LibraryAccess;
class NVLPublishingManager;
class QByteArray;
class QString;

// What the automation service works with, handed in by the application's composition root: the
// library's owner, the publishing manager and what the windows show. Only the library is
// required; without the others the operations that need them answer that they cannot.
struct AutomationEnvironment {
    LibraryAccess* library = nullptr;
    NVLPublishingManager* publishing = nullptr;
    AutomationWindowState* window = nullptr;
    // Whether the library is closing (calls that arrive meanwhile find no library).
    std::function<bool()> isClosing;
};
