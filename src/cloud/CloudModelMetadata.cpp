/*
 * Answers questions about how a managed object model maps to cloud records: in what order entities
 * rank, which relationships own an object, which properties travel and under what record key. The
 * answers come from the entity and property descriptions, with entries in their userInfo able to
 * override or refine them. Ownership is the base: the owner list is read from the to-one
 * relationships, and both the numeric rank and the depth rule are worked out from it. Ranks are
 * kept in a cache shared by all threads, while the other functions hold no state. The record
 * helpers near the end work on field values alone, without the model.
 */
#include "cloud/CloudModelMetadata.h"

#include "platform/store/ManagedObjectModel.h"

#include <QFileInfo>

#include <algorithm>
#include <mutex>

namespace nvl::cloud::metadata {

namespace {

// These strings must match the userInfo keys written in the model exactly, or the lookups quietly
// fall back to the defaults. The first four are read from an entity, the rest of the keys from a
// property.
const QString OrderingKey = QStringLiteral("com.corvantine.CloudRecordOrdering");
const QString OrderingParentKey = QStringLiteral("com.corvantine.CloudOrderingParentEntity");
const QString OrderingDepthKey = QStringLiteral("com.corvantine.CloudOrderingIncludesDepth");
const QString ExcludeParentKey = QStringLiteral("com.corvantine.ExcludeCloudParent");
const QString ExcludeFromCloudKey = QStringLiteral("com.corvantine.ExcludeFromCloud");
const QString FieldNameKey = QStringLiteral("com.corvantine.CloudFieldName");
const QString AssetKeyKey = QStringLiteral("com.corvantine.CloudAssetKey");
const QString Yes = QStringLiteral("YES");

bool isTrueValue(const QString& text)
{
    return text.compare(Yes, Qt::CaseInsensitive) == 0 || text == QLatin1String("1") ||
           text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}

// The to-one relationships, by name, whose inverse cascades.
QList<const RelationshipDescription*> owningRelationships(const QList<const RelationshipDescription*>& candidates)
{
    QList<const RelationshipDescription*> sorted = candidates;
    // Sorting by name makes the choice of owner independent of the order in which the model lists
    // its relationships.
    std::sort(sorted.begin(), sorted.end(), [](auto* left, auto* right) { return left->name() < right->name(); });
    QList<const RelationshipDescription*> owning;
    for (const auto* relationship : sorted) {
        const auto* inverse = relationship->inverseRelationship();
        if (!relationship->isToMany() && inverse && inverse->deleteRule() == DeleteRule::Cascade) {
            owning.append(relationship);
        }
    }
    return owning;
}

// An entity without owners ranks 1, one owned by it 2, and one owned by that 3. A named ordering
// parent is looked at before an explicit number, and the number before the owners.
qint64 computeOrdering(const EntityDescription& entity)
{
    const auto& info = entity.userInfo();
    // An entity naming itself as its ordering parent is skipped here and falls through to the
    // other rules. A parent the model does not know counts as 0, which gives rank 1.
    if (info.contains(OrderingParentKey) && info.value(OrderingParentKey) != entity.name()) {
        const auto* parent = entity.model() ? entity.model()->entityNamed(info.value(OrderingParentKey)) : nullptr;
        return (parent ? cloudRecordOrdering(*parent) : 0) + 1;
    }
    if (info.contains(OrderingKey)) {
        return info.value(OrderingKey).toLongLong();
    }
    // After every owner of another kind; an owner of its own kind (folders in folders, a
    // subcategory's category) does not count: depth orders those.
    qint64 owners = 0;
    for (const auto* relationship : parentRelationships(entity)) {
        const auto* owner = relationship->destinationEntity();
        if (owner && !entity.isKindOfEntity(owner) && !owner->isKindOfEntity(&entity)) {
            owners = std::max(owners, cloudRecordOrdering(*owner));
        }
    }
    return owners + 1;
}

} // namespace

qint64 cloudRecordOrdering(const EntityDescription& entity)
{
    static std::mutex mutex;
    static QHash<QString, qint64> cache;
    {
        std::scoped_lock lock(mutex);
        // The cache is keyed by entity name alone and is never emptied, so the first rank computed
        // for a name holds for the rest of the process, whichever model it came from.
        if (auto it = cache.constFind(entity.name()); it != cache.constEnd()) {
            return *it;
        }
    }
    // A model whose owners form a circle would recurse for ever; the circle counts as rank 0.
    thread_local QSet<QString> inProgress;
    if (inProgress.contains(entity.name())) {
        return 0;
    }
    inProgress.insert(entity.name());
    // The mutex must not be held here: computing a rank calls back into this function for the
    // owners, and std::mutex cannot be locked twice by one thread. Two threads may therefore
    // compute the same rank.
    const auto ordering = computeOrdering(entity);
    inProgress.remove(entity.name());
    std::scoped_lock lock(mutex);
    cache.insert(entity.name(), ordering);
    return ordering;
}

bool cloudOrderingIncludesDepth(const EntityDescription& entity)
{
    // The entry can only turn depth ordering on; any other value still leaves the decision to the
    // owners below.
    if (isTrueValue(entity.userInfo().value(OrderingDepthKey))) {
        return true;
    }
    // An entity that may own its own kind puts shallower objects first.
    const auto owners = parentRelationships(entity);
    return std::any_of(owners.cbegin(), owners.cend(), [&](const auto* relationship) {
        const auto* owner = relationship->destinationEntity();
        return owner && (entity.isKindOfEntity(owner) || owner->isKindOfEntity(&entity));
    });
}

bool excludeParentReference(const EntityDescription& entity)
{
    return entity.userInfo().value(ExcludeParentKey) == Yes;
}

const RelationshipDescription* parentRelationship(const EntityDescription& entity)
{
    const auto all = parentRelationships(entity);
    return all.isEmpty() ? nullptr : all.first();
}

QList<const RelationshipDescription*> parentRelationships(const EntityDescription& entity)
{
    const auto* superentity = entity.superentity();
    QList<const RelationshipDescription*> declared;
    for (const auto* relationship : entity.relationships()) {
        // Keeps only what the entity adds to its superentity, so that its own owners come before
        // inherited ones and an inherited one is not listed twice.
        if (!superentity || !superentity->relationshipNamed(relationship->name())) {
            declared.append(relationship);
        }
    }
    auto candidates = owningRelationships(declared);
    if (superentity) {
        candidates.append(owningRelationships(superentity->relationships()));
    }
    // Owners of the entity's own kind, then the first owner of another kind, which ends the list.
    QList<const RelationshipDescription*> owners;
    for (const auto* relationship : std::as_const(candidates)) {
        owners.append(relationship);
        const auto* owner = relationship->destinationEntity();
        // An owner without a destination entity also ends the list.
        if (!owner || (!entity.isKindOfEntity(owner) && !owner->isKindOfEntity(&entity))) {
            break;
        }
    }
    return owners;
}

const AttributeDescription* attributeForKeyPath(const EntityDescription& entity, const QString& keyPath)
{
    const auto dot = keyPath.indexOf(QLatin1Char('.'));
    if (dot < 0) {
        return entity.attributeNamed(keyPath);
    }
    const auto* relationship = entity.relationshipNamed(keyPath.left(dot));
    if (!relationship || !relationship->destinationEntity()) {
        return nullptr;
    }
    // The path is cut at its first dot: "a.b.c" follows relationship "a" and then resolves "b.c"
    // on its destination. An unknown step yields null.
    return attributeForKeyPath(*relationship->destinationEntity(), keyPath.mid(dot + 1));
}

bool keyIsToManyRelationship(const EntityDescription& entity, const QString& key)
{
    const auto* relationship = entity.relationshipNamed(key);
    return relationship && relationship->isToMany();
}

bool isExcludedFromCloudDatabase(const PropertyDescription& property)
{
    // A feed's share travels as the share record of its zone, each user seeing it with the zone's
    // owner; the owner's copy in the feed's record would make the participant's feed read as its own.
    if (property.name() == QLatin1String("dateRecordChanged") || property.name() == QLatin1String("cloudRecordData") ||
        property.name() == QLatin1String("cloudShareData")) {
        return true;
    }
    const auto entry = property.userInfo().value(ExcludeFromCloudKey);
    if (entry == Yes) {
        return true;
    }
    // Transient properties stay out unless their entry is exactly "NO". The names tested above are
    // excluded before userInfo is read, so no entry can bring them back.
    return property.isTransient() && entry != QLatin1String("NO");
}

QString cloudAssetKey(const AttributeDescription& attribute)
{
    return attribute.userInfo().value(AssetKeyKey);
}

QString recordKeyName(const AttributeDescription& attribute)
{
    const auto name = attribute.userInfo().value(FieldNameKey);
    return name.isEmpty() ? attribute.name() : name;
}

QSet<QString> changedKeyNames(const Record& record)
{
    // A missing field and an empty list both read back as an empty set.
    const auto list = record.value(ChangedKeyNamesField).toStringList();
    return QSet<QString>(list.begin(), list.end());
}

void setChangedKeyNames(Record& record, const std::optional<QSet<QString>>& keys)
{
    // No set clears the field, whereas an empty set stores an empty list.
    if (!keys) {
        record.setValue(ChangedKeyNamesField, QVariant());
        return;
    }
    QStringList sorted(keys->begin(), keys->end());
    // A QSet has no stable order; sorting makes equal sets store equal lists.
    std::sort(sorted.begin(), sorted.end());
    record.setValue(ChangedKeyNamesField, QVariant(QVariantList(sorted.begin(), sorted.end())));
}

quint64 estimatedRecordSize(const Record& record)
{
    quint64 size = 0;
    for (const auto& value : record.fields()) {
        if (value.metaType() == QMetaType::fromType<QString>()) {
            // Counts UTF-16 units, not encoded bytes. A 5-letter string, 100 bytes of data and an
            // asset whose file is gone add up to 105; values of other types add nothing.
            size += value.toString().size();
        } else if (value.metaType() == QMetaType::fromType<QByteArray>()) {
            size += value.toByteArray().size();
        } else if (value.metaType() == QMetaType::fromType<Asset>()) {
            const QFileInfo file(value.value<Asset>().fileURL);
            size += file.exists() ? quint64(file.size()) : 0;
        }
    }
    return size;
}

QSet<QString> changedKeysFromRecord(const Record& record, const Record& other)
{
    QSet<QString> changed;
    for (auto it = record.fields().cbegin(); it != record.fields().cend(); ++it) {
        // Only keys present in both records are compared: {a:1, b:2, c:3} against {a:1, b:5} gives
        // {b}, and c is not reported.
        if (other.contains(it.key()) && other.value(it.key()) != it.value()) {
            changed.insert(it.key());
        }
    }
    return changed;
}

QSet<QString> changedCloudRecordKeys(const EntityDescription& entity, const QStringList& propertyNames)
{
    QSet<QString> keys;
    for (const auto& name : propertyNames) {
        const auto* property = entity.propertyNamed(name);
        if (!property || isExcludedFromCloudDatabase(*property)) {
            continue;
        }
        if (const auto* attribute = entity.attributeNamed(name)) {
            const auto assetKey = cloudAssetKey(*attribute);
            // A binary attribute with an asset key is reported under that key, even if it also has
            // a field name of its own.
            keys.insert(attribute->attributeType() == AttributeType::Binary && !assetKey.isEmpty()
                            ? assetKey
                            : recordKeyName(*attribute));
        } else if (const auto* relationship = entity.relationshipNamed(name);
                   relationship && (!relationship->isToMany() || relationship->isManyToMany())) {
            keys.insert(name);
        }
    }
    return keys;
}

} // namespace nvl::cloud::metadata
