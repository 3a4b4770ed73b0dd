#pragma once

#include "platform/system/DesktopNotifications.h"

namespace nvl {

// Notifications through the session's notification server (org.freedesktop.Notifications on the
// session bus). The call is sent without waiting for the answer; without a server the notice is
// only logged.
class FreedesktopNotifications final : public DesktopNotifications {
public:
    // The application's name and icon (a name of the icon theme) as the server shows them.
    FreedesktopNotifications(QString applicationName, QString applicationIconName);

    void post(const DesktopNotification& notification) override;

private:
    QString m_applicationName;
    QString m_applicationIconName;
};

} // namespace nvl
