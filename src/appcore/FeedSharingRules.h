#pragma once

#include "platform/foundation/Error.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace nvl::cloud {
class Record;
}

// What sharing a feed with other people of the cloud database decides, without a window: the
// command's title and state, the names a share is offered to, what the share dialog's two
// callbacks do, and how the share progress sheet ends.
namespace FeedSharingRules {

// "Add People to “name”…" for the user's own feed, "Show Sharing Options for “name”…" for one
// another user shares with this one.
QString commandTitle(const QString& feedName, bool isLocalRecord);
// A feed, and the library is in the cloud with its first store done.
bool commandEnabled(bool hasFeed, bool storeInCloudDatabase, bool firstCloudStoreCompleted);

// The names typed into the share dialog: separated by commas, semicolons, spaces or lines.
struct Participants {
    QStringList names;   // in the order typed, each once
    QStringList refused; // names no database user can have, and the owner's own
};
Participants participantsFromText(const QString& text, const QString& ownerName);
// A database user name: at most 63 bytes (PostgreSQL's limit), no whitespace or control
// characters, none of the separators and not the layer's placeholder for the current user.
bool isParticipantName(const QString& name);

// After a share was saved: the feed keeps it, unless nobody besides the owner takes part (the share
// is always private here).
bool keepsSavedShare(int participantCountWithOwner);

// After sharing stopped: the user's own feed loses its share, another user's feed is removed here
// (which leaves that share; the owner's records stay).
enum class StopSharing { ClearShare, RemoveFeed };
StopSharing stopSharing(bool isLocalRecord);
// The feed a share belongs to: its "NVLFeedIdentifier", else the one its zone is named after.
QString feedIdentifierOfShare(const nvl::cloud::Record& share);

// How the share progress sheet ends on an error: a cancel silently with 0; otherwise, reporting
// errors itself, with the alert "Couldn't share feed." and 0; or, leaving the errors to its
// caller, with 1 (the caller reads the error).
struct ProgressEnd {
    int code = 0;
    bool showsAlert = false;
};
ProgressEnd progressEndForError(const nvl::Error& error, bool reportErrors);

} // namespace FeedSharingRules
