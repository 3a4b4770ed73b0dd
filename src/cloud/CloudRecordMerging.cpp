/*
 * Works out which record fields a library object has changed and combines those fields with a
 * server or downloaded copy of its record. The changed keys come either from model properties and
 * their committed values, or from comparing a freshly built record with a given one. The two merge
 * functions take such a key set and start from the remote record, so a field outside the set keeps
 * its remote value. They differ on conflicts: after a rejected save the server's own changes win,
 * while for a download the local changes win. Nothing is kept between calls.
 */
#include "cloud/CloudRecordMerging.h"

#include "cloud/CloudModelMetadata.h"
#include "cloud/CloudRecordMapping.h"
#include "model/NVLLibraryObject.h"
#include "platform/store/AttributeDescription.h"
#include "platform/store/RelationshipDescription.h"
#include "platform/store/StoreValue.h"

#include <algorithm>

namespace nvl::cloud::merging {

namespace {

// Counter fields of the Library record that changedKeysSinceRecord leaves out, so a difference in
// these totals alone does not mark the record as changed.
const QString TotalPrivateRecordCountField = QStringLiteral("cloudTotalPrivateRecordCount");
const QString TotalSharedRecordCountField = QStringLiteral("cloudTotalSharedRecordCount");

// Full-width and half-width forms fold to their compatibility form; every other character stays.
QString foldWidth(const QString& text)
{
    // Folding goes character by character because compatibility normalization of the whole string
    // would alter more than width: the ligature U+FB01 would become "fi". Here U+FF21 becomes "A"
    // and the ideographic space U+3000 a plain space, while the ligature stays.
    QString folded;
    folded.reserve(text.size());
    for (const QChar character : text) {
        const auto code = character.unicode();
        if ((code >= 0xFF00 && code <= 0xFFEF) || code == 0x3000) {
            folded.append(QString(character).normalized(QString::NormalizationForm_KC));
        } else {
            folded.append(character);
        }
    }
    return folded;
}

bool attributeValuesEqual(const AttributeDescription& attribute, const QVariant& old, const QVariant& current)
{
    if (StoreValue::isNil(old) && StoreValue::isNil(current)) {
        return true;
    }
    // Exactly one side is nil at this point, which counts as a change; an empty string and nil
    // therefore differ.
    if (StoreValue::isNil(old) != StoreValue::isNil(current)) {
        return false;
    }
    switch (attribute.attributeType()) {
    case AttributeType::String:
        return stringsEqualIgnoringWidth(old.toString(), current.toString());
    case AttributeType::Binary:
        return old.toByteArray() == current.toByteArray();
    case AttributeType::Date:
        // QDateTime compares moments, so 12:00 UTC equals 13:00 at UTC+1.
        return old.toDateTime() == current.toDateTime();
    default:
        return old == current;
    }
}

// Needs an inverse that is to-one. A to-many relationship without an inverse, or with a to-many
// inverse, gives false and keeps its own key in the changed set.
bool isOneToMany(const RelationshipDescription& relationship)
{
    const auto* inverse = relationship.inverseRelationship();
    return relationship.isToMany() && inverse && !inverse->isToMany();
}

bool isOrderedRelationship(const NVLLibraryObject& object, const QString& key)
{
    const auto* relationship = object.entity().relationshipNamed(key);
    return relationship && relationship->isOrdered();
}

std::optional<Record> recordFromUserInfo(const Error& error, const QString& key)
{
    const auto value = error.userInfo().value(key);
    // The type is checked first because value<Record>() on a missing or different value would
    // yield a default record, which a caller could not tell from a real one.
    if (value.metaType() != QMetaType::fromType<Record>()) {
        return std::nullopt;
    }
    return value.value<Record>();
}

bool isAssetOrReference(const QVariant& value)
{
    return value.metaType() == QMetaType::fromType<Asset>() || value.metaType() == QMetaType::fromType<Reference>();
}

} // namespace

bool stringsEqualIgnoringWidth(const QString& left, const QString& right)
{
    return left == right || foldWidth(left) == foldWidth(right);
}

QSet<QString> changedCloudRecordKeysForChangedValues(const NVLLibraryObject& object, const QVariantMap& changedValues)
{
    QList<const PropertyDescription*> properties;
    for (auto it = changedValues.cbegin(); it != changedValues.cend(); ++it) {
        if (const auto* property = object.entity().propertyNamed(it.key())) {
            properties.append(property);
        }
    }
    return changedCloudRecordKeysForUpdatedProperties(object, properties, changedValues);
}

// Without changedValues, every listed attribute that is not excluded counts as changed. With it,
// an attribute counts only if its new value differs from the committed one, so an attribute set
// and then set back yields no key. Relationships are not compared: being listed is enough, except
// for one-to-many ones, whose link is held by the to-one side.
QSet<QString> changedCloudRecordKeysForUpdatedProperties(const NVLLibraryObject& object,
                                                         const QList<const PropertyDescription*>& properties,
                                                         const std::optional<QVariantMap>& changedValues)
{
    QVariantMap saved;
    if (changedValues && !changedValues->isEmpty()) {
        saved = object.committedValues(changedValues->keys());
    }
    QSet<QString> keys;
    for (const auto* property : properties) {
        if (metadata::isExcludedFromCloudDatabase(*property)) {
            continue;
        }
        if (const auto* attribute = object.entity().attributeNamed(property->name())) {
            if (changedValues && attributeValuesEqual(*attribute, saved.value(attribute->name()),
                                                      changedValues->value(attribute->name()))) {
                continue;
            }
            const auto assetKey = metadata::cloudAssetKey(*attribute);
            // Assets travel under their own field, which is the one a merge must find.
            keys.insert(attribute->attributeType() == AttributeType::Binary && !assetKey.isEmpty()
                            ? assetKey
                            : metadata::recordKeyName(*attribute));
            continue;
        }
        if (const auto* relationship = object.entity().relationshipNamed(property->name());
            relationship && !isOneToMany(*relationship)) {
            keys.insert(relationship->name());
        }
    }
    return keys;
}

// The result has exactly the members of `other`; `base` only decides the order of those they
// share. With base A, B, C and other C, A, D, the first loop keeps A and C, the second adds D, and
// B is dropped. Callers pass the remote list as `base` and the local one as `other`, so local
// additions and removals both take effect.
QVariantList mergedReferenceList(const QVariantList& base, const QVariantList& other, bool ordered)
{
    QSet<RecordID> baseIDs;
    QSet<RecordID> otherIDs;
    for (const auto& value : base) {
        baseIDs.insert(value.value<Reference>().recordID);
    }
    for (const auto& value : other) {
        otherIDs.insert(value.value<Reference>().recordID);
    }
    QVariantList merged;
    for (const auto& value : base) {
        if (otherIDs.contains(value.value<Reference>().recordID)) {
            merged.append(value);
        }
    }
    for (const auto& value : other) {
        if (!baseIDs.contains(value.value<Reference>().recordID)) {
            merged.append(value);
        }
    }
    // Sorting by the identifier part of the record name makes the order independent of which list
    // was the base. An ordered relationship skips this, since its sequence is data.
    if (!ordered) {
        std::stable_sort(merged.begin(), merged.end(), [](const QVariant& left, const QVariant& right) {
            return mapping::libraryObjectIdentifierFromCloudRecordName(left.value<Reference>().recordID.recordName) <
                   mapping::libraryObjectIdentifierFromCloudRecordName(right.value<Reference>().recordID.recordName);
        });
    }
    return merged;
}

// Returns none when the error carries no server record, as there is then nothing to merge onto. If
// the client record is missing, the object's current values stand in for it.
std::optional<Record> mergeChangesForServerRecordChange(const NVLLibraryObject& object, const Error& error,
                                                        const QSet<QString>& changedKeys)
{
    const auto server = recordFromUserInfo(error, ErrorInfoKey::ServerRecord);
    if (!server) {
        return std::nullopt;
    }
    const auto client = recordFromUserInfo(error, ErrorInfoKey::ClientRecord).value_or(mapping::cloudRecord(object));
    const auto serverChanged = metadata::changedKeyNames(*server);
    auto merged = *server; // carries the server's change tag, so the next save is accepted
    for (const auto& key : changedKeys) {
        // The server's record lists this key as changed too, so its value stays. With local
        // changes to "a" and "b" and a server list of "a", the result has the server's "a" and the
        // client's "b".
        if (serverChanged.contains(key)) {
            continue;
        }
        if (metadata::keyIsToManyRelationship(object.entity(), key)) {
            merged.setValue(key, mergedReferenceList(server->value(key).toList(), client.value(key).toList(),
                                                     isOrderedRelationship(object, key)));
        } else {
            merged.setValue(key, client.value(key));
        }
    }
    return merged;
}

// Unlike the merge after a rejected save, this does not look at which keys the downloaded record
// lists as changed: each key in changedKeys takes the local value, or the merged list for a
// to-many relationship.
Record mergeChangesForLocalRecordChange(const NVLLibraryObject& object, const Record& downloaded,
                                        const QSet<QString>& changedKeys)
{
    const auto local = mapping::cloudRecord(object);
    auto merged = downloaded;
    for (const auto& key : changedKeys) {
        if (metadata::keyIsToManyRelationship(object.entity(), key)) {
            merged.setValue(key, mergedReferenceList(downloaded.value(key).toList(), local.value(key).toList(),
                                                     isOrderedRelationship(object, key)));
        } else {
            merged.setValue(key, local.value(key));
        }
    }
    return merged;
}

QSet<QString> changedKeysSinceRecord(const NVLLibraryObject& object, const Record& record)
{
    if (object.entity().name() == QLatin1String("Library")) {
        return changedKeysSinceRecord(object, record, {TotalPrivateRecordCountField, TotalSharedRecordCountField});
    }
    // A shared feed's folder is each user's own.
    if (object.entity().name() == QLatin1String("Feed") &&
        !object.value(QStringLiteral("cloudShareData")).toByteArray().isEmpty()) {
        return changedKeysSinceRecord(object, record, {QStringLiteral("parentFolder")});
    }
    return changedKeysSinceRecord(object, record, {});
}

QSet<QString> changedKeysSinceRecord(const NVLLibraryObject& object, const Record& record,
                                     const QSet<QString>& ignoringKeys)
{
    const auto current = mapping::cloudRecord(object);
    const auto givenKeys = record.allKeys();
    QSet<QString> names(givenKeys.begin(), givenKeys.end());
    const auto currentKeys = current.allKeys();
    // Names from both records are needed, so that a field present on just one side is also found.
    names.unite(QSet<QString>(currentKeys.begin(), currentKeys.end()));
    QSet<QString> changed;
    for (const auto& name : std::as_const(names)) {
        if (name == metadata::ChangedKeyNamesField || ignoringKeys.contains(name)) {
            continue;
        }
        const auto given = record.value(name);
        const auto now = current.value(name);
        // Tests the type of the value itself. A list of references has the list's type, so it goes
        // on to the comparison below, where a different order counts as a change.
        if (isAssetOrReference(given) || isAssetOrReference(now)) {
            continue;
        }
        // Presence is compared besides the value, because a field that is absent and one that
        // holds an empty value can read the same.
        if (record.contains(name) != current.contains(name) || given != now) {
            changed.insert(name);
        }
    }
    // Building the comparison record can leave asset files behind. They are removed only now,
    // after the last use of `current`; the result holds just key names and does not depend on
    // them.
    mapping::cleanupAssetFiles(object);
    return changed;
}

} // namespace nvl::cloud::merging
