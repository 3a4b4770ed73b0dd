/*
 * Keeps one save's object lists from begin() to end(); updated keys are read through the objects
 * themselves.
 */
#include "platform/store/SavedChanges.h"

#include "platform/store/ManagedObject.h"

namespace nvl {

bool SavedChanges::isInserted(const ManagedObject* object) const
{
    return m_saving && m_inserted.contains(object);
}

QStringList SavedChanges::keysForObject(const ManagedObject* object) const
{
    // Each updated object points at its keys while its save runs the hooks: no lookup.
    if (!m_saving || object == nullptr) {
        return {};
    }
    const ManagedObject::Tracking& tracking = object->trackedOrNone();
    // The keys live in their save's request, so a pointer left from an earlier save must not be
    // followed.
    if (tracking.savedKeys == nullptr || tracking.savedInSave != m_saves) {
        return {};
    }
    return *tracking.savedKeys;
}

void SavedChanges::begin(QList<ManagedObject*> inserted, std::vector<Update> updated, QList<ManagedObject*> deleted)
{
    // From 4 to 5, say: updated objects must already carry savedInSave 5.
    ++m_saves;
    m_inserted = std::move(inserted);
    m_updated = std::move(updated);
    m_deleted = std::move(deleted);
    m_saving = true;
}

void SavedChanges::end()
{
    // m_saves stays, for directlyFollows() to compare.
    m_saving = false;
    m_inserted.clear();
    m_updated.clear();
    m_deleted.clear();
}

} // namespace nvl
