#pragma once

#include "platform/system/DesktopNotifications.h"

#include <QList>

namespace nvl {

// Keeps every notification posted or shown, for a test to read, and plays the server's answers.
class FakeDesktopNotifications final : public DesktopNotifications {
public:
    void post(const DesktopNotification& notification) override { m_posted.append(notification); }
    void requestAuthorization(std::function<void(bool granted)> completion) override { completion(m_granted); }
    void show(const DesktopNotification& notification,
              std::function<void(std::optional<quint32> id)> completion) override
    {
        m_shown.append(notification);
        if (!m_granted) {
            completion(std::nullopt);
            return;
        }
        // As servers do: a replaced notice keeps its id.
        completion(notification.replacesID != 0 ? notification.replacesID : ++m_lastID);
    }

    const QList<DesktopNotification>& posted() const { return m_posted; }
    const QList<DesktopNotification>& shown() const { return m_shown; }
    void setGranted(bool granted) { m_granted = granted; }
    // What the server says when the person clicks or closes a notice.
    void invokeAction(quint32 id, const QString& action) const
    {
        if (m_actionHandler) {
            m_actionHandler(id, action);
        }
    }
    void close(quint32 id) const
    {
        if (m_closedHandler) {
            m_closedHandler(id);
        }
    }

private:
    QList<DesktopNotification> m_posted;
    QList<DesktopNotification> m_shown;
    bool m_granted = true;
    quint32 m_lastID = 0;
};

} // namespace nvl
