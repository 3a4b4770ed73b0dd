#pragma once

#include <QList>

#include <functional>
#include <memory>

namespace nvl {
class Operation;
class OperationQueue;
} // namespace nvl

// The work a sheet puts on the queue its window shares: the sheet cancels or waits for its own
// operations alone, and with `serial` each runs only after the one added before it (as on a queue
// of one at a time).
class SheetOperations final {
public:
    explicit SheetOperations(nvl::OperationQueue& queue, bool serial = false);
    SheetOperations(const SheetOperations&) = delete;
    SheetOperations& operator=(const SheetOperations&) = delete;

    void add(const std::shared_ptr<nvl::Operation>& operation);
    void addBlock(std::function<void()> block);
    // Cancels the sheet's operations that have not finished.
    void cancelAll();
    // Blocks until each of the sheet's operations has finished.
    void waitUntilAllFinished();

private:
    QList<std::shared_ptr<nvl::Operation>> pending();

    nvl::OperationQueue& m_queue;
    bool m_serial;
    QList<std::weak_ptr<nvl::Operation>> m_operations;
};
