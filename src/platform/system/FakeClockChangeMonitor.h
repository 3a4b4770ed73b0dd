#pragma once

#include "platform/system/ClockChangeMonitor.h"

namespace nvl {

// A clock change on a test's word.
class FakeClockChangeMonitor final : public ClockChangeMonitor {
public:
    explicit FakeClockChangeMonitor(QObject* parent = nullptr) : ClockChangeMonitor(parent) {}

    void changeClock() { Q_EMIT systemClockDidChange(); }
};

} // namespace nvl
