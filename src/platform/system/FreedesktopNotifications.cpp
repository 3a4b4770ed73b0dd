/*
 * Sends notices to the session's notification server over D-Bus and brings its answers back as
 * callbacks. post() sends and keeps nothing, while show() takes the reply asynchronously, stores
 * the id with the replying server's unique name in m_servers, and only then runs the completion.
 * Signals for actions and closes are matched against that table before a handler hears of them,
 * and a close removes the entry. requestAuthorization() also learns whether bodies need escaping,
 * which affects the Notify calls built afterwards.
 */
#include "platform/system/FreedesktopNotifications.h"

#include "platform/system/SystemLogging.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QPointer>
#include <QStringList>
#include <QVariantMap>

namespace nvl {

namespace {

const QString ServiceName = QStringLiteral("org.freedesktop.Notifications");
const QString ObjectPath = QStringLiteral("/org/freedesktop/Notifications");

// Addresses the bus daemon itself, which can tell who owns a name, or which names it could start,
// without starting the notification server.
QDBusMessage busCall(const QString& method, const QVariantList& arguments = {})
{
    QDBusMessage call =
        QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                       QStringLiteral("org.freedesktop.DBus"), method);
    call.setArguments(arguments);
    return call;
}

// Runs then with the reply once it has come, on this thread.
void whenAnswered(QDBusConnection& bus, const QDBusMessage& call, QObject* context,
                  std::function<void(const QDBusMessage& reply)> then)
{
    // The context is both the watcher's parent and the receiver: if it is destroyed first, the
    // watcher goes with it and the callback never runs.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context,
                     [then = std::move(then)](QDBusPendingCallWatcher* finished) {
                         then(finished->reply());
                         finished->deleteLater();
                     });
}

} // namespace

FreedesktopNotifications::FreedesktopNotifications(QString applicationName, QString applicationIconName,
                                                   QObject* parent)
    : QObject(parent), m_applicationName(std::move(applicationName)),
      m_applicationIconName(std::move(applicationIconName))
{
}

FreedesktopNotifications::~FreedesktopNotifications() = default;

QDBusMessage FreedesktopNotifications::notifyCall(const DesktopNotification& notification) const
{
    QDBusMessage call = QDBusMessage::createMethodCall(ServiceName, ObjectPath, ServiceName, QStringLiteral("Notify"));
    // Escaping turns a less-than sign into an entity, so that a server that reads markup shows the
    // sign instead of taking what follows for a tag. The summary is passed on unchanged.
    const QString body = m_bodyMarkup ? notification.body.toHtmlEscaped() : notification.body;
    // app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout (-1: the server's).
    call << m_applicationName << notification.replacesID
         << (notification.iconName.isEmpty() ? m_applicationIconName : notification.iconName) << notification.summary
         << body << notification.actions << notification.hints << -1;
    return call;
}

void FreedesktopNotifications::post(const DesktopNotification& notification)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        qCInfo(systemLog).noquote() << "No session bus for the notification:" << notification.summary;
        return;
    }
    // Success means only that the message was queued. No reply is awaited, so the notice's id is
    // not learned and its later signals reach no handler.
    if (!bus.send(notifyCall(notification))) {
        qCInfo(systemLog).noquote() << "The notification could not be sent:" << notification.summary;
    }
}

void FreedesktopNotifications::requestAuthorization(std::function<void(bool granted)> completion)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        completion(false);
        return;
    }
    listenForSignals();
    QPointer<FreedesktopNotifications> self(this);
    // Two questions are asked in turn: whether the name has an owner now and, if not, whether the
    // bus could start one. An error reply to the first counts as no and leads on to the second.
    whenAnswered(bus, busCall(QStringLiteral("NameHasOwner"), {ServiceName}), this,
                 [self, completion](const QDBusMessage& owned) {
                     if (!self) {
                         return;
                     }
                     // The outer bus variable is gone by the time this runs, so the handle to the
                     // shared session connection is fetched again.
                     QDBusConnection bus = QDBusConnection::sessionBus();
                     const auto granted = [self, completion](bool answer) {
                         if (answer && self) {
                             // Whether the server shows markup in the body, read once it is known to run.
                             QDBusConnection session = QDBusConnection::sessionBus();
                             whenAnswered(session,
                                          QDBusMessage::createMethodCall(ServiceName, ObjectPath, ServiceName,
                                                                         QStringLiteral("GetCapabilities")),
                                          self, [self](const QDBusMessage& capabilities) {
                                              // A failed or empty reply leaves m_bodyMarkup as it
                                              // was, so bodies go on being escaped if the
                                              // capabilities were never read.
                                              if (self && capabilities.type() == QDBusMessage::ReplyMessage &&
                                                  !capabilities.arguments().isEmpty()) {
                                                  self->m_bodyMarkup =
                                                      capabilities.arguments().constFirst().toStringList().contains(
                                                          QStringLiteral("body-markup"));
                                              }
                                          });
                         }
                         // Does not wait for the capabilities: a notice shown from within this
                         // completion is still built with the earlier m_bodyMarkup.
                         completion(answer);
                     };
                     if (owned.type() == QDBusMessage::ReplyMessage && !owned.arguments().isEmpty() &&
                         owned.arguments().constFirst().toBool()) {
                         granted(true);
                         return;
                     }
                     whenAnswered(bus, busCall(QStringLiteral("ListActivatableNames")), self,
                                  [granted](const QDBusMessage& names) {
                                      granted(names.type() == QDBusMessage::ReplyMessage &&
                                              !names.arguments().isEmpty() &&
                                              names.arguments().constFirst().toStringList().contains(ServiceName));
                                  });
                 });
}

void FreedesktopNotifications::show(const DesktopNotification& notification,
                                    std::function<void(std::optional<quint32> id)> completion)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        qCInfo(systemLog).noquote() << "No session bus for the notification:" << notification.summary;
        // Without a bus the completion runs before show() returns; otherwise it runs later, when
        // the reply is delivered.
        completion(std::nullopt);
        return;
    }
    // Subscribed before the notice is sent, so that a quick click or close is not missed.
    listenForSignals();
    QPointer<FreedesktopNotifications> self(this);
    whenAnswered(bus, notifyCall(notification), this, [self, completion](const QDBusMessage& reply) {
        if (!self) {
            return;
        }
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
            qCInfo(systemLog).noquote() << "The notification could not be shown:" << reply.errorMessage();
            completion(std::nullopt);
            return;
        }
        const quint32 id = reply.arguments().constFirst().toUInt();
        // The reply comes from the unique name that owns the server's name now.
        self->m_servers.insert(id, reply.service());
        // The id is already in m_servers here, so signals for it are accepted from now on. A
        // replacement that keeps its id overwrites the entry, which then names the server that
        // answered last.
        completion(id);
    });
}

void FreedesktopNotifications::listenForSignals()
{
    // Both show() and requestAuthorization() come through here; once both signals are connected,
    // later calls return at once.
    if (m_listening) {
        return;
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    // From any sender: each signal is then checked against the server that showed the notice.
    m_listening = bus.connect(QString(), ObjectPath, ServiceName, QStringLiteral("ActionInvoked"), this,
                              SLOT(actionInvoked(uint, QString, QDBusMessage)));
    // The connect call stands to the left of &&, so it is made even when the first one failed. The
    // flag ends up true only if both succeeded; otherwise the next call tries again.
    m_listening = bus.connect(QString(), ObjectPath, ServiceName, QStringLiteral("NotificationClosed"), this,
                              SLOT(notificationClosed(uint, uint, QDBusMessage))) &&
                  m_listening;
}

bool FreedesktopNotifications::isFromServerOf(uint id, const QDBusMessage& message) const
{
    const auto server = m_servers.constFind(id);
    // Both sides are unique bus names. If :1.42 showed notice 7, a signal about 7 from :1.50 is
    // refused, as is one for an id not in the table or stored with an empty name.
    return server != m_servers.cend() && !server->isEmpty() && message.service() == *server;
}

void FreedesktopNotifications::actionInvoked(uint id, const QString& action, const QDBusMessage& message)
{
    if (!isFromServerOf(id, message)) {
        qCInfo(systemLog).noquote() << "Ignoring a notification action from" << message.service();
        return;
    }
    // The entry stays in m_servers after an action, so that further actions and the close of the
    // same notice still match.
    if (m_actionHandler) {
        m_actionHandler(id, action);
    }
}

// The unnamed argument is the reason for the close, which is not passed on: a notice that expired
// and one that was dismissed look the same to the handler.
void FreedesktopNotifications::notificationClosed(uint id, uint, const QDBusMessage& message)
{
    // Closes of notices sent with post() can end here too, as post() stores no id.
    if (!isFromServerOf(id, message)) {
        return;
    }
    // Removed before the handler runs, so a repeated close of this id is ignored until show() is
    // given the id again.
    m_servers.remove(id);
    if (m_closedHandler) {
        m_closedHandler(id);
    }
}

} // namespace nvl
