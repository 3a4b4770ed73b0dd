#pragma once

#include <QString>

namespace nvl {

// A notice shown by the desktop beside whatever window is in front.
struct DesktopNotification {
    QString summary;
    QString body;
    // A name of the icon theme; the application's icon when empty.
    QString iconName;
};

// The desktop's notifications: shown and forgotten, never waited for.
class DesktopNotifications {
public:
    virtual ~DesktopNotifications() = default;

    virtual void post(const DesktopNotification& notification) = 0;
};

} // namespace nvl
