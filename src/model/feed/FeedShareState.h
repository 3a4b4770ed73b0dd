#pragma once

#include <QByteArray>

// What a feed's stored share (its "cloudShareData", the share record's system fields) says about
// the feed, for the model, which knows nothing of sync.
namespace FeedShareState {

// A readable share is stored.
bool isShared(const QByteArray& cloudShareData);
// The feed is the user's own: no share, or a share in one of the user's own zones. False for a
// feed another user shares with this one.
bool isLocalRecord(const QByteArray& cloudShareData);

} // namespace FeedShareState
