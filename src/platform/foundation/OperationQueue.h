#pragma once

#include "platform/foundation/Operation.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

class QThreadPool;

namespace nvl {

// Runs operations on its own worker threads, at most maxConcurrentOperationCount at a time
// (1 makes it serial), each once its dependencies have finished. Among ready operations the
// one added first starts first. The main queue runs its operations one at a time on the
// application's event loop.
//
// Destroying a queue cancels the operations it still holds and waits for the running ones
// to end.
class OperationQueue final : public QObject {
    Q_OBJECT

public:
    static constexpr int DefaultMaxConcurrentOperationCount = -1;

    explicit OperationQueue(QObject* parent = nullptr);
    ~OperationQueue() override;

    // The queue of the GUI thread (QCoreApplication's thread), serial.
    static OperationQueue* mainQueue();
    // The queue whose operation runs on the calling thread; the main queue on the GUI thread;
    // otherwise null.
    static OperationQueue* currentQueue();

    bool isMainQueue() const { return m_isMainQueue; }

    QString name() const;
    void setName(const QString& name);

    // DefaultMaxConcurrentOperationCount lets the queue choose. Ignored by the main queue.
    int maxConcurrentOperationCount() const;
    void setMaxConcurrentOperationCount(int count);

    // A suspended queue starts nothing; operations already running go on.
    bool isSuspended() const;
    void setSuspended(bool suspended);

    // An operation belongs to one queue and runs once: adding one that is queued elsewhere,
    // running or finished is refused with a warning.
    void addOperation(const std::shared_ptr<Operation>& operation);
    void addOperationWithBlock(std::function<void()> block);
    // With waitUntilFinished, blocks until every one of them has finished.
    void addOperations(const QList<std::shared_ptr<Operation>>& operations, bool waitUntilFinished);

    // Blocks the calling thread until the operation has finished. Never call it from an
    // operation of this queue when the queue is serial. On the GUI thread for the main queue
    // the operation runs at once instead (an asynchronous one is waited for in a local event
    // loop), since the main queue cannot run while its own thread waits.
    void addOperationAndWaitUntilFinished(const std::shared_ptr<Operation>& operation);
    // Runs the block on this queue and returns once it has run: at once when called on the GUI
    // thread for the main queue, otherwise as an operation that the caller waits for.
    void addOperationWithBlockAndWaitUntilFinished(std::function<void()> block);

    // The operations added and not yet finished, in the order they were added.
    QList<std::shared_ptr<Operation>> operations() const;
    int operationCount() const;

    void cancelAllOperations();
    // Blocks until the queue holds no operations. Must not be called for the main queue on
    // the GUI thread (it returns at once with a warning there).
    void waitUntilAllOperationsAreFinished();

private:
    friend class Operation;
    struct MainQueueTag {};

    explicit OperationQueue(MainQueueTag);
    void scheduleOperations();
    void scheduleOperationsLocked();
    void dispatch(const std::shared_ptr<Operation>& operation);
    void runDispatched(const std::shared_ptr<Operation>& operation);
    void operationDidFinish(Operation* operation);
    int effectiveConcurrency() const;
    void runOnMainThreadAndWait(const std::shared_ptr<Operation>& operation);
    // Runs the main-queue operations already handed to the event loop.
    void runDispatchedMainThreadWork();
    // Waits on condition until done() holds. On the GUI thread it keeps running main-queue work
    // meanwhile, so a worker that waits for the main queue cannot deadlock against the waiter.
    static void waitServicingMainQueue(std::unique_lock<std::mutex>& lock, std::condition_variable& condition,
                                       const std::function<bool()>& done);

    const bool m_isMainQueue = false;
    std::unique_ptr<QThreadPool> m_threadPool;
    // The main queue's operations are posted to this object, which lives on the GUI thread.
    QObject* m_mainContext = nullptr;

    mutable std::mutex m_mutex;
    std::condition_variable m_emptyCondition;
    QString m_name;
    int m_maxConcurrentOperationCount = DefaultMaxConcurrentOperationCount;
    bool m_suspended = false;
    QList<std::shared_ptr<Operation>> m_operations;
    // Handed to a worker or the event loop and not yet finished; these count against the limit.
    QSet<Operation*> m_dispatched;
};

} // namespace nvl
