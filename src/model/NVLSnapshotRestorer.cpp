/*
 * Brings an existing object and the tree it owns back to the state held in a nested map.
 * restoreObject works depth first: identifier, attributes, then owned relationships, whose members
 * are reused, inserted or deleted. References to objects that are not owned are only queued,
 * because their targets may not exist until the whole tree is built; restore links them at the
 * end. Identifiers replaced on the way are remembered, so those references still find their
 * objects. Failures in the store are logged and the restore carries on.
 */
#include "model/NVLSnapshotRestorer.h"

#include "model/NVLLibraryObject.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/ManagedObjectModel.h"

#include <QSet>
#include <QUrl>
#include <QUuid>

#include <algorithm>

using nvl::AttributeDescription;
using nvl::AttributeType;
using nvl::EntityDescription;
using nvl::ManagedObject;
using nvl::RelationshipDescription;

namespace {

const QString identifierKey = QStringLiteral("identifier");

QString identifierOf(const ManagedObject* object)
{
    return object->primitiveValue(identifierKey).toString();
}

// QVariant::toString would turn the number 12 into "12"; here anything but a real string reads as
// empty.
QString stringEntry(const QVariant& entry)
{
    return entry.metaType().id() == QMetaType::QString ? entry.toString() : QString();
}

} // namespace

// Counts the maps that carry an entity name, at any depth. A feed map with a list of two item maps
// gives 3 when all three name an entity; a map without a name adds nothing itself but is still
// searched.
qsizetype NVLSnapshotRestorer::countObjects(const QVariant& entry)
{
    qsizetype count = 0;
    if (entry.metaType().id() == QMetaType::QVariantMap) {
        const QVariantMap map = entry.toMap();
        if (map.contains(NVLLibraryObject::SnapshotEntityNameKey)) {
            ++count;
        }
        for (const QVariant& value : map) {
            count += countObjects(value);
        }
    } else if (entry.metaType().id() == QMetaType::QVariantList) {
        for (const QVariant& value : entry.toList()) {
            count += countObjects(value);
        }
    }
    return count;
}

NVLSnapshotRestorer::NVLSnapshotRestorer(nvl::ManagedObjectContext* context) : m_context(context)
{
}

void NVLSnapshotRestorer::restore(ManagedObject* object, const QVariantMap& snapshot)
{
    // The count has to be known before restoreObject runs, since holderOfIdentifier chooses its
    // way of looking up from it.
    m_objectCount = countObjects(snapshot);
    restoreObject(object, snapshot);
    // Plain references after ordered ones would append to an ordered inverse and disturb its order.
    std::stable_partition(m_references.begin(), m_references.end(),
                          [](const PendingReference& reference) { return !reference.relationship->isOrdered(); });
    for (const PendingReference& reference : std::as_const(m_references)) {
        if (!reference.object->isDeleted()) {
            linkReference(reference);
        }
    }
    m_references.clear();
}

void NVLSnapshotRestorer::restoreObject(ManagedObject* object, const QVariantMap& snapshot)
{
    // The identifier goes first so that it is registered before any owned object is restored and
    // could claim the same one.
    restoreIdentifier(object, snapshot);
    restoreAttributes(object, snapshot);
    for (const RelationshipDescription* relationship : object->entity().relationships()) {
        if (NVLLibraryObject::isExcludedFromSnapshot(*relationship)) {
            continue;
        }
        // A missing key gives an invalid value, which the steps below treat as empty: the
        // relationship is cleared, not left as it was. A mandatory owned to-one is the exception
        // and keeps its target.
        const QVariant entry = snapshot.value(relationship->name());
        if (!NVLLibraryObject::isOwned(*relationship)) {
            m_references.append({object, relationship, entry});
        } else if (relationship->isToMany()) {
            restoreOwnedToMany(object, relationship, entry);
        } else {
            restoreOwnedToOne(object, relationship, entry);
        }
    }
}

// Keeps identifiers unique among all objects under one root entity. The stored identifier is
// preferred, then the object's current one, then a new upper-case UUID. If the snapshot says A but
// another object holds A, and this object has a valid, free B, it keeps B and A is mapped to B, so
// snapshot references to A lead here.
void NVLSnapshotRestorer::restoreIdentifier(ManagedObject* object, const QVariantMap& snapshot)
{
    const AttributeDescription* attribute = object->entity().attributeNamed(identifierKey);
    if (!attribute) {
        return;
    }
    const QString stored = stringEntry(snapshot.value(identifierKey));
    const QString current = identifierOf(object);
    const auto heldByOther = [&](const QString& identifier) {
        ManagedObject* holder = holderOfIdentifier(object->entity().rootEntity(), identifier);
        return holder && holder != object;
    };
    QString identifier = stored;
    if (!NVLLibraryObject::isValidIdentifier(stored) || heldByOther(stored)) {
        identifier = NVLLibraryObject::isValidIdentifier(current) && !heldByOther(current)
                         ? current
                         : QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        if (!stored.isEmpty()) {
            if (NVLLibraryObject::isValidIdentifier(stored)) {
                qCDebug(lcLibraryObject) << "Identifier" << stored << "of a restored" << object->entity().name()
                                         << "is taken; using" << identifier;
            } else {
                qCInfo(lcLibraryObject) << "Replaced identifier" << stored << "of a restored" << object->entity().name()
                                        << "by" << identifier;
            }
            m_replacedIdentifiers.insert(stored, identifier);
        }
    }
    QHash<QString, ManagedObject*>& known = m_identifiers[object->entity().rootEntity()];
    if (identifier != current) {
        // The old entry is removed only if it points to this object; another object may be
        // registered under the same identifier.
        if (known.value(current) == object) {
            known.remove(current);
        }
        setValue(object, identifierKey, identifier);
    }
    known.insert(identifier, object);
}

void NVLSnapshotRestorer::restoreAttributes(ManagedObject* object, const QVariantMap& snapshot)
{
    for (const AttributeDescription* attribute : object->entity().attributes()) {
        if (attribute->name() == identifierKey || NVLLibraryObject::isExcludedFromSnapshot(*attribute)) {
            continue;
        }
        QVariant value = snapshot.value(attribute->name());
        // The renaming identifier is tried only when the current name is absent; a key that is
        // present with a null value counts as the answer.
        if (!snapshot.contains(attribute->name()) && !attribute->renamingIdentifier().isEmpty()) {
            value = snapshot.value(attribute->renamingIdentifier());
        }
        // Only text is converted to a QUrl, so a missing or null URI stays null.
        if (attribute->attributeType() == AttributeType::URI && value.metaType().id() == QMetaType::QString) {
            value = QUrl(value.toString());
        }
        if (auto stored = object->setPrimitiveValue(attribute->name(), value); !stored) {
            qCWarning(lcLibraryObject) << "Snapshot value of" << attribute->name()
                                       << "not restored:" << stored.error().localizedDescription();
            // A refused value is replaced by null, so that the object's earlier value does not
            // remain among the restored ones.
            setValue(object, attribute->name(), QVariant());
        }
    }
}

// Matches snapshot entries to present members by identifier and follows the snapshot's order. With
// members A, B, C and entries C, A, D, it restores C and A in place, inserts D, writes the list C,
// A, D, and only then deletes B, which by that time is out of the list.
void NVLSnapshotRestorer::restoreOwnedToMany(ManagedObject* object, const RelationshipDescription* relationship,
                                             const QVariant& entry)
{
    const QList<ManagedObject*> former = object->toManyObjects(relationship->index());
    // The table is filled before any member is restored, because restoreIdentifier may change the
    // identifiers it is keyed by.
    QHash<QString, ManagedObject*> formerByIdentifier;
    for (ManagedObject* member : former) {
        formerByIdentifier.insert(identifierOf(member), member);
    }
    QList<ManagedObject*> members;
    for (const QVariant& memberEntry : entry.toList()) {
        if (memberEntry.metaType().id() != QMetaType::QVariantMap) {
            continue;
        }
        const QVariantMap memberSnapshot = memberEntry.toMap();
        const QString identifier = stringEntry(memberSnapshot.value(identifierKey));
        // Only the relationship's own members are restored in place: taking an object another
        // owner holds would move it out of that owner.
        ManagedObject* member = identifier.isEmpty() ? nullptr : formerByIdentifier.take(identifier);
        // Each member is handed out once. A second entry with the same identifier is inserted as a
        // new object, and restoreIdentifier then gives that one a different identifier.
        if (member) {
            restoreObject(member, memberSnapshot);
        } else if (!(member = insertMember(relationship, memberSnapshot))) {
            continue;
        }
        if (!members.contains(member)) {
            members.append(member);
        }
    }
    // Order counts only in an ordered relationship; otherwise A, B against B, A is no difference
    // and nothing is written.
    const bool differs = relationship->isOrdered() ? members != former
                                                   : QSet<ManagedObject*>(members.begin(), members.end()) !=
                                                         QSet<ManagedObject*>(former.begin(), former.end());
    if (!differs) {
        return;
    }
    setValue(object, relationship->name(), QVariant::fromValue(members));
    for (ManagedObject* formerMember : former) {
        if (!members.contains(formerMember)) {
            deleteObject(formerMember);
        }
    }
}

void NVLSnapshotRestorer::restoreOwnedToOne(ManagedObject* object, const RelationshipDescription* relationship,
                                            const QVariant& entry)
{
    ManagedObject* former = object->toOneObject(relationship->index());
    if (entry.metaType().id() == QMetaType::QVariantMap) {
        const QVariantMap targetSnapshot = entry.toMap();
        const QString identifier = stringEntry(targetSnapshot.value(identifierKey));
        // Two empty identifiers are not taken as a match; such a target is replaced by a newly
        // inserted object.
        if (former && !identifier.isEmpty() && identifierOf(former) == identifier) {
            restoreObject(former, targetSnapshot);
            return;
        }
        if (ManagedObject* target = insertMember(relationship, targetSnapshot)) {
            // The new target is set before the former one is deleted, so the relationship is not
            // empty in between.
            setValue(object, relationship->name(), QVariant::fromValue(target));
            if (former) {
                deleteObject(former);
            }
            return;
        }
    }
    // Reached when the entry is not a map or its object could not be inserted. A mandatory target
    // is kept, since clearing it would break the relationship's own rule.
    if (former && !relationship->isMandatoryRelationship()) {
        setValue(object, relationship->name(), QVariant::fromValue<ManagedObject*>(nullptr));
        deleteObject(former);
    }
}

ManagedObject* NVLSnapshotRestorer::insertMember(const RelationshipDescription* relationship,
                                                 const QVariantMap& snapshot)
{
    const QString entityName = stringEntry(snapshot.value(NVLLibraryObject::SnapshotEntityNameKey));
    const EntityDescription* entity = m_context->model()->entityNamed(entityName);
    // The name comes from the snapshot, so it must be a concrete entity of the relationship's
    // destination kind before anything is inserted.
    if (!entity || entity->isAbstract() || !entity->isKindOfEntity(relationship->destinationEntity())) {
        qCWarning(lcLibraryObject) << "Snapshot of" << relationship->name() << "names an unusable entity" << entityName;
        return nullptr;
    }
    auto inserted = m_context->insertNewObject(entityName);
    if (!inserted) {
        qCWarning(lcLibraryObject) << "Could not insert" << entityName << inserted.error().localizedDescription();
        return nullptr;
    }
    // The new object is filled while still unattached; the caller puts it into the relationship
    // afterwards.
    restoreObject(*inserted, snapshot);
    return *inserted;
}

void NVLSnapshotRestorer::setValue(ManagedObject* object, const QString& key, const QVariant& value)
{
    if (auto stored = object->setPrimitiveValue(key, value); !stored) {
        qCWarning(lcLibraryObject) << "Could not restore" << key << "of a" << object->entity().name()
                                   << stored.error().localizedDescription();
    }
}

void NVLSnapshotRestorer::deleteObject(ManagedObject* object)
{
    if (auto deleted = m_context->deleteObject(object); !deleted) {
        qCWarning(lcLibraryObject) << "Could not delete a replaced" << object->entity().name()
                                   << deleted.error().localizedDescription();
    }
}

// Runs after the whole tree is restored. Identifiers that find no object of the destination entity
// are dropped, as are repeats: with A replaced by B and X unknown, the list A, A, X becomes just
// B. Relationships that already match are not written again.
void NVLSnapshotRestorer::linkReference(const PendingReference& reference)
{
    ManagedObject* object = reference.object;
    const RelationshipDescription* relationship = reference.relationship;
    const EntityDescription* destination = relationship->destinationEntity();
    if (relationship->isToMany()) {
        QList<ManagedObject*> targets;
        for (const QVariant& identifier : reference.value.toList()) {
            ManagedObject* target = objectWithIdentifier(destination, resolvedIdentifier(stringEntry(identifier)));
            if (target && !targets.contains(target)) {
                targets.append(target);
            }
        }
        const QList<ManagedObject*> current = object->toManyObjects(relationship->index());
        const bool differs = relationship->isOrdered() ? targets != current
                                                       : QSet<ManagedObject*>(targets.begin(), targets.end()) !=
                                                             QSet<ManagedObject*>(current.begin(), current.end());
        if (differs) {
            setValue(object, relationship->name(), QVariant::fromValue(targets));
        }
        return;
    }
    const QString identifier = resolvedIdentifier(stringEntry(reference.value));
    ManagedObject* current = object->toOneObject(relationship->index());
    // Comparing identifiers is enough here and spares a lookup.
    if (current && !identifier.isEmpty() && identifierOf(current) == identifier) {
        return;
    }
    ManagedObject* target = identifier.isEmpty() ? nullptr : objectWithIdentifier(destination, identifier);
    // An empty or unknown identifier leaves target null, which clears a reference the object still
    // has.
    if (target != current) {
        if (auto linked = object->setValue(relationship->name(), QVariant::fromValue(target)); !linked) {
            qCWarning(lcLibraryObject) << "Could not restore" << relationship->name()
                                       << linked.error().localizedDescription();
        }
    }
}

// Finds the live object holding an identifier under a root entity, or null. It tries the recorded
// objects first, then either loads the whole table once for a large restore or fetches by this one
// identifier for a small one.
ManagedObject* NVLSnapshotRestorer::holderOfIdentifier(const EntityDescription* root, const QString& identifier)
{
    if (identifier.isEmpty()) {
        return nullptr;
    }
    QHash<QString, ManagedObject*>& known = m_identifiers[root];
    const auto live = [&](ManagedObject* object) {
        // A recorded object may have been deleted or given another identifier since, so each hit
        // is checked again before it counts.
        return object && !object->isDeleted() && identifierOf(object) == identifier ? object : nullptr;
    };
    if (ManagedObject* object = live(known.value(identifier))) {
        return object;
    }
    // After the table has been read a miss is final, because restoreIdentifier records objects
    // inserted later.
    if (m_loadedTables.contains(root)) {
        return nullptr;
    }
    if (m_objectCount > SmallRestoreObjectCount) {
        // Each fetch also scans the context's pending inserts, so a large restore reads the table
        // once instead of asking once per object.
        m_loadedTables.insert(root);
        auto objects = m_context->fetch(nvl::FetchRequest(root->name()));
        // The table is already marked as loaded, so a failed fetch is not repeated; later lookups
        // use what has been recorded so far.
        if (!objects) {
            qCWarning(lcLibraryObject) << "Could not list" << root->name() << objects.error().localizedDescription();
            return nullptr;
        }
        for (ManagedObject* object : std::as_const(*objects)) {
            const QString objectIdentifier = identifierOf(object);
            // Entries recorded earlier take precedence over fetched objects with the same
            // identifier.
            if (!known.contains(objectIdentifier)) {
                known.insert(objectIdentifier, object);
            }
        }
        return live(known.value(identifier));
    }
    nvl::FetchRequest request(root->name());
    request.setPredicate(nvl::Predicate::equal(identifierKey, identifier));
    auto objects = m_context->fetch(request);
    if (!objects) {
        qCWarning(lcLibraryObject) << "Could not look up" << identifier << objects.error().localizedDescription();
        return nullptr;
    }
    for (ManagedObject* object : std::as_const(*objects)) {
        // Fetched objects pass the same test, so one marked as deleted does not count as the
        // holder.
        if (live(object)) {
            known.insert(identifier, object);
            return object;
        }
    }
    return nullptr;
}

ManagedObject* NVLSnapshotRestorer::objectWithIdentifier(const EntityDescription* entity, const QString& identifier)
{
    ManagedObject* object = holderOfIdentifier(entity->rootEntity(), identifier);
    // The lookup covers the whole root entity, so a holder of a sibling entity is found but turned
    // into null here.
    return object && object->entity().isKindOfEntity(entity) ? object : nullptr;
}

QString NVLSnapshotRestorer::resolvedIdentifier(const QString& identifier) const
{
    // Follows a single replacement; an identifier that was not replaced comes back unchanged.
    return m_replacedIdentifiers.value(identifier, identifier);
}
