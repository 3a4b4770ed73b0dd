#pragma once

#include "platform/store/EntityDescription.h"

#include <QByteArray>
#include <QHash>
#include <QSet>

#include <functional>
#include <memory>
#include <vector>

class QJsonArray;
class QJsonObject;

namespace nvl {

class ManagedObject;

// A model loaded from its JSON file (docs/model-format.md): entities with their attributes and
// relationships, resolved and checked. Immutable once loaded and safe to share between threads.
class ManagedObjectModel final {
public:
    using ObjectFactory = std::function<std::unique_ptr<ManagedObject>(const EntityDescription&)>;

    [[nodiscard]] static Result<std::shared_ptr<ManagedObjectModel>> fromFile(const QString& path);
    [[nodiscard]] static Result<std::shared_ptr<ManagedObjectModel>> fromJson(const QByteArray& json);

    const QString& name() const { return m_name; }
    int version() const { return m_version; }
    const QHash<QString, QString>& userInfo() const { return m_userInfo; }
    const QList<const EntityDescription*>& entities() const { return m_entityList; }
    const EntityDescription* entityNamed(const QString& name) const { return m_entitiesByName.value(name); }
    // The file the model was read from, kept in the store so that older stores can be migrated.
    const QByteArray& json() const { return m_json; }

    // Creates the object class of each entity; without one plain ManagedObjects are made.
    void setObjectFactory(ObjectFactory factory);
    // The same as one maker per entity name (the generated entity table sets them): each entity
    // keeps its own, so that making an object looks nothing up by name (a list of thousands of
    // faults is made at a time). Entities without one make plain ManagedObjects.
    using ObjectMaker = std::unique_ptr<ManagedObject> (*)();
    void setObjectMakers(const QHash<QString, ObjectMaker>& makers);
    std::unique_ptr<ManagedObject> makeObject(const EntityDescription& entity) const;

private:
    ManagedObjectModel() = default;
    [[nodiscard]] Result<void> load(const QByteArray& json);
    [[nodiscard]] Result<std::unique_ptr<EntityDescription>> readEntity(const QJsonObject& object);
    [[nodiscard]] static Result<void> readProperty(PropertyDescription& property, EntityDescription& entity,
                                                   const QJsonObject& object, QSet<QString>& declaredNames);
    [[nodiscard]] static Result<std::unique_ptr<AttributeDescription>>
    readAttribute(EntityDescription& entity, const QJsonObject& object, QSet<QString>& declaredNames);
    [[nodiscard]] static Result<std::unique_ptr<RelationshipDescription>>
    readRelationship(EntityDescription& entity, const QJsonObject& object, QSet<QString>& declaredNames);
    [[nodiscard]] Result<void> linkInheritance();
    [[nodiscard]] Result<void> collectProperties();
    [[nodiscard]] Result<void> resolveReferences(const QHash<EntityDescription*, QJsonArray>& indexesByEntity);
    [[nodiscard]] static Result<void> resolveIndexes(EntityDescription& entity, const QJsonArray& indexes);
    [[nodiscard]] Result<void> resolveInverses();

    QString m_name;
    int m_version = 0;
    QHash<QString, QString> m_userInfo;
    std::vector<std::unique_ptr<EntityDescription>> m_entities;
    QList<const EntityDescription*> m_entityList;
    QHash<QString, const EntityDescription*> m_entitiesByName;
    QByteArray m_json;
    ObjectFactory m_factory;
};

} // namespace nvl
