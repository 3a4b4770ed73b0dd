/*
 * Adds items to a feed and changes the general, podcast and appcast values of existing ones. Each
 * handle() follows the same path: answer Failure without a library, find the object by identifier
 * in a fresh child context, apply the parameters, save the child, then answer with the item. An
 * error answer returns before the save or after a failed one, and dropping the child undoes the
 * setters already called, so changes must stay within the child. resolve() and provideOptions()
 * read the main context instead and set no values.
 */
#include "automation/NVLItemIntentHandlers.h"

#include "automation/IntentConversions.h"
#include "automation/IntentEnumerations.h"

#include "model/extensions/NVLDublinCoreItemAttributes.h"
#include "model/extensions/NVLMediaItemAttributes.h"
#include "model/extensions/NVLPodcastItemAttributes.h"
#include "model/extensions/NVLSparkleItemAttributes.h"
#include "model/extensions/NVLSparkleItemEnclosure.h"
#include "model/feed/NVLCategory.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedItem.h"
#include "model/feed/NVLFeedSettings.h"
#include "model/feed/NVLItemEnclosure.h"
#include "model/publishing/NVLFeedPublishingSettings.h"
#include "model/publishing/NVLItemEnclosureUpload.h"
#include "model/publishing/NVLPodcastItemImageUpload.h"
#include "model/weblog/NVLWeblog.h"
#include "model/weblog/NVLWordPressItemAttributes.h"
#include "platform/store/ManagedObjectContext.h"

#include <QCoreApplication>
#include <QFileInfo>

using namespace IntentConversions;
using namespace IntentEnumerations;

namespace {

// Both formats need %1 and %2, which saveChildContext() fills. The first serves adding an item and
// setting its general properties, the second the podcast and appcast handlers.
const char* const CouldNotSave = "Couldn't save changes in %1: %2";
const char* const CannotSave = "Cannot save changes in %1: %2";

// Strips spaces and tabs from both ends and leaves other whitespace, such as line breaks, in
// place. For a space, a tab, News and a space, seven characters, start stops at 2 and end at 6, so
// mid(2, 4) gives News. Text of blanks alone brings start up to end and yields an empty string.
QString trimmed(const QString& text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (start < end && blank(text.at(start))) {
        ++start;
    }
    while (end > start && blank(text.at(end - 1))) {
        --end;
    }
    return text.mid(start, end - start);
}

// Reads one flag of the feed's settings, chosen by a pointer to its getter. A missing feed or
// missing settings count as an extension not in use, so callers can pass item->feed() unchecked.
bool usesExtension(const NVLFeed* feed, bool (NVLFeedSettings::*flag)() const)
{
    return feed && feed->settings() && (feed->settings()->*flag)();
}

} // namespace

// Looks the categories up in the order given. An identifier without a match is skipped silently,
// so the result can be shorter than the input or empty. Callers pass the context that holds the
// item, so that item and categories come from the same one.
QList<NVLCategory*> categoriesWithIdentifiers(const QStringList& identifiers, nvl::ManagedObjectContext* context)
{
    QList<NVLCategory*> categories;
    for (const QString& identifier : identifiers) {
        if (NVLCategory* category = categoryWithIdentifier(identifier, context)) {
            categories.append(category);
        }
    }
    return categories;
}

// AddNewItemToFeed

void NVLAddNewItemToFeedIntentHandler::handle(const IntentParameters& intent, const Completion& completion)
{
    if (!library()) {
        completion(NVLAddNewItemToFeedIntentResponse(NVLIntentResponse::Failure));
        return;
    }
    // The child lives until the method returns, so item stays usable for the response after the
    // save. A return before the save drops the new item with it.
    const std::unique_ptr<nvl::ManagedObjectContext> child = makeChildContext();
    NVLFeed* feed = feedWithIdentifier(intent.identifier(QStringLiteral("feed")), child.get());
    if (!feed) {
        // The feed went between the resolve and the handle: no item can be added.
        completion(NVLAddNewItemToFeedIntentResponse(NVLIntentResponse::Failure));
        return;
    }
    NVLFeedItem* item = feed->addNewItemAsDraft(false);
    // The title is written without a has() check, unlike the other values; resolve() asks for one
    // as long as the trimmed text is empty.
    item->setTitle(intent.text(QStringLiteral("title")));
    if (intent.has(QStringLiteral("link"))) {
        item->setLink(intent.url(QStringLiteral("link")));
    }
    if (intent.has(QStringLiteral("descriptionText"))) {
        item->setDescriptionText(intent.text(QStringLiteral("descriptionText")));
    }
    const QStringList categories = intent.identifiers(QStringLiteral("categories"));
    if (!categories.isEmpty()) {
        item->setCategories(categoriesWithIdentifiers(categories, child.get()));
    }
    if (intent.has(QStringLiteral("enclosureUploadFile"))) {
        const QString path = intent.path(QStringLiteral("enclosureUploadFile"));
        // The message depends on what stands at the path: a folder exists but is no file and gets
        // the first text, while a missing or unreadable file gets the second.
        if (!canAccessFileForReading(path) || !QFileInfo(path).isFile()) {
            completion(NVLAddNewItemToFeedIntentResponse::invalidEnclosureFileIntentResponseWithEnclosureErrorString(
                QFileInfo(path).exists() && !QFileInfo(path).isFile()
                    ? QCoreApplication::translate("NVLIntentHandler", "The enclosure %1 is not a file.").arg(path)
                    : QCoreApplication::translate("NVLIntentHandler", "The enclosure file %1 cannot be read.")
                          .arg(path)));
            return;
        }
        if (const nvl::Result<void> taken = item->enclosure()->updateEnclosureFromFileURL(QUrl::fromLocalFile(path));
            !taken) {
            completion(NVLAddNewItemToFeedIntentResponse::invalidEnclosureFileIntentResponseWithEnclosureErrorString(
                taken.error().localizedDescription()));
            return;
        }
    }
    if (!saveChildContext(*child, CouldNotSave)) {
        completion(NVLAddNewItemToFeedIntentResponse(NVLIntentResponse::Failure));
        return;
    }
    NVLAddNewItemToFeedIntentResponse response(NVLIntentResponse::Success);
    response.setItem(intentsItem(item));
    completion(response);
}

// Settles one parameter at a time. A parameter not handled here, such as categories, gets no
// result at all, which differs from notRequired().
std::optional<NVLResolutionResult> NVLAddNewItemToFeedIntentHandler::resolve(const QString& parameter,
                                                                             const IntentParameters& intent)
{
    if (parameter == QStringLiteral("feed")) {
        return resolveFeed(intent);
    }
    if (parameter == QStringLiteral("title")) {
        // A title of blanks counts as missing; otherwise the trimmed text, not the text as given,
        // becomes the resolved value.
        const QString title = trimmed(intent.text(QStringLiteral("title")));
        return title.isEmpty() ? NVLResolutionResult::needsValue() : NVLResolutionResult::success(title);
    }
    if (parameter == QStringLiteral("link")) {
        // The URL travels as a string in encoded form, so a space in its path appears as %20.
        return intent.has(QStringLiteral("link"))
                   ? NVLResolutionResult::success(intent.url(QStringLiteral("link")).toString(QUrl::FullyEncoded))
                   : NVLResolutionResult::notRequired();
    }
    if (parameter == QStringLiteral("descriptionText")) {
        const QString text = trimmed(intent.text(QStringLiteral("descriptionText")));
        return text.isEmpty() ? NVLResolutionResult::notRequired() : NVLResolutionResult::success(text);
    }
    if (parameter == QStringLiteral("enclosureUploadFile")) {
        if (intent.has(QStringLiteral("enclosureUploadFile"))) {
            const QString path = intent.path(QStringLiteral("enclosureUploadFile"));
            // isBundle() catches packages, which are folders that macOS shows as one file. A path
            // where nothing exists meets none of the conditions below and resolves with success;
            // handle() is what turns it down.
            const QFileInfo file(path);
            // A FIFO or a device is no file to upload either.
            if (file.isDir() || file.isBundle() || (file.exists() && !file.isFile())) {
                return NVLResolutionResult::unsupportedForReason(NVLResolutionResult::EnclosureFileIsFolderOrPackage);
            }
            return NVLResolutionResult::success(path);
        }
        // Without a file the feed decides: an item for a podcast or appcast feed is asked for an
        // enclosure, another item is not. An unknown feed falls under the second case because
        // usesExtension() is false for null.
        const NVLFeed* feed = feedWithIdentifier(intent.identifier(QStringLiteral("feed")), mainContext());
        if (usesExtension(feed, &NVLFeedSettings::usePodcastsExtension) ||
            usesExtension(feed, &NVLFeedSettings::useSparkleExtension)) {
            return NVLResolutionResult::needsValue();
        }
        return NVLResolutionResult::notRequired();
    }
    return std::nullopt;
}

std::optional<NVLIntentHandler::Options>
NVLAddNewItemToFeedIntentHandler::provideOptions(const QString& parameter, const IntentParameters& intent)
{
    if (parameter == QStringLiteral("feed")) {
        return Options(feedOptions(false));
    }
    if (parameter == QStringLiteral("categories")) {
        const NVLFeed* feed = feedWithIdentifier(intent.identifier(QStringLiteral("feed")), mainContext());
        if (!feed) {
            // An unknown feed is reported as an error inside the optional; std::nullopt would
            // instead say that the parameter has no options.
            return Options(nvl::Unexpected(intentError(
                ErrorDomain, 10001, QCoreApplication::translate("NVLIntentHandler", "The feed cannot be found."))));
        }
        QList<QVariantMap> categories;
        for (const NVLCategory* category : feed->itemCategories()) {
            categories.append(intentsCategoryMap(category));
        }
        return Options(categories);
    }
    return std::nullopt;
}

// SetPropertiesOnItem

void NVLSetPropertiesOnItemIntentHandler::setItemValues(NVLFeedItem* item, const IntentParameters& intent)
{
    // Each value is written just when its parameter is given, so a value left out of the intent
    // stays as it is on the item.
    if (intent.has(QStringLiteral("title"))) {
        item->setTitle(intent.text(QStringLiteral("title")));
    }
    if (intent.has(QStringLiteral("link"))) {
        item->setLink(intent.url(QStringLiteral("link")));
    }
    if (intent.has(QStringLiteral("author"))) {
        item->setAuthor(intent.text(QStringLiteral("author")));
    }
    if (intent.has(QStringLiteral("comments"))) {
        item->setComments(intent.url(QStringLiteral("comments")));
    }
    if (intent.has(QStringLiteral("sourceName"))) {
        item->setSourceName(intent.text(QStringLiteral("sourceName")));
    }
    if (intent.has(QStringLiteral("sourceURL"))) {
        item->setSourceURL(intent.url(QStringLiteral("sourceURL")));
    }
    if (intent.has(QStringLiteral("descriptionText"))) {
        item->setDescriptionText(intent.text(QStringLiteral("descriptionText")));
    }
    if (intent.has(QStringLiteral("uniqueID"))) {
        item->setGuid(intent.text(QStringLiteral("uniqueID")));
    }
    // The date is stored in UTC: 12:00 at an offset of +02:00 becomes 10:00, the same moment.
    if (const std::optional<QDateTime> date = intent.date(QStringLiteral("pubDate"))) {
        item->setPubDate(date->toUTC());
    }
    // A number other than these two leaves the flag as it is. Testing for PermaLinkYes alone would
    // turn an intent without a choice into a No.
    const qint64 permaLink = intent.enumeration(QStringLiteral("guidIsPermaLink"));
    if (permaLink == PermaLinkYes || permaLink == PermaLinkNo) {
        item->setGuidIsPermaLink(permaLink == PermaLinkYes);
    }
}

void NVLSetPropertiesOnItemIntentHandler::handle(const IntentParameters& intent, const Completion& completion)
{
    using Response = NVLSetPropertiesOnItemIntentResponse;
    if (!library()) {
        completion(Response(NVLIntentResponse::Failure));
        return;
    }
    const std::unique_ptr<nvl::ManagedObjectContext> child = makeChildContext();
    NVLFeedItem* item = itemWithIdentifier(intent.identifier(QStringLiteral("item")), child.get());
    if (!item) {
        completion(Response(Response::ItemNotFound));
        return;
    }
    setItemValues(item, intent);

    const bool hasFile = intent.has(QStringLiteral("enclosureUploadFile"));
    // One of these three values beside a file is already a conflict, since the file and the values
    // would both set the same enclosure.
    const bool hasEnclosureValues = intent.has(QStringLiteral("enclosureURL")) ||
                                    intent.has(QStringLiteral("enclosureLength")) ||
                                    intent.has(QStringLiteral("enclosureType"));
    NVLItemEnclosure* enclosure = item->enclosure();
    if (hasFile) {
        if (hasEnclosureValues) {
            completion(Response(Response::EnclosureConflict));
            return;
        }
        const QString path = intent.path(QStringLiteral("enclosureUploadFile"));
        // Tested ahead of the update so that a file that cannot be opened gets its own code, 101,
        // while 102 is left for a failure of the update itself.
        if (!canAccessFileForReading(path)) {
            completion(Response(Response::EnclosureFileNotAccessible));
            return;
        }
        if (const nvl::Result<void> taken = enclosure->updateEnclosureFromFileURL(QUrl::fromLocalFile(path)); !taken) {
            qWarning("Error updating enclosure in %s: %s", qUtf8Printable(className()),
                     qUtf8Printable(taken.error().localizedDescription()));
            completion(Response::invalidEnclosureFileIntentResponseWithEnclosureErrorString(
                taken.error().localizedDescription()));
            return;
        }
    } else if (hasEnclosureValues) {
        // The item then refers to the given address instead of a file of its own.
        if (NVLItemEnclosureUpload* upload = enclosure->upload()) {
            (void)child->deleteObject(upload);
        }
        if (intent.has(QStringLiteral("enclosureURL"))) {
            enclosure->setUrl(intent.url(QStringLiteral("enclosureURL")));
        }
        if (intent.has(QStringLiteral("enclosureType"))) {
            enclosure->setType(intent.text(QStringLiteral("enclosureType")));
        }
        if (intent.has(QStringLiteral("enclosureLength"))) {
            enclosure->setLength(intent.number(QStringLiteral("enclosureLength")));
        }
    }
    const QStringList categories = intent.identifiers(QStringLiteral("categories"));
    if (!categories.isEmpty()) {
        item->setCategories(categoriesWithIdentifiers(categories, child.get()));
    }
    // Can be null, so each use below tests it.
    NVLFeed* feed = item->feed();
    // Giving a thumbnail turns the media extension on for the whole feed, not for this item alone.
    // The order is flag, updateForFeedExtensions(), then mediaAttributes(), whose result is tested
    // before the address is written.
    if (intent.has(QStringLiteral("mediaThumbnailURL")) && feed && feed->settings()) {
        feed->settings()->setUseMediaExtension(true);
        feed->updateForFeedExtensions();
        if (item->mediaAttributes()) {
            item->mediaAttributes()->setThumbnailURL(intent.url(QStringLiteral("mediaThumbnailURL")));
        }
    }
    if (intent.has(QStringLiteral("dublinCoreCreator")) && feed && feed->settings()) {
        feed->settings()->setUseDublinCoreExtension(true);
        feed->updateForFeedExtensions();
        if (item->dublinCoreAttributes()) {
            item->dublinCoreAttributes()->setCreator(intent.text(QStringLiteral("dublinCoreCreator")));
        }
    }
    // Tags switch nothing on, unlike the two values above. They are written just when the feed
    // posts to a weblog whose canGetTags() is true and the item has WordPress attributes;
    // otherwise they are left out and the call can still succeed.
    const QStringList tags = intent.texts(QStringLiteral("wordPressTags"));
    const NVLFeedPublishingSettings* publishing = feed ? feed->publishingSettings() : nullptr;
    if (!tags.isEmpty() && publishing && publishing->postToWeblog() && publishing->weblog() &&
        publishing->weblog()->canGetTags() && item->wordPressAttributes()) {
        item->wordPressAttributes()->setTagList(tags);
    }
    if (!saveChildContext(*child, CouldNotSave)) {
        completion(Response(NVLIntentResponse::Failure));
        return;
    }
    Response response(NVLIntentResponse::Success);
    response.setItem(intentsItem(item));
    completion(response);
}

std::optional<NVLIntentHandler::Options>
NVLSetPropertiesOnItemIntentHandler::provideOptions(const QString& parameter, const IntentParameters& intent)
{
    if (parameter != QStringLiteral("categories")) {
        return std::nullopt;
    }
    // Looked up in the main context, so an item that exists just in an unsaved child is not found.
    const NVLFeedItem* item = itemWithIdentifier(intent.identifier(QStringLiteral("item")), mainContext());
    if (!item || !item->feed()) {
        return Options(nvl::Unexpected(
            intentError(ErrorDomain, 10001,
                        QCoreApplication::translate(
                            "NVLIntentHandler", "Either the item hasn't been created yet or it cannot be found."))));
    }
    QList<QVariantMap> categories;
    for (const NVLCategory* category : item->feed()->itemCategories()) {
        categories.append(intentsCategoryMap(category));
    }
    return Options(categories);
}

// SetPodcastPropertiesOnItem

void NVLSetPodcastPropertiesOnItemIntentHandler::handle(const IntentParameters& intent, const Completion& completion)
{
    using Response = NVLSetPodcastPropertiesOnItemIntentResponse;
    if (!library()) {
        completion(Response(NVLIntentResponse::Failure));
        return;
    }
    const std::unique_ptr<nvl::ManagedObjectContext> child = makeChildContext();
    NVLFeedItem* item = itemWithIdentifier(intent.identifier(QStringLiteral("item")), child.get());
    if (!item) {
        completion(Response(Response::ItemNotFound));
        return;
    }
    // Here the extension must already be in use; unlike the media and Dublin Core values, a
    // podcast value does not switch it on. The attributes object is tested too, because it is used
    // without a check from here on.
    if (!usesExtension(item->feed(), &NVLFeedSettings::usePodcastsExtension) || !item->podcastAttributes()) {
        completion(Response(Response::PodcastExtensionNotUsed));
        return;
    }
    NVLPodcastItemAttributes* podcast = item->podcastAttributes();
    if (intent.has(QStringLiteral("title"))) {
        podcast->setTitle(intent.text(QStringLiteral("title")));
    }
    static const QHash<qint64, QString> episodeTypes = {
        {FullEpisode, QStringLiteral("full")}, {Trailer, QStringLiteral("trailer")}, {Bonus, QStringLiteral("bonus")}};
    // contains() guards the write: value() gives an empty string for a number not in the table,
    // which would overwrite the stored episode type.
    if (episodeTypes.contains(intent.enumeration(QStringLiteral("type")))) {
        podcast->setEpisodeType(episodeTypes.value(intent.enumeration(QStringLiteral("type"))));
    }
    if (intent.has(QStringLiteral("season"))) {
        podcast->setSeason(intent.number(QStringLiteral("season")));
    }
    if (intent.has(QStringLiteral("episode"))) {
        podcast->setEpisode(intent.number(QStringLiteral("episode")));
    }
    if (intent.has(QStringLiteral("duration"))) {
        podcast->setDuration(intent.number(QStringLiteral("duration")));
    }
    if (intent.has(QStringLiteral("author"))) {
        podcast->setAuthor(intent.text(QStringLiteral("author")));
    }
    // A value other than Explicit or Clean leaves the advisory as it is, so this method cannot
    // clear it.
    const qint64 advisory = intent.enumeration(QStringLiteral("advisory"));
    if (advisory == Explicit || advisory == Clean) {
        podcast->setAdvisory(advisory == Explicit ? QStringLiteral("explicit") : QStringLiteral("clean"));
    }
    // This flag and the next work as guidIsPermaLink does: Yes and No are written, another value
    // changes nothing.
    const qint64 blocked = intent.enumeration(QStringLiteral("blocked"));
    if (blocked == BlockedYes || blocked == BlockedNo) {
        podcast->setBlock(blocked == BlockedYes);
    }
    const qint64 captioned = intent.enumeration(QStringLiteral("captioned"));
    if (captioned == CaptionedYes || captioned == CaptionedNo) {
        podcast->setIsCloseCaptioned(captioned == CaptionedYes);
    }
    if (intent.has(QStringLiteral("summary"))) {
        podcast->setSummary(intent.text(QStringLiteral("summary")));
    }
    if (intent.has(QStringLiteral("subtitle"))) {
        podcast->setSubtitle(intent.text(QStringLiteral("subtitle")));
    }
    // The artwork comes from a file or from an address, not both. The conflict shows up after
    // values were set above, and leaving without a save drops them.
    if (intent.has(QStringLiteral("imageUploadFile"))) {
        if (intent.has(QStringLiteral("imageURL"))) {
            completion(Response(Response::ArtworkConflict));
            return;
        }
        // An unreadable path is turned into a failed Result, so that it and a failure of
        // updateImageFromFileURL() share one answer below; just the text of the error reaches the
        // caller.
        const QString path = intent.path(QStringLiteral("imageUploadFile"));
        // A FIFO or device would block the reading of the image.
        const nvl::Result<void> taken =
            canAccessFileForReading(path)
                ? podcast->updateImageFromFileURL(QUrl::fromLocalFile(path))
                : nvl::Result<void>(nvl::Unexpected(
                      nvl::Error(QStringLiteral("NSCocoaErrorDomain"), 256,
                                 QCoreApplication::translate("NVLIntentHandler", "The file could not be read."))));
        if (!taken) {
            completion(
                Response::invalidArtworkIntentResponseWithImageErrorString(taken.error().localizedDescription()));
            return;
        }
    } else if (intent.has(QStringLiteral("imageURL"))) {
        if (NVLPodcastItemImageUpload* upload = podcast->imageUpload()) {
            (void)child->deleteObject(upload);
        }
        podcast->setImageURL(intent.url(QStringLiteral("imageURL")));
    }
    if (!saveChildContext(*child, CannotSave)) {
        completion(Response(NVLIntentResponse::Failure));
        return;
    }
    Response response(NVLIntentResponse::Success);
    response.setItem(intentsItem(item));
    completion(response);
}

// SetSparklePropertiesOnItem

void NVLSetSparklePropertiesOnItemIntentHandler::handle(const IntentParameters& intent, const Completion& completion)
{
    using Response = NVLSetSparklePropertiesOnItemIntentResponse;
    if (!library()) {
        completion(Response(NVLIntentResponse::Failure));
        return;
    }
    const std::unique_ptr<nvl::ManagedObjectContext> child = makeChildContext();
    NVLFeedItem* item = itemWithIdentifier(intent.identifier(QStringLiteral("item")), child.get());
    if (!item) {
        completion(Response(Response::ItemNotFound));
        return;
    }
    // Both pointers are fetched first because one condition below decides on all of them. The
    // appcast enclosure hangs on the item's enclosure, so an item without one also answers
    // AppcastExtensionNotUsed.
    NVLSparkleItemAttributes* sparkle = item->sparkleAttributes();
    NVLSparkleItemEnclosure* enclosure = item->enclosure() ? item->enclosure()->sparkleEnclosure() : nullptr;
    if (!usesExtension(item->feed(), &NVLFeedSettings::useSparkleExtension) || !sparkle || !enclosure) {
        completion(Response(Response::AppcastExtensionNotUsed));
        return;
    }
    // Short forms that take the key as a const char pointer, the type used in the tables below.
    // They read it as Latin-1, so keys must stay within that character set.
    auto given = [&](const char* key) { return intent.has(QLatin1String(key)); };
    auto text = [&](const char* key) { return intent.text(QLatin1String(key)); };
    if (given("appVersion")) {
        enclosure->setVersion(text("appVersion"));
    }
    const qint64 critical = intent.enumeration(QStringLiteral("criticalUpdate"));
    if (critical == CriticalYes || critical == CriticalNo) {
        sparkle->setCriticalUpdate(critical == CriticalYes);
    }
    // These four are always written, also when the intent leaves them empty.
    if (const qint64 stored = storedFromInformationUpdate(intent.enumeration(QStringLiteral("informationalUpdate")));
        stored >= 0) {
        // A negative number from the conversion is not stored, and the present value stays.
        sparkle->setInformationalUpdate(stored);
    }
    // The versions are kept as one string: 1.0 and 1.1 become 1.0,1.1. Without the parameter an
    // empty string replaces the stored list, so a caller who wants to keep it must send it again.
    sparkle->setInformationalUpdateVersions(
        given("informationalUpdateVersions")
            ? intent.texts(QStringLiteral("informationalUpdateVersions")).join(QLatin1Char(','))
            : QString());
    sparkle->setInformationalUpdateBelowVersion(text("informationalUpdateBelowVersion"));
    // InstallationUnknown is a choice that clears the type, while a number outside the three cases
    // leaves it as it is.
    switch (intent.enumeration(QStringLiteral("installationType"))) {
    case InstallationUnknown:
        sparkle->setInstallationType(QString());
        break;
    case InstallationApplication:
        sparkle->setInstallationType(QStringLiteral("application"));
        break;
    case InstallationPackage:
        sparkle->setInstallationType(QStringLiteral("package"));
        break;
    default:
        break;
    }
    if (given("phasedRolloutInterval")) {
        sparkle->setPhasedRolloutInterval(intent.number(QStringLiteral("phasedRolloutInterval")));
    }
    if (given("releaseNotes")) {
        sparkle->setReleaseNotesLink(intent.url(QStringLiteral("releaseNotes")));
    }
    if (given("fullReleaseNotes")) {
        sparkle->setFullReleaseNotesLink(intent.url(QStringLiteral("fullReleaseNotes")));
    }
    // The texts, by parameter: the appcast attributes' and the appcast enclosure's.
    using AttributesSetter = void (NVLSparkleItemAttributes::*)(const QString&);
    using EnclosureSetter = void (NVLSparkleItemEnclosure::*)(const QString&);
    // Pairs each parameter with a setter, so a new text needs one more row and no new branch. The
    // spellings differ in places: minimumAutoUpdateVersion goes to setMinimumAutoupdateVersion and
    // ignoreSkippedUpdatesBelowVersion to setIgnoreSkippedUpgradesBelowVersion.
    static const QList<std::pair<const char*, AttributesSetter>> attributeTexts = {
        {"channel", &NVLSparkleItemAttributes::setChannel},
        {"minimumSystemVersion", &NVLSparkleItemAttributes::setMinimumSystemVersion},
        {"maximumSystemVersion", &NVLSparkleItemAttributes::setMaximumSystemVersion},
        {"minimumAutoUpdateVersion", &NVLSparkleItemAttributes::setMinimumAutoupdateVersion},
        {"ignoreSkippedUpdatesBelowVersion", &NVLSparkleItemAttributes::setIgnoreSkippedUpgradesBelowVersion}};
    static const QList<std::pair<const char*, EnclosureSetter>> enclosureTexts = {
        {"shortVersion", &NVLSparkleItemEnclosure::setShortVersionString},
        {"deltaFrom", &NVLSparkleItemEnclosure::setDeltaFrom},
        {"operatingSystem", &NVLSparkleItemEnclosure::setOperatingSystem},
        {"dsaSignature", &NVLSparkleItemEnclosure::setDsaSignature},
        {"edDSASignature", &NVLSparkleItemEnclosure::setEdDSASignature}};
    for (const auto& [key, setter] : attributeTexts) {
        // The test keeps an absent text from overwriting the stored one.
        if (given(key)) {
            (sparkle->*setter)(text(key));
        }
    }
    for (const auto& [key, setter] : enclosureTexts) {
        if (given(key)) {
            (enclosure->*setter)(text(key));
        }
    }
    // The attributes and the enclosure are saved together; on failure neither change reaches the
    // library.
    if (!saveChildContext(*child, CannotSave)) {
        completion(Response(NVLIntentResponse::Failure));
        return;
    }
    Response response(NVLIntentResponse::Success);
    response.setItem(intentsItem(item));
    completion(response);
}
