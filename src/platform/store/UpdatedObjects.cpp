/*
 * Keeps m_objects and m_keys in parallel, with each object's index held in its own
 * m_updatedPosition, -1 when it is not listed.
 */
#include "platform/store/UpdatedObjects.h"

#include "platform/store/ManagedObject.h"

namespace nvl {

bool UpdatedObjects::contains(const ManagedObject* object) const
{
    return object->m_updatedPosition >= 0;
}

void UpdatedObjects::insert(ManagedObject* object)
{
    if (object->m_updatedPosition < 0) {
        object->m_updatedPosition = int(m_objects.size());
        m_objects.push_back(object);
        // Updated objects are stored ones: their keys are permanent.
        m_keys.push_back(object->objectID().primaryKey());
    }
}

void UpdatedObjects::remove(ManagedObject* object)
{
    const int position = object->m_updatedPosition;
    if (position < 0) {
        return;
    }
    // The last entry fills the gap: removing b from [a, b, c, d] leaves [a, d, c].
    ManagedObject* last = m_objects.back();
    m_objects[size_t(position)] = last;
    m_keys[size_t(position)] = m_keys.back();
    last->m_updatedPosition = position;
    m_objects.pop_back();
    m_keys.pop_back();
    // Must come after the last entry's update, since the object may itself be the last.
    object->m_updatedPosition = -1;
}

void UpdatedObjects::clear()
{
    for (ManagedObject* object : m_objects) {
        object->m_updatedPosition = -1;
    }
    m_objects.clear();
    m_keys.clear();
}

} // namespace nvl
