#pragma once

#include "platform/system/SleepMonitor.h"

namespace nvl {

// Sleep and wake on a test's word.
class FakeSleepMonitor final : public SleepMonitor {
public:
    explicit FakeSleepMonitor(QObject* parent = nullptr) : SleepMonitor(parent) {}

    void sleep() { Q_EMIT willSleep(); }
    void wake() { Q_EMIT didWake(); }
};

} // namespace nvl
