#pragma once

#include <QList>
#include <QObject>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace nvl {

class OperationQueue;

// A unit of work with observable state, run once by an OperationQueue (or by calling start()).
//
// Hold operations by std::shared_ptr (std::make_shared): a finished dependency reaches its
// dependents through it, and the queue keeps its operations alive until they finish.
//
// A synchronous operation (the default) is finished when main() returns. An asynchronous one
// (isAsynchronous() answers true) stays executing after start() returns until it calls finish(),
// from any thread.
//
// The state signals are emitted on the thread that changes the state; connect with a context
// object to receive them on another thread.
class Operation : public QObject, public std::enable_shared_from_this<Operation> {
    Q_OBJECT
    Q_PROPERTY(bool executing READ isExecuting NOTIFY executingChanged)
    Q_PROPERTY(bool finished READ isFinished NOTIFY finishedChanged)
    Q_PROPERTY(bool cancelled READ isCancelled NOTIFY cancelledChanged)

public:
    Operation();
    ~Operation() override;

    // Runs main() on the calling thread. A cancelled operation finishes without running main().
    // Does nothing (with a warning) when the operation has already started or is not ready.
    void start();

    // Marks the operation cancelled; main() is expected to check isCancelled() and stop early.
    // An operation that has not started yet no longer waits for its dependencies. Subclasses
    // that override it call the base implementation.
    virtual void cancel();

    // Blocks until the operation has finished and its completion block has run.
    void waitUntilFinished();

    // True when every dependency has finished, or when the operation is cancelled.
    bool isReady() const;
    bool isExecuting() const;
    bool isFinished() const;
    bool isCancelled() const;
    virtual bool isAsynchronous() const;

    // Must be called before the operation starts. Cycles are the caller's mistake and never run.
    void addDependency(const std::shared_ptr<Operation>& operation);
    QList<std::shared_ptr<Operation>> dependencies() const;

    // Runs once, on the finishing thread, after the operation is marked finished.
    void setCompletionBlock(std::function<void()> completionBlock);

Q_SIGNALS:
    void executingChanged(bool executing);
    void finishedChanged(bool finished);
    void cancelledChanged(bool cancelled);

protected:
    // The work. The default does nothing.
    virtual void main();

    // Ends an executing operation: executing becomes false, finished true, then the completion
    // block runs, dependents become ready and the queue lets the operation go. Later calls do
    // nothing.
    void finish();

private:
    friend class OperationQueue;

    enum class State { Pending, Executing, Finished };

    void completeFinishing(bool wasExecuting);
    void dependencyDidFinish();
    void notifyQueueOfReadiness();
    // The queue's side: false when the operation belongs to a queue already or has started.
    bool attachToQueue(OperationQueue* queue, const std::function<void()>& whileAttached);
    bool isPending() const;

    std::atomic<State> m_state{State::Pending};
    std::atomic<bool> m_cancelled{false};

    mutable std::mutex m_mutex; // dependencies, dependents, completion block
    QList<std::shared_ptr<Operation>> m_dependencies;
    QList<std::weak_ptr<Operation>> m_dependents;
    std::function<void()> m_completionBlock;

    // Held while the queue is told about this operation, so a queue never hears from an
    // operation after it has let it go.
    std::mutex m_queueMutex;
    OperationQueue* m_queue = nullptr;

    std::mutex m_doneMutex;
    std::condition_variable m_doneCondition;
    bool m_done = false;
};

} // namespace nvl
