#pragma once

#include "platform/system/SleepMonitor.h"

namespace nvl {

// Sleep and wake as logind announces them on the system bus (PrepareForSleep). Without a system
// bus, or without logind, it stays silent.
class LogindSleepMonitor final : public SleepMonitor {
    Q_OBJECT

public:
    explicit LogindSleepMonitor(QObject* parent = nullptr);

private Q_SLOTS:
    void prepareForSleep(bool sleeping);
};

} // namespace nvl
