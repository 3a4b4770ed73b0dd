/*
 * Translates library objects into cloud records and back, driven mostly by the model's metadata.
 * Uploads start at cloudRecord() and downloads at libraryObjectFromCloudRecord() or
 * updateFromCloudRecord(); both pass through the object's record hooks, which reach ModelHooks for
 * attributes and relationships. The system fields of the record last read are cached on the object
 * and give later records their identity. Objects and records find each other by names of the form
 * entity|identifier, which a RecordLookupScope remembers for a batch. The rest orders records,
 * walks owners and owned objects, and prepares asset files.
 */
#include "cloud/CloudRecordMapping.h"

#include "cloud/CloudModelMetadata.h"
#include "interchange/ImportRecord.h"
#include "model/NVLFolder.h"
#include "model/NVLLibraryObject.h"
#include "model/NVLLibraryObjectCloudMapping.h"
#include "model/feed/FeedShareState.h"
#include "platform/store/FetchRequest.h"
#include "platform/store/ManagedObjectModel.h"
#include "platform/store/Predicate.h"
#include "platform/store/StoreValue.h"

#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QUrl>
#include <QUuid>

#include <algorithm>
#include <mutex>

Q_LOGGING_CATEGORY(lcCloudRecordMapping, "nivolo.cloud.mapping")

namespace nvl::cloud::mapping {

namespace {

const QString IdentifierKey = QStringLiteral("identifier");
const QString FolderDepthField = QStringLiteral("cloudFolderDepth");

QString identifierOf(const ManagedObject& object)
{
    return object.value(IdentifierKey).toString();
}

const NVLLibraryObject* parentObject(const NVLLibraryObject& object)
{
    return mapping::ownerObject(object);
}

const QString FeedEntityName = QStringLiteral("Feed");
const QString ParentFolderKey = QStringLiteral("parentFolder");

// The zone of a shared feed's share: the feed and what it owns live there.
std::optional<RecordZoneID> shareZoneOf(const NVLLibraryObject& object)
{
    // Other entities stop here and get their zone through their owner. A feed whose share data
    // yields no record gives none either, and recordZoneID() then goes on to the feed's owner.
    if (object.entity().name() != FeedEntityName) {
        return std::nullopt;
    }
    const auto share = Record::fromSystemFields(object.value(QStringLiteral("cloudShareData")).toByteArray());
    return share ? std::optional(share->recordID().zoneID) : std::nullopt;
}

// Ownership is read from the delete rule: what would be deleted along with the object is owned by
// it, unless the relationship is kept out of the cloud. A change of a delete rule in the model
// therefore also changes the child counts and IDs worked out below.
bool isOwnedForCloud(const RelationshipDescription& relationship)
{
    return relationship.deleteRule() == DeleteRule::Cascade && !metadata::isExcludedFromCloudDatabase(relationship);
}

// One level only; childRecordCount() and childRecordIDs() do the recursion. Unset relationships
// and objects of other classes are left out, so the list holds no nulls.
QList<const NVLLibraryObject*> ownedObjects(const NVLLibraryObject& object)
{
    QList<const NVLLibraryObject*> owned;
    for (const auto* relationship : object.entity().relationships()) {
        if (!isOwnedForCloud(*relationship)) {
            continue;
        }
        if (relationship->isToMany()) {
            for (auto* child : object.toManyObjects(relationship->index())) {
                if (auto* libraryObject = dynamic_cast<const NVLLibraryObject*>(child)) {
                    owned.append(libraryObject);
                }
            }
        } else if (auto* child = dynamic_cast<const NVLLibraryObject*>(object.toOneObject(relationship->index()))) {
            owned.append(child);
        }
    }
    return owned;
}

// A binary attribute with an asset key travels as a file, every other synced attribute as a plain
// field. An asset file that cannot be made is logged and its field left as the record had it, so
// that one failure does not stop the remaining attributes.
void writeAttributes(const NVLLibraryObject& object, Record& record)
{
    for (const auto* attribute : object.entity().attributes()) {
        if (metadata::isExcludedFromCloudDatabase(*attribute)) {
            continue;
        }
        const auto value = object.value(attribute->name());
        const auto assetKey = metadata::cloudAssetKey(*attribute);
        if (attribute->attributeType() == AttributeType::Binary && !assetKey.isEmpty()) {
            if (StoreValue::isNil(value)) {
                // Cleared explicitly, so that data removed from the object is removed from the
                // record too.
                record.setValue(assetKey, QVariant());
                continue;
            }
            auto path = assetFilePath(identifierOf(object), *attribute);
            if (!path) {
                qCWarning(lcCloudRecordMapping, "Cannot get asset file URL for Entity: %s Attribute: %s Error: %s",
                          qPrintable(object.entity().name()), qPrintable(attribute->name()),
                          qPrintable(path.error().debugDescription()));
                continue;
            }
            // NewOnly refuses an existing file. assetFilePath() has just removed any old copy, so
            // what is written here starts empty.
            QFile file(*path);
            if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly) || file.write(value.toByteArray()) < 0) {
                qCWarning(lcCloudRecordMapping, "Cannot save asset file URL for Entity: %s Attribute: %s: Error: %s",
                          qPrintable(object.entity().name()), qPrintable(attribute->name()),
                          qPrintable(file.errorString()));
                continue;
            }
            // The record gets the file's path, not its bytes, so the file has to stay in place
            // until the upload is done with it; cleanupAssetFiles() removes it.
            record.setValue(assetKey, QVariant::fromValue(Asset{*path}));
            continue;
        }
        // An absent value is no field, though the typed getters answer it as an empty value.
        QVariant stored = value;
        if (StoreValue::isNil(value)) {
            stored = QVariant();
        } else if (attribute->attributeType() == AttributeType::URI) {
            // Goes up as text; readAttributes() turns it back into a QUrl.
            stored = value.toUrl().toString(QUrl::FullyEncoded);
        } else if (value.metaType() == QMetaType::fromType<int>()) {
            // Widened to 64 bits, so that an attribute holding the int 5 and one holding a 64-bit
            // 5 store the same type.
            stored = QVariant::fromValue(value.toLongLong());
        }
        record.setValue(metadata::recordKeyName(*attribute), stored);
    }
}

// A to-one relationship becomes one reference and a many-to-many a list of them. A one-to-many
// gets no field, because the link is already in each child's to-one. An object whose own record is
// not cached is still referred to, by the ID worked out for it.
void writeRelationships(const NVLLibraryObject& object, Record& record)
{
    for (const auto* relationship : object.entity().relationships()) {
        if (metadata::isExcludedFromCloudDatabase(*relationship)) {
            continue;
        }
        if (relationship->isManyToMany()) {
            // Sorted by identifier, so that the same members always give the same list. In
            // arbitrary order an unchanged relationship could look changed when two records are
            // compared.
            auto related = object.toManyObjects(relationship->index());
            std::sort(related.begin(), related.end(),
                      [](auto* left, auto* right) { return identifierOf(*left) < identifierOf(*right); });
            QVariantList references;
            for (auto* target : related) {
                if (auto* libraryObject = dynamic_cast<const NVLLibraryObject*>(target)) {
                    references.append(QVariant::fromValue(Reference{cloudRecordID(*libraryObject)}));
                }
            }
            record.setValue(relationship->name(), references);
        } else if (!relationship->isToMany()) {
            // The record of a feed shared with the user lives in the share's zone, while the
            // folder is part of the user's own library. The field is left alone here, neither
            // written nor cleared.
            if (relationship->name() == ParentFolderKey && isFeedSharedWithUser(object)) {
                continue;
            }
            const auto* target = dynamic_cast<const NVLLibraryObject*>(object.toOneObject(relationship->index()));
            if (!target) {
                // An empty value rather than no write, so that a relationship that was unset here
                // is unset in the record too.
                record.setValue(relationship->name(), QVariant());
                continue;
            }
            const auto targetID = cloudRecordID(*target);
            // A reference into another zone (a shared feed's) never takes this record along.
            const auto action = relationship->referenceAction() == RelationshipDescription::ReferenceActionDeleteSelf &&
                                        targetID.zoneID == record.recordID().zoneID
                                    ? Reference::Action::DeleteSelf
                                    : Reference::Action::None;
            record.setValue(relationship->name(), QVariant::fromValue(Reference{targetID, action}));
        }
    }
    // For entities that opt out, the parent the record came with is left untouched.
    if (!metadata::excludeParentReference(object.entity())) {
        // A parent lives in the zone of its child: a shared feed is the root of its zone, and the
        // shared attributes in the user's library have none.
        const auto* parent = parentObject(object);
        const auto parentID = parent ? std::optional(cloudRecordID(*parent)) : std::nullopt;
        record.setParent(parentID && parentID->zoneID == record.recordID().zoneID ? std::optional(Reference{*parentID})
                                                                                  : std::nullopt);
    }
}

// The reverse of writeAttributes(), with the same choice between asset and plain field; the two
// must change together, or a value would be written under one key and read under another.
void readAttributes(NVLLibraryObject& object, const Record& record)
{
    for (const auto* attribute : object.entity().attributes()) {
        if (metadata::isExcludedFromCloudDatabase(*attribute)) {
            continue;
        }
        const auto assetKey = metadata::cloudAssetKey(*attribute);
        if (attribute->attributeType() == AttributeType::Binary && !assetKey.isEmpty()) {
            const auto value = record.value(assetKey);
            // Anything but an asset under this key clears the attribute. That includes a record
            // fetched without the key, so records applied here need the keys of
            // defaultDesiredKeysForEntity().
            if (value.metaType() != QMetaType::fromType<Asset>()) {
                (void)object.setPrimitiveValue(attribute->name(), QVariant());
                continue;
            }
            QFile file(value.value<Asset>().fileURL);
            // Unlike a missing asset, a file that cannot be opened leaves the attribute's present
            // data in place.
            if (!file.open(QIODevice::ReadOnly)) {
                qCWarning(lcCloudRecordMapping,
                          "Cannot get data from downloaded asset file URL for Entity: %s Attribute: %s Error: %s",
                          qPrintable(object.entity().name()), qPrintable(attribute->name()),
                          qPrintable(file.errorString()));
                continue;
            }
            (void)object.setValue(attribute->name(), file.readAll());
            continue;
        }
        auto value = record.value(metadata::recordKeyName(*attribute));
        // A null stays null instead of turning into an empty QUrl.
        if (attribute->attributeType() == AttributeType::URI && !StoreValue::isNil(value)) {
            value = QUrl(value.toString());
        }
        // Stored directly: an accessor's side effects (a port that follows the protocol) must not
        // rewrite values the record also carries.
        if (auto set = object.setPrimitiveValue(attribute->name(), value); !set) {
            qCWarning(lcCloudRecordMapping, "Cannot set %s of %s from a record: %s", qPrintable(attribute->name()),
                      qPrintable(object.entity().name()), qPrintable(set.error().debugDescription()));
        }
    }
}

// Replaces the whole set with the objects the library holds for the references. Those with no
// object here are simply not found and so left out; an empty list empties the relationship without
// a fetch.
void readManyToMany(NVLLibraryObject& object, const RelationshipDescription& relationship, const Record& record)
{
    QStringList identifiers;
    for (const auto& element : record.value(relationship.name()).toList()) {
        identifiers.append(libraryObjectIdentifierFromCloudRecordName(element.value<Reference>().recordID.recordName));
    }
    QList<ManagedObject*> related;
    if (!identifiers.isEmpty() && relationship.destinationEntity()) {
        FetchRequest request(relationship.destinationEntity()->name());
        request.setPredicate(Predicate::in(IdentifierKey, QVariantList(identifiers.begin(), identifiers.end())));
        auto fetched = object.managedObjectContext()->fetch(request);
        if (fetched) {
            related = *fetched;
        } else {
            qCWarning(lcCloudRecordMapping, "Error fetching related objects from reference list: %s",
                      qPrintable(fetched.error().debugDescription()));
        }
    }
    object.setToManyObjects(relationship.index(), related);
}

void readRelationships(NVLLibraryObject& object, const Record& record)
{
    for (const auto* relationship : object.entity().relationships()) {
        if (metadata::isExcludedFromCloudDatabase(*relationship)) {
            continue;
        }
        if (relationship->isManyToMany()) {
            readManyToMany(object, *relationship, record);
            continue;
        }
        // The record has no field for the many side of a one-to-many; the link is read from the
        // child's record.
        if (relationship->isToMany()) {
            continue;
        }
        const auto value = record.value(relationship->name());
        if (value.metaType() != QMetaType::fromType<Reference>()) {
            // Without a reference in the record an optional relationship is emptied, while a
            // mandatory one keeps its present target rather than lose the one it requires.
            if (!relationship->isMandatoryRelationship()) {
                object.setToOneObject(relationship->index(), nullptr);
            }
            continue;
        }
        auto* target = libraryObjectForCloudRecordID(value.value<Reference>().recordID, object.managedObjectContext());
        // The record names an object the library does not hold, so the relationship stays as it
        // was instead of being emptied.
        if (!target) {
            continue;
        }
        // In an owning one-to-one the target has room for one object. If it holds A and the record
        // of B now names it, A is deleted before B takes the place; merely replacing A would leave
        // it in the library without an owner.
        const auto* inverse = relationship->inverseRelationship();
        if (inverse && !inverse->isToMany() && inverse->deleteRule() == DeleteRule::Cascade) {
            auto* held = target->toOneObject(inverse->index());
            if (held && held != &object) {
                (void)object.managedObjectContext()->deleteObject(held);
            }
        }
        object.setToOneObject(relationship->index(), target);
    }
}

// What the model's record hooks reach: the mapping every entity shares.
class ModelHooks final : public NVLLibraryObjectCloudMapping {
public:
    RecordZoneID recordZoneID(const NVLLibraryObject& object) const override { return mapping::recordZoneID(object); }
    RecordID cloudRecordID(const NVLLibraryObject& object) const override { return mapping::cloudRecordID(object); }
    QString cloudRecordName(const NVLLibraryObject& object) const override { return mapping::cloudRecordName(object); }
    qint64 childRecordCount(const NVLLibraryObject& object) const override { return mapping::childRecordCount(object); }
    void writeModelledFields(const NVLLibraryObject& object, Record& record) const override
    {
        writeAttributes(object, record);
        writeRelationships(object, record);
        if (dynamic_cast<const NVLFolder*>(&object)) {
            record.setValue(FolderDepthField, QVariant::fromValue(qint64(object.depth())));
        }
    }
    void applyModelledFields(NVLLibraryObject& object, const Record& record) const override
    {
        readAttributes(object, record);
        readRelationships(object, record);
        // Last, once the values are in: cloudRecord() starts from this cached record, so the next
        // upload builds on the version just applied.
        setCloudRecord(object, record);
    }
};

} // namespace

// Made on first use and kept for the life of the process, so the returned reference can be held.
const RecordZoneID& libraryZoneID()
{
    static const RecordZoneID zone{interchange::ImportRecord::ZoneName, CurrentUserDefaultName};
    return zone;
}

// The part before the first bar: "Feed|ABC" gives "Feed". A name without a bar comes back whole,
// and callers then find out from the model whether there is such an entity.
QString entityNameFromCloudRecordName(const QString& recordName)
{
    return recordName.section(QLatin1Char('|'), 0, 0);
}

// The part after the last bar: "Feed|ABC" gives "ABC". Here too a name without a bar comes back
// whole.
QString libraryObjectIdentifierFromCloudRecordName(const QString& recordName)
{
    return recordName.section(QLatin1Char('|'), -1);
}

// The two functions above take this name apart again, which relies on neither part containing a
// bar.
QString cloudRecordName(const NVLLibraryObject& object)
{
    return object.entity().name() + QLatin1Char('|') + identifierOf(object);
}

// The first relationship that is set wins, in the order the metadata gives. An object that refers
// to itself is passed over, because recordZoneID() climbs from owner to owner and would not get
// past it.
const NVLLibraryObject* ownerObject(const NVLLibraryObject& object)
{
    for (const auto* relationship : metadata::parentRelationships(object.entity())) {
        const auto* owner = dynamic_cast<const NVLLibraryObject*>(object.toOneObject(relationship->index()));
        if (owner && owner != &object) {
            return owner;
        }
    }
    return nullptr;
}

// Climbs the owners until a shared feed supplies the zone of its share. Something a shared feed
// owns gets that zone one step up; if no shared feed is met, the climb ends at an object without
// an owner and gives the library zone.
RecordZoneID recordZoneID(const NVLLibraryObject& object)
{
    // Tested before the owner is asked: these attributes stay in the user's own library zone even
    // when the feed they belong to is shared.
    if (object.entity().name() == QLatin1String("SharedFeedAttributes")) {
        return libraryZoneID();
    }
    if (auto zone = shareZoneOf(object)) {
        return *zone;
    }
    const auto* parent = parentObject(object);
    return parent ? recordZoneID(*parent) : libraryZoneID();
}

bool isFeedSharedWithUser(const NVLLibraryObject& object)
{
    return object.entity().name() == FeedEntityName &&
           !FeedShareState::isLocalRecord(object.value(QStringLiteral("cloudShareData")).toByteArray());
}

// A version 5 UUID is a hash of the namespace and the name, so every device works out the same
// identifier for the same feed and their records meet instead of doubling. The feed identifier is
// put in upper case first, so "ab1" and "AB1" agree. The namespace must stay as it is, or
// attributes already stored would no longer be found under the identifier worked out for them.
QString sharedFeedAttributesIdentifier(const QString& feedIdentifier)
{
    static const QUuid space = QUuid::fromString(QStringLiteral("6F1C9C7E-4B52-4D8A-9A43-2E5D0C7B31A8"));
    return QUuid::createUuidV5(space, feedIdentifier.toUpper()).toString(QUuid::WithoutBraces).toUpper();
}

// The cached record comes first, so an object keeps the name and zone its record was given, even
// if its owner now lies in another zone. Without a usable cache both are worked out afresh.
RecordID cloudRecordID(const NVLLibraryObject& object)
{
    if (auto cached = Record::fromSystemFields(object.value(QStringLiteral("cloudRecordData")).toByteArray())) {
        return cached->recordID();
    }
    return RecordID{cloudRecordName(object), recordZoneID(object)};
}

// Starts from the cached system fields, so that the result stands for the record already known,
// and makes a new one under the computed ID if there are none. The cache holds no field values, so
// the current ones are written in either case.
Record cloudRecord(const NVLLibraryObject& object)
{
    auto record =
        Record::fromSystemFields(object.value(QStringLiteral("cloudRecordData")).toByteArray())
            .value_or(Record(object.entity().name(), RecordID{cloudRecordName(object), recordZoneID(object)}));
    updateRecordWithCurrentValues(object, record);
    return record;
}

// Keeps the system fields only, not the values. Passing no record clears the cache, after which
// the name and zone are computed again.
void setCloudRecord(NVLLibraryObject& object, const std::optional<Record>& record)
{
    const QVariant data = record ? QVariant(record->encodedSystemFields()) : QVariant();
    if (auto set = object.setValue(QStringLiteral("cloudRecordData"), data); !set) {
        qCWarning(lcCloudRecordMapping, "Cannot cache the record of %s: %s", qPrintable(cloudRecordName(object)),
                  qPrintable(set.error().debugDescription()));
    }
}

void updateRecordWithCurrentValues(const NVLLibraryObject& object, Record& record)
{
    object.updateRecordWithCurrentValues(modelMapping(), record);
}

void updateFromCloudRecord(NVLLibraryObject& object, const Record& record)
{
    object.updateFromCloudRecord(modelMapping(), record);
}

// One instance serves every caller; ModelHooks adds no state of its own.
const NVLLibraryObjectCloudMapping& modelMapping()
{
    static const ModelHooks hooks;
    return hooks;
}

// Goes by the entity in the record's name, not by the record's type. A record of an entity this
// model does not know gives false, as does a null context.
bool cloudRecordWithIDHasCorrespondingEntity(const RecordID& recordID, ManagedObjectContext* context)
{
    const auto* model = context ? context->model().get() : nullptr;
    return model && model->entityNamed(entityNameFromCloudRecordName(recordID.recordName));
}

NVLLibraryObject* libraryObjectForCloudRecordID(const RecordID& recordID, ManagedObjectContext* context)
{
    return libraryObjectForCloudRecordName(recordID.recordName, context);
}

namespace {
// One chain per thread, so a lookup sees only the scopes opened on its own thread.
thread_local RecordLookupScope* innermostLookupScope = nullptr;
// Bounds the identifiers in one fetch: 1200 of an entity are read as 500, 500 and 200.
constexpr qsizetype ReadAheadChunk = 500;
} // namespace

RecordLookupScope::RecordLookupScope(ManagedObjectContext* context)
    : m_context(context), m_outer(std::exchange(innermostLookupScope, this))
{
}

RecordLookupScope::~RecordLookupScope()
{
    // Puts back the scope this one replaced. Scopes must therefore end in the reverse order of
    // their opening and on the same thread, as local variables do.
    innermostLookupScope = m_outer;
}

// The nearest scope of this context wins. Scopes of other contexts are passed over, since their
// objects must not be handed out here.
RecordLookupScope* RecordLookupScope::forContext(const ManagedObjectContext* context)
{
    for (auto* scope = innermostLookupScope; scope; scope = scope->m_outer) {
        if (scope->m_context == context) {
            return scope;
        }
    }
    return nullptr;
}

// Groups the names by entity and reads each group in chunks, so that the lookups that follow need
// no fetch of their own. Names of unknown entities are left out, and names already remembered are
// not read again.
void RecordLookupScope::readAhead(const QList<RecordID>& recordIDs)
{
    const auto* model = m_context ? m_context->model().get() : nullptr;
    if (!model) {
        return;
    }
    QHash<QString, QStringList> identifiersByEntity;
    for (const auto& id : recordIDs) {
        const auto entityName = entityNameFromCloudRecordName(id.recordName);
        const auto identifier = libraryObjectIdentifierFromCloudRecordName(id.recordName);
        if (!entityName.isEmpty() && !identifier.isEmpty() && model->entityNamed(entityName) &&
            !m_objects.contains(id.recordName)) {
            identifiersByEntity[entityName].append(identifier);
        }
    }
    for (auto it = identifiersByEntity.cbegin(); it != identifiersByEntity.cend(); ++it) {
        for (qsizetype start = 0; start < it.value().size(); start += ReadAheadChunk) {
            const auto chunk = it.value().mid(start, ReadAheadChunk);
            FetchRequest request(it.key());
            request.setPredicate(Predicate::in(IdentifierKey, QVariantList(chunk.begin(), chunk.end())));
            auto fetched = m_context->fetch(request);
            if (!fetched) {
                // Unknown then: those names take the ordinary lookup.
                qCWarning(lcCloudRecordMapping, "Cannot read %s objects ahead: %s", qPrintable(it.key()),
                          qPrintable(fetched.error().debugDescription()));
                continue;
            }
            // Each name asked for is first entered as null, then the objects found overwrite their
            // entries. A null that remains means the object is known to be absent, which also
            // saves the later fetch.
            for (const auto& identifier : chunk) {
                m_objects.insert(it.key() + QLatin1Char('|') + identifier, nullptr);
            }
            for (auto* object : std::as_const(*fetched)) {
                if (auto* libraryObject = dynamic_cast<NVLLibraryObject*>(object)) {
                    m_objects.insert(it.key() + QLatin1Char('|') + identifierOf(*object), libraryObject);
                }
            }
        }
    }
}

// Answers null for a missing context or model, an unknown entity or an incomplete name, before the
// scope is consulted.
NVLLibraryObject* libraryObjectForCloudRecordName(const QString& recordName, ManagedObjectContext* context)
{
    const auto entityName = entityNameFromCloudRecordName(recordName);
    const auto identifier = libraryObjectIdentifierFromCloudRecordName(recordName);
    if (!context || entityName.isEmpty() || identifier.isEmpty() || !context->model() ||
        !context->model()->entityNamed(entityName)) {
        return nullptr;
    }
    auto* scope = RecordLookupScope::forContext(context);
    if (scope) {
        const auto known = scope->m_objects.constFind(recordName);
        // A remembered null is a full answer. A remembered object that has since been deleted is
        // not, and the lookup is made again.
        if (known != scope->m_objects.cend() && (!*known || !(*known)->isDeleted())) {
            return *known;
        }
    }
    auto* object = NVLLibraryObject::libraryObjectForEntityName(entityName, context, identifier);
    if (scope) {
        // Misses are remembered as well, so an object inserted later in the same scope has to be
        // entered, as libraryObjectFromCloudRecord() does; otherwise its name would go on reading
        // as absent.
        scope->m_objects.insert(recordName, object);
    }
    return object;
}

// Does not look for an existing object of the same name, except for system objects. Callers should
// first ask libraryObjectForCloudRecordID(), or an object the library already has would be
// inserted a second time.
NVLLibraryObject* libraryObjectFromCloudRecord(const Record& record, ManagedObjectContext* context)
{
    if (!cloudRecordWithIDHasCorrespondingEntity(record.recordID(), context)) {
        return nullptr;
    }
    NVLLibraryObject* object = nullptr;
    // A system object is not inserted from a record: the one in the library takes the values, and
    // if there is none the record is not applied and the result is null.
    if (NVLLibraryObject::libraryObjectForEntityNameIsSystemObject(record.recordType(), context)) {
        FetchRequest request(record.recordType());
        // Subentities are left out, so that the object found is exactly of the record's type.
        request.setIncludesSubentities(false);
        request.setFetchLimit(1);
        auto fetched = context->fetch(request);
        if (!fetched || fetched->isEmpty()) {
            return nullptr;
        }
        object = dynamic_cast<NVLLibraryObject*>(fetched->first());
    } else {
        auto inserted = context->insertNewObject(record.recordType());
        if (!inserted) {
            qCWarning(lcCloudRecordMapping, "Cannot insert %s: %s", qPrintable(record.recordType()),
                      qPrintable(inserted.error().debugDescription()));
            return nullptr;
        }
        object = dynamic_cast<NVLLibraryObject*>(*inserted);
    }
    if (object) {
        updateFromCloudRecord(*object, record);
        auto* scope = RecordLookupScope::forContext(context);
        // Compared after the update, because the object's identifier can come from the record's
        // values. The entry replaces a null that an earlier lookup may have left. An object whose
        // name differs from the record's is not entered.
        if (scope && cloudRecordName(*object) == record.recordID().recordName) {
            scope->m_objects.insert(record.recordID().recordName, object);
        }
    }
    return object;
}

// A missing context or an unknown entity ranks as 0, so the sorts below still work with records
// the model does not know.
qint64 cloudOrderingForEntityName(const QString& entityName, ManagedObjectContext* context)
{
    const auto* model = context ? context->model().get() : nullptr;
    const auto* entity = model && !entityName.isEmpty() ? model->entityNamed(entityName) : nullptr;
    return entity ? metadata::cloudRecordOrdering(*entity) : 0;
}

QList<Record> sortedCloudRecords(QList<Record> records, ManagedObjectContext* context)
{
    // One key per record, so that the order is a strict one: the rank, then the depth for the
    // entities that order by it (others count depth 0 and so come before deeper folders).
    const auto* model = context ? context->model().get() : nullptr;
    QList<std::pair<std::pair<qint64, quint64>, Record>> keyed;
    keyed.reserve(records.size());
    for (auto& record : records) {
        const auto rank = cloudOrderingForEntityName(record.recordType(), context);
        const auto* entity = model ? model->entityNamed(record.recordType()) : nullptr;
        quint64 depth = 0;
        if (entity && metadata::cloudOrderingIncludesDepth(*entity)) {
            // The depth comes from the object in the library, not from the record; a record with
            // no object here counts as depth 0.
            const auto* object = libraryObjectForCloudRecordID(record.recordID(), context);
            depth = object ? object->depth() : 0;
        }
        // Moved only now, since the type and ID were still needed above.
        keyed.append({{rank, depth}, std::move(record)});
    }
    // Pairs compare by rank and then by depth, so {1,0}, {2,1}, {2,3} is the resulting order and a
    // shallower folder goes before a deeper one. Records with equal keys keep the order they came
    // in.
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& left, const auto& right) { return left.first < right.first; });
    QList<Record> sorted;
    sorted.reserve(keyed.size());
    for (auto& [key, record] : keyed) {
        sorted.append(std::move(record));
    }
    return sorted;
}

// Orders by the rank of the entity named in each ID, so it needs the model but not the objects,
// which may already be gone.
QList<RecordID> sortedCloudRecordIDs(QList<RecordID> recordIDs, bool ascending, ManagedObjectContext* context)
{
    std::stable_sort(recordIDs.begin(), recordIDs.end(), [&](const RecordID& left, const RecordID& right) {
        return cloudOrderingForEntityName(entityNameFromCloudRecordName(left.recordName), context) <
               cloudOrderingForEntityName(entityNameFromCloudRecordName(right.recordName), context);
    });
    // Descending is the order for deletions, where low ranks go last. The finished list is turned
    // round, so equal ranks are reversed too: a and b of rank 1 and c of rank 2 give a, b, c
    // ascending and c, b, a descending.
    if (!ascending) {
        std::reverse(recordIDs.begin(), recordIDs.end());
    }
    return recordIDs;
}

// Must name each field that the read functions above look at. A key missing here would not be
// fetched, and applying such a record would clear the asset or optional relationship it stands
// for.
QStringList defaultDesiredKeysForEntity(const EntityDescription& entity)
{
    QStringList keys{QStringLiteral("share"),
                     QStringLiteral("parent"),
                     metadata::ChangedKeyNamesField,
                     QStringLiteral("NVLFeedIdentifier"),
                     FolderDepthField,
                     QStringLiteral("enclosureUploadAsset"),
                     QStringLiteral("transcriptUploadAsset"),
                     QStringLiteral("feedIdentifier"),
                     QStringLiteral("itemIdentifier")};
    for (const auto* attribute : entity.attributes()) {
        if (metadata::isExcludedFromCloudDatabase(*attribute)) {
            continue;
        }
        const auto assetKey = metadata::cloudAssetKey(*attribute);
        keys.append(attribute->attributeType() == AttributeType::Binary && !assetKey.isEmpty()
                        ? assetKey
                        : metadata::recordKeyName(*attribute));
    }
    for (const auto* relationship : entity.relationships()) {
        // The same choice as in writeRelationships(): only to-one and many-to-many relationships
        // have a field.
        if (!metadata::isExcludedFromCloudDatabase(*relationship) &&
            (!relationship->isToMany() || relationship->isManyToMany())) {
            keys.append(relationship->name());
        }
    }
    return keys;
}

// Counts the whole tree below the object but not the object itself: with two children, one of
// which has three of its own, the result is 1 + (1 + 3) = 5. The recursion relies on owning
// relationships not forming a loop.
qint64 childRecordCount(const NVLLibraryObject& object)
{
    qint64 count = 0;
    for (const auto* child : ownedObjects(object)) {
        count += 1 + childRecordCount(*child);
    }
    return count;
}

// The same walk as childRecordCount(), but an object reached along two relationships appears once,
// so the set can be smaller than the count.
QSet<RecordID> childRecordIDs(const NVLLibraryObject& object)
{
    QSet<RecordID> ids;
    for (const auto* child : ownedObjects(object)) {
        ids.insert(cloudRecordID(*child));
        ids.unite(childRecordIDs(*child));
    }
    return ids;
}

QList<Record> allParentRecords(const NVLLibraryObject& object)
{
    QList<Record> records;
    for (const auto* relationship : object.entity().relationships()) {
        // An owner is recognised from the child's side: the to-one leads to it, and its own
        // relationship back would delete the child with it. Unlike ownerObject(), which stops at
        // the first owner, this follows every one that is set.
        const auto* inverse = relationship->inverseRelationship();
        if (relationship->isToMany() || !inverse || inverse->deleteRule() != DeleteRule::Cascade ||
            metadata::isExcludedFromCloudDatabase(*relationship)) {
            continue;
        }
        if (const auto* owner = dynamic_cast<const NVLLibraryObject*>(object.toOneObject(relationship->index()))) {
            // Each owner comes before its own owners, so the nearest is first. A common ancestor
            // of two owners is listed twice.
            records.append(cloudRecord(*owner));
            records.append(allParentRecords(*owner));
        }
    }
    return records;
}

Result<QString> assetFolder()
{
    // Made once per process by QTemporaryDir: a new name, created exclusively, mode 0700.
    static std::mutex mutex;
    // The temporary folder deletes itself and its contents when this static is destroyed at the
    // normal end of the process. The mutex keeps two threads that ask first from making two
    // folders.
    static std::unique_ptr<QTemporaryDir> folder;
    std::scoped_lock lock(mutex);
    if (!folder) {
        folder = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/nivolo-cloud-assets-XXXXXX"));
    }
    // A folder that could not be made is not tried again; each later call returns the same error.
    if (!folder->isValid()) {
        return Unexpected(Error(ErrorDomainName, CocoaError::FileWriteUnknown, folder->errorString()));
    }
    return folder->path();
}

// Builds folder/identifier.assetKey and makes sure nothing is there. The identifier becomes part
// of a file name, so an invalid one is refused, with the same error as an attribute that has no
// asset key.
Result<QString> assetFilePath(const QString& identifier, const AttributeDescription& attribute)
{
    const auto assetKey = metadata::cloudAssetKey(attribute);
    if (assetKey.isEmpty() || !NVLLibraryObject::isValidIdentifier(identifier)) {
        return Unexpected(Error(ErrorDomainName, NoAssetKeyError));
    }
    auto folder = assetFolder();
    if (!folder) {
        return Unexpected(folder.error());
    }
    const auto path = *folder + QLatin1Char('/') + identifier + QLatin1Char('.') + assetKey;
    // The file is created anew: an old copy that stays would be sent in place of the current data.
    if (QFile::exists(path) && !QFile::remove(path)) {
        return Unexpected(Error(ErrorDomainName, CocoaError::FileWriteNoPermission,
                                QStringLiteral("An old asset file cannot be removed.")));
    }
    return path;
}

// Joins the name with a hyphen where assetFilePath() uses a dot, which keeps these files apart
// from the attribute files of the same object, and out of what cleanupAssetFiles() removes. A
// source path is required even when nothing is to be copied.
Result<QString> temporaryAssetFilePath(const QString& identifier, const QString& assetKeyName,
                                       const QString& originalFilePath, bool copyFile)
{
    if (originalFilePath.isEmpty()) {
        return Unexpected(Error(ErrorDomainName, NoFileToCopyError, QStringLiteral("No file to copy.")));
    }
    auto folder = assetFolder();
    if (!folder) {
        return Unexpected(folder.error());
    }
    const auto path = *folder + QLatin1Char('/') + identifier + QLatin1Char('-') + assetKeyName;
    // Without a copy only the path is returned; making the file is up to the caller, and one
    // already there stays.
    if (!copyFile) {
        return path;
    }
    // Removed first, since QFile::copy() does not overwrite an existing file and would fail.
    if (QFile::exists(path) && !QFile::remove(path)) {
        return Unexpected(Error(ErrorDomainName, CocoaError::FileWriteNoPermission,
                                QStringLiteral("An old asset file cannot be removed.")));
    }
    if (!QFile::copy(originalFilePath, path)) {
        return Unexpected(Error(ErrorDomainName, CocoaError::FileWriteUnknown,
                                QStringLiteral("The file cannot be copied for upload.")));
    }
    return path;
}

// Builds the same paths as assetFilePath() and must follow any change to them. Call it only when
// no upload still needs the files. A file that was not written is no problem, as the failed
// removal is ignored.
void cleanupAssetFiles(const NVLLibraryObject& object)
{
    auto folder = assetFolder();
    if (!folder) {
        return;
    }
    for (const auto* attribute : object.entity().attributes()) {
        const auto assetKey = metadata::cloudAssetKey(*attribute);
        if (attribute->attributeType() == AttributeType::Binary && !assetKey.isEmpty() &&
            !metadata::isExcludedFromCloudDatabase(*attribute)) {
            QFile::remove(*folder + QLatin1Char('/') + identifierOf(object) + QLatin1Char('.') + assetKey);
        }
    }
}

} // namespace nvl::cloud::mapping
