/*
 * Implements single-shot timers around a state shared by a clock and a handle. Firing and
 * cancelling both exchange the same active flag, so only the first of them takes effect.
 */
#include "platform/foundation/Clock.h"

#include "platform/foundation/SystemClock.h"

#include <utility>

namespace nvl {

TimerHandle::TimerHandle(std::shared_ptr<detail::TimerState> state) : m_state(std::move(state))
{
}

TimerHandle::~TimerHandle()
{
    cancel();
}

TimerHandle& TimerHandle::operator=(TimerHandle&& other) noexcept
{
    if (this != &other) {
        cancel();
        m_state = std::move(other.m_state);
    }
    return *this;
}

void TimerHandle::cancel()
{
    // Emptying m_state first turns a second cancel() into a no-op, while the local pointer keeps
    // the state alive during onCancel.
    const auto state = std::exchange(m_state, nullptr);
    if (state && state->active.exchange(false) && state->onCancel)
        state->onCancel();
}

bool TimerHandle::isActive() const
{
    return m_state && m_state->active.load();
}

TimerHandle Clock::scheduleAt(const QDateTime& time, std::function<void()> callback)
{
    // A time that has passed gives a negative difference, raised here to 0: five seconds ago
    // becomes 0 ms, not -5000.
    const qint64 milliseconds = std::max<qint64>(0, now().msecsTo(time));
    return schedule(std::chrono::milliseconds(milliseconds), std::move(callback));
}

Clock& Clock::system()
{
    static SystemClock clock;
    return clock;
}

std::shared_ptr<detail::TimerState> Clock::makeTimerState(std::function<void()> callback)
{
    auto state = std::make_shared<detail::TimerState>();
    state->callback = std::move(callback);
    return state;
}

void Clock::fire(const std::shared_ptr<detail::TimerState>& state)
{
    if (state->active.exchange(false) && state->callback)
        state->callback();
}

} // namespace nvl
