#pragma once

#include "platform/foundation/OperationQueue.h"

#include <QString>

#include <memory>

class NVLLegacyLibraryImportOperation;

// Runs the imports of older libraries that a window shows, one at a time, on a queue of its own:
// the window starts and cancels them, the queue stays here. What is still queued or running is
// cancelled when the runner goes.
class LegacyImportRunner final {
public:
    explicit LegacyImportRunner(const QString& name);
    ~LegacyImportRunner();

    LegacyImportRunner(const LegacyImportRunner&) = delete;
    LegacyImportRunner& operator=(const LegacyImportRunner&) = delete;

    // Queues the operation, its delegate and completion already set: it may start at once.
    void start(const std::shared_ptr<NVLLegacyLibraryImportOperation>& operation);
    // Cancels every import queued or running; each still ends through its completion.
    void cancel();

private:
    nvl::OperationQueue m_queue;
};
