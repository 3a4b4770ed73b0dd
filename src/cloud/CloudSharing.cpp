/*
 * Builds and reads share invitations, works out which zone a shared feed lives in, and decides
 * what may enter the library from another user's zone. An invitation URL is parsed and checked,
 * accepted in the database, and then handed to the delegate to fetch. Changes fetched from the
 * shared zone pass through filterSharedZoneChanges, which asks sharedRecordVerdict about ordinary
 * records and deletions and sorts them into accepted and rejected. Zone names and feed identifiers
 * are tied by one prefix, and both the parsing and the filtering lean on that tie.
 */
#include "cloud/CloudSharing.h"

#include "cloud/CloudModelMetadata.h"
#include "cloud/CloudRecordMapping.h"
#include "model/NVLLibraryObject.h"
#include "model/feed/FeedShareState.h"
#include "model/feed/NVLFeed.h"

#include "platform/store/ManagedObjectModel.h"

#include <QLoggingCategory>
#include <QUrlQuery>

Q_LOGGING_CATEGORY(lcCloudSharing, "nivolo.cloud.sharing")

namespace nvl::cloud::sharing {

namespace {

const QString FeedEntityName = QStringLiteral("Feed");
const QString UrlScheme = QStringLiteral("nivolo");
const QString UrlHost = QStringLiteral("share");

// Records that belong to the user's own library whatever zone they come from.
bool isLibraryOwnEntity(const QString& entityName)
{
    static const QSet<QString> names{QStringLiteral("Library"),       QStringLiteral("RootFolder"),
                                     QStringLiteral("Folder"),        QStringLiteral("Device"),
                                     QStringLiteral("SharletImport"), QStringLiteral("SharedFeedAttributes")};
    return names.contains(entityName);
}

bool isValidUUID(const QString& identifier)
{
    // The fixed identifiers are refused by name, whatever the general check says of them, so an
    // invitation cannot name the library or its root folder as its feed.
    return NVLLibraryObject::isValidIdentifier(identifier) && identifier != QStringLiteral("Library") &&
           identifier != QStringLiteral("RootFolder");
}

} // namespace

// This is the owner's view of the zone. A participant addresses the same zone name under the
// owner's name, which ShareInvitation::zoneID supplies.
RecordZoneID shareZoneID(const QString& feedIdentifier)
{
    return RecordZoneID{ShareZonePrefix + feedIdentifier, CurrentUserDefaultName};
}

bool isShareRootRecordID(const RecordID& recordID)
{
    const auto& zone = recordID.zoneID.zoneName;
    // In zone "Feed-42" only the name "Feed|42" matches; "Feed|43" there does not. The zone's
    // owner is not compared, so the answer is the same for owner and participant.
    return zone.startsWith(ShareZonePrefix) &&
           recordID.recordName == FeedEntityName + QLatin1Char('|') + zone.mid(ShareZonePrefix.size());
}

Record shareRecord(const RecordZoneID& zoneID, const QString& feedIdentifier, const QString& title)
{
    // The record name is fixed, so building the share again for a zone addresses the same record
    // instead of a second one.
    Record share(ShareRecordType, RecordID{ShareRecordName, zoneID});
    share.setValue(FeedIdentifierShareKey, feedIdentifier);
    share.setValue(ShareTitleKey, title);
    return share;
}

const NVLFeed* owningFeed(const NVLLibraryObject& object)
{
    // The walk starts at the object itself, which is how a feed comes out as its own owner.
    const NVLLibraryObject* current = &object;
    // The parent chain is short; the bound only guards against a cycle in a damaged store.
    for (int depth = 0; current && depth < 64; ++depth) {
        if (const auto* feed = dynamic_cast<const NVLFeed*>(current)) {
            return feed;
        }
        current = mapping::ownerObject(*current);
    }
    return nullptr;
}

RecordZoneID libraryObjectZoneID(const NVLLibraryObject& object)
{
    return mapping::recordZoneID(object);
}

RecordZoneID ShareInvitation::zoneID() const
{
    return RecordZoneID{ShareZonePrefix + feedIdentifier, ownerName};
}

QUrl invitationURL(const ShareInvitation& invitation)
{
    QUrl url;
    url.setScheme(UrlScheme);
    url.setHost(UrlHost);
    QUrlQuery query;
    // QUrlQuery takes values as percent-encoded text, so a raw "a%41" would be read back as "aA".
    // Encoded first, it travels as "a%2541" and invitationFromURL decodes it to the original.
    query.addQueryItem(QStringLiteral("owner"), QString::fromLatin1(QUrl::toPercentEncoding(invitation.ownerName)));
    query.addQueryItem(QStringLiteral("zone"),
                       QString::fromLatin1(QUrl::toPercentEncoding(invitation.zoneID().zoneName)));
    query.addQueryItem(QStringLiteral("feed"), invitation.feedIdentifier);
    url.setQuery(query);
    return url;
}

std::optional<ShareInvitation> invitationFromURL(const QUrl& url)
{
    if (!url.isValid() || url.scheme() != UrlScheme || url.host() != UrlHost ||
        (!url.path().isEmpty() && url.path() != QStringLiteral("/"))) {
        return std::nullopt;
    }
    const QUrlQuery query(url);
    // A parameter has to occur exactly once. With "feed=A&feed=B" there are two values and the
    // result is none, so no choice between them is ever made.
    const auto single = [&query](const QString& key) -> std::optional<QString> {
        const QStringList values = query.allQueryItemValues(key, QUrl::FullyDecoded);
        return values.size() == 1 ? std::optional(values.first()) : std::nullopt;
    };
    const auto owner = single(QStringLiteral("owner"));
    const auto zone = single(QStringLiteral("zone"));
    const auto feed = single(QStringLiteral("feed"));
    // The current user's placeholder name is refused as owner because the resulting zone would be
    // one of the user's own. An owner name of 63 UTF-16 units passes, one of 64 does not.
    if (!owner || !zone || !feed || owner->isEmpty() || *owner == CurrentUserDefaultName || owner->size() > 63) {
        return std::nullopt;
    }
    for (const QChar c : *owner) {
        if (c.category() == QChar::Other_Control) {
            return std::nullopt;
        }
    }
    ShareInvitation invitation{*owner, *feed};
    // The zone parameter is only compared, not kept: it must equal the prefix plus the feed
    // identifier, so feed 42 with zone "Feed-43" fails. Afterwards zoneID() derives the zone again
    // from the two stored fields.
    if (!isValidUUID(*feed) || *zone != invitation.zoneID().zoneName) {
        return std::nullopt;
    }
    return invitation;
}

bool isFeedContentEntity(const ManagedObjectModel& model, const QString& entityName)
{
    // This comes before the climb, so these entities are refused even if their parent
    // relationships would lead to a feed.
    if (isLibraryOwnEntity(entityName)) {
        return false;
    }
    // Up the owners; an owner of the entity's own kind (a subcategory's category) is passed over
    // for the next one (the category's podcast attributes).
    const EntityDescription* entity = model.entityNamed(entityName);
    // An unknown entity name gives null and falls through to false. The bound ends the climb if
    // the owners form a circle.
    for (int depth = 0; entity && depth < 64; ++depth) {
        if (entity->name() == FeedEntityName) {
            return true;
        }
        const EntityDescription* owner = nullptr;
        for (const auto* relationship : metadata::parentRelationships(*entity)) {
            const auto* destination = relationship->destinationEntity();
            // Kinship is tested in both directions, so neither a parent nor a child entity of the
            // current one counts as its owner. The first relationship that passes decides the next
            // step.
            if (destination && !entity->isKindOfEntity(destination) && !destination->isKindOfEntity(entity)) {
                owner = destination;
                break;
            }
        }
        entity = owner;
    }
    return false;
}

SharedRecordVerdict sharedRecordVerdict(const ManagedObjectModel& model, const RecordZoneID& sharedZone,
                                        const QString& recordType, const RecordID& recordID,
                                        const std::optional<RecordZoneID>& localObjectZone)
{
    // Only another user's feed zone is a share; their library zone never is.
    if (recordID.zoneID != sharedZone || sharedZone.ownerName == CurrentUserDefaultName ||
        !sharedZone.zoneName.startsWith(ShareZonePrefix)) {
        return SharedRecordVerdict::OtherZone;
    }
    // The name picks the local object; a type that differs from it would let a record reach an
    // object of another entity.
    const QString entityName = mapping::entityNameFromCloudRecordName(recordID.recordName);
    // A deletion comes with an empty type and is judged by its name alone. For a saved record both
    // must agree: type "Article" on a name that maps to "Feed" is refused.
    if ((!recordType.isEmpty() && recordType != entityName) || !isFeedContentEntity(model, entityName)) {
        return SharedRecordVerdict::NotFeedContent;
    }
    // Without a local object there is nothing to overwrite, and the record may create a new one.
    if (localObjectZone && *localObjectZone != sharedZone) {
        return SharedRecordVerdict::LocalObjectInOtherZone;
    }
    return SharedRecordVerdict::Accept;
}

FilteredZoneChanges
filterSharedZoneChanges(const ManagedObjectModel& model, const RecordZoneID& sharedZone, const ZoneChanges& changes,
                        const std::function<std::optional<RecordZoneID>(const RecordID&)>& zoneOfLocalObject)
{
    FilteredZoneChanges filtered;
    // Logs and collects each refusal as a side effect, so it should run once per record. The local
    // zone is looked up before the other checks, so zoneOfLocalObject has to cope with names that
    // are later refused.
    const auto verdict = [&](const QString& type, const RecordID& id) {
        const auto result = sharedRecordVerdict(model, sharedZone, type, id, zoneOfLocalObject(id));
        if (result != SharedRecordVerdict::Accept) {
            qCWarning(lcCloudSharing, "Ignoring record %s from shared zone %s of %s (%d)",
                      qUtf8Printable(id.recordName), qUtf8Printable(sharedZone.zoneName),
                      qUtf8Printable(sharedZone.ownerName), int(result));
            filtered.rejected.append(id);
        }
        return result == SharedRecordVerdict::Accept;
    };
    for (const auto& record : changes.changedRecords) {
        // The share's type is not its record name's entity, so the verdict would refuse it. It
        // goes round that check but still has to lie in the fetched zone.
        if (record.recordType() == ShareRecordType && record.recordID().zoneID == sharedZone) {
            // The share itself: the download stores it on its feed.
            filtered.changedRecords.append(record);
        } else if (verdict(record.recordType(), record.recordID())) {
            filtered.changedRecords.append(record);
        }
    }
    for (const auto& id : changes.deletedRecordIDs) {
        if (verdict(QString(), id)) {
            filtered.deletedRecordIDs.append(id);
        }
    }
    return filtered;
}

FilteredZoneChanges filterSharedZoneChanges(const RecordZoneID& sharedZone, const ZoneChanges& changes,
                                            ManagedObjectContext* context)
{
    // Both the context and its model are dereferenced, so neither may be null.
    return filterSharedZoneChanges(
        *context->model(), sharedZone, changes, [context](const RecordID& id) -> std::optional<RecordZoneID> {
            const auto* object = mapping::libraryObjectForCloudRecordName(id.recordName, context);
            return object ? std::optional(libraryObjectZoneID(*object)) : std::nullopt;
        });
}

FeedDeletionPlan feedDeletionPlan(const NVLFeed& feed)
{
    // The empty plan relies on the struct's defaults: delete the records on the server and leave
    // no zone.
    if (FeedShareState::isLocalRecord(feed.cloudShareData())) {
        return {};
    }
    const auto share = Record::fromSystemFields(feed.cloudShareData());
    // For another user's feed the server records stay even when the stored share cannot be
    // decoded; there is then just no zone to leave.
    return FeedDeletionPlan{false, share ? std::optional(share->recordID().zoneID) : std::nullopt};
}

bool acceptShare(const ShareInvitation& invitation, CloudDatabase& database, SharingDelegate& delegate,
                 quint64 cloudDebug)
{
    if (cloudDebug > 0) {
        qCInfo(lcCloudSharing, "Accepting share: %s", qUtf8Printable(invitationURL(invitation).toString()));
    }
    // The fetch is requested only after the database has accepted. A failure goes to the delegate
    // with the invitation and ends here without a retry.
    auto accepted = database.acceptShare(invitation.zoneID());
    if (!accepted) {
        qCWarning(lcCloudSharing, "Error accepting share: %s", qUtf8Printable(accepted.error().debugDescription()));
        delegate.didEncounterErrorAcceptingShare(accepted.error(), invitation);
        return false;
    }
    if (cloudDebug > 0) {
        qCInfo(lcCloudSharing, "Accepted share: %s (%s)", qUtf8Printable(invitation.feedIdentifier),
               qUtf8Printable(invitation.zoneID().zoneName));
    }
    delegate.fetchAcceptedShare(invitation);
    return true;
}

bool acceptShare(const QUrl& url, CloudDatabase& database, SharingDelegate& delegate, quint64 cloudDebug)
{
    const auto invitation = invitationFromURL(url);
    if (!invitation) {
        qCWarning(lcCloudSharing, "Error accepting share: not an invitation: %s",
                  qUtf8Printable(url.toDisplayString()));
        // No invitation could be parsed, so the delegate gets an empty one and must not expect an
        // owner or feed in it.
        delegate.didEncounterErrorAcceptingShare(
            cloudError(ErrorCode::InvalidArguments, QStringLiteral("The link is not a share invitation.")),
            ShareInvitation{});
        return false;
    }
    return acceptShare(*invitation, database, delegate, cloudDebug);
}

} // namespace nvl::cloud::sharing
