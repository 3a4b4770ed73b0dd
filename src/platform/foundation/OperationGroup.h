#pragma once

#include <functional>
#include <memory>

namespace nvl {

class Operation;
class OperationQueue;

// One owner's operations on a queue it shares with others (a window's, with all its panes): the
// owner cancels and waits for its own alone. With a limit, at most that many of them run at once
// and the rest wait their turn in the order they were added (one: each after the one before it),
// however many the queue would run. Going, the group cancels nothing and its waiting operations
// still get their turn: an owner whose work must end with it cancels (and waits) first.
class OperationGroup final {
public:
    static constexpr int NoLimit = 0;

    // maximumRunning: how many of the group's operations may run at once; NoLimit: as many as the
    // queue runs.
    explicit OperationGroup(OperationQueue& queue, int maximumRunning = NoLimit);
    ~OperationGroup();
    OperationGroup(const OperationGroup&) = delete;
    OperationGroup& operator=(const OperationGroup&) = delete;

    // Puts the operation on the queue once its turn comes.
    void add(const std::shared_ptr<Operation>& operation);
    void addBlock(std::function<void()> block);
    // Cancels the group's unfinished operations; one that waits its turn finishes at once, unrun.
    void cancelAll();
    // Blocks until each of the group's operations has finished (servicing the main queue meanwhile).
    void waitUntilAllFinished();
    void cancelAndWait();

private:
    struct State;
    std::shared_ptr<State> m_state;
};

} // namespace nvl
