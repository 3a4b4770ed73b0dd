#pragma once

#include "platform/store/ObservationHandle.h"

#include <QList>
#include <QMultiHash>
#include <QPair>
#include <QString>

#include <functional>
#include <memory>

namespace nvl {

class ManagedObject;

// The observations of one context's objects: each follows a key path from its object (through
// relationships, computed keys that answer an object, and the declared dependencies of computed keys) and fires its
// callback when a value on that path changes.
class ObservationRegistry final {
public:
    ObservationRegistry() = default;
    // Handles that outlive the registry end nothing.
    ~ObservationRegistry();
    ObservationRegistry(const ObservationRegistry&) = delete;
    ObservationRegistry& operator=(const ObservationRegistry&) = delete;

    ObservationHandle observe(ManagedObject* object, const QString& keyPath, std::function<void()> callback);
    // The key of the object changed: the observations bound to it bind again (the path may now
    // run through other objects) and fire.
    void notify(ManagedObject* object, const QString& key);

private:
    struct Observation;
    using Binding = QPair<const ManagedObject*, QString>;

    void unregisterObservation(Observation* observation);
    void bind(Observation* observation, ManagedObject* object, const QString& keyPath, int depth);
    void unbind(Observation* observation);
    std::shared_ptr<Observation> liveObservation(const Observation* observation) const;

    QMultiHash<Binding, Observation*> m_observationsByKey;
    QList<std::weak_ptr<Observation>> m_observations;
};

} // namespace nvl
