/*
 * Collects callables in a mutex-guarded list and runs them one after another, in the order added,
 * when the operation's main() is called. An empty callable is dropped silently; one offered after
 * the start is refused with a warning.
 */
#include "platform/foundation/BlockOperation.h"

#include "platform/foundation/FoundationLogging.h"

#include <utility>

namespace nvl {

std::shared_ptr<BlockOperation> BlockOperation::create(std::function<void()> block)
{
    auto operation = std::make_shared<BlockOperation>();
    operation->addExecutionBlock(std::move(block));
    return operation;
}

void BlockOperation::addExecutionBlock(std::function<void()> block)
{
    if (isExecuting() || isFinished()) {
        qCWarning(foundationLog) << "BlockOperation: cannot add a block once the operation has started";
        return;
    }
    if (!block)
        return;
    std::lock_guard lock(m_blocksMutex);
    m_blocks.append(std::move(block));
}

QList<std::function<void()>> BlockOperation::executionBlocks() const
{
    std::lock_guard lock(m_blocksMutex);
    return m_blocks;
}

void BlockOperation::main()
{
    // Works on a copy, so the mutex is not held while blocks run and a block may call
    // executionBlocks() without deadlock.
    const QList<std::function<void()>> blocks = executionBlocks();
    for (const auto& block : blocks)
        block();
}

} // namespace nvl
