/*
 * Builds an entity model from JSON text and refuses the whole text at the first thing that does
 * not fit. Reading first keeps references between entities as plain names, so the text can declare
 * entities in any order; later passes turn those names into pointers, each relying on what the one
 * before it set. The model owns its entities and each entity owns the properties it declares,
 * while lists and lookups hold raw pointers to them, valid only as long as the model lives. A
 * loaded model also makes the objects of its entities, through one maker per entity or one factory
 * for all, whichever was set last.
 */
#include "platform/store/ManagedObjectModel.h"

#include "platform/store/ManagedObject.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUrl>

namespace nvl {

namespace {

// 8 MiB, or 8388608 bytes. Only fromFile applies it; bytes handed straight to fromJson are not
// measured.
constexpr qint64 MaximumModelFileSize = 8 * 1024 * 1024;

// Returns the unexpected side of a Result, so a reading step can return it directly whatever its
// value type is.
Unexpected modelError(const QString& text)
{
    return Unexpected(storeError(StoreError::ModelInvalid, QStringLiteral("Invalid model: %1").arg(text)));
}

// Anything but a JSON object reads as empty, so a missing userInfo is no error. Values that are
// not strings are turned into text: 3 becomes "3" and true becomes "true".
QHash<QString, QString> readUserInfo(const QJsonValue& value)
{
    QHash<QString, QString> result;
    const QJsonObject object = value.toObject();
    for (auto it = object.begin(); it != object.end(); ++it) {
        result.insert(it.key(), it.value().isString() ? it.value().toString() : it.value().toVariant().toString());
    }
    return result;
}

bool isValidName(const QString& name)
{
    // Names become SQL identifiers (always quoted) and C++ identifiers; the Z_ prefix is the store's.
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z][A-Za-z0-9_]*$"));
    // The prefix test is case-sensitive: "Z_PK" is refused while "z_pk" and "Zone" pass. An empty
    // name fails the pattern, which is how a missing "name" is caught.
    return pattern.match(name).hasMatch() && !name.startsWith(QLatin1String("Z_"));
}

// Matches the exact spelling, so "String" is unknown. A missing type arrives here as an empty
// string, finds nothing and makes readAttribute fail: there is no default type.
std::optional<AttributeType> attributeTypeNamed(const QString& name)
{
    static const QHash<QString, AttributeType> types{
        {QStringLiteral("string"), AttributeType::String},
        {QStringLiteral("boolean"), AttributeType::Boolean},
        {QStringLiteral("integer64"), AttributeType::Integer64},
        {QStringLiteral("double"), AttributeType::Double},
        {QStringLiteral("date"), AttributeType::Date},
        {QStringLiteral("binary"), AttributeType::Binary},
        {QStringLiteral("uri"), AttributeType::URI},
        {QStringLiteral("transformable"), AttributeType::Transformable},
    };
    const auto it = types.find(name);
    return it == types.end() ? std::nullopt : std::optional<AttributeType>(*it);
}

// A rule that is left out arrives as an empty string and means nullify; only a non-empty unknown
// word gives nullopt, which readRelationship reports.
std::optional<DeleteRule> deleteRuleNamed(const QString& name)
{
    if (name.isEmpty() || name == QLatin1String("nullify")) {
        return DeleteRule::Nullify;
    }
    if (name == QLatin1String("cascade")) {
        return DeleteRule::Cascade;
    }
    if (name == QLatin1String("deny")) {
        return DeleteRule::Deny;
    }
    if (name == QLatin1String("noAction")) {
        return DeleteRule::NoAction;
    }
    return std::nullopt;
}

// Has three outcomes: an invalid QVariant when there is no default, the converted value, or an
// error when the JSON kind does not fit. Text is not parsed as a number, so "5" is refused for an
// integer64.
Result<QVariant> defaultValueFor(AttributeType type, const QJsonValue& value)
{
    if (value.isUndefined() || value.isNull()) {
        return QVariant();
    }
    switch (type) {
    case AttributeType::String:
        if (value.isString()) {
            return QVariant(value.toString());
        }
        break;
    case AttributeType::Boolean:
        if (value.isBool()) {
            return QVariant(value.toBool());
        }
        if (value.isDouble()) {
            // Numbers are accepted for booleans as well: 0 is false, any other number such as 1 or
            // -1 is true.
            return QVariant(value.toDouble() != 0);
        }
        break;
    case AttributeType::Integer64:
        if (value.isDouble()) {
            // The cast drops the fraction towards zero: 2.9 gives 2 and -2.9 gives -2.
            return QVariant(static_cast<qint64>(value.toDouble()));
        }
        break;
    case AttributeType::Double:
        if (value.isDouble()) {
            return QVariant(value.toDouble());
        }
        break;
    case AttributeType::Date:
        if (value.isString()) {
            const QDateTime date = QDateTime::fromString(value.toString(), Qt::ISODateWithMs);
            if (date.isValid()) {
                // Kept in UTC whatever offset the text has: 2020-01-01T02:00:00+02:00 becomes
                // midnight UTC. Text without an offset is read as local time first.
                return QVariant(date.toUTC());
            }
        }
        break;
    case AttributeType::Binary:
        if (value.isString()) {
            return QVariant(QByteArray::fromBase64(value.toString().toLatin1()));
        }
        break;
    case AttributeType::URI:
        if (value.isString()) {
            return QVariant(QUrl(value.toString()));
        }
        break;
    case AttributeType::Transformable:
        // Takes any JSON shape, so this type has no mismatch to report; arrays and objects become
        // variant lists and maps.
        return value.toVariant();
    }
    // Reached by the breaks above when the JSON kind or the date does not fit. The error is left
    // blank because readAttribute replaces it with one that names the attribute.
    return Unexpected(Error());
}

} // namespace

Result<std::shared_ptr<ManagedObjectModel>> ManagedObjectModel::fromFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        // Every failure to open ends here, a lack of permission as well as a missing file; the
        // path is also attached under its own key for callers that need it.
        return Unexpected(Error(ErrorDomain::Cocoa, CocoaError::FileNoSuchFile,
                                QStringLiteral("The model file %1 could not be opened.").arg(path))
                              .setUserInfoValue(ErrorKey::FilePath, path));
    }
    // Checked before reading, so an oversized file is refused without being brought into memory. A
    // file of exactly the maximum size still passes.
    if (file.size() > MaximumModelFileSize) {
        return Unexpected(Error(ErrorDomain::Cocoa, CocoaError::FileReadTooLarge,
                                QStringLiteral("The model file %1 is too large.").arg(path)));
    }
    // The limit is given again so that the read stays bounded if the file grows after the size
    // check.
    return fromJson(file.read(MaximumModelFileSize));
}

Result<std::shared_ptr<ManagedObjectModel>> ManagedObjectModel::fromJson(const QByteArray& json)
{
    // make_shared cannot reach the private constructor, hence the plain new. The model must exist
    // at its final address before loading, because each entity stores a pointer back to it.
    std::shared_ptr<ManagedObjectModel> model(new ManagedObjectModel);
    if (auto loaded = model->load(json); !loaded) {
        // The half-filled model is destroyed here along with its entities, so callers get either a
        // fully resolved model or an error.
        return Unexpected(loaded.error());
    }
    return model;
}

void ManagedObjectModel::setObjectFactory(ObjectFactory factory)
{
    // Replaces any makers set before: they are cleared below because makeObject asks an entity's
    // maker first and would otherwise not get to the factory. Nothing is locked here, so set
    // factories or makers before other threads make objects.
    m_factory = std::move(factory);
    for (const std::unique_ptr<EntityDescription>& entity : m_entities) {
        entity->m_maker = nullptr;
    }
}

void ManagedObjectModel::setObjectMakers(const QHash<QString, ObjectMaker>& makers)
{
    m_factory = {};
    for (const std::unique_ptr<EntityDescription>& entity : m_entities) {
        // An entity missing from the table gets a null maker, which also removes one left from an
        // earlier call. Names in the table that match no entity are ignored.
        entity->m_maker = makers.value(entity->name());
    }
}

std::unique_ptr<ManagedObject> ManagedObjectModel::makeObject(const EntityDescription& entity) const
{
    // A maker's result is returned as it is, even if null. Only a factory may decline an entity by
    // returning null, which falls through to a plain ManagedObject.
    if (entity.m_maker) {
        return entity.m_maker();
    }
    if (m_factory) {
        if (auto object = m_factory(entity)) {
            return object;
        }
    }
    return std::make_unique<ManagedObject>();
}

// Runs the passes in a fixed order. Inheritance comes first because cycles must be ruled out
// before anything walks the tree, then the property lists, which lookups of inherited names need,
// then destinations, which the check of inverses dereferences.
Result<void> ManagedObjectModel::load(const QByteArray& json)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        // Also taken for valid JSON whose top level is an array; the parser's text in the message
        // then reports no error.
        return modelError(QStringLiteral("not a JSON object (%1)").arg(parseError.errorString()));
    }
    m_json = json;
    const QJsonObject root = document.object();
    m_name = root.value(QLatin1String("name")).toString();
    // toInt gives the fallback 0 for a missing version, for text such as "2" and for a fraction
    // such as 1.5, so the check below refuses all of these together with zero and negative
    // numbers.
    m_version = root.value(QLatin1String("version")).toInt(0);
    m_userInfo = readUserInfo(root.value(QLatin1String("userInfo")));
    if (m_version <= 0) {
        return modelError(QStringLiteral("the model needs a positive version"));
    }

    // Pass 1: entities and their declared properties.
    QHash<EntityDescription*, QJsonArray> indexesByEntity;
    for (const QJsonValue& entityValue : root.value(QLatin1String("entities")).toArray()) {
        const QJsonObject entityObject = entityValue.toObject();
        auto entity = readEntity(entityObject);
        if (!entity) {
            return Unexpected(entity.error());
        }
        // Indexes are set aside because they may name inherited properties, which are not known
        // until collectProperties has run. The raw pointers taken here stay valid after the move
        // below, since only the owning pointer moves and not the entity; the move has to come last
        // because it leaves the local pointer null.
        indexesByEntity.insert(entity->get(), entityObject.value(QLatin1String("indexes")).toArray());
        m_entitiesByName.insert((*entity)->m_name, entity->get());
        m_entityList.append(entity->get());
        m_entities.push_back(std::move(*entity));
    }
    if (m_entities.empty()) {
        return modelError(QStringLiteral("no entities"));
    }
    // Pass 2: inheritance; pass 3: property lists; pass 4: references between entities.
    if (auto linked = linkInheritance(); !linked) {
        return linked;
    }
    if (auto collected = collectProperties(); !collected) {
        return collected;
    }
    if (auto resolved = resolveReferences(indexesByEntity); !resolved) {
        return resolved;
    }
    return resolveInverses();
}

Result<std::unique_ptr<EntityDescription>> ManagedObjectModel::readEntity(const QJsonObject& object)
{
    auto entity = std::make_unique<EntityDescription>();
    // The reason this step is not static: it needs the model for this back pointer and for the
    // check for duplicate names.
    entity->m_model = this;
    entity->m_name = object.value(QLatin1String("name")).toString();
    entity->m_className = object.value(QLatin1String("className")).toString();
    // Kept as a name only, since the parent may be declared further down; linkInheritance looks it
    // up.
    entity->m_superentityName = object.value(QLatin1String("parent")).toString();
    entity->m_abstract = object.value(QLatin1String("abstract")).toBool(false);
    entity->m_renamingIdentifier = object.value(QLatin1String("renamingIdentifier")).toString();
    entity->m_userInfo = readUserInfo(object.value(QLatin1String("userInfo")));
    if (!isValidName(entity->m_name) || entity->m_className.isEmpty()) {
        return modelError(QStringLiteral("entity \"%1\" needs a valid name and a class name").arg(entity->m_name));
    }
    // Works because load registers each entity before it reads the next one.
    if (m_entitiesByName.contains(entity->m_name)) {
        return modelError(QStringLiteral("entity %1 is declared twice").arg(entity->m_name));
    }
    // Shared by both loops below, so an attribute and a relationship of one entity cannot have the
    // same name either.
    QSet<QString> declaredNames;
    for (const QJsonValue& attributeValue : object.value(QLatin1String("attributes")).toArray()) {
        auto attribute = readAttribute(*entity, attributeValue.toObject(), declaredNames);
        if (!attribute) {
            return Unexpected(attribute.error());
        }
        entity->m_declared.push_back(std::move(*attribute));
    }
    for (const QJsonValue& relationshipValue : object.value(QLatin1String("relationships")).toArray()) {
        auto relationship = readRelationship(*entity, relationshipValue.toObject(), declaredNames);
        if (!relationship) {
            return Unexpected(relationship.error());
        }
        entity->m_declared.push_back(std::move(*relationship));
    }
    return entity;
}

// What attributes and relationships share; each name is declared once per entity.
Result<void> ManagedObjectModel::readProperty(PropertyDescription& property, EntityDescription& entity,
                                              const QJsonObject& object, QSet<QString>& declaredNames)
{
    // Fields are filled before they are checked, so that the messages can quote the name. On
    // failure the caller drops the property, so nothing half-read gets into the entity.
    property.m_name = object.value(QLatin1String("name")).toString();
    property.m_entity = &entity;
    // Properties are optional unless the model says otherwise, so a required one has to state
    // "optional": false.
    property.m_optional = object.value(QLatin1String("optional")).toBool(true);
    property.m_transient = object.value(QLatin1String("transient")).toBool(false);
    property.m_userInfo = readUserInfo(object.value(QLatin1String("userInfo")));
    property.m_renamingIdentifier = object.value(QLatin1String("renamingIdentifier")).toString();
    if (!isValidName(property.m_name) || property.m_name == QLatin1String("self")) {
        return modelError(
            QStringLiteral("%1 has a property with the invalid name \"%2\"").arg(entity.m_name, property.m_name));
    }
    // Sees only names declared by this entity itself; clashes with inherited ones are found in
    // collectProperties, once parents are linked.
    if (declaredNames.contains(property.m_name)) {
        return modelError(QStringLiteral("%1.%2 is declared twice").arg(entity.m_name, property.m_name));
    }
    declaredNames.insert(property.m_name);
    return ok();
}

Result<std::unique_ptr<AttributeDescription>>
ManagedObjectModel::readAttribute(EntityDescription& entity, const QJsonObject& object, QSet<QString>& declaredNames)
{
    auto attribute = std::make_unique<AttributeDescription>();
    if (auto common = readProperty(*attribute, entity, object, declaredNames); !common) {
        return Unexpected(common.error());
    }
    const auto type = attributeTypeNamed(object.value(QLatin1String("type")).toString());
    if (!type) {
        return modelError(QStringLiteral("%1.%2 has an unknown type").arg(entity.m_name, attribute->name()));
    }
    attribute->m_type = *type;
    auto defaultValue = defaultValueFor(*type, object.value(QLatin1String("default")));
    if (!defaultValue) {
        return modelError(
            QStringLiteral("%1.%2 has a default that does not fit its type").arg(entity.m_name, attribute->name()));
    }
    // An attribute without a default gets an invalid QVariant, which differs from a given default
    // such as "" or 0.
    attribute->m_defaultValue = *defaultValue;
    attribute->m_decodedFrom = object.value(QLatin1String("decodedFrom")).toString();
    attribute->m_computed = object.value(QLatin1String("computed")).toBool(false);
    attribute->m_valueClass = object.value(QLatin1String("valueClass")).toString();
    attribute->m_storedApart = object.value(QLatin1String("storedApart")).toBool(false);
    attribute->m_loadedOnAccess = object.value(QLatin1String("loadedOnAccess")).toBool(false);
    if (attribute->m_loadedOnAccess && attribute->m_type != AttributeType::String) {
        return modelError(
            QStringLiteral("%1.%2 is loaded on access and must be a string").arg(entity.m_name, attribute->name()));
    }
    attribute->m_emptyTextAbsent = object.value(QLatin1String("emptyTextIsAbsent")).toBool(false);
    if (attribute->m_emptyTextAbsent && attribute->m_type != AttributeType::String) {
        return modelError(QStringLiteral("%1.%2 keeps an empty text as nil and must be a string")
                              .arg(entity.m_name, attribute->name()));
    }
    // The model has to say "transient": true itself; it is not inferred from the other two keys.
    // With "decodedFrom" alone, transient reads as false and the attribute is refused. Whether the
    // named source exists is checked later, in resolveReferences.
    if ((attribute->m_computed || !attribute->m_decodedFrom.isEmpty()) && !attribute->isTransient()) {
        return modelError(
            QStringLiteral("%1.%2 is decoded or computed and must be transient").arg(entity.m_name, attribute->name()));
    }
    return attribute;
}

Result<std::unique_ptr<RelationshipDescription>>
ManagedObjectModel::readRelationship(EntityDescription& entity, const QJsonObject& object, QSet<QString>& declaredNames)
{
    auto relationship = std::make_unique<RelationshipDescription>();
    if (auto common = readProperty(*relationship, entity, object, declaredNames); !common) {
        return Unexpected(common.error());
    }
    relationship->m_destinationName = object.value(QLatin1String("destination")).toString();
    relationship->m_toMany = object.value(QLatin1String("toMany")).toBool(false);
    // Order has a meaning only for to-many relationships, so "ordered" on a to-one relationship is
    // ignored without an error.
    relationship->m_ordered = relationship->m_toMany && object.value(QLatin1String("ordered")).toBool(false);
    relationship->m_inverseName = object.value(QLatin1String("inverse")).toString();
    const auto rule = deleteRuleNamed(object.value(QLatin1String("deleteRule")).toString());
    if (!rule) {
        return modelError(QStringLiteral("%1.%2 has an unknown delete rule").arg(entity.m_name, relationship->name()));
    }
    relationship->m_deleteRule = *rule;
    // resolveIndexes relies on this: it takes every to-one relationship as stored without asking
    // whether it is transient.
    if (relationship->isTransient()) {
        return modelError(QStringLiteral("%1.%2: transient relationships are not supported")
                              .arg(entity.m_name, relationship->name()));
    }
    return relationship;
}

Result<void> ManagedObjectModel::linkInheritance()
{
    for (const auto& entity : m_entities) {
        if (entity->m_superentityName.isEmpty()) {
            continue;
        }
        // The lookup holds const pointers because it also serves entityNamed. The cast is valid
        // since the entities were created non-const and are owned by this model; an unknown name
        // gives null.
        auto* parent = const_cast<EntityDescription*>(m_entitiesByName.value(entity->m_superentityName));
        if (!parent || parent == entity.get()) {
            return modelError(
                QStringLiteral("%1 has an unknown parent %2").arg(entity->m_name, entity->m_superentityName));
        }
        // Links both ways, with subentities in the order in which the model declares them.
        entity->m_superentity = parent;
        parent->m_subentities.append(entity.get());
    }
    // A separate loop, since chains can only be followed once all parents are set. A chain without
    // a cycle has at most as many members as there are entities. With A and B as each other's
    // parent, the walk from A counts A, B, A and reaches 3, above the 2 entities, so it stops with
    // an error instead of running forever.
    for (const auto& entity : m_entities) {
        int depth = 0;
        for (const EntityDescription* ancestor = entity.get(); ancestor; ancestor = ancestor->m_superentity) {
            if (++depth > static_cast<int>(m_entities.size())) {
                return modelError(QStringLiteral("%1 inherits from itself").arg(entity->m_name));
            }
        }
    }
    return ok();
}

// Property lists with inherited properties first, parents before children.
Result<void> ManagedObjectModel::collectProperties()
{
    // Starts at each root and takes in its descendants. With cycles ruled out every entity hangs
    // below some root, so none is left out.
    QList<EntityDescription*> ordered;
    for (const auto& entity : m_entities) {
        if (!entity->m_superentity) {
            for (const EntityDescription* member : entity->selfAndDescendants()) {
                ordered.append(const_cast<EntityDescription*>(member));
            }
        }
    }
    for (EntityDescription* entity : ordered) {
        if (entity->m_superentity) {
            // Copies the parent's finished lists, which is why the parent has to be handled first.
            // Only pointers are copied: an inherited property is the same description in parent
            // and child, owned by the entity that declares it.
            entity->m_properties = entity->m_superentity->m_properties;
            entity->m_propertiesByName = entity->m_superentity->m_propertiesByName;
        }
        for (const auto& property : entity->m_declared) {
            if (entity->m_propertiesByName.contains(property->name())) {
                return modelError(
                    QStringLiteral("%1.%2 hides an inherited property").arg(entity->m_name, property->name()));
            }
            // The index is the position in the property list. If a parent has two properties at 0
            // and 1, the first one its child declares gets 2. Children start from a copy of the
            // parent's list, so an inherited property keeps its index in all subentities; two
            // sibling entities can use the same index for different properties.
            property->m_index = static_cast<int>(entity->m_properties.size());
            entity->m_properties.append(property.get());
            entity->m_propertiesByName.insert(property->name(), property.get());
        }
        // Goes over the full list and not just the declared part, so the lists by kind contain
        // inherited properties too, in the same order. as_const keeps the loop from detaching a
        // list that still shares its data with the parent's.
        for (const PropertyDescription* property : std::as_const(entity->m_properties)) {
            if (property->isAttribute()) {
                const auto* attribute = static_cast<const AttributeDescription*>(property);
                entity->m_attributes.append(attribute);
                if (!attribute->decodedFrom().isEmpty()) {
                    entity->m_decodedAttributes.append(attribute);
                }
            } else {
                entity->m_relationships.append(static_cast<const RelationshipDescription*>(property));
            }
        }
    }
    return ok();
}

// Relationship destinations, decodedFrom sources and index references.
Result<void> ManagedObjectModel::resolveReferences(const QHash<EntityDescription*, QJsonArray>& indexesByEntity)
{
    // Only declared properties are visited; inherited ones are resolved through the entity that
    // declares them, and the shared description shows the result to its children.
    for (const auto& entity : m_entities) {
        for (const auto& property : entity->m_declared) {
            if (property->isAttribute()) {
                const auto* attribute = static_cast<const AttributeDescription*>(property.get());
                if (!attribute->decodedFrom().isEmpty()) {
                    // The search covers inherited attributes, and the order of declaration does
                    // not matter because all property lists are complete by now.
                    const AttributeDescription* source = entity->attributeNamed(attribute->decodedFrom());
                    if (!source || !source->isStored()) {
                        return modelError(QStringLiteral("%1.%2 is decoded from an unknown stored attribute %3")
                                              .arg(entity->m_name, attribute->name(), attribute->decodedFrom()));
                    }
                }
                continue;
            }
            auto* relationship = static_cast<RelationshipDescription*>(property.get());
            // A missing "destination" fails here as well: it reads as an empty name, and no entity
            // can have one. After this pass each relationship has a destination, so
            // resolveInverses uses it without a null check.
            relationship->m_destination = m_entitiesByName.value(relationship->m_destinationName);
            if (!relationship->m_destination) {
                return modelError(QStringLiteral("%1.%2 points to an unknown entity %3")
                                      .arg(entity->m_name, relationship->name(), relationship->m_destinationName));
            }
        }
        if (auto indexed = resolveIndexes(*entity, indexesByEntity.value(entity.get())); !indexed) {
            return indexed;
        }
    }
    return ok();
}

// An index names stored attributes and to-one relationships only.
Result<void> ManagedObjectModel::resolveIndexes(EntityDescription& entity, const QJsonArray& indexes)
{
    for (const QJsonValue& indexValue : indexes) {
        QStringList names;
        for (const QJsonValue& nameValue : indexValue.toArray()) {
            // An entry that is not a string reads as an empty name, matches no property and is
            // refused below.
            const QString name = nameValue.toString();
            const PropertyDescription* property = entity.propertyNamed(name);
            const bool stored = property && (property->isAttribute()
                                                 ? static_cast<const AttributeDescription*>(property)->isStored()
                                                 : !static_cast<const RelationshipDescription*>(property)->isToMany());
            if (!stored) {
                return modelError(QStringLiteral("index of %1 names %2, which is not a stored attribute or to-one "
                                                 "relationship")
                                      .arg(entity.m_name, name));
            }
            names.append(name);
        }
        // An empty inner list adds no index. Otherwise each inner list becomes one index with its
        // names in the given order, so [["title", "created"]] is one index over two properties,
        // while [["title"], ["created"]] is two.
        if (!names.isEmpty()) {
            entity.m_indexes.append(names);
        }
    }
    return ok();
}

// Inverses point back, and an inverse names this relationship back.
Result<void> ManagedObjectModel::resolveInverses()
{
    // The first loop must finish for all entities before the second starts, since the second
    // follows the inverse of an inverse, which may belong to an entity later in the list.
    for (const auto& entity : m_entities) {
        for (const auto& property : entity->m_declared) {
            if (!property->isRelationship()) {
                continue;
            }
            auto* relationship = static_cast<RelationshipDescription*>(property.get());
            // Naming an inverse is optional; without one the pointer stays null and the second
            // loop skips the relationship.
            if (relationship->m_inverseName.isEmpty()) {
                continue;
            }
            relationship->m_inverse = relationship->m_destination->relationshipNamed(relationship->m_inverseName);
            // The inverse may lead to a parent of this entity instead of the entity itself: if
            // Note has the parent Item, Note.folder can name Folder.notes although that leads to
            // Item.
            if (!relationship->m_inverse || !entity->isKindOfEntity(relationship->m_inverse->m_destination)) {
                return modelError(QStringLiteral("%1.%2 names an inverse %3 that does not point back")
                                      .arg(entity->m_name, relationship->name(), relationship->m_inverseName));
            }
        }
    }
    for (const auto& entity : m_entities) {
        for (const RelationshipDescription* relationship : entity->relationships()) {
            // The list includes inherited relationships; skipping them leaves each one to be
            // checked once, under the entity that declares it.
            if (relationship->entity() != entity.get()) {
                continue;
            }
            const RelationshipDescription* inverse = relationship->inverseRelationship();
            // An inverse named on one side only is accepted. If A.b names B.a and B.a names
            // nothing, the check passes; if B.a names A.c instead, the two disagree and the model
            // is refused.
            if (inverse && inverse->inverseRelationship() && inverse->inverseRelationship() != relationship) {
                return modelError(
                    QStringLiteral("%1.%2 and %3.%4 disagree about their inverse")
                        .arg(entity->m_name, relationship->name(), inverse->entity()->name(), inverse->name()));
            }
        }
    }
    return ok();
}

} // namespace nvl
