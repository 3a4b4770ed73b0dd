/*
 * Downloads what changed in one cloud database and applies it to the local library. run()
 * optionally checks the library generation, lists the changed zones, and pages through each of
 * them while collect() sorts the records into changed, deleted, share and import lists. Only then
 * does updateLibraryWithChanges() apply the lists in one block on the context, ordered so that
 * each record finds the objects it refers to. The change tokens stay in members until
 * storeTokens() at the very end, so a run that fails or is cancelled before that leaves the old
 * positions and gets the same changes again.
 */
#include "cloud/NVLFetchRecordChangesOperation.h"

#include "cloud/CloudModelMetadata.h"
#include "cloud/CloudRecordMapping.h"
#include "cloud/CloudRecordMerging.h"
#include "cloud/CloudSharing.h"
#include "cloud/NVLLibraryChangeManager.h"
#include "cloud/SharletCloudImports.h"
#include "library/NVLLibraryImportManager.h"
#include "model/NVLLibrary.h"
#include "model/NVLRootFolder.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLSharedFeedAttributes.h"
#include "platform/store/FetchRequest.h"
#include "platform/store/ManagedObjectModel.h"
#include "platform/store/Predicate.h"

#include <QCoreApplication>
#include <QLoggingCategory>

#include <algorithm>
#include <limits>

Q_LOGGING_CATEGORY(lcFetchChanges, "nivolo.cloud.fetch")

using namespace nvl;
using namespace nvl::cloud;

namespace {

const QString SharletImportType = QStringLiteral("SharletImport");
const QString SharedFeedAttributesType = QStringLiteral("SharedFeedAttributes");
const QString FolderDepthField = QStringLiteral("cloudFolderDepth");
const QString GenerationField = QStringLiteral("cloudGenerationIdentifier");

QString text(const char* source)
{
    return QCoreApplication::translate("NVLFetchRecordChangesOperation", source);
}

} // namespace

// The items of each feed by guid, read once per feed and kept up to date with the items the apply
// inserts or changes, so that the duplicate check does not query and scan the context per item.
// Entries may be stale (an item given another guid): candidates are checked against their values.
class NVLFetchRecordChangesOperation::ItemsByGuid {
public:
    explicit ItemsByGuid(ManagedObjectContext* context) : m_context(context) {}

    // The live item of the feed with the guid; none when there is none, or when the feed's items
    // could not be read (then the caller asks the context itself).
    std::optional<ManagedObject*> find(ManagedObject* feed, const QString& guid)
    {
        // The first question about a feed reads all its items with one fetch; later ones are
        // answered from the table. With 500 new items in one feed that is one fetch instead of
        // 500.
        auto table = m_byFeed.find(feed);
        if (table == m_byFeed.end()) {
            FetchRequest request(QStringLiteral("FeedItem"));
            request.setPredicate(Predicate::equal(FeedKey, QVariant::fromValue(feed)));
            auto items = m_context->fetch(request);
            if (!items) {
                // Not the same as the null pointer at the end: nullopt means unknown, null means
                // that the feed has no such item. A failed read stores no table, so the next call
                // tries again.
                return std::nullopt;
            }
            table = m_byFeed.insert(feed, {});
            for (auto* item : std::as_const(*items)) {
                (*table)[item->value(GuidKey).toString()].append(item);
            }
        }
        for (auto* item : table->value(guid)) {
            // An item whose guid changed from A to B is listed under both after add(). Asked for
            // A, the comparison with its present guid rejects it; asked for B, it is found.
            // Deleted items stay listed too and are passed over here.
            if (!item->isDeleted() && item->value(FeedKey).value<ManagedObject*>() == feed &&
                item->value(GuidKey).toString() == guid) {
                return item;
            }
        }
        return nullptr;
    }

    // After an item was inserted or changed.
    void add(ManagedObject* item)
    {
        // A feed nobody has asked about yet has no table and needs none, as its first find()
        // fetches the items from the context. Adding a single item here would make the table look
        // complete and hide the others.
        auto table = m_byFeed.find(item->value(FeedKey).value<ManagedObject*>());
        if (table != m_byFeed.end()) {
            (*table)[item->value(GuidKey).toString()].append(item);
        }
    }

private:
    static inline const QString FeedKey = QStringLiteral("feed");
    static inline const QString GuidKey = QStringLiteral("guid");
    ManagedObjectContext* m_context;
    // Feed, then guid, then the candidates. The keys are plain object pointers, so the index is
    // made for one apply and does not outlive the context.
    QHash<ManagedObject*, QHash<QString, QList<ManagedObject*>>> m_byFeed;
};

NVLFetchRecordChangesOperation::NVLFetchRecordChangesOperation(CloudDatabases databases, ManagedObjectContext* context,
                                                               DatabaseScope scope, Clock& clock)
    : NVLCloudOperation(databases, context, clock)
{
    setDatabaseScope(scope);
    // The context may be null at this point; run() then ends with an error before anything uses
    // it.
    if (context) {
        context->setTransactionAuthor(TransactionAuthor);
    }
    progress().setLocalizedDescription(text("Fetching changes from iCloud…"));
    progress().setLocalizedAdditionalDescription(text("Fetching iCloud changes…"));
}

// Null when the context has no library object or it is of another class, so callers check. It
// reads the context and is therefore called from inside performAndWait. The tokens of both
// databases are kept on this one object, also when the job works on the shared database.
NVLLibrary* NVLFetchRecordChangesOperation::privateLibrary() const
{
    return dynamic_cast<NVLLibrary*>(
        NVLLibraryObject::libraryObjectForEntityName(QStringLiteral("Library"), context(), QStringLiteral("Library")));
}

void NVLFetchRecordChangesOperation::run()
{
    auto* database = this->database();
    if (!database || !context()) {
        didFailWithError(cloudError(ErrorCode::NotAuthenticated, text("No cloud database is configured.")));
        return;
    }
    if (m_initialFetch) {
        if (auto checked = checkLibraryGeneration(*database); !checked) {
            didFailWithError(checked.error());
            return;
        }
    }
    // Returning without an error of its own is enough after a cancel: cancel() has set the error,
    // and the base class finishes the job when run() returns.
    if (isCancelled()) {
        return;
    }
    if (auto fetched = fetchDatabaseChanges(*database); !fetched) {
        didFailWithError(fetched.error());
        return;
    }
    if (m_changedRecordZoneIDs.isEmpty()) {
        qCInfo(lcFetchChanges, "No records to fetch in %s database.",
               databaseScope() == DatabaseScope::Private ? "private" : "shared");
        return;
    }
    // Every page of every zone first; the library sees the changes once, when all have arrived.
    for (const auto& zoneID : std::as_const(m_changedRecordZoneIDs)) {
        if (isCancelled()) {
            return;
        }
        if (auto fetched = fetchZoneChanges(*database, zoneID); !fetched) {
            didFailWithError(fetched.error());
            return;
        }
    }
    if (isCancelled()) {
        return;
    }
    updateLibraryWithChanges();
}

// Succeeds only when the local generation is not empty and equals the server's. A library that has
// none yet therefore gets GenerationChangedError as well, without the old identifier in its user
// info. A failed call and a missing library record are passed on as their own errors, so the
// caller can tell them from a changed generation.
Result<void> NVLFetchRecordChangesOperation::checkLibraryGeneration(CloudDatabase& database)
{
    QString localGeneration;
    RecordID libraryID;
    // The values are copied out on the context's queue, so that the network call below does not
    // keep the context busy while it blocks.
    context()->performAndWait([&] {
        if (auto* library = privateLibrary()) {
            localGeneration = library->cloudGenerationIdentifier();
            libraryID = mapping::cloudRecordID(*library);
        }
    });
    auto fetched = performDatabaseCall([&] { return database.fetchRecords({libraryID}); });
    if (!fetched) {
        qCWarning(lcFetchChanges, "Error fetching cloud library to check generation identifier: %s",
                  qPrintable(fetched.error().debugDescription()));
        return Unexpected(fetched.error());
    }
    // The call as a whole can succeed and still hold an error for this one record, or no entry at
    // all, which is turned into UnknownItem here.
    const auto result = fetched->value(libraryID, Unexpected(cloudError(ErrorCode::UnknownItem, {})));
    if (!result) {
        return Unexpected(result.error());
    }
    // Read before the generations are compared, so the expected totals are known even when the
    // check fails. A field the record lacks counts as 0.
    m_totalExpectedPrivateRecordCount = quint64(result->value(NVLLibrary::TotalPrivateRecordCountField).toLongLong());
    m_totalExpectedSharedRecordCount = quint64(result->value(NVLLibrary::TotalSharedRecordCountField).toLongLong());
    const auto serverGeneration = result->value(GenerationField).toString();
    if (!localGeneration.isEmpty() && localGeneration == serverGeneration) {
        return ok();
    }
    Error changed(ErrorDomainName, GenerationChangedError, text("Library generation identifier changed."));
    if (!localGeneration.isEmpty()) {
        changed.setUserInfoValue(QStringLiteral("Old Generation Identifier"), localGeneration);
    }
    if (!serverGeneration.isEmpty()) {
        changed.setUserInfoValue(QStringLiteral("New Generation Identifier"), serverGeneration);
    }
    return Unexpected(changed);
}

// Collects zone names only, not records. Without a library the token stays empty and the listing
// starts from the beginning.
Result<void> NVLFetchRecordChangesOperation::fetchDatabaseChanges(CloudDatabase& database)
{
    ServerChangeToken token;
    context()->performAndWait([&] {
        if (auto* library = privateLibrary()) {
            token = (databaseScope() == DatabaseScope::Private ? library->privateDatabaseServerChangeToken()
                                                               : library->sharedDatabaseServerChangeToken())
                        .value<ServerChangeToken>();
        }
    });
    for (;;) {
        auto changes = performDatabaseCall([&] { return database.fetchDatabaseChanges(token, m_pageLimit); });
        if (!changes) {
            qCWarning(lcFetchChanges, "Operation error fetching database changes: %s",
                      qPrintable(changes.error().debugDescription()));
            return Unexpected(changes.error());
        }
        for (const auto& zoneID : std::as_const(changes->changedZoneIDs)) {
            // A zone can be named on several pages; listed once, it is fetched once. The list
            // keeps the order of arrival.
            if (!m_changedRecordZoneIDs.contains(zoneID)) {
                m_changedRecordZoneIDs.append(zoneID);
            }
        }
        for (const auto& zoneID : std::as_const(changes->deletedZoneIDs)) {
            qCInfo(lcFetchChanges, "Record zone deleted: %s", qPrintable(zoneID.zoneName));
            // The library's own zone is exempt, as this path deletes the feeds that live in a
            // zone.
            if (zoneID != mapping::libraryZoneID()) {
                removeSharedItemsForZoneID(zoneID);
            }
        }
        token = changes->changeToken;
        // Held in the member until storeTokens(). Stored right away, it would make the next run
        // skip these zones although their records had not been fetched yet.
        m_databaseServerChangeToken = token;
        if (!changes->moreComing) {
            return ok();
        }
    }
}

// Fetches one zone page by page and remembers the token of the last page received. A cancel
// between pages returns ok, because run() asks isCancelled() itself before it goes on.
Result<void> NVLFetchRecordChangesOperation::fetchZoneChanges(CloudDatabase& database, const RecordZoneID& zoneID)
{
    ServerChangeToken token;
    context()->performAndWait([&] {
        if (auto* library = privateLibrary()) {
            token = library->serverChangeTokenForRecordZoneID(zoneID).value_or(ServerChangeToken{});
        }
    });
    // Allows one restart per zone. A second expired token is returned as an error instead of
    // looping for ever.
    bool restarted = false;
    for (;;) {
        if (isCancelled()) {
            return ok();
        }
        auto changes = performDatabaseCall([&] { return database.fetchZoneChanges(zoneID, token, m_pageLimit); });
        if (!changes && changes.error().is(ErrorDomainName, ErrorCode::ChangeTokenExpired) && !restarted) {
            // The server forgot that position: everything of the zone comes again.
            qCInfo(lcFetchChanges, "Outdated change token, restarting: %s", qPrintable(zoneID.zoneName));
            restarted = true;
            // An empty token asks for the zone from its start. Records collected before the
            // restart stay in the lists and may come twice, which the apply handles by updating
            // the object it already made.
            token = {};
            continue;
        }
        if (!changes) {
            return Unexpected(changes.error());
        }
        collect(acceptableChanges(zoneID, *changes));
        // The next page continues from this page's token.
        token = changes->changeToken;
        // Noted after collect(), so the remembered position does not run ahead of the records held
        // in the lists.
        m_serverChangeTokensByZoneID.insert(zoneID, token);
        if (!changes->moreComing) {
            return ok();
        }
    }
}

// Zones of the current user pass unchanged. For zones owned by others the records and deletions
// are replaced by what the sharing filter lets through, while the rest of the page is copied.
// Token and moreComing thus survive, and paging goes on even when a whole page was filtered out.
ZoneChanges NVLFetchRecordChangesOperation::acceptableChanges(const RecordZoneID& zoneID, const ZoneChanges& changes)
{
    if (zoneID.ownerName == CurrentUserDefaultName) {
        return changes;
    }
    sharing::FilteredZoneChanges filtered;
    context()->performAndWait([&] { filtered = sharing::filterSharedZoneChanges(zoneID, changes, context()); });
    ZoneChanges accepted = changes;
    accepted.changedRecords = filtered.changedRecords;
    accepted.deletedRecordIDs = filtered.deletedRecordIDs;
    return accepted;
}

// Shares and imports are picked out by type before the entity test, since they are not applied
// like library objects: applyShareRecords() and takeSharletImports() handle them later. The
// progress text leaves them out: 12 changed records, 3 deletions and 2 shares read as 15 changes.
void NVLFetchRecordChangesOperation::collect(const ZoneChanges& changes)
{
    for (const auto& record : changes.changedRecords) {
        if (record.recordType() == sharing::ShareRecordType) {
            m_shareRecords.append(record);
        } else if (record.recordType() == SharletImportType) {
            m_sharletImports.append(record);
        } else if (mapping::cloudRecordWithIDHasCorrespondingEntity(record.recordID(), context())) {
            m_changedRecords.append(record);
        } else {
            qCInfo(lcFetchChanges, "Skipping record with ID as entity unknown: %s",
                   qPrintable(record.recordID().recordName));
        }
    }
    if (!m_skipDeletedItems) {
        for (const auto& id : changes.deletedRecordIDs) {
            m_deletedRecordIDs.insert(id);
        }
    }
    progress().setLocalizedAdditionalDescription(
        text("Fetched %1 changes").arg(m_changedRecords.size() + m_deletedRecordIDs.size()));
}

// Drops what a vanished zone had brought. This is saved at once, ahead of the fetched records, so
// it does not depend on the rest of the run.
void NVLFetchRecordChangesOperation::removeSharedItemsForZoneID(const RecordZoneID& zoneID)
{
    context()->performAndWait([&] {
        FetchRequest request(NVLFeed::entityName());
        auto feeds = context()->fetch(request);
        if (feeds) {
            for (auto* object : std::as_const(*feeds)) {
                auto* feed = dynamic_cast<NVLFeed*>(object);
                // Two cases: a feed that lives in the zone goes with it, but a feed that lives
                // elsewhere and only has its share there is kept and merely loses the share data.
                if (feed && mapping::cloudRecordID(*feed).zoneID == zoneID) {
                    (void)context()->deleteObject(feed);
                } else if (feed) {
                    const auto share = Record::fromSystemFields(feed->cloudShareData());
                    if (share && share->recordID().zoneID == zoneID) {
                        feed->setCloudShareData({});
                    }
                }
            }
        }
        if (auto* library = privateLibrary()) {
            // Forgets the position in the zone. Should a zone with this ID appear again,
            // fetchZoneChanges() finds no token and reads it from the start.
            library->setServerChangeToken(std::nullopt, zoneID);
        }
        if (context()->hasChanges()) {
            if (auto saved = context()->save(); !saved) {
                qCWarning(lcFetchChanges, "Error saving after removing a shared zone: %s",
                          qPrintable(saved.error().debugDescription()));
            }
        }
    });
}

// The order of the steps matters. Records come first because shares and shared attributes need
// their feeds; deletions precede the reordering because they add feeds to it; the save follows all
// of them. Imports and tokens wait until the context's block is over and no cancel was seen.
void NVLFetchRecordChangesOperation::updateLibraryWithChanges()
{
    // Containers before their contents, parent folders before child folders; a shared feed's
    // attributes last, as they name both a folder and the feed.
    const auto rankOf = [&](const Record& record) {
        return record.recordType() == SharedFeedAttributesType
                   ? std::numeric_limits<qint64>::max()
                   : mapping::cloudOrderingForEntityName(record.recordType(), context());
    };
    // Stable, so records of equal rank stay in order of arrival and a later copy of a record is
    // applied after an earlier one. Among folders the depth decides: one of depth 0 comes before
    // one of depth 2, and a missing depth reads as 0.
    std::stable_sort(m_changedRecords.begin(), m_changedRecords.end(), [&](const Record& left, const Record& right) {
        const auto leftRank = rankOf(left);
        const auto rightRank = rankOf(right);
        if (leftRank != rightRank) {
            return leftRank < rightRank;
        }
        if (left.recordType() == QLatin1String("Folder") && right.recordType() == QLatin1String("Folder")) {
            return left.value(FolderDepthField).toLongLong() < right.value(FolderDepthField).toLongLong();
        }
        return false;
    });
    // Deletions belong to the total but do not advance the count: with 8 records and 2 deletions
    // the loop below ends at 8 of 10.
    const qint64 total = m_changedRecords.size() + m_deletedRecordIDs.size();
    progress().setLocalizedDescription(text("Saving iCloud changes…"));
    context()->performAndWait([&] {
        mapping::RecordLookupScope lookups(context());
        QList<RecordID> ids;
        ids.reserve(m_changedRecords.size() + m_deletedRecordIDs.size());
        for (const auto& record : std::as_const(m_changedRecords)) {
            ids.append(record.recordID());
        }
        // Deleted IDs are read ahead with the changed ones, because
        // deleteObjectsForDeletedRecords() looks each of them up as well.
        ids.append(QList<RecordID>(m_deletedRecordIDs.cbegin(), m_deletedRecordIDs.cend()));
        lookups.readAhead(ids);
        m_itemsByGuid = std::make_shared<ItemsByGuid>(context());
        qint64 done = 0;
        for (const auto& record : std::as_const(m_changedRecords)) {
            // Leaves the whole block, so neither the later steps nor the save run, and the check
            // after the block keeps the tokens from moving.
            if (isCancelled()) {
                return;
            }
            updateLibraryObjectForRecord(record);
            progress().setTotalUnitCount(total);
            progress().setCompletedUnitCount(++done);
        }
        applyShareRecords();
        keepOneSharedFeedAttributesRecord();
        deleteObjectsForDeletedRecords();
        // Each feed is put in order once, however many of its items changed. The set holds object
        // IDs rather than pointers, as a feed may have been deleted since it was noted; such a
        // feed is skipped.
        for (const auto& feedID : std::as_const(m_feedIDsToReorder)) {
            auto found = context()->existingObjectWithID(feedID);
            auto* feed = found ? dynamic_cast<NVLFeed*>(*found) : nullptr;
            if (!feed || feed->isDeleted()) {
                continue;
            }
            const auto* relationship = feed->entity().relationshipNamed(QStringLiteral("items"));
            auto items = feed->toManyObjects(relationship->index());
            // Items with the same itemOrder keep their present places, so ties do not shuffle the
            // list.
            std::stable_sort(items.begin(), items.end(), [](auto* left, auto* right) {
                return left->value(QStringLiteral("itemOrder")).toLongLong() <
                       right->value(QStringLiteral("itemOrder")).toLongLong();
            });
            feed->setToManyObjects(relationship->index(), items);
            feed->updateMaxNumberOfItems();
        }
        m_itemsByGuid.reset();
        if (auto saved = context()->save(); !saved) {
            qCWarning(lcFetchChanges, "Error saving private context after updating records: %s",
                      qPrintable(saved.error().debugDescription()));
        }
    });
    progress().setTotalUnitCount(-1);
    if (isCancelled()) {
        return; // the tokens stay, so the same changes come again
    }
    takeSharletImports();
    storeTokens();
}

void NVLFetchRecordChangesOperation::applyShareRecords()
{
    for (const auto& share : std::as_const(m_shareRecords)) {
        // A share belongs to the feed its zone is named after, and that already lives there.
        const auto identifier = share.value(sharing::FeedIdentifierShareKey).toString();
        const auto& zone = share.recordID().zoneID;
        auto* feed = dynamic_cast<NVLFeed*>(
            mapping::libraryObjectForCloudRecordName(NVLFeed::entityName() + QLatin1Char('|') + identifier, context()));
        // The share is taken only if the feed exists, the zone has the name derived from the
        // feed's identifier, and the feed's own record is in that very zone. The last test
        // compares the owner too, so a zone of the same name under another owner does not pass.
        if (!feed || zone.zoneName != sharing::shareZoneID(identifier).zoneName ||
            mapping::cloudRecordID(*feed).zoneID != zone) {
            qCInfo(lcFetchChanges, "Ignoring share without its feed: %s", qPrintable(zone.zoneName));
            continue;
        }
        const auto data = share.encodedSystemFields();
        // Equal data is not written again, which would mark the feed as changed for nothing.
        if (feed->cloudShareData() != data) {
            feed->setCloudShareData(data);
        }
    }
}

void NVLFetchRecordChangesOperation::keepOneSharedFeedAttributesRecord()
{
    // A feed shared with this user that arrived just now got new shared attributes. Every machine
    // of the user names them alike, so that they keep one record; when another machine's record
    // came first (before the feed, so it stood alone) that one is the feed's, with its folder.
    for (auto* object : context()->insertedObjects()) {
        auto* attributes = dynamic_cast<NVLSharedFeedAttributes*>(object);
        NVLFeed* feed = attributes ? attributes->feed() : nullptr;
        // Attributes with record data came from the cloud and already have their name. What
        // remains are those made locally in this run for feeds shared with the user.
        if (!feed || attributes->isDeleted() || !attributes->cloudRecordData().isEmpty() ||
            !mapping::isFeedSharedWithUser(*feed)) {
            continue;
        }
        const auto identifier = mapping::sharedFeedAttributesIdentifier(feed->identifier());
        auto* earlier = dynamic_cast<NVLSharedFeedAttributes*>(
            NVLLibraryObject::libraryObjectForEntityName(SharedFeedAttributesType, context(), identifier));
        // No other record holds the common name, so the new attributes take it and stay with the
        // feed. Otherwise the new ones are deleted below and the feed gets the earlier record.
        if (!earlier || earlier == attributes || earlier->isDeleted()) {
            attributes->setIdentifier(identifier);
            continue;
        }
        // The folder is read before the feed is attached, so the move below follows the earlier
        // record and not the place the feed has now.
        auto* folder = earlier->parentFolder();
        (void)context()->deleteObject(attributes);
        feed->setSharedFeedAttributes(earlier);
        moveFeedIntoItsFolder(*earlier, folder);
    }
}

void NVLFetchRecordChangesOperation::moveFeedIntoItsFolder(NVLSharedFeedAttributes& attributes, NVLFolder* folder)
{
    // Without a folder (one this library does not hold) the feed stays where it is.
    NVLFeed* feed = attributes.feed();
    if (feed && folder && feed->parentFolder() != folder) {
        feed->setParentFolder(folder);
    }
}

// Gathers the objects first and deletes them in one call. IDs without a local object are passed
// over, as there is nothing left to delete.
void NVLFetchRecordChangesOperation::deleteObjectsForDeletedRecords()
{
    QList<ManagedObject*> doomed;
    for (const auto& id : std::as_const(m_deletedRecordIDs)) {
        auto* object = mapping::libraryObjectForCloudRecordID(id, context());
        // An object that moved to another zone (a feed shared since) is not the deleted record.
        if (!object || mapping::cloudRecordID(*object).zoneID != id.zoneID) {
            continue;
        }
        if (object->entity().name() == QLatin1String("FeedItem")) {
            if (auto* feed = object->value(QStringLiteral("feed")).value<ManagedObject*>()) {
                // Noted while the item still has its feed; after the deletion the link could no
                // longer be relied on.
                m_feedIDsToReorder.insert(feed->objectID());
            }
        }
        doomed.append(object);
    }
    if (auto deleted = context()->deleteObjects(doomed); !deleted) {
        qCWarning(lcFetchChanges, "Error deleting records: %s", qPrintable(deleted.error().debugDescription()));
    }
}

void NVLFetchRecordChangesOperation::setSharletImportHandlers(NVLLibraryImportManager* importManager,
                                                              NVLLibraryChangeManager* changeManager)
{
    // Without a manager an empty function is passed. Its type is spelled out to choose the other
    // overload; takeSharletImports() then returns at once and leaves the import records alone.
    if (!importManager) {
        setSharletImportHandlers(std::function<Result<void>(const QVariantMap&)>(), changeManager);
        return;
    }
    // The lambda keeps a plain pointer, so the manager must live at least until the job has taken
    // its imports.
    setSharletImportHandlers(
        [importManager](const QVariantMap& values) { return importManager->processSharletCloudImport(values); },
        changeManager);
}

void NVLFetchRecordChangesOperation::takeSharletImports()
{
    if (!m_takeImport || m_sharletImports.isEmpty()) {
        return;
    }
    const auto outcome = imports::takeSharletImports(m_sharletImports, m_takeImport);
    // Only imports that were taken are handed over for deletion. Failed and refused ones just
    // appear in the counts of the log line.
    if (m_changeManager && !outcome.taken.isEmpty()) {
        m_changeManager->deleteSharletImportRecordIDs(outcome.taken);
    }
    qCInfo(lcFetchChanges, "Took %lld imports (%lld failed, %lld refused)",
           static_cast<long long>(outcome.taken.size()), static_cast<long long>(outcome.failed.size()),
           static_cast<long long>(outcome.refused.size()));
}

// Updates the object of a record or creates it, then notes where the result differs from the
// server. The record is passed by value because merging may replace it. It must run on the
// context's queue, as it does from updateLibraryWithChanges().
void NVLFetchRecordChangesOperation::updateLibraryObjectForRecord(Record record)
{
    auto* object = mapping::libraryObjectForCloudRecordID(record.recordID(), context());
    // What the server holds; the merged record may differ from it in the fields not yet sent.
    const auto downloaded = record;
    if (object) {
        // Fields edited here and not sent yet keep their local values, whatever the dates say:
        // the server's modification date is the other writer's upload time, not the edit's.
        const auto keys =
            m_pendingChangedKeys && !object->isInserted() ? m_pendingChangedKeys(record.recordID()) : QSet<QString>();
        if (!keys.isEmpty()) {
            qCInfo(lcFetchChanges, "Merging changes not yet sent: %s (%s)", qPrintable(record.recordID().recordName),
                   qPrintable(QStringList(keys.begin(), keys.end()).join(QLatin1Char(','))));
            record = merging::mergeChangesForLocalRecordChange(*object, record, keys);
        }
        mapping::updateFromCloudRecord(*object, record);
    } else if (record.recordType() == NVLFeed::entityName()) {
        object = mapping::libraryObjectFromCloudRecord(record, context());
        auto* feed = dynamic_cast<NVLFeed*>(object);
        // A new feed that names no folder, or one not found here, would hang outside the tree, so
        // it goes to the root folder.
        if (feed && !feed->parentFolder()) {
            if (auto* library = privateLibrary()) {
                feed->setParentFolder(library->rootFolder());
            }
        }
    } else if (record.recordType() == QLatin1String("FeedItem")) {
        object = insertItem(record);
    } else {
        object = mapping::libraryObjectFromCloudRecord(record, context());
    }
    if (!object) {
        return;
    }
    if (auto* attributes = dynamic_cast<NVLSharedFeedAttributes*>(object)) {
        // The feed stands where this user's attributes put it.
        moveFeedIntoItsFolder(*attributes, attributes->parentFolder());
    }
    if (object->entity().name() == QLatin1String("FeedItem")) {
        if (auto* feed = object->value(QStringLiteral("feed")).value<ManagedObject*>()) {
            m_feedIDsToReorder.insert(feed->objectID());
        }
        // Done after the update, when the item has its final feed and guid, so that a later record
        // with the same guid in this run finds it.
        if (m_itemsByGuid) {
            m_itemsByGuid->add(object);
        }
    }
    // Say the server has title A and an unsent local edit has title B: the merge keeps B, the
    // comparison with the downloaded copy yields the title key, and it is noted under the record's
    // ID. Compared with the merged record, the difference would not show.
    const auto differing = merging::changedKeysSinceRecord(*object, downloaded);
    if (!differing.isEmpty()) {
        m_changedKeysByModifiedRecordIDs.insert(record.recordID(), differing);
        qCInfo(lcFetchChanges, "Record modified during fetch: %s (%s)", qPrintable(record.recordID().recordName),
               qPrintable(QStringList(differing.begin(), differing.end()).join(QLatin1Char(','))));
    }
    mapping::cleanupAssetFiles(*object);
}

NVLLibraryObject* NVLFetchRecordChangesOperation::insertItem(const Record& record)
{
    // The same item made on two machines arrives under one guid: the newer one stays.
    const auto feedReference = record.value(QStringLiteral("feed")).value<Reference>();
    auto* feed = mapping::libraryObjectForCloudRecordID(feedReference.recordID, context());
    const auto guid = record.value(QStringLiteral("guid")).toString();
    // Without a local feed or a guid there is nothing to compare by, and the item is simply
    // created. Feeds are ranked before their items, so a feed from the same download is already
    // present.
    if (feed && !guid.isEmpty()) {
        auto indexed = m_itemsByGuid ? m_itemsByGuid->find(feed, guid) : std::nullopt;
        if (!indexed) {
            FetchRequest request(QStringLiteral("FeedItem"));
            request.setPredicate(Predicate::andPredicate(
                {Predicate::equal(QStringLiteral("feed"), QVariant::fromValue<ManagedObject*>(feed)),
                 Predicate::equal(QStringLiteral("guid"), guid)}));
            request.setFetchLimit(1);
            auto found = context()->fetch(request);
            // A failed or empty query puts a null pointer into the optional, not nullopt, so it
            // can be dereferenced below and means no duplicate.
            indexed = found && !found->isEmpty() ? found->first() : nullptr;
        }
        if (*indexed) {
            auto* existing = dynamic_cast<NVLLibraryObject*>(*indexed);
            const auto local = existing->value(QStringLiteral("dateRecordChanged")).toDateTime();
            // The existing item wins ties: changed at 10:05 it stays against a record of 10:05 or
            // 10:03, and gives way to one of 10:06. Without a valid local date the record wins;
            // with one, a record that has no date loses.
            if (local.isValid() && (!record.modificationDate().isValid() || local >= record.modificationDate())) {
                qCInfo(lcFetchChanges, "Duplicate items found for GUID %s: choosing existing item", qPrintable(guid));
                return existing;
            }
            qCInfo(lcFetchChanges, "Duplicate items found for GUID %s: choosing inserted item", qPrintable(guid));
            (void)context()->deleteObject(existing);
        }
    }
    // A replaced item may still be in the index, but find() skips deleted objects, so the next
    // record with this guid meets the new one.
    return mapping::libraryObjectFromCloudRecord(record, context());
}

// Moves the stored positions forward: the database token of the current scope and the token of
// each zone fetched in this run. Other zones keep theirs. It must stay the last step, since the
// next fetch starts after these positions and would not bring skipped changes again.
void NVLFetchRecordChangesOperation::storeTokens()
{
    context()->performAndWait([&] {
        auto* library = privateLibrary();
        if (!library) {
            return;
        }
        if (databaseScope() == DatabaseScope::Private) {
            library->setPrivateDatabaseServerChangeToken(QVariant::fromValue(m_databaseServerChangeToken));
        } else {
            library->setSharedDatabaseServerChangeToken(QVariant::fromValue(m_databaseServerChangeToken));
        }
        for (auto it = m_serverChangeTokensByZoneID.cbegin(); it != m_serverChangeTokensByZoneID.cend(); ++it) {
            library->setServerChangeToken(it.value(), it.key());
        }
        if (auto saved = context()->save(); !saved) {
            qCWarning(lcFetchChanges, "Error saving after updating change tokens: %s",
                      qPrintable(saved.error().debugDescription()));
        }
    });
}
