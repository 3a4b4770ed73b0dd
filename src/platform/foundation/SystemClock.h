#pragma once

#include "platform/foundation/Clock.h"

namespace nvl {

// The real time, and QTimers on the thread that schedules.
class SystemClock final : public Clock {
public:
    QDateTime now() const override;
    TimerHandle schedule(std::chrono::milliseconds interval, std::function<void()> callback) override;
};

} // namespace nvl
