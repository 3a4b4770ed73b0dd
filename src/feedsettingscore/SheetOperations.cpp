/*
 * Tracks the operations one sheet has put on a shared queue, holding them weakly so that this list
 * does not keep them alive. Adding, cancelling and waiting all go through pending(), which also
 * prunes expired and finished entries. The list has no lock of its own, so calls on one object
 * must not overlap.
 */
#include "feedsettingscore/SheetOperations.h"

#include "platform/foundation/BlockOperation.h"
#include "platform/foundation/OperationQueue.h"

SheetOperations::SheetOperations(nvl::OperationQueue& queue, bool serial) : m_queue(queue), m_serial(serial)
{
}

QList<std::shared_ptr<nvl::Operation>> SheetOperations::pending()
{
    QList<std::shared_ptr<nvl::Operation>> operations;
    QList<std::weak_ptr<nvl::Operation>> kept;
    for (const std::weak_ptr<nvl::Operation>& weak : std::as_const(m_operations)) {
        if (std::shared_ptr<nvl::Operation> operation = weak.lock(); operation && !operation->isFinished()) {
            operations.append(operation);
            kept.append(weak);
        }
    }
    m_operations = kept;
    return operations;
}

void SheetOperations::add(const std::shared_ptr<nvl::Operation>& operation)
{
    const QList<std::shared_ptr<nvl::Operation>> running = pending();
    if (m_serial && !running.isEmpty()) {
        // The last unfinished operation already waits for the one before it, so one dependency
        // keeps the whole chain in order. It is set before the queue receives the operation and
        // could start it.
        operation->addDependency(running.last());
    }
    m_operations.append(operation);
    m_queue.addOperation(operation);
}

void SheetOperations::addBlock(std::function<void()> block)
{
    add(nvl::BlockOperation::create(std::move(block)));
}

void SheetOperations::cancelAll()
{
    for (const std::shared_ptr<nvl::Operation>& operation : pending()) {
        operation->cancel();
    }
}

void SheetOperations::waitUntilAllFinished()
{
    for (const std::shared_ptr<nvl::Operation>& operation : pending()) {
        operation->waitUntilFinished();
    }
}
