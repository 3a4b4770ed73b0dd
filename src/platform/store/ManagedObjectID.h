#pragma once

#include <QHashFunctions>
#include <QMetaType>
#include <QString>

namespace nvl {

class EntityDescription;

// The permanent identity of an object: its store, its entity and its row key. Assigned at
// insertion and never changed; cheap to copy and safe to hand to other threads.
//
// Three plain words: the store identifier is interned, so an ID copies without touching a
// reference count and fits inside a QVariant (relationship slots hold IDs, and reading one
// in place then needs no second allocation).
class ManagedObjectID final {
public:
    ManagedObjectID() = default;
    ManagedObjectID(const QString& storeIdentifier, const EntityDescription* entity, qint64 primaryKey)
        : m_storeIdentifier(intern(storeIdentifier)), m_entity(entity), m_primaryKey(primaryKey)
    {
    }

    bool isNull() const { return m_entity == nullptr; }
    const EntityDescription* entity() const { return m_entity; }
    qint64 primaryKey() const { return m_primaryKey; }
    const QString& storeIdentifier() const;

    // "x-nivolo-store://<store>/<Entity>/p<key>"
    QString uriRepresentation() const;

    // Keys are unique per root entity (one table), so the root is what identity compares.
    bool operator==(const ManagedObjectID& other) const
    {
        // Inline for the common answers (other key, same entity): IDs are compared in bulk.
        if (m_primaryKey != other.m_primaryKey) {
            return false;
        }
        return m_entity == other.m_entity || sameRoot(other);
    }
    bool operator!=(const ManagedObjectID& other) const { return !(*this == other); }

private:
    bool sameRoot(const ManagedObjectID& other) const;
    // The one lasting copy of identifier; null for an empty one.
    static const QString* intern(const QString& identifier);

    const QString* m_storeIdentifier = nullptr;
    const EntityDescription* m_entity = nullptr;
    qint64 m_primaryKey = 0;
};

size_t qHash(const ManagedObjectID& objectID, size_t seed = 0);

} // namespace nvl

Q_DECLARE_TYPEINFO(nvl::ManagedObjectID, Q_RELOCATABLE_TYPE);
Q_DECLARE_METATYPE(nvl::ManagedObjectID)
