#pragma once

#include "platform/store/AttributeDescription.h"
#include "platform/store/RelationshipDescription.h"

#include <QHash>
#include <QList>
#include <QStringList>

#include <memory>
#include <vector>

namespace nvl {

class ManagedObject;
class ManagedObjectModel;

class EntityDescription final {
public:
    const QString& name() const { return m_name; }
    const QString& managedObjectClassName() const { return m_className; }
    bool isAbstract() const { return m_abstract; }
    const EntityDescription* superentity() const { return m_superentity; }
    const QList<const EntityDescription*>& subentities() const { return m_subentities; }
    // The top of the inheritance chain; one table holds the rows of a root and all its descendants.
    const EntityDescription* rootEntity() const;
    // This entity and every descendant, parents before children.
    QList<const EntityDescription*> selfAndDescendants() const;
    bool isKindOfEntity(const EntityDescription* other) const;
    const QString& renamingIdentifier() const { return m_renamingIdentifier; }
    const QHash<QString, QString>& userInfo() const { return m_userInfo; }
    const ManagedObjectModel* model() const { return m_model; }

    // All properties, inherited first, indexed by PropertyDescription::index().
    const QList<const PropertyDescription*>& properties() const { return m_properties; }
    const PropertyDescription* propertyNamed(const QString& name) const { return m_propertiesByName.value(name); }
    const AttributeDescription* attributeNamed(const QString& name) const;
    const RelationshipDescription* relationshipNamed(const QString& name) const;
    const QList<const AttributeDescription*>& attributes() const { return m_attributes; }
    const QList<const RelationshipDescription*>& relationships() const { return m_relationships; }
    // Transient attributes decoded from a stored one (what a change of their source invalidates).
    const QList<const AttributeDescription*>& decodedAttributes() const { return m_decodedAttributes; }
    // Only what this entity declares itself.
    QList<const PropertyDescription*> declaredProperties() const;
    // The attributes by name: this entity's, then those of each superentity up to the root, each
    // over the previous ones (on a clash the higher entity's description is kept).
    QHash<QString, const AttributeDescription*> allAttributesByName() const;
    // Extra indexes the model asks for, as lists of property names.
    const QList<QStringList>& indexes() const { return m_indexes; }

private:
    friend class ManagedObjectModel;
    QString m_name;
    QString m_className;
    QString m_superentityName;
    bool m_abstract = false;
    const EntityDescription* m_superentity = nullptr;
    QList<const EntityDescription*> m_subentities;
    QString m_renamingIdentifier;
    QHash<QString, QString> m_userInfo;
    const ManagedObjectModel* m_model = nullptr;
    std::vector<std::unique_ptr<PropertyDescription>> m_declared;
    QList<const PropertyDescription*> m_properties;
    QHash<QString, const PropertyDescription*> m_propertiesByName;
    QList<const AttributeDescription*> m_attributes;
    QList<const RelationshipDescription*> m_relationships;
    QList<const AttributeDescription*> m_decodedAttributes;
    QList<QStringList> m_indexes;
    // What makes this entity's objects, when the model was given one per entity.
    std::unique_ptr<ManagedObject> (*m_maker)() = nullptr;
};

} // namespace nvl
