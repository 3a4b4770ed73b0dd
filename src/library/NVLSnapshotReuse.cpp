/*
 * Works out which parts of the previous binary property list snapshot can be taken over into the
 * next one. make replays the store's history since that snapshot into maps of changed keys,
 * changed members and changed objects, then opens the old file. The substitution callbacks answer
 * for an object or relationship with a place in that file, or with an invalid variant when it has
 * to be built from the store. Places of objects are noted as relationships are walked, and the
 * first identifier not found sets off a single walk of the whole file.
 */
#include "library/NVLSnapshotReuse.h"

#include "platform/plist/PropertyListSerialization.h"
#include "platform/store/EntityDescription.h"
#include "platform/store/FetchRequest.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/ManagedObjectModel.h"
#include "platform/store/PersistentStore.h"
#include "platform/store/Predicate.h"
#include "platform/store/RelationshipDescription.h"

#include <QLoggingCategory>

using namespace nvl;

Q_LOGGING_CATEGORY(lcSnapshotReuse, "nivolo.library.snapshotreuse")

namespace {

const QString IdentifierKey = QStringLiteral("identifier");
// Past this many changed objects since the previous snapshot, tracing each to its owners costs
// about what building the snapshot whole does.
constexpr qsizetype MaximumTracedChanges = 5000;

QString identifierOf(const ManagedObject& object)
{
    return object.primitiveValue(IdentifierKey).toString();
}

// The variant carries the shared document along with the index, since an index means nothing
// without its file.
QVariant subtree(const std::shared_ptr<const BinaryPropertyListDocument>& document, quint64 index)
{
    return QVariant::fromValue(BinaryPropertyListDocument::Subtree{document, index});
}

// Owned relationships without an inverse: what they hold cannot name its owner, which is found
// by a fetch instead.
QList<const RelationshipDescription*> ownedWithoutInverse(const ManagedObjectModel& model)
{
    QList<const RelationshipDescription*> relationships;
    for (const EntityDescription* entity : model.entities()) {
        // An entity can also list relationships it inherits; comparing the declaring entity keeps
        // each relationship in the result once. Those without a destination are left out because
        // addHoldersWithoutInverse tests objects against it.
        for (const RelationshipDescription* relationship : entity->relationships()) {
            if (relationship->entity() == entity && NVLLibraryObject::isOwned(*relationship) &&
                !relationship->inverseRelationship() && relationship->destinationEntity()) {
                relationships.append(relationship);
            }
        }
    }
    return relationships;
}

// An owner together with the relationship, on the owner's side, through which it holds the member.
struct Holder {
    ManagedObject* object = nullptr;
    const RelationshipDescription* relationship = nullptr;
};

// The objects that own the object with that ID through a relationship without an inverse (it may
// be deleted: their reference to it stays); false when they cannot be fetched.
bool addHoldersWithoutInverse(ManagedObjectContext& context, const ManagedObjectID& objectID,
                              const EntityDescription& entity,
                              const QList<const RelationshipDescription*>& withoutInverse, QList<Holder>& holders)
{
    for (const RelationshipDescription* relationship : withoutInverse) {
        // Skips relationships that could not hold an object of this entity, which saves a fetch
        // for each.
        if (!entity.isKindOfEntity(relationship->destinationEntity())) {
            continue;
        }
        // The equality fetch below finds to-one references. For a list the search gives up, and
        // the caller then drops the reuse as a whole.
        if (relationship->isToMany()) {
            return false;
        }
        FetchRequest request(relationship->entity()->name());
        request.setPredicate(Predicate::equal(relationship->name(), QVariant::fromValue(objectID)));
        auto fetched = context.fetch(request);
        if (!fetched) {
            return false;
        }
        for (ManagedObject* holder : std::as_const(*fetched)) {
            holders.append({holder, relationship});
        }
    }
    return true;
}

} // namespace

std::shared_ptr<NVLSnapshotReuse> NVLSnapshotReuse::make(ManagedObjectContext& context, PersistentStore& store,
                                                         qint64 token, const QString& path)
{
    std::shared_ptr<NVLSnapshotReuse> reuse(new NVLSnapshotReuse);
    // The history is traced before the file is opened, so a trace that fails costs no reading of
    // the old snapshot.
    if (token <= 0 || !reuse->trace(context, store, token)) {
        return nullptr;
    }
    auto document = BinaryPropertyListDocument::fromFile(path);
    if (!document) {
        qCWarning(lcSnapshotReuse, "The previous library snapshot cannot be read: %s",
                  qUtf8Printable(document.error().debugDescription()));
        return nullptr;
    }
    reuse->m_document = *document;
    const quint64 root = reuse->m_document->rootObject();
    const QString library = reuse->identifierAt(root);
    // The root has to be an object's dictionary with an identifier; without one there is no
    // starting point for finding the objects below it.
    if (library.isEmpty()) {
        return nullptr;
    }
    // The first known place. reusedRelationship notes the places of members from here downwards.
    reuse->remember(library, root);
    return reuse;
}

// Includes the owners of changed objects, which addOwners enters with an empty key set when none
// of their own keys changed.
QSet<QString> NVLSnapshotReuse::changedIdentifiers() const
{
    return QSet<QString>(m_changedKeys.keyBegin(), m_changedKeys.keyEnd());
}

// Fills the change maps from the history after the token. False means that the changes cannot be
// told completely, and then nothing may be reused, since a missed change would leave old data in
// the new snapshot.
bool NVLSnapshotReuse::trace(ManagedObjectContext& context, PersistentStore& store, qint64 token)
{
    auto transactions = store.historyTransactionsAfterToken(token);
    if (!transactions || !context.model()) {
        return false;
    }
    // Tokens count up one by one: a gap means history since the snapshot was deleted.
    if (!transactions->isEmpty() && (transactions->first().token != token + 1 ||
                                     transactions->last().token - token != qint64(transactions->size()))) {
        // With token 10, transactions 11, 12 and 13 pass, as 13 - 10 equals their count of 3. 11
        // and 13 alone give 3 against a count of 2 and end here.
        return false;
    }
    // An empty history proves that nothing changed only if the store still stands at the same
    // token.
    if (transactions->isEmpty() && store.currentHistoryToken() != token) {
        return false;
    }
    qsizetype changes = 0;
    for (const HistoryTransaction& transaction : std::as_const(*transactions)) {
        changes += transaction.changes.size();
    }
    // Checked on the plain count, before the first object is looked up.
    if (changes > MaximumTracedChanges) {
        return false;
    }
    const QList<const RelationshipDescription*> withoutInverse = ownedWithoutInverse(*context.model());
    QSet<ManagedObjectID> deletions;
    for (const HistoryTransaction& transaction : std::as_const(*transactions)) {
        for (const HistoryChange& change : transaction.changes) {
            const EntityDescription* entity = context.model()->entityNamed(change.entityName);
            // Snapshots name what they refer to by identifier.
            if (!entity || change.updatedKeys.contains(IdentifierKey)) {
                qCDebug(lcSnapshotReuse) << "Unknown entity or a changed identifier:" << change.entityName;
                return false;
            }
            QList<ManagedObject*> changed;
            if (change.changeType == HistoryChange::Type::Delete) {
                // A deletion recorded more than once needs its holders looked up once.
                if (deletions.contains(change.objectID)) {
                    continue;
                }
                deletions.insert(change.objectID);
                // A deleted object leaves its owner's list or reference changed and the owner
                // updated, unless the reference has no inverse.
                QList<Holder> holders;
                if (!addHoldersWithoutInverse(context, change.objectID, *entity, withoutInverse, holders)) {
                    qCDebug(lcSnapshotReuse) << "No owner found for a deleted" << change.entityName;
                    return false;
                }
                for (const Holder& holder : std::as_const(holders)) {
                    // Marks the holder's key itself as changed, so that the relationship is built
                    // from the store instead of member by member.
                    m_changedKeys[identifierOf(*holder.object)].insert(holder.relationship->name());
                    changed.append(holder.object);
                }
            } else if (auto object = context.existingObjectWithID(change.objectID)) {
                // The subscript creates the entry even when no keys follow. Its presence alone
                // marks the object as changed for reusesObject and reusedObject.
                QSet<QString>& keys = m_changedKeys[identifierOf(**object)];
                for (const QString& key : change.updatedKeys) {
                    keys.insert(key);
                }
                changed.append(*object);
            }
            // else deleted by a later save.
            if (!addOwners(context, changed, withoutInverse)) {
                qCDebug(lcSnapshotReuse) << "No owner found for a changed" << change.entityName;
                return false;
            }
        }
    }
    return true;
}

// Marks the objects' owners, through their owners' owners, as holding changed members.
bool NVLSnapshotReuse::addOwners(ManagedObjectContext& context, QList<ManagedObject*> pending,
                                 const QList<const RelationshipDescription*>& withoutInverse)
{
    // Keeps an owner reached by several paths, or through a cycle, from being climbed from twice.
    QSet<ManagedObject*> seen(pending.cbegin(), pending.cend());
    while (!pending.isEmpty()) {
        ManagedObject* current = pending.takeLast();
        const QString identifier = identifierOf(*current);
        // The bare subscript is deliberate work: it enters the object with no keys, which makes it
        // changed while its relationships can still be reused.
        m_changedKeys[identifier];
        // A raw pointer, later used to build the object again, so the context's objects have to
        // live as long as this map is used.
        m_changedObjects.insert(identifier, current);
        QList<Holder> owners;
        const EntityDescription& entity = current->entity();
        for (const RelationshipDescription* relationship : entity.relationships()) {
            // A relationship leads up to an owner when its inverse, seen from the other side, is
            // an owned one. That inverse is what gets recorded, because the changes are looked up
            // from the owner downwards.
            const RelationshipDescription* inverse = relationship->inverseRelationship();
            if (!inverse || !NVLLibraryObject::isOwned(*inverse)) {
                continue;
            }
            if (relationship->isToMany()) {
                for (ManagedObject* owner : current->toManyObjects(relationship->index())) {
                    owners.append({owner, inverse});
                }
            } else if (ManagedObject* owner = current->toOneObject(relationship->index())) {
                owners.append({owner, inverse});
            }
        }
        if (!addHoldersWithoutInverse(context, current->objectID(), entity, withoutInverse, owners)) {
            return false;
        }
        for (const Holder& owner : std::as_const(owners)) {
            // Done before the test for seen owners: two changed members of one owner must both be
            // recorded, although the owner is climbed from once.
            markChanged(*owner.object, owner.relationship->name(), current);
            if (!seen.contains(owner.object)) {
                seen.insert(owner.object);
                pending.append(owner.object);
            }
        }
    }
    return true;
}

void NVLSnapshotReuse::markChanged(const ManagedObject& holder, const QString& relationship, ManagedObject* member)
{
    m_changedMembers[{identifierOf(holder), relationship}].insert(identifierOf(*member));
}

// Gives the same answer as reusedObject without making the value; the two conditions have to stay
// in step. The change map is asked first, as previousObject may walk the whole file.
bool NVLSnapshotReuse::reusesObject(const ManagedObject& object)
{
    const QString identifier = identifierOf(object);
    return !m_changedKeys.contains(identifier) && previousObject(identifier).has_value();
}

// Tells beforehand whether reusedRelationship can draw on the old file. For an owned relationship
// with changed members it also runs that method and drops the result, because the run notes where
// the members stand.
bool NVLSnapshotReuse::reusesRelationship(const ManagedObject& object, const RelationshipDescription& relationship)
{
    const QString identifier = identifierOf(object);
    const std::optional<quint64> previous = previousObject(identifier);
    if (!previous || m_changedKeys.value(identifier).contains(relationship.name())) {
        return false;
    }
    const auto dictionary = m_document->object(*previous);
    const auto value = dictionary ? m_document->valueForKey(*dictionary, relationship.name()) : std::nullopt;
    if (!value) {
        return false;
    }
    // Where the changed members stand, for what they own.
    if (NVLLibraryObject::isOwned(relationship) && m_changedMembers.contains({identifier, relationship.name()})) {
        (void)reusedRelationship(static_cast<const NVLLibraryObject&>(object), relationship);
    }
    // True does not mean that nothing below changed: the members given by changedMembers are still
    // built from the store.
    return true;
}

// The members come from a set, so their order is not that of the relationship.
QList<ManagedObject*> NVLSnapshotReuse::changedMembers(const ManagedObject& object,
                                                       const RelationshipDescription& relationship) const
{
    QList<ManagedObject*> members;
    for (const QString& member : m_changedMembers.value({identifierOf(object), relationship.name()})) {
        if (ManagedObject* found = m_changedObjects.value(member)) {
            members.append(found);
        }
    }
    return members;
}

NVLLibraryObject::SnapshotSubstitution NVLSnapshotReuse::substitution()
{
    NVLLibraryObject::SnapshotSubstitution substitution;
    // Both callbacks capture this, so the substitution must not be used after this object is gone.
    substitution.object = [this](const NVLLibraryObject& owned) { return reusedObject(owned); };
    substitution.relationship = [this](const NVLLibraryObject& object, const RelationshipDescription& relationship) {
        return reusedRelationship(object, relationship);
    };
    return substitution;
}

// An invalid variant tells the caller to build the object itself, either because it changed or
// because its old place is unknown or ambiguous.
QVariant NVLSnapshotReuse::reusedObject(const NVLLibraryObject& owned)
{
    const QString identifier = identifierOf(owned);
    if (m_changedKeys.contains(identifier)) {
        return {};
    }
    const std::optional<quint64> previous = previousObject(identifier);
    return previous ? subtree(m_document, *previous) : QVariant();
}

// A changed object's relationship: a reference as it stood while its key is unchanged; what it owns
// from the previous snapshot member by member, the changed members built again, unless its list
// changed. Invalid to build it from the store.
QVariant NVLSnapshotReuse::reusedRelationship(const NVLLibraryObject& object,
                                              const RelationshipDescription& relationship)
{
    const QString identifier = identifierOf(object);
    const std::optional<quint64> previous = previousObject(identifier);
    const auto dictionary = previous ? m_document->object(*previous) : std::nullopt;
    const auto value = dictionary ? m_document->valueForKey(*dictionary, relationship.name()) : std::nullopt;
    if (!value) {
        // Nothing there before: an empty list or no reference, or one that changed.
        return {};
    }
    // Two kinds of change meet here: a changed key means the list or reference itself differs,
    // while changed members mean that the same members hold something new further down.
    const bool keyChanged = m_changedKeys.value(identifier).contains(relationship.name());
    if (!NVLLibraryObject::isOwned(relationship)) {
        return keyChanged ? QVariant() : subtree(m_document, *value);
    }
    // The iterator is used across the nested snapshot calls below. Their callbacks do not write to
    // this map; an insertion would invalidate it.
    const auto changed = m_changedMembers.constFind({identifier, relationship.name()});
    if (!keyChanged && changed == m_changedMembers.constEnd()) {
        return subtree(m_document, *value);
    }
    const auto container = m_document->object(*value);
    if (!container) {
        return {};
    }
    // Members' places are noted even for a list built again, for the members it still holds.
    QList<quint64> members;
    if (relationship.isToMany()) {
        if (container->kind != Document::Kind::Array) {
            return {};
        }
        members.reserve(qsizetype(container->count));
        for (quint64 position = 0; position < container->count; ++position) {
            const auto member = m_document->reference(*container, position);
            if (!member) {
                return {};
            }
            members.append(*member);
        }
    } else {
        // A to-one value is treated as a list of one, so the loop below serves both kinds.
        members.append(*value);
    }
    QVariantList built;
    built.reserve(members.size());
    qsizetype rebuilt = 0;
    for (const quint64 member : std::as_const(members)) {
        const QString memberIdentifier = identifierAt(member);
        if (memberIdentifier.isEmpty()) {
            return {};
        }
        // Noted before the member is built again, so that the nested calls find its place without
        // walking the whole file.
        remember(memberIdentifier, member);
        if (keyChanged) {
            continue;
        }
        // The iterator can be dereferenced here: with an unchanged key, the end iterator has
        // already led to a return above.
        if (!changed->contains(memberIdentifier)) {
            built.append(subtree(m_document, member));
            continue;
        }
        const auto* changedObject = dynamic_cast<const NVLLibraryObject*>(m_changedObjects.value(memberIdentifier));
        if (!changedObject) {
            return {};
        }
        // Passes the same callbacks down, so below the changed member, too, only what changed is
        // built. With one changed member out of three, the list becomes two old subtrees and one
        // new dictionary.
        built.append(changedObject->snapshot(substitution()));
        ++rebuilt;
    }
    // Every changed member stands where it stood, or the list changed after all.
    if (keyChanged || rebuilt != changed->size() || m_repeated.contains(identifier)) {
        // keyChanged has to be tested first, since changed may then be the end iterator. If two
        // members changed but the old list holds one of them, rebuilt is 1 against 2 and the list
        // is built from the store.
        return {};
    }
    // For a to-one relationship the loop has added exactly one entry by now, so first() has
    // something to return.
    return relationship.isToMany() ? QVariant(built) : built.first();
}

// Looks among the places noted so far and, on the first miss, walks the whole file once. Nothing
// is returned for an identifier seen at two places, as either could be the wrong one.
std::optional<quint64> NVLSnapshotReuse::previousObject(const QString& identifier)
{
    if (m_repeated.contains(identifier)) {
        return std::nullopt;
    }
    auto found = m_previousObjects.constFind(identifier);
    if (found == m_previousObjects.constEnd() && !m_walkedWhole) {
        m_walkedWhole = true;
        rememberAll(m_document->rootObject(), 0);
        // Looked up again because insertions during the walk invalidate the earlier iterator. The
        // walk can also reveal a repeated identifier, hence the second test below.
        found = m_previousObjects.constFind(identifier);
    }
    if (found == m_previousObjects.constEnd() || m_repeated.contains(identifier)) {
        return std::nullopt;
    }
    return found.value();
}

// The entity name key tells an object's dictionary from other dictionaries in the file. Anything
// else, or an object without a readable identifier, gives an empty string.
QString NVLSnapshotReuse::identifierAt(quint64 index) const
{
    const auto object = m_document->object(index);
    if (!object || object->kind != Document::Kind::Dictionary ||
        !m_document->valueForKey(*object, NVLLibraryObject::SnapshotEntityNameKey)) {
        return {};
    }
    const auto identifier = m_document->valueForKey(*object, IdentifierKey);
    return identifier ? m_document->string(*identifier).value_or(QString()) : QString();
}

// Noting the same place again changes nothing, which lets relationships be walked repeatedly. A
// second, different place marks the identifier as repeated for good, and previousObject no longer
// gives it out.
void NVLSnapshotReuse::remember(const QString& identifier, quint64 index)
{
    const auto found = m_previousObjects.constFind(identifier);
    if (found == m_previousObjects.constEnd()) {
        m_previousObjects.insert(identifier, index);
    } else if (found.value() != index) {
        m_repeated.insert(identifier);
    }
}

void NVLSnapshotReuse::rememberAll(quint64 index, int depth)
{
    const auto object = m_document->object(index);
    if (!object || depth > PropertyListSerialization::MaximumDepth ||
        (object->kind != Document::Kind::Dictionary && object->kind != Document::Kind::Array)) {
        return;
    }
    const bool dictionary = object->kind == Document::Kind::Dictionary;
    if (dictionary) {
        if (const QString identifier = identifierAt(index); !identifier.isEmpty()) {
            remember(identifier, index);
        }
    }
    for (quint64 position = 0; position < object->count; ++position) {
        // A dictionary in a binary property list stores its key references first and its values
        // after them. With a count of 3, positions 0 to 2 are keys and 3 to 5 the values wanted
        // here.
        const auto member = m_document->reference(*object, dictionary ? object->count + position : position);
        // Members lie past their container in the files the snapshot writer makes; anything else is
        // no tree to walk.
        if (member && *member > index) {
            // Indexes rise with each level, so the recursion cannot run in a circle.
            rememberAll(*member, depth + 1);
        }
    }
}
