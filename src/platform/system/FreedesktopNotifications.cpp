#include "platform/system/FreedesktopNotifications.h"

#include "platform/system/SystemLogging.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QStringList>
#include <QVariantMap>

namespace nvl {

FreedesktopNotifications::FreedesktopNotifications(QString applicationName, QString applicationIconName)
    : m_applicationName(std::move(applicationName)), m_applicationIconName(std::move(applicationIconName))
{
}

void FreedesktopNotifications::post(const DesktopNotification& notification)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        qCInfo(systemLog).noquote() << "No session bus for the notification:" << notification.summary;
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    // app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout (-1: the server's).
    call << m_applicationName << 0u << (notification.iconName.isEmpty() ? m_applicationIconName : notification.iconName)
         << notification.summary << notification.body << QStringList() << QVariantMap() << -1;
    if (!bus.send(call)) {
        qCInfo(systemLog).noquote() << "The notification could not be sent:" << notification.summary;
    }
}

} // namespace nvl
