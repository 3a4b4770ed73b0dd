#pragma once

#include "platform/store/ObjectSnapshot.h"
#include "platform/store/SavedChanges.h"

#include <QHash>

#include <optional>
#include <vector>

namespace nvl {

class EntityDescription;
class ManagedObject;
class PropertyDescription;
class UpdatedObjects;

// Turns a context's inserted, updated and deleted objects into the request its save hands to the
// store (or to the parent context), and into the notification that save sends. The updated
// objects lend their committed values to the request: giveBackCommitted() returns them when the
// save fails, finishUpdated() once it succeeded.
class SaveRequestBuilder final {
public:
    // With listsUpdatedKeys the notification carries the keys of every updated object (only
    // receivers of did-save read them; the hooks find them on the objects).
    SaveRequestBuilder(const SaveRequest& header, bool listsUpdatedKeys);

    // Objects in row-key order; fails, with nothing lent, when a required value is missing.
    // Inserted and deleted objects must be filled.
    [[nodiscard]] Result<void> build(const QList<ManagedObject*>& inserted, const UpdatedObjects& updated,
                                     const QList<ManagedObject*>& deleted);

    const SaveRequest& request() const { return m_request; }
    const SaveNotification& notification() const { return m_notification; }
    const QList<ManagedObject*>& insertedObjects() const { return m_inserted; }
    // The updated objects the save writes, row by row of the request.
    const QList<ManagedObject*>& updatedObjects() const { return m_updated; }
    // Listed as updated but with their changes undone since: they only leave the list.
    const QList<ManagedObject*>& unchangedObjects() const { return m_unchanged; }
    const QList<ManagedObject*>& deletedObjects() const { return m_deleted; }

    void giveBackCommitted();
    // After a successful save numbered saveNumber: each written object takes its new version and
    // leaves the list of updated ones, and points at the keys written for it while the save's hooks
    // run. Answers them with those keys.
    std::vector<SavedChanges::Update> finishUpdated(const SaveResult& result, quint64 saveNumber);

    // The object's values as a save hands them on: transient values and to-many slots blank. The
    // object must be filled.
    static ObjectSnapshot snapshotOf(const ManagedObject* object);

private:
    static ObjectSnapshot sharedSnapshot(const ManagedObject* object);
    std::optional<Error> missingRequiredValue(const ManagedObject* object);
    const QList<const PropertyDescription*>& requiredProperties(const EntityDescription* entity);
    [[nodiscard]] Result<void> addUpdated(const QList<ManagedObject*>& candidates);
    void addInserted(const QList<ManagedObject*>& inserted);
    void addDeleted(const QList<ManagedObject*>& deleted);

    SaveRequest m_request;
    SaveNotification m_notification;
    bool m_listsUpdatedKeys = false;
    QList<ManagedObject*> m_inserted;
    QList<ManagedObject*> m_updated;
    QList<ManagedObject*> m_unchanged;
    QList<ManagedObject*> m_deleted;
    QHash<const EntityDescription*, QList<const PropertyDescription*>> m_requiredProperties;
    // Objects of one entity mostly follow each other: the last entity's list is kept at hand.
    const EntityDescription* m_lastRequiredEntity = nullptr;
    const QList<const PropertyDescription*>* m_lastRequired = nullptr;
};

} // namespace nvl
