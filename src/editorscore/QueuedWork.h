#pragma once

#include <QList>

#include <deque>
#include <functional>
#include <memory>

namespace nvl {
class OperationQueue;
}

// The background work of one object on a queue it shares with others (the window's): at most a
// few of its blocks run at once, the rest wait their turn in order; when the object goes, what
// has not started is dropped and what runs is waited for, without waiting on anyone else's work.
class QueuedWork final {
public:
    // maximumRunning: how many of these blocks may run at once (at least one).
    QueuedWork(nvl::OperationQueue& queue, int maximumRunning);
    ~QueuedWork();
    QueuedWork(const QueuedWork&) = delete;
    QueuedWork& operator=(const QueuedWork&) = delete;

    // Runs the block on the queue once its turn comes.
    void add(std::function<void()> block);
    // Drops the blocks that wait and waits for those that run (servicing the main queue meanwhile).
    void cancelAndWait();

private:
    struct State;
    std::shared_ptr<State> m_state;
};
