/*
 * Answers questions about an entity's place in the inheritance tree and about its properties.
 * Upward walks follow m_superentity until it is null, the downward one follows m_subentities. The
 * pointers handed out are borrowed: m_declared owns the properties, so they live no longer than
 * their entity.
 */
#include "platform/store/EntityDescription.h"

namespace nvl {

const EntityDescription* EntityDescription::rootEntity() const
{
    const EntityDescription* entity = this;
    while (entity->m_superentity) {
        entity = entity->m_superentity;
    }
    return entity;
}

QList<const EntityDescription*> EntityDescription::selfAndDescendants() const
{
    QList<const EntityDescription*> result{this};
    // The list is also the work queue, so its size is read anew on each pass. With A over B and C,
    // and B over D, it grows from A to A, B, C and then to A, B, C, D.
    for (qsizetype index = 0; index < result.size(); ++index) {
        result += result.at(index)->m_subentities;
    }
    return result;
}

bool EntityDescription::isKindOfEntity(const EntityDescription* other) const
{
    for (const EntityDescription* entity = this; entity; entity = entity->m_superentity) {
        // Compares addresses, not names; a null argument gives false.
        if (entity == other) {
            return true;
        }
    }
    return false;
}

const AttributeDescription* EntityDescription::attributeNamed(const QString& name) const
{
    const PropertyDescription* property = propertyNamed(name);
    return property && property->isAttribute() ? static_cast<const AttributeDescription*>(property) : nullptr;
}

const RelationshipDescription* EntityDescription::relationshipNamed(const QString& name) const
{
    const PropertyDescription* property = propertyNamed(name);
    return property && property->isRelationship() ? static_cast<const RelationshipDescription*>(property) : nullptr;
}

QList<const PropertyDescription*> EntityDescription::declaredProperties() const
{
    QList<const PropertyDescription*> result;
    for (const auto& property : m_declared) {
        result.append(property.get());
    }
    return result;
}

QHash<QString, const AttributeDescription*> EntityDescription::allAttributesByName() const
{
    QHash<QString, const AttributeDescription*> result;
    for (const EntityDescription* entity = this; entity; entity = entity->superentity()) {
        for (const auto& property : entity->m_declared) {
            if (property->isAttribute()) {
                result.insert(property->name(), static_cast<const AttributeDescription*>(property.get()));
            }
        }
    }
    return result;
}

} // namespace nvl
