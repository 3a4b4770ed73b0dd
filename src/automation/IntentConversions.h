#pragma once

#include "automation/NVLIntentsObjects.h"

#include <QDateTime>
#include <QString>
#include <QVariantMap>

#include <optional>

class NVLCategory;
class NVLFeed;
class NVLFeedItem;
class NVLFileUpload;
class NVLFolder;
namespace nvl {
class ManagedObjectContext;
}

// The conversions of library objects into intents objects and the look-ups that find the library
// object again; functions over the model classes, which know nothing of automation.
namespace IntentConversions {

// "Top Level" for the root folder; otherwise the parent's path, " → " and the folder's name.
QString displayPath(const NVLFolder* folder);

NVLIntentsFeed intentsFeed(const NVLFeed* feed);
NVLIntentsFeedItem intentsItem(const NVLFeedItem* item);
NVLIntentsFolder intentsFolder(const NVLFolder* folder);
QVariantMap intentsCategoryMap(const NVLCategory* category);

// The file of an upload that can be reached (an existing regular file): its name and MIME type;
// the contents stay on disk (a media file is not copied into every answer). Nothing otherwise.
std::optional<AutomationFile> reachableUploadFile(const NVLFileUpload* upload);

// The first library object of that entity whose identifier is the given one, in context; null when
// there is none or the fetch fails. The folder look-up finds the root folder too.
NVLFeed* feedWithIdentifier(const QString& identifier, nvl::ManagedObjectContext* context);
NVLFeedItem* itemWithIdentifier(const QString& identifier, nvl::ManagedObjectContext* context);
NVLFolder* folderWithIdentifier(const QString& identifier, nvl::ManagedObjectContext* context);
NVLCategory* categoryWithIdentifier(const QString& identifier, nvl::ManagedObjectContext* context);

// Date components ("year", "month", "day", "hour", "minute", "second", optional "era") in the
// current time zone.
QVariantMap dateComponentsMap(const QDateTime& date);
// The date the components name in the current time zone; nothing when they name none.
std::optional<QDateTime> dateFromComponents(const QVariantMap& components);

} // namespace IntentConversions
