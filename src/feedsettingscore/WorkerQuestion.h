#pragma once

#include <condition_variable>
#include <mutex>
#include <optional>

// A yes/no question a worker thread puts to the person: the worker waits on the question's own
// condition, never on the main thread's loop, until an answer comes. The first answer counts; a
// question dropped (its window closed, its work cancelled) is answered no, so no worker waits on.
class WorkerQuestion final {
public:
    void answer(bool yes);
    bool isAnswered() const;
    // The worker's side: blocks until answered.
    bool waitForAnswer();

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_answered;
    std::optional<bool> m_answer;
};
