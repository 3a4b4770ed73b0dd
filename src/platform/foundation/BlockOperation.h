#pragma once

#include "platform/foundation/Operation.h"

#include <QList>

#include <functional>
#include <memory>
#include <mutex>

namespace nvl {

// An operation that runs one or more blocks, in the order they were added.
class BlockOperation final : public Operation {
    Q_OBJECT

public:
    BlockOperation() = default;
    static std::shared_ptr<BlockOperation> create(std::function<void()> block);

    // Blocks can be added until the operation starts.
    void addExecutionBlock(std::function<void()> block);
    QList<std::function<void()>> executionBlocks() const;

protected:
    void main() override;

private:
    mutable std::mutex m_blocksMutex;
    QList<std::function<void()>> m_blocks;
};

} // namespace nvl
