#pragma once

#include "platform/cloudkit/CloudDatabase.h"

#include <QUrl>

class NVLFeed;
class NVLLibraryObject;

namespace nvl {
class ManagedObjectContext;
class ManagedObjectModel;
} // namespace nvl

// Feeds shared with other users. The layer shares whole zones, so a shared feed and everything
// below it live in a zone of their own ("Feed-" and the feed's identifier), which the owner offers
// to a participant and the participant accepts from an invitation URL. What arrives from a shared
// zone is filtered: only the feed's own content of that very zone is ever applied.
namespace nvl::cloud::sharing {

inline const QString FeedIdentifierShareKey = QStringLiteral("NVLFeedIdentifier");
inline const QString ShareRecordType = QStringLiteral("cloudkit.share");
inline const QString ShareRecordName = QStringLiteral("cloudkit.zoneshare");
inline const QString ShareTitleKey = QStringLiteral("title");
inline const QString ShareZonePrefix = QStringLiteral("Feed-");

// The zone the owner keeps the shared feed in.
RecordZoneID shareZoneID(const QString& feedIdentifier);
// The shared feed's own record in its share zone ("Feed|<identifier>" in "Feed-<identifier>").
bool isShareRootRecordID(const RecordID& recordID);
// The share record stored in a feed's "cloudShareData": system fields of a record in the share zone.
Record shareRecord(const RecordZoneID& zoneID, const QString& feedIdentifier, const QString& title);

// The zone that holds the object's record: a shared feed's zone for the feed and its content,
// else the library zone.
RecordZoneID libraryObjectZoneID(const NVLLibraryObject& object);
// The feed that owns the object, the object itself when it is a feed, or null.
const NVLFeed* owningFeed(const NVLLibraryObject& object);

// "nivolo://share?owner=…&zone=…&feed=…": what a participant opens to accept a share.
struct ShareInvitation {
    QString ownerName;
    QString feedIdentifier;
    RecordZoneID zoneID() const;
    bool operator==(const ShareInvitation&) const = default;
};
QUrl invitationURL(const ShareInvitation& invitation);
// Null for anything but a well-formed invitation (scheme, owner, a feed identifier and its zone).
std::optional<ShareInvitation> invitationFromURL(const QUrl& url);

// Entities whose records belong to a feed: the feed and what it owns, directly or below.
bool isFeedContentEntity(const ManagedObjectModel& model, const QString& entityName);

enum class SharedRecordVerdict {
    Accept,
    // The record is not in the shared zone it was fetched from.
    OtherZone,
    // Library, folders, devices, imports, shared attributes, or a name of another entity.
    NotFeedContent,
    // The local object it would change lives in another zone (the user's own, or another share).
    LocalObjectInOtherZone,
};
// Whether a record (saved or deleted: its type is then taken from its name) fetched from a
// shared zone may be applied. `localObjectZone` is the zone of the object the record name
// matches, when there is one.
SharedRecordVerdict sharedRecordVerdict(const ManagedObjectModel& model, const RecordZoneID& sharedZone,
                                        const QString& recordType, const RecordID& recordID,
                                        const std::optional<RecordZoneID>& localObjectZone);

// A shared zone's fetched changes with everything not acceptable taken out (and logged).
struct FilteredZoneChanges {
    QList<Record> changedRecords;
    QList<RecordID> deletedRecordIDs;
    QList<RecordID> rejected;
};
// `zoneOfLocalObject` answers the zone of the local object a record name matches, if any.
FilteredZoneChanges
filterSharedZoneChanges(const ManagedObjectModel& model, const RecordZoneID& sharedZone, const ZoneChanges& changes,
                        const std::function<std::optional<RecordZoneID>(const RecordID&)>& zoneOfLocalObject);

// The same, matching record names against the objects of the context.
FilteredZoneChanges filterSharedZoneChanges(const RecordZoneID& sharedZone, const ZoneChanges& changes,
                                            ManagedObjectContext* context);

// What deleting a feed does in the cloud: the owner's feed is deleted on the server; another
// user's feed is only removed here and its share is left, so the owner keeps it.
struct FeedDeletionPlan {
    bool deleteServerRecords = true;
    std::optional<RecordZoneID> zoneToLeave;
};
FeedDeletionPlan feedDeletionPlan(const NVLFeed& feed);

// The questions and reports of sharing; the share sheet and alerts answer them.
class SharingDelegate {
public:
    virtual ~SharingDelegate() = default;
    virtual void didEncounterErrorAcceptingShare(const Error& error, const ShareInvitation& invitation) = 0;
    // The accepted share's feed should now be fetched from the shared database.
    virtual void fetchAcceptedShare(const ShareInvitation& invitation) = 0;
};

// Accepts the invitation (the participant's side) in the user's database; true when accepted.
bool acceptShare(const ShareInvitation& invitation, CloudDatabase& database, SharingDelegate& delegate,
                 quint64 cloudDebug = 0);
// The same for an invitation URL; a URL that is not one is reported as an error.
bool acceptShare(const QUrl& invitationURL, CloudDatabase& database, SharingDelegate& delegate, quint64 cloudDebug = 0);

} // namespace nvl::cloud::sharing
