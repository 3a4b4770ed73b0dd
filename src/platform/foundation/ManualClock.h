#pragma once

#include "platform/foundation/Clock.h"

#include <QList>

#include <mutex>

namespace nvl {

// A clock for tests: time moves only when the test advances it, and every callback that falls
// due runs then, in the order of its due time (ties in the order scheduled), with now() set to
// that due time.
class ManualClock final : public Clock {
public:
    explicit ManualClock(const QDateTime& start = QDateTime(QDate(2024, 1, 1), QTime(12, 0), Qt::UTC));

    QDateTime now() const override;
    TimerHandle schedule(std::chrono::milliseconds interval, std::function<void()> callback) override;

    // Moves time forward, running what falls due, including callbacks scheduled by those that run.
    void advance(std::chrono::milliseconds interval);
    void advanceTo(const QDateTime& time);

    // Timers scheduled and neither run nor cancelled.
    int pendingTimerCount() const;

private:
    struct Pending {
        QDateTime due;
        quint64 sequence = 0;
        std::shared_ptr<detail::TimerState> state;
    };

    mutable std::mutex m_mutex;
    QDateTime m_now;
    quint64 m_nextSequence = 0;
    QList<Pending> m_pending;
};

} // namespace nvl
