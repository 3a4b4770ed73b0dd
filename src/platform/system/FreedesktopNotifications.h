#pragma once

#include "platform/system/DesktopNotifications.h"

#include <QHash>
#include <QObject>

class QDBusMessage;

namespace nvl {

// Notifications through the session's notification server (org.freedesktop.Notifications on the
// session bus). Calls are sent without blocking; without a server a notice is only logged. An
// action or a close is taken only from the connection that answered Notify with that id, so
// another program on the bus cannot click our notices.
class FreedesktopNotifications final : public QObject, public DesktopNotifications {
    Q_OBJECT

public:
    // The application's name and icon (a name of the icon theme) as the server shows them.
    FreedesktopNotifications(QString applicationName, QString applicationIconName, QObject* parent = nullptr);
    ~FreedesktopNotifications() override;

    void post(const DesktopNotification& notification) override;
    // Granted when a server owns the name or the bus can start one.
    void requestAuthorization(std::function<void(bool granted)> completion) override;
    void show(const DesktopNotification& notification,
              std::function<void(std::optional<quint32> id)> completion) override;

private Q_SLOTS:
    void actionInvoked(uint id, const QString& action, const QDBusMessage& message);
    void notificationClosed(uint id, uint reason, const QDBusMessage& message);

private:
    QDBusMessage notifyCall(const DesktopNotification& notification) const;
    void listenForSignals();
    // Whether the signal comes from the server that showed the notice.
    bool isFromServerOf(uint id, const QDBusMessage& message) const;

    QString m_applicationName;
    QString m_applicationIconName;
    // Unknown until the server's capabilities are read: escape, as most servers show markup.
    bool m_bodyMarkup = true;
    bool m_listening = false;
    // Each notice shown, by id: the unique bus name of the server that gave the id.
    QHash<quint32, QString> m_servers;
};

} // namespace nvl
