#pragma once

#include "platform/store/PropertyDescription.h"
#include "platform/store/StoreTypes.h"

namespace nvl {

class RelationshipDescription final : public PropertyDescription {
public:
    RelationshipDescription() = default;

    // The cloud record reference a field along this relationship carries.
    enum ReferenceAction { ReferenceActionNone = 0, ReferenceActionDeleteSelf = 1 };

    const EntityDescription* destinationEntity() const { return m_destination; }
    const QString& destinationEntityName() const { return m_destinationName; }
    bool isToMany() const { return m_toMany; }
    bool isOrdered() const { return m_ordered; }
    const RelationshipDescription* inverseRelationship() const { return m_inverse; }
    DeleteRule deleteRule() const { return m_deleteRule; }
    // A to-many whose inverse is also to-many.
    bool isManyToMany() const { return m_toMany && m_inverse && m_inverse->isToMany(); }

    bool isRelationship() const override { return true; }

    // Whether the user info marks the relationship "com.corvantine.IsMandatoryRelationship" = "YES".
    bool isMandatoryRelationship() const;
    // None when the user info holds "com.corvantine.CloudNoReferenceAction" = "YES"; otherwise
    // delete-self when the inverse cascades (the destination owns the holder of the reference).
    int referenceAction() const;

private:
    friend class ManagedObjectModel;
    QString m_destinationName;
    const EntityDescription* m_destination = nullptr;
    bool m_toMany = false;
    bool m_ordered = false;
    QString m_inverseName;
    const RelationshipDescription* m_inverse = nullptr;
    DeleteRule m_deleteRule = DeleteRule::Nullify;
};

} // namespace nvl
