#include "platform/store/ManagedObjectID.h"

#include "platform/store/EntityDescription.h"

namespace nvl {

QString ManagedObjectID::uriRepresentation() const
{
    if (!m_entity) {
        return {};
    }
    return QStringLiteral("x-nivolo-store://%1/%2/p%3").arg(m_storeIdentifier, m_entity->name()).arg(m_primaryKey);
}

bool ManagedObjectID::sameRoot(const ManagedObjectID& other) const
{
    return m_entity && other.m_entity && m_entity->rootEntity() == other.m_entity->rootEntity();
}

size_t qHash(const ManagedObjectID& objectID, size_t seed)
{
    return qHashMulti(seed, objectID.primaryKey(), objectID.entity() ? objectID.entity()->rootEntity() : nullptr);
}

} // namespace nvl
