#include "platform/store/SaveRequestBuilder.h"

#include "platform/store/ManagedObject.h"
#include "platform/store/UpdatedObjects.h"

#include <algorithm>

namespace nvl {

namespace {

using KeyedObjects = QList<QPair<qint64, ManagedObject*>>;

// By row key; sorted as (key, object) pairs so that the sort does not chase object pointers. A
// merge sort: a renumbered list comes in list order, which is mostly ascending keys behind a few
// newer (greater) ones on top, and that pattern drives introsort into its slow heap sort (8.5 ms
// against 1.9 ms for 100,000 pairs).
QList<ManagedObject*> sortedByKey(KeyedObjects& keyed)
{
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& left, const auto& right) { return left.first < right.first; });
    QList<ManagedObject*> sorted;
    sorted.reserve(keyed.size());
    for (const auto& entry : std::as_const(keyed)) {
        sorted.append(entry.second);
    }
    return sorted;
}

QList<ManagedObject*> sortedByKey(const QList<ManagedObject*>& objects)
{
    KeyedObjects keyed;
    keyed.reserve(objects.size());
    for (ManagedObject* object : objects) {
        keyed.append({object->objectID().primaryKey(), object});
    }
    return sortedByKey(keyed);
}

bool isToMany(const PropertyDescription* property)
{
    return property->isRelationship() && static_cast<const RelationshipDescription*>(property)->isToMany();
}

} // namespace

SaveRequestBuilder::SaveRequestBuilder(const SaveRequest& header, bool listsUpdatedKeys)
    : m_request(header), m_listsUpdatedKeys(listsUpdatedKeys)
{
    m_notification.contextName = header.contextName;
    m_notification.context = header.origin;
}

Result<void> SaveRequestBuilder::build(const QList<ManagedObject*>& inserted, const UpdatedObjects& updated,
                                       const QList<ManagedObject*>& deleted)
{
    // The updated objects in key order, from the keys kept beside them.
    KeyedObjects keyedUpdated;
    keyedUpdated.reserve(updated.size());
    for (qsizetype position = 0; position < updated.size(); ++position) {
        keyedUpdated.append({updated.keyAt(position), updated.at(position)});
    }
    m_inserted = sortedByKey(inserted);
    const QList<ManagedObject*> candidates = sortedByKey(keyedUpdated);
    m_deleted = sortedByKey(deleted);
    // Required values must be there before anything is written.
    for (const ManagedObject* object : std::as_const(m_inserted)) {
        if (auto missing = missingRequiredValue(object)) {
            return Unexpected(*missing);
        }
    }
    if (auto added = addUpdated(candidates); !added) {
        return added;
    }
    addInserted(m_inserted);
    addDeleted(m_deleted);
    return ok();
}

const QList<const PropertyDescription*>& SaveRequestBuilder::requiredProperties(const EntityDescription* entity)
{
    if (entity != m_lastRequiredEntity) {
        auto required = m_requiredProperties.constFind(entity);
        if (required == m_requiredProperties.constEnd()) {
            QList<const PropertyDescription*> properties;
            for (const PropertyDescription* property : entity->properties()) {
                if (!property->isOptional()) {
                    properties.append(property);
                }
            }
            required = m_requiredProperties.insert(entity, properties);
        }
        m_lastRequiredEntity = entity;
        m_lastRequired = &*required;
    }
    return *m_lastRequired;
}

std::optional<Error> SaveRequestBuilder::missingRequiredValue(const ManagedObject* object)
{
    for (const PropertyDescription* property : requiredProperties(object->entityOf())) {
        const QVariant& value = object->m_values.at(property->index());
        bool missing = false;
        if (property->isAttribute()) {
            const auto* attribute = static_cast<const AttributeDescription*>(property);
            missing = attribute->isStored() && !isUnloaded(value) && !value.isValid();
        } else if (!isToMany(property)) {
            missing = !value.isValid();
        }
        if (missing) {
            return storeError(
                       StoreError::ValidationMissingMandatoryProperty,
                       QStringLiteral("%1 is a required value of %2.").arg(property->name(), object->entity().name()))
                .setUserInfoValue(QStringLiteral("NSValidationErrorKey"), property->name());
        }
    }
    return std::nullopt;
}

Result<void> SaveRequestBuilder::addUpdated(const QList<ManagedObject*>& candidates)
{
    m_request.updated.reserve(candidates.size());
    m_notification.updated.reserve(candidates.size());
    if (m_listsUpdatedKeys) {
        m_notification.updatedKeys.reserve(candidates.size());
    }
    m_updated.reserve(candidates.size());
    const EntityDescription* lastEntity = nullptr;
    QList<int> lastIndexes;
    QStringList lastKeys;
    for (ManagedObject* object : candidates) {
        if (object->trackedOrNone().committed.isEmpty()) {
            m_unchanged.append(object);
            continue;
        }
        if (auto missing = missingRequiredValue(object)) {
            giveBackCommitted();
            return Unexpected(*missing);
        }
        ChangedObject change;
        change.snapshot = sharedSnapshot(object);
        // Moved, not shared: the object's copy would only be dropped after the save (and is moved
        // back when the save fails).
        change.committedValues = std::move(object->tracked().committed);
        const PropertyValues& committed = change.committedValues;
        // Objects changed alike (a renumbered list) share one key list.
        bool alike = object->entityOf() == lastEntity && committed.size() == lastIndexes.size();
        qsizetype position = 0;
        for (const auto& [index, value] : committed) {
            alike = alike && lastIndexes.at(position++) == index;
            if (isToMany(object->entityOf()->properties().at(index))) {
                change.lists.insert(index, object->trackedOrNone().lists.value(index));
            }
        }
        if (!alike) {
            lastEntity = object->entityOf();
            lastIndexes = committed.keys();
            lastKeys.clear();
            for (int index : std::as_const(lastIndexes)) {
                lastKeys.append(object->entityOf()->properties().at(index)->name());
            }
            lastKeys.sort();
        }
        change.changedKeys = lastKeys;
        m_notification.updated.append(object->objectID());
        if (m_listsUpdatedKeys) {
            m_notification.updatedKeys.insert(object->objectID(), change.changedKeys);
        }
        m_request.updated.append(std::move(change));
        m_updated.append(object);
    }
    return ok();
}

void SaveRequestBuilder::addInserted(const QList<ManagedObject*>& inserted)
{
    m_request.inserted.reserve(inserted.size());
    m_notification.inserted.reserve(inserted.size());
    for (ManagedObject* object : inserted) {
        ChangedObject change;
        change.snapshot = snapshotOf(object);
        for (const auto& [index, list] : std::as_const(object->trackedOrNone().lists)) {
            if (!list.isEmpty()) {
                change.lists.insert(index, list);
            }
        }
        m_request.inserted.append(std::move(change));
        m_notification.inserted.append(object->objectID());
    }
}

void SaveRequestBuilder::addDeleted(const QList<ManagedObject*>& deleted)
{
    m_request.deleted.reserve(deleted.size());
    m_notification.deleted.reserve(deleted.size());
    for (ManagedObject* object : deleted) {
        ChangedObject change;
        change.snapshot = sharedSnapshot(object);
        m_request.deleted.append(std::move(change));
        m_notification.deleted.append(object->objectID());
    }
}

void SaveRequestBuilder::giveBackCommitted()
{
    for (qsizetype row = 0; row < m_request.updated.size(); ++row) {
        m_updated.at(row)->tracked().committed = std::move(m_request.updated[row].committedValues);
    }
}

std::vector<SavedChanges::Update> SaveRequestBuilder::finishUpdated(const SaveResult& result, quint64 saveNumber)
{
    std::vector<SavedChanges::Update> updates;
    updates.reserve(size_t(m_updated.size()));
    for (qsizetype row = 0; row < m_updated.size(); ++row) {
        ManagedObject* object = m_updated.at(row);
        object->m_version = result.updatedVersions.value(row, object->m_version);
        object->tracked().savedKeys = &m_request.updated.at(row).changedKeys;
        object->tracked().savedInSave = saveNumber;
        object->m_updatedPosition = -1;
        updates.push_back({object, object->tracked().savedKeys});
        // The list comes back emptied but with its room, so the object's next change (the next
        // renumbering of its list) allocates nothing.
        object->tracked().committed = std::move(m_request.updated[row].committedValues);
        object->tracked().committed.clear();
    }
    for (ManagedObject* object : std::as_const(m_unchanged)) {
        object->m_updatedPosition = -1;
    }
    return updates;
}

// Updates and deletions share the object's value list: readers of the request take only the
// changed slots (and a deletion's identifier), so no copy with transient values cleared.
ObjectSnapshot SaveRequestBuilder::sharedSnapshot(const ManagedObject* object)
{
    return ObjectSnapshot{object->objectID(), object->m_values.list(), object->m_version};
}

ObjectSnapshot SaveRequestBuilder::snapshotOf(const ManagedObject* object)
{
    ObjectSnapshot snapshot;
    snapshot.objectID = object->objectID();
    // Shared with the object until a slot is blanked: slots that hold nothing are left alone, so
    // an object without transient or to-many values costs no copy.
    snapshot.values = object->m_values.list();
    snapshot.version = object->m_version;
    for (const PropertyDescription* property : object->entityOf()->properties()) {
        const bool blank = property->isAttribute() ? static_cast<const AttributeDescription*>(property)->isTransient()
                                                   : static_cast<const RelationshipDescription*>(property)->isToMany();
        if (blank && snapshot.values.at(property->index()).isValid()) {
            snapshot.values[property->index()] = QVariant();
        }
    }
    return snapshot;
}

} // namespace nvl
