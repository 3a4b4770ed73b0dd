/*
 * Takes a unit of work through pending, executing and finished with compare-and-exchange on one
 * atomic, so only one of several competing threads makes a given transition. start() runs main(),
 * and completeFinishing() then emits the signals, runs the completion block, tells dependents,
 * leaves the queue and finally releases waiters. A cancel or a finished dependency makes the
 * operation ask its queue to schedule again. Separate mutexes guard the lists, the queue pointer
 * and the done flag.
 */
#include "platform/foundation/Operation.h"

#include "platform/foundation/FoundationLogging.h"
#include "platform/foundation/OperationQueue.h"

#include <utility>

namespace nvl {

Operation::Operation() = default;

Operation::~Operation() = default;

void Operation::start()
{
    if (isCancelled()) {
        State expected = State::Pending;
        // Goes straight from pending to finished: main() and executingChanged are skipped, but the
        // completion block, dependents and queue still get their turn.
        if (m_state.compare_exchange_strong(expected, State::Finished))
            completeFinishing(false);
        return;
    }
    if (!isReady()) {
        qCWarning(foundationLog) << "Operation::start: the operation is not ready; its dependencies have not finished";
        return;
    }
    State expected = State::Pending;
    if (!m_state.compare_exchange_strong(expected, State::Executing)) {
        qCWarning(foundationLog) << "Operation::start: the operation has already started";
        return;
    }
    // Whoever finishes us may drop the last outside reference while we still run.
    const std::shared_ptr<Operation> keepAlive = weak_from_this().lock();
    Q_EMIT executingChanged(true);
    main();
    // An asynchronous operation leaves here still executing. If a synchronous main() has called
    // finish() itself, this second call fails the exchange and does nothing.
    if (!isAsynchronous())
        finish();
}

void Operation::finish()
{
    State expected = State::Executing;
    if (m_state.compare_exchange_strong(expected, State::Finished))
        completeFinishing(true);
}

void Operation::completeFinishing(bool wasExecuting)
{
    const std::shared_ptr<Operation> keepAlive = weak_from_this().lock();
    if (wasExecuting)
        Q_EMIT executingChanged(false);
    Q_EMIT finishedChanged(true);

    std::function<void()> completion;
    QList<std::weak_ptr<Operation>> dependents;
    {
        std::lock_guard lock(m_mutex);
        // Dropped after running so that a block capturing the operation does not keep it alive.
        completion = std::exchange(m_completionBlock, nullptr);
        // Both are taken out under the lock but used after it, since a completion block may call
        // dependencies() or setCompletionBlock(), which lock the same non-recursive mutex.
        dependents = std::exchange(m_dependents, {});
    }
    if (completion)
        completion();

    for (const auto& weakDependent : std::as_const(dependents)) {
        if (const auto dependent = weakDependent.lock())
            dependent->dependencyDidFinish();
    }

    OperationQueue* queue = nullptr;
    {
        std::lock_guard lock(m_queueMutex);
        queue = std::exchange(m_queue, nullptr);
    }
    if (queue)
        queue->operationDidFinish(this);

    {
        std::lock_guard lock(m_doneMutex);
        // Set last, so waitUntilFinished() returns later than isFinished() turns true: after the
        // completion block has run and the queue has let go.
        m_done = true;
    }
    m_doneCondition.notify_all();
}

void Operation::cancel()
{
    if (isFinished())
        return;
    if (m_cancelled.exchange(true))
        return;
    Q_EMIT cancelledChanged(true);
    // A cancelled operation is ready whatever its dependencies say.
    notifyQueueOfReadiness();
}

void Operation::waitUntilFinished()
{
    std::unique_lock lock(m_doneMutex);
    OperationQueue::waitServicingMainQueue(lock, m_doneCondition, [this] { return m_done; });
}

bool Operation::isReady() const
{
    if (isCancelled())
        return true;
    QList<std::shared_ptr<Operation>> dependencies;
    {
        std::lock_guard lock(m_mutex);
        dependencies = m_dependencies;
    }
    for (const auto& dependency : std::as_const(dependencies)) {
        if (!dependency->isFinished())
            return false;
    }
    return true;
}

bool Operation::isExecuting() const
{
    return m_state.load() == State::Executing;
}

bool Operation::isFinished() const
{
    return m_state.load() == State::Finished;
}

bool Operation::isCancelled() const
{
    return m_cancelled.load();
}

bool Operation::isPending() const
{
    return m_state.load() == State::Pending;
}

bool Operation::isAsynchronous() const
{
    return false;
}

void Operation::addDependency(const std::shared_ptr<Operation>& operation)
{
    if (!operation || operation.get() == this)
        return;
    if (!isPending()) {
        qCWarning(foundationLog) << "Operation::addDependency: the operation has already started";
        return;
    }
    {
        std::lock_guard lock(m_mutex);
        if (m_dependencies.contains(operation))
            return;
        m_dependencies.append(operation);
    }
    {
        // The two operations' mutexes are locked one after the other, never nested, so two threads
        // linking the same pair in opposite directions cannot deadlock.
        std::lock_guard lock(operation->m_mutex);
        operation->m_dependents.append(weak_from_this());
    }
    // The dependency may have finished before it learnt of us; its notice would then be lost.
    if (operation->isFinished())
        notifyQueueOfReadiness();
}

QList<std::shared_ptr<Operation>> Operation::dependencies() const
{
    std::lock_guard lock(m_mutex);
    return m_dependencies;
}

void Operation::setCompletionBlock(std::function<void()> completionBlock)
{
    std::lock_guard lock(m_mutex);
    m_completionBlock = std::move(completionBlock);
}

void Operation::main()
{
}

void Operation::dependencyDidFinish()
{
    // With dependencies A and B, the end of A finds B unfinished and does nothing; the end of B
    // then schedules.
    if (isReady())
        notifyQueueOfReadiness();
}

void Operation::notifyQueueOfReadiness()
{
    // Lock order is this mutex first, then the queue's own, as in attachToQueue(). Code holding
    // the queue's mutex must therefore not call this.
    std::lock_guard lock(m_queueMutex);
    if (m_queue)
        m_queue->scheduleOperations();
}

bool Operation::attachToQueue(OperationQueue* queue, const std::function<void()>& whileAttached)
{
    // The callback runs under the lock, so a concurrent cancel() sees either no queue or one that
    // already lists the operation.
    std::lock_guard lock(m_queueMutex);
    if (m_queue || !isPending())
        return false;
    m_queue = queue;
    whileAttached();
    return true;
}

} // namespace nvl
