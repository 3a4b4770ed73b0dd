#pragma once

#include "platform/system/ClockChangeMonitor.h"

class QSocketNotifier;

namespace nvl {

// Clock changes through a timer file descriptor that the kernel cancels whenever the wall clock is
// set.
class TimerfdClockChangeMonitor final : public ClockChangeMonitor {
    Q_OBJECT

public:
    explicit TimerfdClockChangeMonitor(QObject* parent = nullptr);
    ~TimerfdClockChangeMonitor() override;

private:
    void arm();
    void readReady();

    int m_descriptor = -1;
    QSocketNotifier* m_notifier = nullptr;
};

} // namespace nvl
