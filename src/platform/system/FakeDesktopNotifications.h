#pragma once

#include "platform/system/DesktopNotifications.h"

#include <QList>

namespace nvl {

// Keeps every notification posted, for a test to read.
class FakeDesktopNotifications final : public DesktopNotifications {
public:
    void post(const DesktopNotification& notification) override { m_posted.append(notification); }

    const QList<DesktopNotification>& posted() const { return m_posted; }

private:
    QList<DesktopNotification> m_posted;
};

} // namespace nvl
