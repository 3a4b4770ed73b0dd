/*
 * Builds the set of system services and keeps it for the life of the object. The constructor
 * taking names makes the real parts through systemParts and delegates to the one taking Parts, so
 * real and substituted parts pass the same check.
 */
#include "platform/system/SystemServices.h"

#include "platform/system/FreedesktopNotifications.h"
#include "platform/system/FreedesktopTrash.h"
#include "platform/system/LogindSleepMonitor.h"
#include "platform/system/QtNetworkReachability.h"
#include "platform/system/SystemHostName.h"
#include "platform/system/TimerfdClockChangeMonitor.h"

namespace nvl {

SystemServices::Parts SystemServices::systemParts(const QString& applicationName, const QString& applicationIconName)
{
    Parts parts;
    parts.reachability = std::make_unique<QtNetworkReachability>();
    parts.sleepMonitor = std::make_unique<LogindSleepMonitor>();
    parts.clockChanges = std::make_unique<TimerfdClockChangeMonitor>();
    parts.trash = std::make_shared<FreedesktopTrash>();
    parts.hostName = std::make_shared<SystemHostName>();
    parts.notifications = std::make_unique<FreedesktopNotifications>(applicationName, applicationIconName);
    return parts;
}

SystemServices::SystemServices(Parts parts) : m_parts(std::move(parts))
{
    // The accessors dereference these pointers without a test, so each part must be set. The check
    // reads m_parts because the parameter has already been moved from.
    Q_ASSERT(m_parts.reachability && m_parts.sleepMonitor && m_parts.clockChanges && m_parts.trash &&
             m_parts.hostName && m_parts.notifications);
}

SystemServices::SystemServices(const QString& applicationName, const QString& applicationIconName)
    : SystemServices(systemParts(applicationName, applicationIconName))
{
}

} // namespace nvl
