#include "platform/foundation/SystemClock.h"

#include <QDeadlineTimer>
#include <QTimer>

#include <algorithm>
#include <climits>
#include <mutex>

namespace nvl {

namespace {

// QTimer counts in int milliseconds (under 25 days); publishing dates can lie further ahead,
// so a long wait is covered in steps.
constexpr qint64 LongestTimerStep = INT_MAX;

struct TimerOwner {
    std::mutex mutex;
    QTimer* timer = nullptr; // cleared by whoever schedules its deletion
};

} // namespace

QDateTime SystemClock::now() const
{
    return QDateTime::currentDateTimeUtc();
}

TimerHandle SystemClock::schedule(std::chrono::milliseconds interval, std::function<void()> callback)
{
    auto state = makeTimerState(std::move(callback));
    auto owner = std::make_shared<TimerOwner>();
    const QDeadlineTimer deadline(std::max<qint64>(0, interval.count()), Qt::PreciseTimer);

    auto* timer = new QTimer;
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    owner->timer = timer;

    // The handle may cancel from another thread: it only takes the timer away and has it
    // deleted on its own thread.
    state->onCancel = [owner] {
        std::lock_guard lock(owner->mutex);
        if (QTimer* pending = std::exchange(owner->timer, nullptr))
            pending->deleteLater();
    };

    QObject::connect(timer, &QTimer::timeout, timer, [timer, deadline, owner, weakState = std::weak_ptr(state)] {
        const qint64 remaining = deadline.remainingTime();
        {
            std::lock_guard lock(owner->mutex);
            if (!owner->timer)
                return; // cancelled; deletion is on its way
            if (remaining > 0) {
                timer->start(static_cast<int>(std::min(remaining, LongestTimerStep)));
                return;
            }
            owner->timer = nullptr;
        }
        timer->deleteLater();
        if (const auto firing = weakState.lock())
            fire(firing);
    });
    timer->start(static_cast<int>(std::min<qint64>(deadline.remainingTime(), LongestTimerStep)));
    return TimerHandle(state);
}

} // namespace nvl
