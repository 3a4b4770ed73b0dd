#pragma once

#include "platform/xml/XMLElement.h"

#include <QLoggingCategory>
#include <QString>

class NVLFeed;
class NVLFeedItem;

Q_DECLARE_LOGGING_CATEGORY(lcFeedXMLReader)

// Where the feed readers hand the elements of extension vocabularies, found by the prefix of their
// qualified names (the parse has given every namespace the reader knows its prefix, wherever the
// document declared it and under whatever prefix). This is the one place a vocabulary's element objects join reading:
// each prefix has one channel and one item entry here, and an entry reads as soon as the classes
// it hands elements to adopt NVLXMLReadingWriting (or, for chapters, offer
// readChaptersFromElement). Until then its elements are logged and skipped like unknown ones.
namespace FeedXMLExtensionReaders {

// A prefixed child of the channel (prefixes "itunes", "spotify", "media", "podcast"), handed to
// the feed's object of that vocabulary, which is created when missing. The caller has switched the
// extension on. False when nothing reads the vocabulary's channel elements.
bool readChannelElement(NVLFeed& feed, const QString& prefix, const QString& localName, const nvl::XMLElement& element);

// A prefixed child of an RSS item (prefixes "itunes", "sparkle", "dc", "media", "content", "psc",
// "podcast"), handed to the item's object of that vocabulary, which is created when missing
// whatever the feed's switch says. False when nothing reads the vocabulary's item elements.
bool readItemElement(NVLFeedItem& item, const QString& prefix, const QString& localName, const QString& value,
                     const nvl::XMLElement& element);

// Resets the item's extension objects before a reload (content, Dublin Core, Media, podcast,
// enclosure and appcast objects, in that order), each that can.
void prepareItemForReload(NVLFeedItem& item);

// Resets the feed's podcast and Podcast Index channel objects before a reload, each that can. The
// Spotify and Media RSS objects keep their values.
void prepareChannelForReload(NVLFeed& feed);

// Reads the item's enclosure element into its enclosure, when the enclosure reads elements.
void readEnclosureElement(NVLFeedItem& item, const nvl::XMLElement& element);

} // namespace FeedXMLExtensionReaders
