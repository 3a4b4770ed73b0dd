#pragma once

#include "platform/system/ClockChangeMonitor.h"
#include "platform/system/DesktopNotifications.h"
#include "platform/system/HostName.h"
#include "platform/system/NetworkReachability.h"
#include "platform/system/SleepMonitor.h"
#include "platform/system/Trash.h"

#include <memory>

namespace nvl {

// The machine's events and services the application follows, one of each, made once by the
// composition root and handed to whoever needs one through its constructor. The real ones by
// default; a test gives the fakes instead.
class SystemServices final {
public:
    struct Parts {
        std::unique_ptr<NetworkReachability> reachability;
        std::unique_ptr<SleepMonitor> sleepMonitor;
        std::unique_ptr<ClockChangeMonitor> clockChanges;
        // Shared: the library's objects and its manager hold them beyond one call.
        std::shared_ptr<Trash> trash;
        std::shared_ptr<HostName> hostName;
        std::unique_ptr<DesktopNotifications> notifications;
    };

    // This computer's: NetworkManager's reachability, logind's sleep and wake, timerfd's clock
    // changes, the freedesktop Trash, the kernel's host name and the session's notification server
    // (showing the application's name and icon).
    static Parts systemParts(const QString& applicationName, const QString& applicationIconName);

    explicit SystemServices(Parts parts);
    SystemServices(const QString& applicationName, const QString& applicationIconName);

    NetworkReachability& reachability() const { return *m_parts.reachability; }
    SleepMonitor& sleepMonitor() const { return *m_parts.sleepMonitor; }
    ClockChangeMonitor& clockChanges() const { return *m_parts.clockChanges; }
    Trash& trash() const { return *m_parts.trash; }
    const std::shared_ptr<Trash>& sharedTrash() const { return m_parts.trash; }
    HostName& hostName() const { return *m_parts.hostName; }
    const std::shared_ptr<HostName>& sharedHostName() const { return m_parts.hostName; }
    DesktopNotifications& notifications() const { return *m_parts.notifications; }

private:
    Parts m_parts;
};

} // namespace nvl
