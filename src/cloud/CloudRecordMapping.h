#pragma once

#include "platform/cloudkit/CloudTypes.h"
#include "platform/store/ManagedObjectContext.h"

class NVLLibraryObject;
class NVLLibraryObjectCloudMapping;

// How library objects and records mirror each other: record identity ("Entity|identifier" in the
// library zone or the zone of the object's owner), fields built from the model's cloud metadata,
// downloaded records applied back, and the save and delete order.
namespace nvl::cloud::mapping {

// Errors of asset files.
inline const QString ErrorDomainName = QStringLiteral("NVLLibraryObjectCloud");
constexpr int NoAssetKeyError = 10001;
constexpr int NoFileToCopyError = 10002;

// The zone "Nivolo" of the current user.
const RecordZoneID& libraryZoneID();
QString entityNameFromCloudRecordName(const QString& recordName);
QString libraryObjectIdentifierFromCloudRecordName(const QString& recordName);

QString cloudRecordName(const NVLLibraryObject& object);
RecordZoneID recordZoneID(const NVLLibraryObject& object);
// The object that owns this one for the cloud (its record's parent, whose zone it shares): the
// first owning relationship that is set; none at the top.
const NVLLibraryObject* ownerObject(const NVLLibraryObject& object);
// A feed another user shares with this one: its folder is this user's own (its shared
// attributes carry it), never a field of the owner's record.
bool isFeedSharedWithUser(const NVLLibraryObject& object);
// The identifier the shared attributes of a feed shared with this user get on each of the user's
// machines, so that they all keep one record for it.
QString sharedFeedAttributesIdentifier(const QString& feedIdentifier);
// From the cached system fields when there are some, else a new ID in the object's zone.
RecordID cloudRecordID(const NVLLibraryObject& object);
// A fresh record with the cached system fields and the object's current values.
Record cloudRecord(const NVLLibraryObject& object);
// Caches the record's system fields in `cloudRecordData`; none clears them.
void setCloudRecord(NVLLibraryObject& object, const std::optional<Record>& record);

// Through the object's own hooks, so that entity rules (a server's parent) apply.
void updateRecordWithCurrentValues(const NVLLibraryObject& object, Record& record);
void updateFromCloudRecord(NVLLibraryObject& object, const Record& record);
// This mapping as the model's record hooks take it.
const NVLLibraryObjectCloudMapping& modelMapping();

bool cloudRecordWithIDHasCorrespondingEntity(const RecordID& recordID, ManagedObjectContext* context);
NVLLibraryObject* libraryObjectForCloudRecordID(const RecordID& recordID, ManagedObjectContext* context);
NVLLibraryObject* libraryObjectForCloudRecordName(const QString& recordName, ManagedObjectContext* context);
// The existing system object (library, root folder) or a new object, with the record applied.
NVLLibraryObject* libraryObjectFromCloudRecord(const Record& record, ManagedObjectContext* context);

// While one lives on a thread, lookups by record name in its context go through a table of what
// was found or made so far, and names read ahead that do not exist answer at once: applying a
// download of thousands of new records would otherwise query the store and scan every object the
// apply has inserted, once per record and reference. Only for a stretch in which nothing but the
// mapping inserts library objects into the context.
class RecordLookupScope {
public:
    explicit RecordLookupScope(ManagedObjectContext* context);
    ~RecordLookupScope();
    RecordLookupScope(const RecordLookupScope&) = delete;
    RecordLookupScope& operator=(const RecordLookupScope&) = delete;

    // Reads the objects of these records, a query per entity and chunk of names.
    void readAhead(const QList<RecordID>& recordIDs);

private:
    friend NVLLibraryObject* libraryObjectForCloudRecordName(const QString&, ManagedObjectContext*);
    friend NVLLibraryObject* libraryObjectFromCloudRecord(const Record&, ManagedObjectContext*);
    static RecordLookupScope* forContext(const ManagedObjectContext* context);

    ManagedObjectContext* m_context;
    RecordLookupScope* m_outer;
    // Null for a name read ahead that has no object.
    QHash<QString, NVLLibraryObject*> m_objects;
};

qint64 cloudOrderingForEntityName(const QString& entityName, ManagedObjectContext* context);
// Parents before children; among folders of one rank, shallower first.
QList<Record> sortedCloudRecords(QList<Record> records, ManagedObjectContext* context);
// By rank only; descending puts children before their parents, as deletions need.
QList<RecordID> sortedCloudRecordIDs(QList<RecordID> recordIDs, bool ascending, ManagedObjectContext* context);
QStringList defaultDesiredKeysForEntity(const EntityDescription& entity);

// Everything the object owns, directly or below.
qint64 childRecordCount(const NVLLibraryObject& object);
QSet<RecordID> childRecordIDs(const NVLLibraryObject& object);
// The records of the object's owners, nearest first.
QList<Record> allParentRecords(const NVLLibraryObject& object);

// The private folder (0700) that holds the asset files of records being built or applied.
[[nodiscard]] Result<QString> assetFolder();
[[nodiscard]] Result<QString> assetFilePath(const QString& identifier, const AttributeDescription& attribute);
[[nodiscard]] Result<QString> temporaryAssetFilePath(const QString& identifier, const QString& assetKeyName,
                                                     const QString& originalFilePath, bool copyFile);
void cleanupAssetFiles(const NVLLibraryObject& object);

} // namespace nvl::cloud::mapping
