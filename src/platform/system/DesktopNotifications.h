#pragma once

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <optional>

namespace nvl {

// A notice shown by the desktop beside whatever window is in front.
struct DesktopNotification {
    QString summary;
    // Plain text; escaped for servers that show markup.
    QString body;
    // A name of the icon theme; the application's icon when empty.
    QString iconName;
    // Pairs of an action's key and its label ("default" is clicking the notice itself).
    QStringList actions;
    QVariantMap hints;
    // The notice this one replaces; 0 for a new one.
    quint32 replacesID = 0;
};

// The desktop's notifications. post() shows one and forgets it; show() answers the notice's id,
// and the handlers then hear what the person did with it.
class DesktopNotifications {
public:
    // The id the server gave a notice and the action's key.
    using ActionHandler = std::function<void(quint32 id, const QString& action)>;
    using ClosedHandler = std::function<void(quint32 id)>;

    virtual ~DesktopNotifications() = default;

    virtual void post(const DesktopNotification& notification) = 0;
    // Whether notices can be shown at all (a server runs or can be started); the answer arrives
    // later, on the main thread.
    virtual void requestAuthorization(std::function<void(bool granted)> completion) = 0;
    // Shows the notice; the completion gets its id, or none when it could not be shown.
    virtual void show(const DesktopNotification& notification,
                      std::function<void(std::optional<quint32> id)> completion) = 0;
    // Hear only of notices show() gave an id for, and only from the server that showed them.
    void setActionHandler(ActionHandler handler) { m_actionHandler = std::move(handler); }
    void setClosedHandler(ClosedHandler handler) { m_closedHandler = std::move(handler); }

protected:
    ActionHandler m_actionHandler;
    ClosedHandler m_closedHandler;
};

} // namespace nvl
