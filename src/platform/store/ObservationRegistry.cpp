/*
 * Turns an observed key path into bindings, each one object and one key, and looks them up when a
 * key changes. observe binds the whole path and hands out a token; notify finds the bound
 * observations, rebuilds their bindings and runs their callbacks. The token owns the observation
 * while the registry holds only weak and raw pointers, so its end has to pass through
 * unregisterObservation, which clears both.
 */
#include "platform/store/ObservationRegistry.h"

#include "platform/store/ManagedObject.h"

namespace nvl {

struct ObservationRegistry::Observation {
    ObservationRegistry* registry = nullptr;
    ManagedObject* object = nullptr;
    QString keyPath;
    std::function<void()> callback;
    QList<Binding> bindings;
};

ObservationRegistry::~ObservationRegistry()
{
    for (const auto& weak : std::as_const(m_observations)) {
        if (auto observation = weak.lock()) {
            // The token's deleter tests this pointer, so a handle released after the registry is
            // gone does not call into it.
            observation->registry = nullptr;
        }
    }
}

ObservationHandle ObservationRegistry::observe(ManagedObject* object, const QString& keyPath,
                                               std::function<void()> callback)
{
    auto observation = std::make_shared<Observation>();
    observation->registry = this;
    observation->object = object;
    observation->keyPath = keyPath;
    observation->callback = std::move(callback);
    m_observations.append(observation);
    bind(observation.get(), observation->object, observation->keyPath, 0);
    // The copy of the shared pointer inside the deleter keeps the observation alive; it goes with
    // the token, after the observation has been unregistered.
    std::shared_ptr<void> token(observation.get(), [observation](void*) {
        if (observation->registry) {
            observation->registry->unregisterObservation(observation.get());
        }
    });
    return ObservationHandle(token);
}

void ObservationRegistry::unregisterObservation(Observation* observation)
{
    unbind(observation);
    m_observations.removeIf([observation](const std::weak_ptr<Observation>& weak) {
        auto locked = weak.lock();
        return !locked || locked.get() == observation;
    });
}

void ObservationRegistry::unbind(Observation* observation)
{
    for (const auto& binding : std::as_const(observation->bindings)) {
        m_observationsByKey.remove(binding, observation);
    }
    observation->bindings.clear();
}

void ObservationRegistry::bind(Observation* observation, ManagedObject* object, const QString& keyPath, int depth)
{
    // The depth limit ends dependency cycles, such as two computed keys that name each other.
    if (!object || depth > 16) {
        return;
    }
    const qsizetype dot = keyPath.indexOf(QLatin1Char('.'));
    const QString key = dot < 0 ? keyPath : keyPath.left(dot);
    const QString rest = dot < 0 ? QString() : keyPath.mid(dot + 1);
    const Binding binding(object, key);
    // Several branches of a path can reach the same object and key; a single binding keeps one
    // change from firing the callback twice.
    if (!observation->bindings.contains(binding)) {
        observation->bindings.append(binding);
        m_observationsByKey.insert(binding, observation);
    }
    for (const QString& dependency : object->keyPathsForValuesAffectingValueForKey(key)) {
        // A dependency is a path of its own from the same object; the rest of the observed path is
        // not appended to it.
        bind(observation, object, dependency, depth + 1);
    }
    if (rest.isEmpty()) {
        return;
    }
    const RelationshipDescription* relationship = object->entity().relationshipNamed(key);
    if (!relationship) {
        // A computed key that answers an object (an effective server): the rest of the path is
        // followed on the object it answers now; its declared dependencies bind it again.
        const QVariant value = object->valueForKey(key);
        if (value.metaType() == QMetaType::fromType<ManagedObject*>()) {
            bind(observation, value.value<ManagedObject*>(), rest, depth + 1);
        }
        return;
    }
    if (relationship->isToMany()) {
        for (ManagedObject* member : object->toManyObjects(relationship->index())) {
            bind(observation, member, rest, depth + 1);
        }
    } else {
        bind(observation, object->toOneObject(relationship->index()), rest, depth + 1);
    }
}

std::shared_ptr<ObservationRegistry::Observation>
ObservationRegistry::liveObservation(const Observation* observation) const
{
    for (const auto& weak : std::as_const(m_observations)) {
        auto locked = weak.lock();
        // Only addresses are compared, since the observation passed in may be gone already.
        if (locked.get() == observation) {
            return locked;
        }
    }
    return nullptr;
}

void ObservationRegistry::notify(ManagedObject* object, const QString& key)
{
    if (m_observationsByKey.isEmpty()) {
        return;
    }
    // A copy of the matches: the loop rebinds, and callbacks may start or end observations, all of
    // which change the hash.
    const QList<Observation*> observations = m_observationsByKey.values(Binding(object, key));
    for (Observation* observation : observations) {
        // Still registered (an earlier callback may have ended it)? Kept alive while it runs.
        const std::shared_ptr<Observation> keep = liveObservation(observation);
        if (!keep) {
            continue;
        }
        // Bound again before the callback, so that changes made inside it are matched against the
        // path as it runs now.
        unbind(observation);
        bind(observation, observation->object, observation->keyPath, 0);
        observation->callback();
    }
}

} // namespace nvl
