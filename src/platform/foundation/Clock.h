#pragma once

#include <QDateTime>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

namespace nvl {

namespace detail {
// Shared by a clock's pending timer and its handle; whoever flips `active` first wins, so a
// callback runs at most once and never after cancel() has returned on the timer's thread.
struct TimerState {
    std::atomic<bool> active{true};
    std::function<void()> callback;
    std::function<void()> onCancel;
};
} // namespace detail

// A pending single-shot callback; destroying the handle cancels it.
class [[nodiscard]] TimerHandle final {
public:
    TimerHandle() = default;
    explicit TimerHandle(std::shared_ptr<detail::TimerState> state);
    ~TimerHandle();

    TimerHandle(TimerHandle&& other) noexcept = default;
    TimerHandle& operator=(TimerHandle&& other) noexcept;
    TimerHandle(const TimerHandle&) = delete;
    TimerHandle& operator=(const TimerHandle&) = delete;

    void cancel();
    // True until the callback has run or the timer was cancelled.
    bool isActive() const;

private:
    std::shared_ptr<detail::TimerState> m_state;
};

// The time and the timers of code that must be testable without waiting: production code
// takes a Clock (usually Clock::system()), tests hand it a ManualClock.
class Clock {
public:
    virtual ~Clock() = default;

    // The current time, in UTC.
    virtual QDateTime now() const = 0;

    // Calls callback once, interval from now. The system clock runs it on the calling thread,
    // which must run an event loop.
    virtual TimerHandle schedule(std::chrono::milliseconds interval, std::function<void()> callback) = 0;

    // Calls back at the given time (at once, through the event loop, when it has passed).
    TimerHandle scheduleAt(const QDateTime& time, std::function<void()> callback);

    static Clock& system();

protected:
    static std::shared_ptr<detail::TimerState> makeTimerState(std::function<void()> callback);
    // Runs the callback unless it was cancelled or has run.
    static void fire(const std::shared_ptr<detail::TimerState>& state);
};

} // namespace nvl
