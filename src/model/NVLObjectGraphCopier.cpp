/*
 * Duplicates an object with everything it owns, in two phases. The first walks down the owned
 * relationships, inserting a copy of each object, filling its attributes and noting which copy
 * belongs to which original. The second goes over those pairs and sets the remaining
 * relationships, pointing them at copies where the target was copied too. The phases cannot be
 * swapped, since a reference may point to an object that is copied later than its holder.
 */
#include "model/NVLObjectGraphCopier.h"

#include "model/NVLLibraryObject.h"
#include "platform/store/ManagedObjectContext.h"

using nvl::ManagedObject;
using nvl::RelationshipDescription;

NVLObjectGraphCopier::NVLObjectGraphCopier(nvl::ManagedObjectContext* context) : m_context(context)
{
}

// The pairs are not cleared here, so asking the same copier for the same original again returns
// the copy it already made. Only failed insertions end a copy with an error; values that cannot be
// set are logged.
nvl::Result<ManagedObject*> NVLObjectGraphCopier::copy(const ManagedObject* original)
{
    auto copied = copyObject(original);
    if (!copied) {
        return copied;
    }
    // Ordered relationships last, so that their order wins over members an unordered inverse
    // appended.
    for (const bool ordered : {false, true}) {
        // Going by the list visits the objects in the order they were copied, owners before what
        // they own.
        for (const ManagedObject* object : std::as_const(m_originals)) {
            copyReferences(object, m_copies.value(object), ordered);
        }
    }
    return copied;
}

nvl::Result<ManagedObject*> NVLObjectGraphCopier::copyObject(const ManagedObject* original)
{
    // An object reached by a second path gets the same copy, not another one.
    if (ManagedObject* existing = m_copies.value(original)) {
        return existing;
    }
    auto inserted = m_context->insertNewObject(original->entity().name());
    if (!inserted) {
        return inserted;
    }
    ManagedObject* copy = *inserted;
    // Noted before the recursion below, so that a path leading back to this original finds its
    // copy and the recursion ends.
    m_copies.insert(original, copy);
    m_originals.append(original);

    const QSet<QString>& excluded = NVLLibraryObject::propertyNamesToExcludeFromCopy();
    for (const nvl::AttributeDescription* attribute : original->entity().attributes()) {
        if (attribute->isTransient() || excluded.contains(attribute->name())) {
            continue;
        }
        // Stored values as they are: a class's own getters and setters derive and adjust values
        // (a server's port follows its protocol), which would change the copy.
        if (auto set = copy->setPrimitiveValue(attribute->name(), original->primitiveValue(attribute->name())); !set) {
            // The copy goes on with the value the attribute got at insertion.
            qCWarning(lcLibraryObject) << "Could not copy" << attribute->name() << set.error().localizedDescription();
        }
    }
    for (const RelationshipDescription* relationship : original->entity().relationships()) {
        if (relationship->isTransient() || excluded.contains(relationship->name()) ||
            !NVLLibraryObject::isOwned(*relationship)) {
            continue;
        }
        // What the copy made for itself at insertion is replaced, and deleted rather than left
        // behind without an owner.
        QList<ManagedObject*> companions;
        QList<ManagedObject*> copiedMembers;
        if (relationship->isToMany()) {
            // Read before the relationship is set, because afterwards it no longer lists them.
            companions = copy->toManyObjects(relationship->index());
            for (const ManagedObject* member : original->toManyObjects(relationship->index())) {
                auto copiedMember = copyObject(member);
                // One failed member ends the whole copy, and its error passes up through every
                // level.
                if (!copiedMember) {
                    return copiedMember;
                }
                copiedMembers.append(*copiedMember);
            }
            // Set even when the list is empty. If insertion made one companion and the original
            // owns two members, the copy ends with the two copied members and the companion is
            // deleted below; if the original owns none, the copy ends with none.
            setRelationship(copy, relationship, QVariant::fromValue(copiedMembers));
        } else {
            if (ManagedObject* companion = copy->toOneObject(relationship->index())) {
                companions.append(companion);
            }
            ManagedObject* target = nullptr;
            if (const ManagedObject* originalTarget = original->toOneObject(relationship->index())) {
                auto copiedTarget = copyObject(originalTarget);
                if (!copiedTarget) {
                    return copiedTarget;
                }
                target = *copiedTarget;
                copiedMembers.append(target);
            }
            // A null target is written too, which detaches a companion that the original has no
            // counterpart for.
            setRelationship(copy, relationship, QVariant::fromValue(target));
        }
        for (ManagedObject* companion : std::as_const(companions)) {
            // A companion that is itself among the copied members stays, and one already marked
            // deleted is passed over.
            if (copiedMembers.contains(companion) || companion->isDeleted()) {
                continue;
            }
            if (auto deleted = m_context->deleteObject(companion); !deleted) {
                qCWarning(lcLibraryObject) << "Could not delete a replaced" << companion->entity().name()
                                           << deleted.error().localizedDescription();
            }
        }
    }
    return copy;
}

// Handles only the relationships whose ordering matches the argument, so the two calls for an
// object together cover each of them once. Owned ones are skipped because copyObject has already
// set them.
void NVLObjectGraphCopier::copyReferences(const ManagedObject* original, ManagedObject* copy, bool ordered)
{
    const QSet<QString>& excluded = NVLLibraryObject::propertyNamesToExcludeFromCopy();
    for (const RelationshipDescription* relationship : original->entity().relationships()) {
        if (relationship->isOrdered() != ordered || relationship->isTransient() ||
            excluded.contains(relationship->name()) || NVLLibraryObject::isOwned(*relationship)) {
            continue;
        }
        const RelationshipDescription* inverse = relationship->inverseRelationship();
        // The link back to the owner comes with the owner's copy; the copy of a top object stays
        // outside the original's owner (a copied feed is in no folder).
        if (inverse && NVLLibraryObject::isOwned(*inverse)) {
            continue;
        }
        // A target outside the copied tree is shared only where it can have several referrers;
        // otherwise the copy would take it from the original.
        const bool keepOutsideTarget = !inverse || inverse->isToMany();
        if (relationship->isToMany()) {
            // Members without a usable target are dropped and the rest keep their order. With
            // member A inside the copied tree and B outside it, a to-one inverse gives just the
            // copy of A; a to-many inverse, or none, gives the copy of A and then B itself.
            QList<ManagedObject*> targets;
            for (ManagedObject* member : original->toManyObjects(relationship->index())) {
                if (ManagedObject* target = referenceTarget(member, keepOutsideTarget)) {
                    targets.append(target);
                }
            }
            setRelationship(copy, relationship, QVariant::fromValue(targets));
        } else {
            // Null here clears the relationship, whether the original had no target or has one
            // that cannot be shared.
            ManagedObject* target = referenceTarget(original->toOneObject(relationship->index()), keepOutsideTarget);
            setRelationship(copy, relationship, QVariant::fromValue(target));
        }
    }
}

void NVLObjectGraphCopier::setRelationship(ManagedObject* copy, const RelationshipDescription* relationship,
                                           const QVariant& value)
{
    // A refused value costs the copy this one relationship; the rest of the copying continues.
    if (auto set = copy->setValue(relationship->name(), value); !set) {
        qCWarning(lcLibraryObject) << "Could not copy" << relationship->name() << set.error().localizedDescription();
    }
}

ManagedObject* NVLObjectGraphCopier::referenceTarget(ManagedObject* target, bool keepOutsideTarget) const
{
    if (!target) {
        return nullptr;
    }
    // The copy comes first even where sharing is allowed, so that references within the tree stay
    // within the new tree.
    if (ManagedObject* copied = m_copies.value(target)) {
        return copied;
    }
    return keepOutsideTarget ? target : nullptr;
}
