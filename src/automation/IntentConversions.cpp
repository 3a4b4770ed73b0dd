/*
 * Turns feeds, folders, items and categories of the library into keyed values for automation, and
 * finds the library object again from an identifier. An item is built in layers: its own fields
 * first, then empty values for the extension fields, then real values for the extensions that the
 * feed's settings turn on. Folders are converted recursively, with their feeds and subfolders
 * nested inside. Feed, item and folder look-ups share one fetch template, while categories go
 * through their model class. Dates travel as maps of numbered parts, and the two date functions at
 * the end convert in both directions.
 */
#include "automation/IntentConversions.h"

#include "automation/IntentEnumerations.h"

#include "model/NVLFolder.h"
#include "model/extensions/NVLDublinCoreItemAttributes.h"
#include "model/extensions/NVLMediaItemAttributes.h"
#include "model/extensions/NVLPodcastItemAttributes.h"
#include "model/extensions/NVLSparkleItemAttributes.h"
#include "model/extensions/NVLSparkleItemEnclosure.h"
#include "model/feed/NVLCategory.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedChannelAttributes.h"
#include "model/feed/NVLFeedItem.h"
#include "model/feed/NVLFeedSettings.h"
#include "model/feed/NVLItemEnclosure.h"
#include "model/publishing/NVLFeedPublishingSettings.h"
#include "model/publishing/NVLItemEnclosureUpload.h"
#include "model/publishing/NVLPodcastItemImageUpload.h"
#include "model/weblog/NVLWeblog.h"
#include "model/weblog/NVLWordPressItemAttributes.h"
#include "platform/store/FetchRequest.h"
#include "platform/store/ManagedObjectContext.h"
#include "text/DateExtensions.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QTimeZone>

namespace IntentConversions {

namespace {

using namespace IntentEnumerations;

// These are free functions with no class to supply a translation context, so the context is fixed
// here. Changing that name detaches the strings from their existing translations.
QString tr(const char* text)
{
    return QCoreApplication::translate("IntentConversions", text);
}

// An empty URL gives a null string, and anything else keeps its percent-encoding, so a space in a
// path comes out as %20 and the text can be parsed again in strict mode.
QString urlText(const QUrl& url)
{
    return url.isEmpty() ? QString() : url.toString(QUrl::FullyEncoded);
}

// Shared by the feed, item and folder look-ups. A null context, a failed fetch, an empty result
// and an object of another class than T all end in null, so a caller can't tell these cases apart.
template <class T>
T* firstWithIdentifier(const QString& entity, const QString& identifier, nvl::ManagedObjectContext* context)
{
    if (!context) {
        return nullptr;
    }
    nvl::FetchRequest request(entity);
    request.setPredicate(nvl::Predicate::equal(QStringLiteral("identifier"), identifier));
    // One match is enough. The request sets no sort order, so if two objects had the same
    // identifier, which one comes back would be up to the store.
    request.setFetchLimit(1);
    const auto found = context->fetch(request);
    if (!found || found->isEmpty()) {
        return nullptr;
    }
    return dynamic_cast<T*>(found->first());
}

// Writes the file and its next upload time together or not at all. If the file can't be reached,
// neither key is set, and setEmptyExtensionValues doesn't supply them either, so a reader must
// expect both to be missing.
void setUploadFile(NVLIntentsFeedItem& converted, const NVLFileUpload* upload, const QString& fileKey,
                   const QString& nextTimeKey)
{
    // A null upload yields no file here, which is why upload can be dereferenced inside the branch
    // without a check of its own.
    if (const std::optional<AutomationFile> file = reachableUploadFile(upload)) {
        converted.setValue(fileKey, QVariant::fromValue(*file));
        converted.setValue(nextTimeKey, upload->uploadNextTime());
    }
}

// Replaces the empty podcast values that setEmptyExtensionValues has put in place. Without podcast
// attributes it returns at once and those empty values stand.
void setPodcastValues(NVLIntentsFeedItem& converted, const NVLPodcastItemAttributes* podcast)
{
    if (!podcast) {
        return;
    }
    converted.setValue(QStringLiteral("episodeTitle"), podcast->title());
    // The type stays 0 when none of the three tests holds. They run in order, so the first that is
    // true decides.
    qint64 type = EpisodeTypeUnknown;
    if (podcast->isFullEpisode()) {
        type = FullEpisode;
    } else if (podcast->isTrailer()) {
        type = Trailer;
    } else if (podcast->isBonus()) {
        type = Bonus;
    }
    converted.setValue(QStringLiteral("episodeType"), type);
    converted.setValue(QStringLiteral("episodeSeason"), podcast->season());
    converted.setValue(QStringLiteral("episodeNumber"), podcast->episode());
    converted.setValue(QStringLiteral("episodeAuthor"), podcast->author());
    converted.setValue(QStringLiteral("episodeDuration"), podcast->duration());
    // The comparison is exact and case-sensitive: "explicit" gives 1, "clean" gives 2, and other
    // text, including an empty one or "Explicit", gives 0.
    const QString advisory = podcast->advisory();
    converted.setValue(QStringLiteral("episodeAdvisory"), advisory == QStringLiteral("explicit") ? Explicit
                                                          : advisory == QStringLiteral("clean")  ? Clean
                                                                                                 : AdvisoryUnknown);
    // yesNo gives 1 or 2, so a plain "no" arrives as 2. The 0 from setEmptyExtensionValues
    // therefore keeps its own meaning: no podcast data for this item.
    converted.setValue(QStringLiteral("episodeBlocked"), yesNo(podcast->block()));
    converted.setValue(QStringLiteral("episodeCaptioned"), yesNo(podcast->isCloseCaptioned()));
    converted.setValue(QStringLiteral("episodeSubtitle"), podcast->subtitle());
    converted.setValue(QStringLiteral("episodeSummary"), podcast->summary());
    converted.setValue(QStringLiteral("episodeImageURL"), urlText(podcast->imageURL()));
    setUploadFile(converted, podcast->imageUpload(), QStringLiteral("episodeImageUploadFile"),
                  QStringLiteral("episodeImageUploadNextTime"));
}

// Version, signature and system values come from the enclosure, the rest from the item's
// attributes. Either pointer may be null independently of the other, so the enclosure part has to
// run before the early return for missing attributes.
void setSparkleValues(NVLIntentsFeedItem& converted, const NVLSparkleItemAttributes* sparkle,
                      const NVLSparkleItemEnclosure* enclosure)
{
    if (enclosure) {
        converted.setValue(QStringLiteral("sparkleAppVersion"), enclosure->version());
        converted.setValue(QStringLiteral("sparkleShortVersion"), enclosure->shortVersionString());
        converted.setValue(QStringLiteral("sparkleDeltaFrom"), enclosure->deltaFrom());
        converted.setValue(QStringLiteral("sparkleOperatingSystem"), enclosure->operatingSystem());
        converted.setValue(QStringLiteral("sparkleDSASignature"), enclosure->dsaSignature());
        converted.setValue(QStringLiteral("sparkleEdDSASignature"), enclosure->edDSASignature());
    }
    if (!sparkle) {
        return;
    }
    converted.setValue(QStringLiteral("sparkleCriticalUpdate"), yesNo(sparkle->criticalUpdate()));
    converted.setValue(QStringLiteral("sparkleReleaseNotes"), urlText(sparkle->releaseNotesLink()));
    converted.setValue(QStringLiteral("sparkleFullReleaseNotes"), urlText(sparkle->fullReleaseNotesLink()));
    converted.setValue(QStringLiteral("sparkleMinimumSystemVersion"), sparkle->minimumSystemVersion());
    converted.setValue(QStringLiteral("sparkleMaximumSystemVersion"), sparkle->maximumSystemVersion());
    converted.setValue(QStringLiteral("sparklePhasedRolloutInterval"), sparkle->phasedRolloutInterval());
    converted.setValue(QStringLiteral("sparkleChannel"), sparkle->channel());
    // As with the podcast advisory, only the exact lower-case words count; other text becomes
    // InstallationUnknown.
    const QString installation = sparkle->installationType();
    converted.setValue(QStringLiteral("sparkleInstallationType"),
                       installation == QStringLiteral("application") ? InstallationApplication
                       : installation == QStringLiteral("package")   ? InstallationPackage
                                                                     : InstallationUnknown);
    // The stored numbers and the enumeration are ordered differently, so the value must be mapped,
    // not copied: stored 1 (all versions) becomes 2, and stored 3 (below a version) becomes 1.
    converted.setValue(QStringLiteral("sparkleInformationalUpdate"),
                       informationUpdateFromStored(sparkle->informationalUpdate()));
    // Splitting an empty string would give a list with one empty entry, so the empty case is
    // handled apart. "1.0,1.1" gives two entries; spaces around a comma are not trimmed.
    const QString versions = sparkle->informationalUpdateVersions();
    converted.setValue(QStringLiteral("sparkleInformationUpdateVersions"),
                       versions.isEmpty() ? QStringList() : versions.split(QLatin1Char(',')));
    converted.setValue(QStringLiteral("sparkleInformationalUpdateBelowVersion"),
                       sparkle->informationalUpdateBelowVersion());
    converted.setValue(QStringLiteral("sparkleIgnoreSkippedUpgradesBelowVersion"),
                       sparkle->ignoreSkippedUpgradesBelowVersion());
    converted.setValue(QStringLiteral("sparkleMinimumAutoupdateVersion"), sparkle->minimumAutoupdateVersion());
}

// The extension groups stay at their empty values unless the feed uses the extension.
void setEmptyExtensionValues(NVLIntentsFeedItem& converted)
{
    // Setting each key to a null string keeps it in the result even when the extension is off. A
    // new text value in one of the extension groups needs its key here as well, or it will be
    // missing for feeds without that extension.
    for (const char* key : {"episodeTitle",
                            "episodeAuthor",
                            "episodeSubtitle",
                            "episodeSummary",
                            "episodeImageURL",
                            "mediaThumbnailURL",
                            "dublinCoreCreator",
                            "sparkleAppVersion",
                            "sparkleShortVersion",
                            "sparkleDeltaFrom",
                            "sparkleReleaseNotes",
                            "sparkleFullReleaseNotes",
                            "sparkleMinimumSystemVersion",
                            "sparkleMaximumSystemVersion",
                            "sparkleOperatingSystem",
                            "sparkleChannel",
                            "sparkleDSASignature",
                            "sparkleEdDSASignature",
                            "sparkleInformationalUpdateBelowVersion",
                            "sparkleIgnoreSkippedUpgradesBelowVersion",
                            "sparkleMinimumAutoupdateVersion"}) {
        converted.setValue(QLatin1String(key), QString());
    }
    // Numbers and enumerations get a typed 0, which the enumerations define as "absent", so these
    // keys hold an integer whether or not the extension is used.
    for (const char* key : {"episodeType", "episodeSeason", "episodeNumber", "episodeDuration", "episodeAdvisory",
                            "episodeBlocked", "episodeCaptioned", "sparkleCriticalUpdate",
                            "sparklePhasedRolloutInterval", "sparkleInstallationType", "sparkleInformationalUpdate"}) {
        converted.setValue(QLatin1String(key), qint64(0));
    }
    converted.setValue(QStringLiteral("sparkleInformationUpdateVersions"), QStringList());
    converted.setValue(QStringLiteral("wordPressTags"), QStringList());
}

// True only for a feed that posts to a weblog which can supply tags. Each test guards the next, so
// a null feed, missing publishing settings or a missing weblog simply gives false.
bool feedGetsTags(const NVLFeed* feed)
{
    const NVLFeedPublishingSettings* publishing = feed ? feed->publishingSettings() : nullptr;
    return publishing && publishing->postToWeblog() && publishing->weblog() && publishing->weblog()->canGetTags();
}

} // namespace

// Climbs by recursion to the root, then appends one segment per level: a folder "Tech" in "News"
// below the root gives "Top Level → News → Tech". A null folder or one without a parent also
// counts as top level, which lets intentsFeed pass a feed's parent unchecked.
QString displayPath(const NVLFolder* folder)
{
    if (!folder || folder->isRootFolder() || !folder->parentFolder()) {
        return tr("Top Level");
    }
    // The name is filled into its own segment before joining, so a "%1" in a parent folder's name
    // is not taken for a placeholder.
    return displayPath(folder->parentFolder()) + tr(" → %1").arg(folder->name());
}

// The category must not be null. The identifier comes from the category's own intents object, the
// same form that categoryWithIdentifier hands back to the model, so this map can be sent in again
// as an object argument.
QVariantMap intentsCategoryMap(const NVLCategory* category)
{
    const NVLIntentsCategory converted = category->intentsCategory();
    return {{QStringLiteral("identifier"), converted.identifier()},
            {QStringLiteral("displayString"), converted.displayString()},
            {QStringLiteral("subtitleString"), QString()},
            {QStringLiteral("name"), converted.name()},
            {QStringLiteral("domain"), converted.domain()}};
}

// The feed must not be null, but its channel and publishing settings may be; their text values are
// then empty strings and the keys stay present.
NVLIntentsFeed intentsFeed(const NVLFeed* feed)
{
    NVLIntentsFeed converted(feed->identifier(), feed->name(), displayPath(feed->parentFolder()));
    const NVLFeedChannelAttributes* channel = feed->channel();
    const NVLFeedPublishingSettings* publishing = feed->publishingSettings();
    converted.setValue(QStringLiteral("name"), feed->name());
    converted.setValue(QStringLiteral("title"), channel ? channel->title() : QString());
    converted.setValue(QStringLiteral("link"), channel ? urlText(channel->link()) : QString());
    converted.setValue(QStringLiteral("descriptionText"), channel ? channel->descriptionText() : QString());
    converted.setValue(QStringLiteral("feedURL"), publishing ? urlText(publishing->feedURL()) : QString());
    // Unlike the text values, this key is left out entirely when there is no valid date, because a
    // map of components has no empty form that names a date.
    if (publishing && publishing->dateLastPublished().isValid()) {
        converted.setValue(QStringLiteral("dateLastPublished"), dateComponentsMap(publishing->dateLastPublished()));
    }
    QList<QVariantMap> categories;
    for (const NVLCategory* category : feed->itemCategories()) {
        categories.append(intentsCategoryMap(category));
    }
    converted.setValue(QStringLiteral("itemCategories"), QVariant::fromValue(categories));
    return converted;
}

// Calls itself for each subfolder, so the result holds the whole tree below the folder, feeds and
// their categories included. The cost grows with the size of that tree. The folder must not be
// null.
NVLIntentsFolder intentsFolder(const NVLFolder* folder)
{
    NVLIntentsFolder converted(folder->identifier(), folder->name(), displayPath(folder));
    QList<QVariantMap> feeds;
    QList<QVariantMap> subfolders;
    // Children are sorted into two lists by their class. Each list keeps the order of
    // orderedChildren, but how feeds and subfolders were interleaved is lost. A child of another
    // class is skipped.
    for (const NVLFolderItem* child : folder->orderedChildren()) {
        if (const auto* feed = dynamic_cast<const NVLFeed*>(child)) {
            feeds.append(intentsFeed(feed).toVariantMap());
        } else if (const auto* subfolder = dynamic_cast<const NVLFolder*>(child)) {
            subfolders.append(intentsFolder(subfolder).toVariantMap());
        }
    }
    converted.setValue(QStringLiteral("feeds"), QVariant::fromValue(feeds));
    converted.setValue(QStringLiteral("subfolders"), QVariant::fromValue(subfolders));
    return converted;
}

// The item must not be null; its feed and enclosure may be. Without a feed there are no settings,
// so the extension values all stay empty.
NVLIntentsFeedItem intentsItem(const NVLFeedItem* item)
{
    const NVLFeed* feed = item->feed();
    // "No Title" is used for the display string only. The "title" value below keeps the real,
    // possibly empty title, so a caller can still see that there is none.
    NVLIntentsFeedItem converted(item->identifier(), item->title().isEmpty() ? tr("No Title") : item->title(),
                                 feed ? feed->name() : QString());
    converted.setValue(QStringLiteral("title"), item->title());
    converted.setValue(QStringLiteral("link"), urlText(item->link()));
    converted.setValue(QStringLiteral("uniqueID"), item->guid());
    converted.setValue(QStringLiteral("guidIsPermaLink"), qint64(item->guidIsPermaLink() ? 1 : 0));
    converted.setValue(QStringLiteral("author"), item->author());
    converted.setValue(QStringLiteral("sourceName"), item->sourceName());
    converted.setValue(QStringLiteral("sourceURL"), urlText(item->sourceURL()));
    converted.setValue(QStringLiteral("comments"), urlText(item->comments()));
    const NVLItemEnclosure* enclosure = item->enclosure();
    converted.setValue(QStringLiteral("enclosureURL"), enclosure ? urlText(enclosure->url()) : QString());
    converted.setValue(QStringLiteral("enclosureType"), enclosure ? enclosure->type() : QString());
    converted.setValue(QStringLiteral("enclosureLength"), enclosure ? enclosure->length() : qint64(0));
    if (enclosure) {
        setUploadFile(converted, enclosure->upload(), QStringLiteral("enclosureUploadFile"),
                      QStringLiteral("enclosureUploadNextTime"));
    }
    converted.setValue(QStringLiteral("descriptionText"), item->descriptionText());
    // Must run before the extension blocks below, since it overwrites their keys and would erase
    // values already set.
    setEmptyExtensionValues(converted);

    // The feed's settings decide, not the item's data: attributes left on an item whose feed has
    // the extension turned off are not reported.
    const NVLFeedSettings* settings = feed ? feed->settings() : nullptr;
    if (settings && settings->usePodcastsExtension()) {
        setPodcastValues(converted, item->podcastAttributes());
    }
    if (settings && settings->useMediaExtension() && item->mediaAttributes()) {
        converted.setValue(QStringLiteral("mediaThumbnailURL"), urlText(item->mediaAttributes()->thumbnailURL()));
    }
    if (settings && settings->useDublinCoreExtension() && item->dublinCoreAttributes()) {
        converted.setValue(QStringLiteral("dublinCoreCreator"), item->dublinCoreAttributes()->creator());
    }
    // No null check on the attributes is needed here, because setSparkleValues accepts null for
    // either argument.
    if (settings && settings->useSparkleExtension()) {
        setSparkleValues(converted, item->sparkleAttributes(), enclosure ? enclosure->sparkleEnclosure() : nullptr);
    }
    if (feedGetsTags(feed) && item->wordPressAttributes()) {
        converted.setValue(QStringLiteral("wordPressTags"), item->wordPressAttributes()->tagList());
    }
    return converted;
}

// Each test rules out one case: no upload, a URL that is not a local file, a path that doesn't
// exist, and a directory. Presence is checked at the moment of the call, so the file may be gone
// when the answer is used.
std::optional<AutomationFile> reachableUploadFile(const NVLFileUpload* upload)
{
    if (!upload) {
        return std::nullopt;
    }
    const QUrl url = upload->localFileURL();
    if (!url.isLocalFile()) {
        return std::nullopt;
    }
    const QFileInfo file(url.toLocalFile());
    if (!file.exists() || !file.isFile()) {
        return std::nullopt;
    }
    // The MIME type is worked out from the file's name and, where needed, its contents, so this
    // may read from the disk. The last member is left empty.
    return AutomationFile{file.fileName(), QMimeDatabase().mimeTypeForFile(file).name(), {}};
}

NVLFeed* feedWithIdentifier(const QString& identifier, nvl::ManagedObjectContext* context)
{
    return firstWithIdentifier<NVLFeed>(NVLFeed::entityName(), identifier, context);
}

NVLFeedItem* itemWithIdentifier(const QString& identifier, nvl::ManagedObjectContext* context)
{
    return firstWithIdentifier<NVLFeedItem>(NVLFeedItem::entityName(), identifier, context);
}

NVLFolder* folderWithIdentifier(const QString& identifier, nvl::ManagedObjectContext* context)
{
    return firstWithIdentifier<NVLFolder>(NVLFolder::entityName(), identifier, context);
}

// Doesn't use firstWithIdentifier: the identifier is wrapped in an intents category with an empty
// display string, and the model class resolves it. What happens with a null context is thus
// decided there.
NVLCategory* categoryWithIdentifier(const QString& identifier, nvl::ManagedObjectContext* context)
{
    return NVLCategory::categoryFromIntentsCategory(NVLIntentsCategory(identifier, QString()), context);
}

// Each part is widened to a 64-bit integer, the number type that IntentParameters also produces,
// so the map can be passed to dateFromComponents unchanged.
QVariantMap dateComponentsMap(const QDateTime& date)
{
    const DateExtensions::DateComponents components = DateExtensions::intentsComponents(date);
    return {{QStringLiteral("era"), qint64(components.era)},      {QStringLiteral("year"), qint64(components.year)},
            {QStringLiteral("month"), qint64(components.month)},  {QStringLiteral("day"), qint64(components.day)},
            {QStringLiteral("hour"), qint64(components.hour)},    {QStringLiteral("minute"), qint64(components.minute)},
            {QStringLiteral("second"), qint64(components.second)}};
}

// Only the year is required; missing parts fall back to the start of the period. Year 2024 with
// month 2 gives 1 February 2024, 00:00:00. Parts out of range are refused, not carried over: 30
// February gives nothing.
std::optional<QDateTime> dateFromComponents(const QVariantMap& components)
{
    // The fallback applies only when the key is missing. A given 0 is kept, so month 0 makes the
    // date invalid instead of meaning January.
    auto part = [&](const char* key, int fallback) {
        const QVariant value = components.value(QLatin1String(key));
        return value.isValid() ? int(value.toLongLong()) : fallback;
    };
    int year = part("year", 0);
    // Era 0 counts years before the common era, which QDate numbers -1, -2 and so on.
    if (components.contains(QStringLiteral("era")) && part("era", 1) == 0) {
        // Year 44 with era 0 becomes -44. With era 1, or with no era, the year is used as given.
        year = -year;
    }
    const QDate day(year, part("month", 1), part("day", 1));
    const QTime time(part("hour", 0), part("minute", 0), part("second", 0));
    // Validity is tested on the day and the time separately, before they are combined, so hour 24
    // or minute 60 is refused too.
    if (!components.contains(QStringLiteral("year")) || !day.isValid() || !time.isValid()) {
        return std::nullopt;
    }
    // The zone is read at each call, so the same components name another instant after the
    // system's time zone changes.
    return QDateTime(day, time, QTimeZone::systemTimeZone());
}

} // namespace IntentConversions
