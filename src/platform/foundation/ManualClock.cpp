/*
 * Keeps timers in a list and fires them from within advanceTo(). Each pass drops inactive entries,
 * takes the earliest one due, moves the time to it and fires it with the mutex released. The mutex
 * guards the time, the sequence counter and the list.
 */
#include "platform/foundation/ManualClock.h"

#include <algorithm>

namespace nvl {

ManualClock::ManualClock(const QDateTime& start) : m_now(start.toUTC())
{
}

QDateTime ManualClock::now() const
{
    std::lock_guard lock(m_mutex);
    return m_now;
}

TimerHandle ManualClock::schedule(std::chrono::milliseconds interval, std::function<void()> callback)
{
    auto state = makeTimerState(std::move(callback));
    std::lock_guard lock(m_mutex);
    // A zero or negative interval is due at the current time, yet still waits for the next
    // advance.
    m_pending.append(Pending{m_now.addMSecs(std::max<qint64>(0, interval.count())), m_nextSequence++, state});
    return TimerHandle(state);
}

void ManualClock::advance(std::chrono::milliseconds interval)
{
    advanceTo(now().addMSecs(std::max<qint64>(0, interval.count())));
}

void ManualClock::advanceTo(const QDateTime& time)
{
    const QDateTime target = time.toUTC();
    // The search restarts after each callback: advancing from 12:00 to 12:10 with timers at 12:03
    // and 12:08, one that the first callback schedules for 12:05 runs before 12:08.
    for (;;) {
        std::shared_ptr<detail::TimerState> due;
        {
            std::lock_guard lock(m_mutex);
            m_pending.removeIf([](const Pending& pending) { return !pending.state->active.load(); });
            const auto earliest =
                std::min_element(m_pending.begin(), m_pending.end(), [](const Pending& left, const Pending& right) {
                    return left.due != right.due ? left.due < right.due : left.sequence < right.sequence;
                });
            if (earliest == m_pending.end() || earliest->due > target)
                break;
            m_now = std::max(m_now, earliest->due);
            due = earliest->state;
            m_pending.erase(earliest);
        }
        // Outside the lock: the callback may schedule, cancel or read the time.
        fire(due);
    }
    std::lock_guard lock(m_mutex);
    // Reaches the target after the last due timer; a target in the past leaves the time unchanged.
    m_now = std::max(m_now, target);
}

int ManualClock::pendingTimerCount() const
{
    std::lock_guard lock(m_mutex);
    // Cancelled entries stay listed until the next advance, so the list's size would count too
    // many.
    return static_cast<int>(std::count_if(m_pending.cbegin(), m_pending.cend(),
                                          [](const Pending& pending) { return pending.state->active.load(); }));
}

} // namespace nvl
