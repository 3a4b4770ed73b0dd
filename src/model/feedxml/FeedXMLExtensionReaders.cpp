/*
 * Routes prefixed feed elements to the model objects that store them. The two public read
 * functions pick a vocabulary by prefix, and small templates then either fill the one object in an
 * owner's slot, append a new list member, or pass the element to a class's own chapter reader.
 * Whether a class can read is settled at compile time, so the boolean answer says that a reader
 * exists for the element, not that its content was good. Callers use a false answer to log and
 * skip. The reload functions reset those same slot objects before elements are read again.
 */
#include "model/feedxml/FeedXMLExtensionReaders.h"

#include "model/extensions/NVLContentItemAttributes.h"
#include "model/extensions/NVLDublinCoreItemAttributes.h"
#include "model/extensions/NVLMediaChannelAttributes.h"
#include "model/extensions/NVLMediaItemAttributes.h"
#include "model/extensions/NVLPodcastChannelAttributes.h"
#include "model/extensions/NVLPodcastChapter.h"
#include "model/extensions/NVLPodcastIndexChannelAttributes.h"
#include "model/extensions/NVLPodcastIndexFeedTextEntry.h"
#include "model/extensions/NVLPodcastIndexFunding.h"
#include "model/extensions/NVLPodcastIndexItemViewSettings.h"
#include "model/extensions/NVLPodcastItemAttributes.h"
#include "model/extensions/NVLPodcastTranscript.h"
#include "model/extensions/NVLSparkleItemAttributes.h"
#include "model/extensions/NVLSpotifyChannelAttributes.h"
#include "model/extensions/PodcastIndexElementNames.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedChannelAttributes.h"
#include "model/feed/NVLFeedChannelViewSettings.h"
#include "model/feed/NVLFeedItem.h"
#include "model/feed/NVLItemEnclosure.h"
#include "model/feed/NVLItemViewSettings.h"
#include "model/feed/NVLXMLReadingWriting.h"

#include "platform/store/ManagedObjectContext.h"

#include <type_traits>

// Skipped elements are logged at debug level, which is off unless the rules switch it on.
Q_LOGGING_CATEGORY(lcFeedXMLReader, "nivolo.model.feedxmlreader", QtInfoMsg)

namespace FeedXMLExtensionReaders {

namespace {

// Whether a class reads elements: the element objects of a vocabulary join reading by adopting
// the interface.
template <class T>
constexpr bool ReadsElements = std::is_base_of_v<NVLXMLReadingWriting, T>;

// The owner's object in a to-one slot, inserted into the owner's context when missing.
template <class T, class Owner, class Accessors>
T* objectCreatingIfNeeded(Owner& owner, T* (Accessors::*getter)() const, void (Accessors::*setter)(T*))
{
    // Owner and Accessors are deduced separately because the accessor pointers belong to the
    // accessors class, such as NVLFeedAccessors, while the owner passed in is an NVLFeed. T
    // follows from the getter, so the slot alone decides which entity gets created.
    if (T* existing = (owner.*getter)()) {
        return existing;
    }
    T* created = owner.managedObjectContext()->template insertNewObject<T>(T::entityName());
    // A failed insert leaves the slot as it was, and the caller receives null.
    if (created) {
        (owner.*setter)(created);
    }
    return created;
}

// Hands a prefixed element by its local name to the object in a to-one slot of the owner.
template <class T, class Owner, class Accessors>
bool handToObject(Owner& owner, T* (Accessors::*getter)() const, void (Accessors::*setter)(T*),
                  const QString& localName, const QString& value, const nvl::XMLElement& element)
{
    // The untaken branch is discarded at compile time, so a class without readElementWithName
    // still builds here. The test also comes before any creation, so a vocabulary nobody reads
    // leaves no empty object on the owner.
    if constexpr (!ReadsElements<T>) {
        return false;
    } else {
        if (T* object = objectCreatingIfNeeded(owner, getter, setter)) {
            object->readElementWithName(localName, value, element);
        }
        // Also true when no object could be made: the vocabulary has a reader, so the caller must
        // not log the element as unknown.
        return true;
    }
}

// A new member of an ordered list of the owner, reading the whole element; the answer of its read
// is not looked at (the member keeps what it could read).
template <class T, class Owner, class Accessors>
bool appendReadingMember(Owner& owner, void (Accessors::*add)(T*), const nvl::XMLElement& element)
{
    if constexpr (!ReadsElements<T>) {
        return false;
    } else {
        T* member = owner.managedObjectContext()->template insertNewObject<T>(T::entityName());
        // The member joins its owner before it reads, so the relationship is already in place
        // during the read. It stays in the list even when the read fails.
        if (member) {
            (owner.*add)(member);
            (void)member->readFromXMLElement(element);
        }
        return true;
    }
}

// This has to be a template although one chapter class uses it: a requires test on a missing
// function gives false only when it depends on a template parameter, and would otherwise be a
// compile error.
template <class Chapter>
bool readChapters(NVLFeedItem& item, const nvl::XMLElement& element)
{
    if constexpr (requires { Chapter::readChaptersFromElement(element, &item); }) {
        Chapter::readChaptersFromElement(element, &item);
        return true;
    } else {
        return false;
    }
}

template <class T>
void prepareForReload(T* object)
{
    // Classes without a prepareForReload method compile to an empty call, so callers can list any
    // slot object, including a null one.
    if constexpr (requires { object->prepareForReload(); }) {
        if (object) {
            object->prepareForReload();
        }
    }
}

// Reads a whole element into the object; false when its class reads no elements. As with members,
// the answer of the read is not looked at: the object keeps what it could read.
template <class T>
bool readWholeElement(T* object, const nvl::XMLElement& element)
{
    if constexpr (!ReadsElements<T>) {
        return false;
    } else {
        if (object) {
            (void)object->readFromXMLElement(element);
        }
        // A null object counts as read, so false keeps its single meaning: the class has no
        // reader.
        return true;
    }
}

// Null when the feed has no channel object; callers then leave the display switches alone.
NVLFeedChannelViewSettings* channelViewSettings(NVLFeed& feed)
{
    NVLFeedChannelAttributes* channel = feed.channel();
    return channel ? channel->viewSettings() : nullptr;
}

bool readPodcastsChannelElement(NVLFeed& feed, const QString& localName, const nvl::XMLElement& element)
{
    return handToObject(feed, &NVLFeedAccessors::podcastAttributes, &NVLFeedAccessors::setPodcastAttributes, localName,
                        element.stringValue(), element);
}

bool readSpotifyChannelElement(NVLFeed& feed, const QString& localName, const nvl::XMLElement& element)
{
    return handToObject(feed, &NVLFeedAccessors::spotifyAttributes, &NVLFeedAccessors::setSpotifyAttributes, localName,
                        element.stringValue(), element);
}

bool readMediaChannelElement(NVLFeed& feed, const QString& localName, const nvl::XMLElement& element)
{
    return handToObject(feed, &NVLFeedAccessors::mediaAttributes, &NVLFeedAccessors::setMediaAttributes, localName,
                        element.stringValue(), element);
}

bool readPodcastIndexChannelElement(NVLFeed& feed, const QString& localName, const nvl::XMLElement& element)
{
    // Funding and txt elements may repeat, so each becomes a list member of its own. They must be
    // caught before the general hand-over at the end, which would send them to the single
    // attributes object.
    if (localName == PodcastIndexElementNames::Funding) {
        if (!appendReadingMember(feed, &NVLFeedAccessors::addPodcastIndexFundingObject, element)) {
            return false;
        }
        // The display switch goes on only after the append has reported a reader, so skipped
        // elements never turn on an empty section.
        if (NVLFeedChannelViewSettings* settings = channelViewSettings(feed)) {
            settings->setShowPodcastIndexFunding(true);
        }
        return true;
    }
    if (localName == PodcastIndexElementNames::Txt) {
        if (!appendReadingMember(feed, &NVLFeedAccessors::addPodcastIndexTextEntriesObject, element)) {
            return false;
        }
        if (NVLFeedChannelViewSettings* settings = channelViewSettings(feed)) {
            settings->setShowPodcastIndexTextEntries(true);
        }
        return true;
    }
    return handToObject(feed, &NVLFeedAccessors::podcastIndexAttributes, &NVLFeedAccessors::setPodcastIndexAttributes,
                        localName, element.stringValue(), element);
}

bool readPodcastIndexItemElement(NVLFeedItem& item, const QString& localName, const nvl::XMLElement& element)
{
    // Of the item elements of this vocabulary only transcripts are kept.
    if (localName != PodcastIndexElementNames::Transcript) {
        // True marks the other elements as dealt with, which keeps them out of the caller's log of
        // unknown tags.
        return true;
    }
    if (!appendReadingMember(item, &NVLFeedItemAccessors::addPodcastTranscriptsObject, element)) {
        return false;
    }
    // Feed, item view settings and their Podcast Index part can each be missing; the transcript is
    // kept either way and only the display switch is left out.
    NVLFeed* feed = item.feed();
    NVLItemViewSettings* viewSettings = feed ? feed->itemViewSettings() : nullptr;
    if (NVLPodcastIndexItemViewSettings* settings = viewSettings ? viewSettings->podcastIndexAttributes() : nullptr) {
        settings->setTranscripts(true);
    }
    return true;
}

} // namespace

bool readChannelElement(NVLFeed& feed, const QString& prefix, const QString& localName, const nvl::XMLElement& element)
{
    // Prefixes are compared exactly, case included. For "itunes:author" the prefix is "itunes" and
    // the local name "author".
    if (prefix == QLatin1StringView("itunes")) {
        return readPodcastsChannelElement(feed, localName, element);
    }
    if (prefix == QLatin1StringView("spotify")) {
        return readSpotifyChannelElement(feed, localName, element);
    }
    if (prefix == QLatin1StringView("media")) {
        return readMediaChannelElement(feed, localName, element);
    }
    if (prefix == QLatin1StringView("podcast")) {
        return readPodcastIndexChannelElement(feed, localName, element);
    }
    // The channel knows fewer prefixes than the item: "dc" ends here with false, though
    // readItemElement accepts it.
    return false;
}

bool readItemElement(NVLFeedItem& item, const QString& prefix, const QString& localName, const QString& value,
                     const nvl::XMLElement& element)
{
    using Item = NVLFeedItemAccessors;
    if (prefix == QLatin1StringView("itunes")) {
        return handToObject(item, &Item::podcastAttributes, &Item::setPodcastAttributes, localName, value, element);
    }
    if (prefix == QLatin1StringView("sparkle")) {
        return handToObject(item, &Item::sparkleAttributes, &Item::setSparkleAttributes, localName, value, element);
    }
    if (prefix == QLatin1StringView("dc")) {
        return handToObject(item, &Item::dublinCoreAttributes, &Item::setDublinCoreAttributes, localName, value,
                            element);
    }
    if (prefix == QLatin1StringView("media")) {
        return handToObject(item, &Item::mediaAttributes, &Item::setMediaAttributes, localName, value, element);
    }
    // For "content:encoded" the caller reads the text back from the content object as soon as this
    // returns true, so the object must be filled by then.
    if (prefix == QLatin1StringView("content")) {
        return handToObject(item, &Item::contentAttributes, &Item::setContentAttributes, localName, value, element);
    }
    // The local name is not checked here; the chapter reader gets the whole element and the item.
    if (prefix == QLatin1StringView("psc")) {
        return readChapters<NVLPodcastChapter>(item, element);
    }
    if (prefix == QLatin1StringView("podcast")) {
        return readPodcastIndexItemElement(item, localName, element);
    }
    return false;
}

void prepareItemForReload(NVLFeedItem& item)
{
    // Chapters and transcripts are not reset here: NVLFeedItemXMLReader::prepareForReload deletes
    // them itself after this call.
    prepareForReload(item.contentAttributes());
    prepareForReload(item.dublinCoreAttributes());
    prepareForReload(item.mediaAttributes());
    prepareForReload(item.podcastAttributes());
    prepareForReload(item.enclosure());
    prepareForReload(item.sparkleAttributes());
}

void prepareChannelForReload(NVLFeed& feed)
{
    prepareForReload(feed.podcastAttributes());
    prepareForReload(feed.podcastIndexAttributes());
}

void readEnclosureElement(NVLFeedItem& item, const nvl::XMLElement& element)
{
    // An enclosure is never created here. An item without one skips the element silently, since
    // the message below appears only when the class has no reader.
    if (!readWholeElement(item.enclosure(), element)) {
        qCDebug(lcFeedXMLReader) << "Enclosure elements are not read yet; skipping" << element.XMLString();
    }
}

} // namespace FeedXMLExtensionReaders
