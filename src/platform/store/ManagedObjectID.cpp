#include "platform/store/ManagedObjectID.h"

#include "platform/store/EntityDescription.h"

#include <QHash>
#include <QMutex>
#include <QVariant>

namespace nvl {

static_assert(QVariant::Private::CanUseInternalSpace<ManagedObjectID>, "an ID held in a QVariant must not allocate");

const QString* ManagedObjectID::intern(const QString& identifier)
{
    if (identifier.isEmpty()) {
        return nullptr;
    }
    // A store hands out IDs with copies of one string: the last answer of this thread is found
    // without a lock, mostly by its data pointer (the kept copy shares that data, so the pointer
    // cannot have been reused by another string).
    thread_local const QString* lastInterned = nullptr;
    if (lastInterned && identifier.size() == lastInterned->size() &&
        (identifier.constData() == lastInterned->constData() || identifier == *lastInterned)) {
        return lastInterned;
    }
    // Store identifiers are few (one per store file opened), so they are kept for the process's
    // life, past static destruction too: IDs held in other statics may still print themselves.
    static QMutex mutex;
    static auto* const interned = new QHash<QString, const QString*>();
    const QMutexLocker locker(&mutex);
    const QString*& entry = (*interned)[identifier];
    if (!entry) {
        entry = new const QString(identifier);
    }
    lastInterned = entry;
    return entry;
}

const QString& ManagedObjectID::storeIdentifier() const
{
    static const QString empty;
    return m_storeIdentifier ? *m_storeIdentifier : empty;
}

QString ManagedObjectID::uriRepresentation() const
{
    if (!m_entity) {
        return {};
    }
    return QStringLiteral("x-nivolo-store://%1/%2/p%3").arg(storeIdentifier(), m_entity->name()).arg(m_primaryKey);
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
