#pragma once

#include "platform/foundation/Error.h"

#include <QHash>
#include <QList>
#include <QVariant>

namespace nvl {
class ManagedObject;
class ManagedObjectContext;
class RelationshipDescription;
} // namespace nvl

// Makes the deep copy of NVLLibraryObject: a new object of the same entity in the same context,
// with the copied attributes and copies of everything it owns. References between copied objects
// (an item's categories from its feed's pool) are pointed at the copies; references that leave
// the copied tree are kept where the target can take another referrer (an upload's server).
class NVLObjectGraphCopier final {
public:
    explicit NVLObjectGraphCopier(nvl::ManagedObjectContext* context);

    [[nodiscard]] nvl::Result<nvl::ManagedObject*> copy(const nvl::ManagedObject* original);

private:
    [[nodiscard]] nvl::Result<nvl::ManagedObject*> copyObject(const nvl::ManagedObject* original);
    void copyReferences(const nvl::ManagedObject* original, nvl::ManagedObject* copy, bool ordered);
    static void setRelationship(nvl::ManagedObject* copy, const nvl::RelationshipDescription* relationship,
                                const QVariant& value);
    nvl::ManagedObject* referenceTarget(nvl::ManagedObject* target, bool keepOutsideTarget) const;

    nvl::ManagedObjectContext* m_context;
    QHash<const nvl::ManagedObject*, nvl::ManagedObject*> m_copies;
    QList<const nvl::ManagedObject*> m_originals;
};
