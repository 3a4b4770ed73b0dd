/*
 * Limits how many of one owner's blocks are on a shared operation queue at a time. add appends to
 * a waiting list, and startWaiting moves blocks from there into operations while places are free;
 * each operation's completion gives its place back and calls startWaiting again. The lists live in
 * a shared State under one mutex.
 */
#include "editorscore/QueuedWork.h"

#include "platform/foundation/BlockOperation.h"
#include "platform/foundation/OperationQueue.h"

#include <algorithm>
#include <mutex>

// Shared with the operations' completions, which may finish after the owner went.
struct QueuedWork::State {
    // A limit of 0 or less becomes 1; otherwise no block would ever start.
    State(nvl::OperationQueue& queue, int maximumRunning) : queue(queue), maximumRunning(std::max(1, maximumRunning)) {}

    // Puts waiting blocks on the queue while there is room; called with the mutex held.
    void startWaiting(std::unique_lock<std::mutex>& lock, const std::shared_ptr<State>& self)
    {
        QList<std::shared_ptr<nvl::Operation>> started;
        while (!waiting.empty() && running.size() < maximumRunning) {
            std::shared_ptr<nvl::BlockOperation> operation = nvl::BlockOperation::create(std::move(waiting.front()));
            waiting.pop_front();
            // The state holds the operation and the operation holds this completion, so a strong
            // pointer here would keep all of them alive in a circle. The raw pointer is only
            // compared, never followed.
            std::weak_ptr<State> weak = self;
            nvl::Operation* raw = operation.get();
            // Also when the queue cancels it unstarted: its place goes to the next.
            operation->setCompletionBlock([weak, raw] {
                if (const std::shared_ptr<State> state = weak.lock()) {
                    std::unique_lock relock(state->mutex);
                    state->running.removeIf(
                        [raw](const std::shared_ptr<nvl::Operation>& op) { return op.get() == raw; });
                    state->startWaiting(relock, state);
                }
            });
            running.append(operation);
            started.append(operation);
        }
        // The completion takes the same mutex, so it must not be held while the queue is called.
        // The places are already taken in `running`, so a concurrent add counts them.
        lock.unlock();
        for (const std::shared_ptr<nvl::Operation>& operation : std::as_const(started)) {
            queue.addOperation(operation);
        }
        lock.lock();
    }

    nvl::OperationQueue& queue;
    const qsizetype maximumRunning;
    std::mutex mutex;
    std::deque<std::function<void()>> waiting;
    QList<std::shared_ptr<nvl::Operation>> running;
};

QueuedWork::QueuedWork(nvl::OperationQueue& queue, int maximumRunning)
    : m_state(std::make_shared<State>(queue, maximumRunning))
{
}

QueuedWork::~QueuedWork()
{
    cancelAndWait();
}

void QueuedWork::add(std::function<void()> block)
{
    std::unique_lock lock(m_state->mutex);
    m_state->waiting.push_back(std::move(block));
    m_state->startWaiting(lock, m_state);
}

void QueuedWork::cancelAndWait()
{
    QList<std::shared_ptr<nvl::Operation>> running;
    {
        std::lock_guard lock(m_state->mutex);
        // Emptied first, so that completions of the cancelled operations find nothing to start.
        m_state->waiting.clear();
        // Copied because completions shrink the original, for which they need the mutex released.
        running = m_state->running;
    }
    for (const std::shared_ptr<nvl::Operation>& operation : std::as_const(running)) {
        // One that has not started finishes without running.
        operation->cancel();
    }
    for (const std::shared_ptr<nvl::Operation>& operation : std::as_const(running)) {
        operation->waitUntilFinished();
    }
}
