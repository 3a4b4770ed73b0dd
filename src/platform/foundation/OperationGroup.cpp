#include "platform/foundation/OperationGroup.h"

#include "platform/foundation/BlockOperation.h"
#include "platform/foundation/Operation.h"
#include "platform/foundation/OperationQueue.h"

#include <QList>

#include <algorithm>
#include <deque>
#include <mutex>

namespace nvl {

// Shared with the group's operations, which tell it on their finishing thread that they are done
// (and so start the next), also after the owner went.
struct OperationGroup::State {
    State(OperationQueue& queue, int maximumRunning) : queue(queue), maximumRunning(std::max(0, maximumRunning)) {}

    bool hasRoom() const { return maximumRunning == NoLimit || started.size() < maximumRunning; }

    // Called with the mutex held, which it lets go while the queue takes the operations.
    void startWaiting(std::unique_lock<std::mutex>& lock)
    {
        QList<std::shared_ptr<Operation>> starting;
        while (!waiting.empty() && hasRoom()) {
            std::shared_ptr<Operation> operation = std::move(waiting.front());
            waiting.pop_front();
            started.append(operation);
            starting.append(std::move(operation));
        }
        lock.unlock();
        for (const std::shared_ptr<Operation>& operation : std::as_const(starting)) {
            queue.addOperation(operation);
        }
        lock.lock();
    }

    void didFinish(const Operation* finished)
    {
        std::unique_lock lock(mutex);
        // Its place goes to the next, also when the queue ended it unstarted (cancelled).
        started.removeIf(
            [finished](const std::shared_ptr<Operation>& operation) { return operation.get() == finished; });
        startWaiting(lock);
    }

    OperationQueue& queue;
    const qsizetype maximumRunning;
    std::mutex mutex;
    // Their turn has not come: not on the queue yet.
    std::deque<std::shared_ptr<Operation>> waiting;
    // On the queue and not finished.
    QList<std::shared_ptr<Operation>> started;
};

OperationGroup::OperationGroup(OperationQueue& queue, int maximumRunning)
    : m_state(std::make_shared<State>(queue, maximumRunning))
{
}

OperationGroup::~OperationGroup() = default;

void OperationGroup::add(const std::shared_ptr<Operation>& operation)
{
    if (!operation) {
        return;
    }
    const Operation* raw = operation.get();
    // Direct: told on the thread that finishes it, whatever runs there.
    QObject::connect(operation.get(), &Operation::finishedChanged, [state = m_state, raw](bool finished) {
        if (finished) {
            state->didFinish(raw);
        }
    });
    std::unique_lock lock(m_state->mutex);
    m_state->waiting.push_back(operation);
    m_state->startWaiting(lock);
}

void OperationGroup::addBlock(std::function<void()> block)
{
    add(BlockOperation::create(std::move(block)));
}

void OperationGroup::cancelAll()
{
    QList<std::shared_ptr<Operation>> started;
    std::deque<std::shared_ptr<Operation>> waiting;
    {
        const std::lock_guard lock(m_state->mutex);
        started = m_state->started;
        waiting = std::move(m_state->waiting);
        m_state->waiting.clear();
        // The waiting ones go on the queue cancelled, where they finish at once: nobody waiting for
        // one of them waits forever.
        for (const std::shared_ptr<Operation>& operation : waiting) {
            m_state->started.append(operation);
        }
    }
    for (const std::shared_ptr<Operation>& operation : std::as_const(started)) {
        operation->cancel();
    }
    for (const std::shared_ptr<Operation>& operation : waiting) {
        operation->cancel();
        m_state->queue.addOperation(operation);
    }
}

void OperationGroup::waitUntilAllFinished()
{
    // Those whose turn comes meanwhile are waited for too.
    for (;;) {
        std::shared_ptr<Operation> unfinished;
        {
            std::unique_lock lock(m_state->mutex);
            // One that had finished before it came here (the queue refused it) says so no more.
            const qsizetype before = m_state->started.size();
            m_state->started.removeIf(
                [](const std::shared_ptr<Operation>& operation) { return operation->isFinished(); });
            if (m_state->started.size() != before) {
                m_state->startWaiting(lock);
            }
            if (m_state->started.isEmpty()) {
                return;
            }
            unfinished = m_state->started.first();
        }
        unfinished->waitUntilFinished();
    }
}

void OperationGroup::cancelAndWait()
{
    cancelAll();
    waitUntilAllFinished();
}

} // namespace nvl
