/*
 * Turns logind's PrepareForSleep signal into willSleep and didWake: the constructor subscribes
 * once, and later announcements arrive in prepareForSleep.
 */
#include "platform/system/LogindSleepMonitor.h"

#include "platform/system/SystemLogging.h"

#include <QDBusConnection>

namespace nvl {

LogindSleepMonitor::LogindSleepMonitor(QObject* parent) : SleepMonitor(parent)
{
    QDBusConnection bus = QDBusConnection::systemBus();
    // The slot is looked up by this text at run time, so prepareForSleep must stay a declared slot
    // taking one bool.
    if (!bus.isConnected() ||
        !bus.connect(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                     QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"), this,
                     SLOT(prepareForSleep(bool)))) {
        qCInfo(systemLog, "Sleep and wake are not followed: no system bus");
    }
}

void LogindSleepMonitor::prepareForSleep(bool sleeping)
{
    if (sleeping) {
        Q_EMIT willSleep();
    } else {
        Q_EMIT didWake();
    }
}

} // namespace nvl
