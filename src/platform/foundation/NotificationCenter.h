#pragma once

#include "platform/foundation/Notification.h"
#include "platform/foundation/ObserverToken.h"

#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>

namespace nvl {

class OperationQueue;

// Delivers named notifications to the observers registered for them. Thread-safe: posting,
// adding and removing observers may happen on any thread at any time.
class NotificationCenter final {
public:
    using Callback = std::function<void(const Notification&)>;

    NotificationCenter();
    ~NotificationCenter();
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    static NotificationCenter& defaultCenter();

    // An empty name observes every notification; a null object observes every poster.
    // Without a queue the callback runs on the posting thread before post() returns. With a
    // queue it runs on that queue: at once when the poster is already on it, otherwise
    // posted to it without waiting (the main queue keeps the posting order).
    // Once the token is gone, no delivery that has not begun yet reaches the callback.
    ObserverToken addObserver(const QString& name, const void* object, OperationQueue* queue, Callback callback);

    void post(const QString& name, const void* object = nullptr, const QVariantMap& userInfo = {});
    void post(const Notification& notification);

private:
    struct Registry;
    std::shared_ptr<Registry> m_registry;
};

} // namespace nvl
