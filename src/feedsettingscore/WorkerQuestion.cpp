/*
 * Passes one yes/no answer between threads: answer() stores it under the mutex, then wakes every
 * waiter.
 */
#include "feedsettingscore/WorkerQuestion.h"

void WorkerQuestion::answer(bool yes)
{
    {
        const std::lock_guard lock(m_mutex);
        if (m_answer) {
            return;
        }
        m_answer = yes;
    }
    m_answered.notify_all();
}

bool WorkerQuestion::isAnswered() const
{
    const std::lock_guard lock(m_mutex);
    return m_answer.has_value();
}

bool WorkerQuestion::waitForAnswer()
{
    std::unique_lock lock(m_mutex);
    // The condition is checked before sleeping, so an answer that came earlier returns at once.
    m_answered.wait(lock, [this] { return m_answer.has_value(); });
    return *m_answer;
}
