#pragma once

#include "platform/cloudkit/CloudTypes.h"
#include "platform/store/EntityDescription.h"

#include <QSet>

// What the library model says about syncing: each entity's and property's cloud entries, read
// through these queries so that no sync code names a field.
namespace nvl::cloud::metadata {

// The record field holding the names of the fields the writer of a version changed.
inline const QString ChangedKeyNamesField = QStringLiteral("cloudChangedKeyNames");

// Rank in the upload order: lower ranks are saved first and deleted last. Cached per entity name.
qint64 cloudRecordOrdering(const EntityDescription& entity);
bool cloudOrderingIncludesDepth(const EntityDescription& entity);
bool excludeParentReference(const EntityDescription& entity);
// The to-one relationship that makes an object of the entity a child of its owner, or null.
const RelationshipDescription* parentRelationship(const EntityDescription& entity);
// The owning relationships an object's owner is looked for in, the entity's own by name first,
// then its superentity's: those to its own kind, then the first to another kind. The owner is the
// first of them that is set (a subcategory's parent category, else a top-level category's podcast
// attributes).
QList<const RelationshipDescription*> parentRelationships(const EntityDescription& entity);
// A plain name, or a dotted path through relationships; null for unknown names.
const AttributeDescription* attributeForKeyPath(const EntityDescription& entity, const QString& keyPath);
bool keyIsToManyRelationship(const EntityDescription& entity, const QString& key);

bool isExcludedFromCloudDatabase(const PropertyDescription& property);
// The field holding a binary attribute's data as a file, or empty.
QString cloudAssetKey(const AttributeDescription& attribute);
// The field holding the attribute.
QString recordKeyName(const AttributeDescription& attribute);

QSet<QString> changedKeyNames(const Record& record);
// Sorted ascending; none removes the field.
void setChangedKeyNames(Record& record, const std::optional<QSet<QString>>& keys);
// Strings by UTF-16 units, data by bytes, assets by file size; other values count nothing.
quint64 estimatedRecordSize(const Record& record);
// The fields both records hold with different values.
QSet<QString> changedKeysFromRecord(const Record& record, const Record& other);
// The record fields that changes of these properties touch: synced attributes under their field
// (or asset) name, synced to-one and many-to-many relationships under their own.
QSet<QString> changedCloudRecordKeys(const EntityDescription& entity, const QStringList& propertyNames);

} // namespace nvl::cloud::metadata
