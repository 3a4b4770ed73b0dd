#pragma once

#include <QString>

class NVLFeed;

namespace nvl {
class UserDefaults;
} // namespace nvl

// The Items pane's edits of a feed, each one undo step named for the person.
namespace nvl::feedsettings {

// The defaults key new feeds take their choice of storing unpublished enclosures in the cloud from.
inline const QString StoreEnclosuresDefaultKey = QStringLiteral("NVLFeedEnableStoreEnclosuresInCloudByDefault");

// Sets the feed's maximum (and, with turnLimitOn, its limit) and lets the feed apply it at once.
void applyItemLimit(NVLFeed* feed, qint64 maximum, bool turnLimitOn, const QString& actionName);

// Stores (or stops storing) the feed's unpublished enclosures in the cloud; for all feeds, the
// choice becomes new feeds' default and applies to every feed of this library (not to those
// others shared).
void storeEnclosuresInCloud(NVLFeed* feed, bool store, bool allFeeds, UserDefaults& defaults,
                            const QString& actionName);

} // namespace nvl::feedsettings
