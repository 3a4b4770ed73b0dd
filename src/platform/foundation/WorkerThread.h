#pragma once

#include <QString>

#include <functional>

class QThread;

namespace nvl {

// A thread of our own for work that stays on one thread for its whole life (a private context's
// serial queue, a background loop); short jobs go to an OperationQueue. Started when constructed,
// joined when destroyed.
class WorkerThread final {
public:
    // Runs an event loop: objects moved to thread() receive their queued calls and timers there.
    explicit WorkerThread(const QString& name);
    // Runs `function` once. Its owner makes it return before destroying the thread.
    WorkerThread(const QString& name, std::function<void()> function);
    // Ends the event loop and waits for the thread. Destroyed from the thread itself, which cannot
    // wait for itself, it ends the event loop and the thread is deleted once it has finished.
    ~WorkerThread();
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    QThread* thread() const { return m_thread; }
    // Whether the calling thread is this one.
    bool isCurrent() const;

private:
    void start(const QString& name);

    QThread* m_thread;
};

} // namespace nvl
