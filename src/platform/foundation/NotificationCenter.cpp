/*
 * Keeps observers in a list behind a mutex and hands each notification to those that match. post()
 * copies the list under the lock, then calls back directly or through the observer's queue with
 * the lock released. Each observer's active flag is read just before its callback, which ties
 * unregistering to deliveries still under way.
 */
#include "platform/foundation/NotificationCenter.h"

#include "platform/foundation/OperationQueue.h"

#include <QList>

#include <atomic>
#include <mutex>

namespace nvl {

namespace {

struct Observer {
    QString name;
    const void* object = nullptr;
    OperationQueue* queue = nullptr;
    NotificationCenter::Callback callback;
    std::atomic<bool> active{true};

    bool matches(const Notification& notification) const
    {
        return (name.isEmpty() || name == notification.name) && (!object || object == notification.object);
    }

    void deliver(const Notification& notification) const
    {
        // Read when the delivery runs, not when it is posted, so one still queued at unregistering
        // is dropped. A callback that has already begun runs on.
        if (active.load())
            callback(notification);
    }
};

} // namespace

struct NotificationCenter::Registry {
    std::mutex mutex;
    QList<std::shared_ptr<Observer>> observers;
};

NotificationCenter::NotificationCenter() : m_registry(std::make_shared<Registry>())
{
}

NotificationCenter::~NotificationCenter() = default;

NotificationCenter& NotificationCenter::defaultCenter()
{
    static NotificationCenter center;
    return center;
}

ObserverToken NotificationCenter::addObserver(const QString& name, const void* object, OperationQueue* queue,
                                              Callback callback)
{
    if (!callback)
        return {};
    auto observer = std::make_shared<Observer>();
    observer->name = name;
    observer->object = object;
    observer->queue = queue;
    observer->callback = std::move(callback);
    {
        std::lock_guard lock(m_registry->mutex);
        m_registry->observers.append(observer);
    }
    // The token may outlive the center; then there is nothing left to unregister from.
    std::weak_ptr<Registry> weakRegistry = m_registry;
    return ObserverToken([weakRegistry, observer] {
        // Cleared before the list is touched, because a post() in progress may hold this observer
        // in its snapshot, where removal has no effect.
        observer->active.store(false);
        if (const auto registry = weakRegistry.lock()) {
            std::lock_guard lock(registry->mutex);
            // The lambda's own reference outlives this removal, so the callback and what it
            // captured are not destroyed while the mutex is held.
            registry->observers.removeOne(observer);
        }
    });
}

void NotificationCenter::post(const QString& name, const void* object, const QVariantMap& userInfo)
{
    post(Notification{name, object, userInfo});
}

void NotificationCenter::post(const Notification& notification)
{
    // Deliver from a snapshot so that callbacks may add and remove observers.
    QList<std::shared_ptr<Observer>> observers;
    {
        std::lock_guard lock(m_registry->mutex);
        observers = m_registry->observers;
    }
    for (const auto& observer : std::as_const(observers)) {
        if (!observer->matches(notification))
            continue;
        // Being on the observer's queue already counts as direct delivery, so this callback can
        // run before others still waiting there.
        if (!observer->queue || observer->queue == OperationQueue::currentQueue())
            observer->deliver(notification);
        else
            observer->queue->addOperationWithBlock([observer, notification] { observer->deliver(notification); });
    }
}

} // namespace nvl
