#include "platform/system/TimerfdClockChangeMonitor.h"

#include <QSocketNotifier>

#include <cerrno>
#include <cstdint>
#include <sys/timerfd.h>
#include <unistd.h>

namespace nvl {

TimerfdClockChangeMonitor::TimerfdClockChangeMonitor(QObject* parent) : ClockChangeMonitor(parent)
{
    m_descriptor = timerfd_create(CLOCK_REALTIME, TFD_NONBLOCK | TFD_CLOEXEC);
    if (m_descriptor < 0) {
        return;
    }
    m_notifier = new QSocketNotifier(m_descriptor, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TimerfdClockChangeMonitor::readReady);
    arm();
}

TimerfdClockChangeMonitor::~TimerfdClockChangeMonitor()
{
    if (m_descriptor >= 0) {
        ::close(m_descriptor);
    }
}

void TimerfdClockChangeMonitor::arm()
{
    // An absolute timer far in the future, cancelled by the kernel whenever the clock is set.
    itimerspec spec{};
    spec.it_value.tv_sec = INT32_MAX;
    // Failing, the monitor only stays silent; what follows the clock still catches up on wake.
    (void)timerfd_settime(m_descriptor, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &spec, nullptr);
}

void TimerfdClockChangeMonitor::readReady()
{
    std::uint64_t expirations = 0;
    const ssize_t count = ::read(m_descriptor, &expirations, sizeof expirations);
    if (count < 0 && errno == ECANCELED) {
        arm();
        Q_EMIT systemClockDidChange();
    }
}

} // namespace nvl
