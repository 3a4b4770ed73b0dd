/*
 * Reads, writes, validates and edits the podcast tags of one feed item. Values read from a feed go
 * through the plain setters, and tags in use also switch on the matching field in the feed's view
 * settings, which decide what the item editor shows. The setters for type, season and episode
 * refresh the section key derived from them. Edits made with an undo manager register their own
 * undo step by object ID and suppress the store's, so that one edit is undone once.
 */
#include "model/extensions/NVLPodcastItemAttributes.h"

#include "model/StoreUndoSuppression.h"
#include "model/extensions/NVLPodcastChannelAttributes.h"
#include "model/extensions/NVLPodcastItemDefaultValues.h"
#include "model/extensions/NVLPodcastItemViewSettings.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedItem.h"
#include "model/feed/NVLItemDefaultValues.h"
#include "model/feed/NVLItemViewSettings.h"
#include "model/publishing/NVLPodcastItemImageUpload.h"
#include "text/StringExtensions.h"
#include "text/XMLNodeExtensions.h"

#include "platform/foundation/UndoManager.h"
#include "platform/store/ManagedObjectContext.h"

#include <QLoggingCategory>
#include <QPointer>
#include <QRegularExpression>

#include <optional>

Q_DECLARE_LOGGING_CATEGORY(lcPodcastAttributes)

namespace {

const QString UsePodcastsExtensionKeyPath = QStringLiteral("item.feed.settings.usePodcastsExtension");
// Ends with a dot because showField and the dependency lookup append the field name to it.
const QString ViewSettingsKeyPath = QStringLiteral("item.feed.itemViewSettings.podcastAttributes.");
const QString SectionSeparator = QStringLiteral("-");
// Stands in the season's place in the section key, so that items without a season sort after those
// of seasons 1 to 9998 in ascending order.
const QString NoSeason = QStringLiteral("9999");
// Keys are compared as text: within one season "99" sorts after "49", which sets a serial show's
// trailers apart from its other episodes.
const QString SerialTrailerSection = QStringLiteral("99");
const QString EpisodeSection = QStringLiteral("49");

// The flags of the item editor: flag key → field (view setting and errors key).
const QList<std::pair<QString, const char*>>& visibilityFlags()
{
    // One table serves both valueForKey and keyPathsForValuesAffectingValueForKey, so a flag added
    // here gets its value and its change notifications together. The field names must match the
    // view settings' keys and the keys in errors().
    static const QList<std::pair<QString, const char*>> flags{
        {QStringLiteral("showAdvisory"), "advisory"},
        {QStringLiteral("showAuthor"), "author"},
        {QStringLiteral("showDuration"), "duration"},
        {QStringLiteral("showEpisodeType"), "episodeType"},
        {QStringLiteral("showIsCloseCaptioned"), "isCloseCaptioned"},
        {QStringLiteral("showSubtitle"), "subtitle"},
        {QStringLiteral("showSummary"), "summary"},
        {QStringLiteral("showTitle"), "title"},
    };
    return flags;
}

// A whole number as feeds write it: decimal digits, white space around them allowed. Anything
// else (signs, letters, numbers past the 64-bit range) is no number, so that a malformed value is
// kept out instead of being read as another number.
std::optional<qint64> wholeNumber(const QString& text)
{
    // Eighteen digits fit into a qint64 whatever they are, so the conversion below cannot
    // overflow.
    static const QRegularExpression Digits(QStringLiteral("^\\s*(\\d{1,18})\\s*$"));
    const QRegularExpressionMatch match = Digits.match(text);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    return match.captured(1).toLongLong();
}

// Seconds as itunes:duration states them: "h:m:s", "m:s" or seconds; a part may carry a fraction,
// which is dropped.
std::optional<qint64> durationInSeconds(const QString& text)
{
    // Twelve digits a part keep the sum within 64 bits even when the first of three parts is
    // multiplied by 3600.
    static const QRegularExpression Part(QStringLiteral("^\\s*(\\d{1,12})(?:\\.\\d*)?\\s*$"));
    // Empty parts are kept by the split and then fail the pattern, so "1::5" and an empty text are
    // refused as a whole.
    const QStringList parts = text.split(u':');
    if (parts.size() > 3) {
        return std::nullopt;
    }
    qint64 seconds = 0;
    for (const QString& part : parts) {
        const QRegularExpressionMatch match = Part.match(part);
        if (!match.hasMatch()) {
            return std::nullopt;
        }
        // Each further part moves the sum up by a factor of 60: "1:02:03.5" gives 1, then 62, then
        // 3723. Parts are not limited to 59, so "90:00" is 5400 seconds.
        seconds = seconds * 60 + match.captured(1).toLongLong();
    }
    return seconds;
}

// Registers an undo that calls the undoable setter with the old value on the object found again
// by its ID (which in turn registers the redo), then sets the new value.
template <class T, class Setter>
void setUndoably(NVLPodcastItemAttributes* object, const T& current, const T& value, nvl::UndoManager* undoManager,
                 Setter setter)
{
    // Without this check, confirming an unchanged field would leave an undo step that does
    // nothing.
    if (current == value) {
        return;
    }
    nvl::ManagedObjectContext* context = object->managedObjectContext();
    if (undoManager != nullptr) {
        // The undo stack may outlive the context or be called after the manager is gone, so the
        // closure holds both weakly and does nothing once either has been destroyed.
        QPointer<nvl::ManagedObjectContext> weakContext = context;
        QPointer<nvl::UndoManager> manager = undoManager;
        // The closure keeps the ID instead of the object's address, which may no longer be valid
        // when the undo runs.
        const nvl::ManagedObjectID identity = object->objectID();
        undoManager->registerUndo(object, [weakContext, manager, identity, current, setter] {
            if (!weakContext || !manager) {
                return;
            }
            if (auto* attributes =
                    dynamic_cast<NVLPodcastItemAttributes*>(weakContext->objectRegisteredForID(identity))) {
                (attributes->*setter)(current, manager);
            }
        });
    }
    // Active until the function returns, so it covers the setter call below. Without it the store
    // would record the same change a second time. The null manager passed there selects the
    // setter's plain branch, which ends the recursion.
    const StoreUndoSuppression suppression(context, undoManager);
    (object->*setter)(value, nullptr);
}

} // namespace

// ---- reading and writing

void NVLPodcastItemAttributes::readElementWithName(const QString& name, const QString& value,
                                                   const nvl::XMLElement& element)
{
    // A malformed duration leaves the stored one as it was; it is not reset to 0.
    if (name == QLatin1StringView("duration")) {
        if (const auto seconds = durationInSeconds(value)) {
            setDuration(*seconds);
        } else {
            qCDebug(lcPodcastAttributes) << "Malformed duration skipped:" << value;
        }
    } else if (name == QLatin1StringView("season") || name == QLatin1StringView("episode")) {
        if (const auto number = wholeNumber(value)) {
            name == QLatin1StringView("season") ? setSeason(*number) : setEpisode(*number);
        } else {
            qCDebug(lcPodcastAttributes) << "Malformed" << name << "skipped:" << value;
        }
        // Season and episode have no view flag of their own; they are shown with the episode type.
        switchOnViewSetting("episodeType");
    } else if (name == QLatin1StringView("episodeType")) {
        // An empty element means a full episode. As that is the ordinary case, it does not switch
        // on the field, while "trailer", "bonus" or an unknown type does.
        const QString type = value.isEmpty() ? FullEpisode : value;
        setEpisodeType(type);
        if (type != FullEpisode) {
            switchOnViewSetting("episodeType");
        }
    } else if (name == QLatin1StringView("isClosedCaptioned") || name == QLatin1StringView("isCloseCaptioned")) {
        // Apple's name, and the misspelling feeds of earlier versions of this application carry.
        setIsCloseCaptioned(StringExtensions::isCaseInsensitiveEqualToString(value.trimmed(), QStringLiteral("yes")));
    } else {
        // The shared tags are stored by the base class first, because the conditions below ask
        // advisory() and block() for the values just read.
        NVLPodcastAttributes::readElementWithName(name, value, element);
        if (name == QLatin1StringView("summary") || name == QLatin1StringView("subtitle") ||
            name == QLatin1StringView("author") || name == QLatin1StringView("title")) {
            switchOnViewSetting(name.toLatin1().constData());
        } else if ((name == QLatin1StringView("explicit") && !advisory().isEmpty()) ||
                   (name == QLatin1StringView("block") && block())) {
            // Explicit and block share the advisory field. It is switched on only when the tag
            // left something to show, so a block that reads as false does not reveal it.
            switchOnViewSetting("advisory");
        }
    }
    // Other artwork named by a read item drops a local artwork file that is not pending. (The
    // section follows season and episode type through their setters.)
    if (name == QLatin1StringView("image")) {
        dropStaleArtworkUpload();
    }
}

// Follows item, feed, view settings and their podcast part, and does nothing if a link is absent,
// so an item can be read before it belongs to a feed. The settings belong to the feed: a tag found
// in one item shows the field for all its items. Nothing here switches a field off again.
void NVLPodcastItemAttributes::switchOnViewSetting(const char* key)
{
    const NVLFeedItem* owner = item();
    const NVLFeed* feed = owner ? owner->feed() : nullptr;
    NVLItemViewSettings* viewSettings = feed ? feed->itemViewSettings() : nullptr;
    if (NVLPodcastItemViewSettings* settings = viewSettings ? viewSettings->podcastAttributes() : nullptr) {
        // A flag the view settings always have: there is nothing to refuse.
        (void)settings->setValue(QString::fromLatin1(key), true);
    }
}

void NVLPodcastItemAttributes::writeToElement(nvl::XMLElement& element)
{
    // The shared tags come first in the element, followed by those of the episode.
    NVLPodcastAttributes::writeToElement(element);
    const auto append = [&element](const char* name, const QString& text) {
        element.addChild(XMLNodeExtensions::elementWithPrefix(Prefix, QString::fromLatin1(name), text));
    };
    // A duration of 0 counts as unset and is left out.
    if (const qint64 seconds = duration(); seconds > 0) {
        append("duration", QString::number(seconds));
    }
    const qint64 seasonNumber = season();
    const qint64 episodeNumber = episode();
    // Season and episode are positive numbers: an unset one (0) is not written.
    if (seasonNumber > 0) {
        append("season", QString::number(seasonNumber));
    }
    if (episodeNumber > 0) {
        append("episode", QString::number(episodeNumber));
    }
    if (const QString type = episodeType(); !type.isEmpty()) {
        append("episodeType", type);
    }
    if (const QString text = title(); !text.isEmpty()) {
        append("title", text);
    }
    // Only a set flag is written, and under Apple's spelling, whichever of the two names it was
    // read from. Reading ignores case, so "Yes" comes back as true.
    if (isCloseCaptioned()) {
        append("isClosedCaptioned", QStringLiteral("Yes"));
    }
}

bool NVLPodcastItemAttributes::validate()
{
    // Runs first because its findings are read back from errors() below and extended. The result
    // is taken from the merged map, so it covers the shared tags and the artwork upload alike.
    NVLPodcastAttributes::validate();
    QVariantMap errors = this->errors();
    if (NVLPodcastItemImageUpload* upload = imageUpload(); upload != nullptr && !upload->validate()) {
        errors.insert(QStringLiteral("imageUpload"), upload->errors());
    }
    // Replaces the whole map, which is why the base class's errors had to be copied into it.
    setErrors(errors);
    return errors.isEmpty();
}

// ---- episode type, season and section key

bool NVLPodcastItemAttributes::isFullEpisode() const
{
    // An item without a type counts as full. A type other than the three known ones is neither
    // full, trailer nor bonus.
    const QString type = episodeType();
    return type.isEmpty() || type == FullEpisode;
}

bool NVLPodcastItemAttributes::isTrailer() const
{
    return episodeType() == TrailerEpisode;
}

bool NVLPodcastItemAttributes::isBonus() const
{
    return episodeType() == BonusEpisode;
}

// Rebuilds the key from season, type and show. Season 2 gives "0002-49", its trailer in a serial
// show "0002-99", and an ordinary item without a season "9999-49". The show's own type also
// counts, but changing it does not pass through the setters here, so the key then needs a call of
// its own.
void NVLPodcastItemAttributes::updateSectionInfo()
{
    // A deleted object must not be written to again.
    if (isDeleted()) {
        return;
    }
    const qint64 seasonNumber = season();
    // Zero padding makes text order agree with number order: "0002" sorts before "0010", whereas
    // "2" would sort after "10".
    QString key = seasonNumber != 0 ? QString::asprintf("%04lld", static_cast<long long>(seasonNumber)) : NoSeason;
    key += SectionSeparator;
    const NVLFeedItem* owner = item();
    const NVLFeed* feed = owner ? owner->feed() : nullptr;
    const NVLPodcastChannelAttributes* show = feed ? feed->podcastAttributes() : nullptr;
    // Without a feed or a channel part the show is not taken for serial, so a trailer gets the
    // ordinary section.
    key += isTrailer() && show != nullptr && show->isSerialPodcast() ? SerialTrailerSection : EpisodeSection;
    // Writing only a different key spares the store a change when, for example, just the episode
    // number was set.
    if (key != sectionInfo()) {
        setSectionInfo(key);
    }
}

// The value is stored first because updateSectionInfo reads it back through isTrailer(). This
// override also serves reading, the editor and undo, so the key follows the type in each case.
void NVLPodcastItemAttributes::setEpisodeType(const QString& value)
{
    NVLPodcastItemAttributesAccessors::setEpisodeType(value);
    updateSectionInfo();
}

void NVLPodcastItemAttributes::setSeason(qint64 value)
{
    // Stored before the update, which takes the season from the accessor.
    NVLPodcastItemAttributesAccessors::setSeason(value);
    updateSectionInfo();
}

// The episode number is not part of the key; the update only catches up with a feed or show that
// has changed since the last one.
void NVLPodcastItemAttributes::setEpisode(qint64 value)
{
    NVLPodcastItemAttributesAccessors::setEpisode(value);
    updateSectionInfo();
}

// Gives a new object a key before any setter has run, so that it can be sorted and grouped from
// the start.
void NVLPodcastItemAttributes::awakeFromInsert()
{
    NVLPodcastItemAttributesAccessors::awakeFromInsert();
    updateSectionInfo();
}

// ---- default values and numbering

void NVLPodcastItemAttributes::populateWithDefaultValues()
{
    const NVLFeedItem* owner = item();
    const NVLFeed* feed = owner ? owner->feed() : nullptr;
    // Also protects numberAfterLatestEpisode, which uses the item and its feed without checking
    // them.
    if (feed == nullptr) {
        return;
    }
    const NVLItemDefaultValues* itemDefaults = feed->itemDefaultValues();
    if (const NVLPodcastItemDefaultValues* defaults = itemDefaults ? itemDefaults->podcastAttributes() : nullptr) {
        populateFromDefaultValuesObject(*defaults);
    }
    // Comes after the default values, so that a season or episode number they bring is found there
    // and kept.
    numberAfterLatestEpisode();
}

// The feed's episodes are asked for through their podcast attributes (season and episode are
// indexed there), so a feed of many unnumbered items is not read item by item
// (template-save-scaling).
void NVLPodcastItemAttributes::numberAfterLatestEpisode()
{
    // One of the two numbers is enough to leave both alone.
    if (season() != 0 || episode() != 0) {
        return;
    }
    NVLFeed* feed = item()->feed();
    nvl::ManagedObjectContext* context = managedObjectContext();
    // Saved episodes only: a new episode whose window never saved it (still open, or left behind
    // by a crash) holds no number yet.
    const nvl::Predicate inFeed =
        nvl::Predicate::equal(QStringLiteral("item.feed"), QVariant::fromValue<nvl::ManagedObject*>(feed)) &&
        !(nvl::Predicate::equal(QStringLiteral("item.isDraft"), true) &&
          nvl::Predicate::equal(QStringLiteral("item.draftSavedFirstTime"), false));
    const NVLPodcastChannelAttributes* show = feed->podcastAttributes();
    // A serial show is always numbered. Another show is numbered only if it already has an episode
    // with both a season and a number, so a feed that does without numbers stays without them.
    if (show == nullptr || !show->isSerialPodcast()) {
        nvl::FetchRequest numbered = fetchRequest();
        numbered.setPredicate(inFeed &&
                              nvl::Predicate::compare(QStringLiteral("season"), nvl::Predicate::Operator::Greater, 0) &&
                              nvl::Predicate::compare(QStringLiteral("episode"), nvl::Predicate::Operator::Greater, 0));
        const auto count = context->count(numbered);
        if (!count) {
            // If the count fails, the item stays unnumbered instead of getting a guessed number.
            qCWarning(lcPodcastAttributes) << "Cannot count numbered episodes:" << count.error().debugDescription();
            return;
        }
        if (*count == 0) {
            return;
        }
    }
    nvl::FetchRequest latest = fetchRequest();
    latest.setPredicate(inFeed &&
                        nvl::Predicate::compare(QStringLiteral("season"), nvl::Predicate::Operator::GreaterOrEqual, 0));
    // The highest season comes first and its highest episode first within it, so the single object
    // fetched is the latest episode by number, whatever its date.
    latest.setSortDescriptors({{QStringLiteral("season"), false}, {QStringLiteral("episode"), false}});
    latest.setFetchLimit(1);
    const auto found = context->fetch(latest);
    if (!found) {
        qCWarning(lcPodcastAttributes) << "Cannot find the latest episode:" << found.error().debugDescription();
        return;
    }
    const auto* latestAttributes = found->isEmpty() ? nullptr : static_cast<NVLPodcastItemAttributes*>(found->first());
    const qint64 latestSeason = latestAttributes ? latestAttributes->season() : 0;
    const qint64 latestEpisode = latestAttributes ? latestAttributes->episode() : 0;
    // Continues the latest season and never opens a new one: after season 2, episode 7 comes
    // season 2, episode 8. A serial show without saved episodes starts at season 1, episode 1. If
    // the latest has episode 5 but season 0, the new one becomes season 1, episode 6.
    setSeason(std::max<qint64>(latestSeason, 1));
    setEpisode(std::max<qint64>(latestEpisode, 0) + 1);
}

// ---- the artwork

NVLFileUpload* NVLPodcastItemAttributes::artworkUpload() const
{
    return imageUpload();
}

// Links the new upload to this object before returning it. The result is null when the insertion
// fails, and the present upload then stays linked.
NVLFileUpload* NVLPodcastItemAttributes::insertArtworkUpload()
{
    auto* upload =
        managedObjectContext()->insertNewObject<NVLPodcastItemImageUpload>(NVLPodcastItemImageUpload::entityName());
    if (upload != nullptr) {
        setImageUpload(upload);
    }
    return upload;
}

nvl::Result<void> NVLPodcastItemAttributes::updateImageFromFileURL(const QUrl& fileURL)
{
    return updateImageFromLocalFile(fileURL, std::nullopt);
}

// ---- the item editor

void NVLPodcastItemAttributes::setDuration(qint64 value, nvl::UndoManager* undoManager)
{
    // This branch is where setUndoably ends up when it calls back with a null manager; without it
    // the two would call each other endlessly.
    if (undoManager == nullptr) {
        setDuration(value);
        return;
    }
    // The cast picks the overload with the undo manager, as the name alone is ambiguous. It must
    // be that one, so that an undo registers its redo.
    setUndoably(this, duration(), value, undoManager,
                static_cast<void (NVLPodcastItemAttributes::*)(qint64, nvl::UndoManager*)>(
                    &NVLPodcastItemAttributes::setDuration));
}

void NVLPodcastItemAttributes::setEpisodeType(const QString& value, nvl::UndoManager* undoManager)
{
    if (undoManager == nullptr) {
        // Calls the override above, so the section key is refreshed on edit, undo and redo.
        setEpisodeType(value);
        return;
    }
    setUndoably(this, episodeType(), value, undoManager,
                static_cast<void (NVLPodcastItemAttributes::*)(const QString&, nvl::UndoManager*)>(
                    &NVLPodcastItemAttributes::setEpisodeType));
}

void NVLPodcastItemAttributes::setAdvisory(const QString& value, nvl::UndoManager* undoManager)
{
    if (undoManager == nullptr) {
        // The single-argument setter is the generated one, made visible by a using declaration;
        // the overload here would otherwise hide it.
        setAdvisory(value);
        return;
    }
    setUndoably(this, advisory(), value, undoManager,
                static_cast<void (NVLPodcastItemAttributes::*)(const QString&, nvl::UndoManager*)>(
                    &NVLPodcastItemAttributes::setAdvisory));
}

void NVLPodcastItemAttributes::setIsCloseCaptioned(bool value, nvl::UndoManager* undoManager)
{
    if (undoManager == nullptr) {
        setIsCloseCaptioned(value);
        return;
    }
    setUndoably(this, isCloseCaptioned(), value, undoManager,
                static_cast<void (NVLPodcastItemAttributes::*)(bool, nvl::UndoManager*)>(
                    &NVLPodcastItemAttributes::setIsCloseCaptioned));
}

void NVLPodcastItemAttributes::removeImageUploadWithUndoManager(nvl::UndoManager* undoManager)
{
    NVLPodcastItemImageUpload* upload = imageUpload();
    // Without an upload nothing changes: artwork known only by its URL is kept.
    if (upload == nullptr) {
        return;
    }
    nvl::ManagedObjectContext* context = managedObjectContext();
    if (undoManager != nullptr) {
        // Undo brings back an equal upload, not the deleted object.
        const QVariantMap uploadSnapshot = upload->snapshot();
        // URL and cached image are copied now because they are cleared below, before any undo can
        // run.
        const QUrl previousURL = imageURL();
        const QByteArray previousData = cachedImageData();
        const QVariant previousImage = cachedImage();
        const nvl::ManagedObjectID identity = objectID();
        QPointer<nvl::ManagedObjectContext> weakContext = context;
        QPointer<nvl::UndoManager> manager = undoManager;
        undoManager->registerUndo(this, [=] {
            if (!weakContext || !manager) {
                return;
            }
            // Looked up by ID when the undo runs; if the object is no longer registered, the step
            // does nothing.
            auto* attributes = dynamic_cast<NVLPodcastItemAttributes*>(weakContext->objectRegisteredForID(identity));
            if (attributes == nullptr) {
                return;
            }
            {
                // The redo below replaces the store's own record of these changes.
                const StoreUndoSuppression suppression(weakContext.data(), manager.data());
                auto* restored =
                    weakContext->insertNewObject<NVLPodcastItemImageUpload>(NVLPodcastItemImageUpload::entityName());
                // No redo is registered in this case, as there is no restored upload to remove.
                if (restored == nullptr) {
                    return;
                }
                // Fills the new object from the values saved before the deletion, then links it to
                // the item in the old one's place.
                restored->restoreFromAutosaveSnapshot(uploadSnapshot);
                attributes->setImageUpload(restored);
                attributes->setImageURL(previousURL);
                attributes->setCachedImageData(previousData);
                attributes->setCachedImage(previousImage);
            }
            // Registered while undoing: the redo.
            manager->registerUndo(attributes, [weakContext, manager, identity] {
                if (!weakContext || !manager) {
                    return;
                }
                if (auto* again =
                        dynamic_cast<NVLPodcastItemAttributes*>(weakContext->objectRegisteredForID(identity))) {
                    // Redo runs the whole removal again, which takes a fresh snapshot of the
                    // restored upload and registers the next undo.
                    again->removeImageUploadWithUndoManager(manager);
                }
            });
        });
    }
    // The store's own undo of the deletion would bring back the original as well.
    const StoreUndoSuppression suppression(context, undoManager);
    // The link is cut before the deletion, so the item does not refer to a deleted object.
    setImageUpload(nullptr);
    (void)context->deleteObject(upload);
    // The URL and both forms of the cached image go with the upload, so that the removed artwork
    // is neither published nor shown from the cache.
    setImageURL(QUrl());
    setCachedImageData(QByteArray());
    setCachedImage(QVariant());
}

// The feed's podcasts switch comes first: when it is off, even a field with an error stays hidden.
// Otherwise an error reveals a field that the view settings hide, so that the user can get at the
// value to correct it.
bool NVLPodcastItemAttributes::showField(const char* field) const
{
    if (!value(UsePodcastsExtensionKeyPath).toBool()) {
        return false;
    }
    const QString key = QString::fromLatin1(field);
    return value(ViewSettingsKeyPath + key).toBool() || errors().contains(key);
}

bool NVLPodcastItemAttributes::showAdvisory() const
{
    return showField("advisory");
}

bool NVLPodcastItemAttributes::showAuthor() const
{
    return showField("author");
}

bool NVLPodcastItemAttributes::showDuration() const
{
    return showField("duration");
}

bool NVLPodcastItemAttributes::showEpisodeType() const
{
    return showField("episodeType");
}

bool NVLPodcastItemAttributes::showIsCloseCaptioned() const
{
    return showField("isCloseCaptioned");
}

bool NVLPodcastItemAttributes::showSubtitle() const
{
    return showField("subtitle");
}

bool NVLPodcastItemAttributes::showSummary() const
{
    return showField("summary");
}

bool NVLPodcastItemAttributes::showTitle() const
{
    return showField("title");
}

// The switcher depends on the summary alone; a shown subtitle does not bring it up.
bool NVLPodcastItemAttributes::showTextSwitcher() const
{
    return showSummary();
}

QVariant NVLPodcastItemAttributes::valueForKey(const QString& key) const
{
    // "showDuration", for instance, is answered by showField("duration"). Keys not computed here
    // go on to the generated accessors.
    for (const auto& [flag, field] : visibilityFlags()) {
        if (key == flag) {
            return showField(field);
        }
    }
    if (key == QLatin1StringView("showTextSwitcher")) {
        return showTextSwitcher();
    }
    if (key == QLatin1StringView("fullEpisode")) {
        return isFullEpisode();
    }
    if (key == QLatin1StringView("trailer")) {
        return isTrailer();
    }
    if (key == QLatin1StringView("bonus")) {
        return isBonus();
    }
    return NVLPodcastItemAttributesAccessors::valueForKey(key);
}

QStringList NVLPodcastItemAttributes::keyPathsForValuesAffectingValueForKey(const QString& key) const
{
    // An error shows its field: validation tells the observers of "errors" when they change.
    for (const auto& [flag, field] : visibilityFlags()) {
        if (key == flag) {
            // For "showTitle" these are the podcasts switch, the feed's view setting "title" and
            // the error under "title": the same three things showField evaluates. A condition
            // added there must be added here too, or observers miss its changes.
            return {UsePodcastsExtensionKeyPath, ViewSettingsKeyPath + QString::fromLatin1(field),
                    NVLFeedValidationErrorsKey + QLatin1Char('.') + QString::fromLatin1(field)};
        }
    }
    if (key == QLatin1StringView("showTextSwitcher")) {
        // The view setting and the error of the summary are covered indirectly, through the
        // dependencies of "showSummary".
        return {UsePodcastsExtensionKeyPath, QStringLiteral("showSummary")};
    }
    if (key == QLatin1StringView("fullEpisode") || key == QLatin1StringView("trailer") ||
        key == QLatin1StringView("bonus")) {
        // The three flags are derived from the type alone, so a change of type updates them
        // together.
        return {QStringLiteral("episodeType")};
    }
    return NVLPodcastItemAttributesAccessors::keyPathsForValuesAffectingValueForKey(key);
}
