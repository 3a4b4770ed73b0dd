#pragma once

#include "platform/foundation/Error.h"
#include "platform/xml/XMLDocument.h"
#include "platform/xml/XMLElement.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>

class NVLFeed;
class NVLFeedChannelAttributes;
class NVLFeedItem;

// The steps that reading a feed document and reloading a feed from one share.
namespace FeedDocumentReading {

struct ParsedDocument {
    nvl::XMLDocument xml;
    // The prefixes of the names of its elements and attributes (XMLDocument::renameNamespacePrefixes).
    QSet<QString> prefixesInUse;
};
// Parses the document as UTF-8: strictly first, then with recovery (logging why). Namespaces of
// the vocabularies the reader knows then carry the reader's prefixes (vocabularyPrefix), wherever
// they are declared and whatever prefix the document gave them.
[[nodiscard]] nvl::Result<ParsedDocument> parse(const QByteArray& data);

// The prefix the reader and writer know a vocabulary by ("itunes", "content", "dc", "media",
// "psc", "spotify", "podcast", "sparkle", "atom", "feedburner"), for the namespace URIs feeds bind
// it to: compared without case, scheme or trailing slash. Null for any other namespace.
QString vocabularyPrefix(const QString& namespaceURI);

// The first top-level element of the document with exactly that qualified name.
nvl::XMLElement topLevelElement(const nvl::XMLDocument& document, const QString& name);

nvl::Error feedError(int code, const char* description);

struct RSSElements {
    nvl::XMLElement feedElement;    // "rss" or "rdf:RDF"
    nvl::XMLElement channelElement; // its "channel"
    bool isRSS2 = true;             // RSS 1.0 items are siblings of the channel
};
// The feed and channel elements, or the errors 10001 and 10002.
[[nodiscard]] nvl::Result<RSSElements> rssElements(const nvl::XMLDocument& document);

// Whether the root element names an RSS document (2.0 or 1.0) rather than an Atom one.
bool isRSSDocument(const nvl::XMLDocument& document);

// The first steps of reading or reloading an RSS document: its elements (rssElements), the error
// 10002 when the feed lacks a channel or settings, then readFeedElement.
[[nodiscard]] nvl::Result<RSSElements> beginRSSChannel(NVLFeed& feed, const ParsedDocument& document);

// Reads or reloads the channel from an Atom document's "feed" element through channelCall, or
// gives the error 10004 when the element or the feed's channel is missing; the element on success.
using AtomChannelCall = nvl::Result<void> (NVLFeedChannelAttributes::*)(const nvl::XMLElement&);
[[nodiscard]] nvl::Result<nvl::XMLElement> readAtomChannel(NVLFeed& feed, const ParsedDocument& document,
                                                           AtomChannelCall channelCall);

// The channel's version and the extension switches (readExtensionSwitches).
void readFeedElement(NVLFeed& feed, const ParsedDocument& document, const nvl::XMLElement& feedElement);

// An extension switch is on when the root element declares its vocabulary's prefix or an element
// or attribute anywhere in the document is of that vocabulary (after parse, by namespace; a prefix
// without a declaration counts by its name). Exactly: the other switches go off (RSS); OnOnly:
// they stay as they are (Atom, whose entry reader turns switches on as it goes).
enum class SwitchesMode { Exactly, OnOnly };
void readExtensionSwitches(NVLFeed& feed, const ParsedDocument& document, SwitchesMode mode);

enum class Mode {
    Read,
    // Media RSS channel elements are left alone, and WebSub hubs are only collected.
    Reload,
};
// The prefixed children of the channel (an RSS channel or an Atom feed element), in document
// order, handed to their vocabularies, each switching its extension on as it reads; in
// Reload mode the hub addresses go into documentHubs instead of new hub objects.
void readPrefixedChannelElements(NVLFeed& feed, const nvl::XMLElement& channelElement, Mode mode,
                                 QSet<QString>* documentHubs);

// A feed whose every enclosure read carries the PodTrac measurement prefix counts its downloads
// through it: the prefix is switched on for the feed and taken off the stored URLs, so that
// writing puts it back on each. When some enclosure lacks it, the switch goes off and every URL
// stays as written: the prefix would otherwise go onto media that was never measured, at a reload
// from a source that dropped it too. Enclosures read from the document keep the prefix as written
// until this step; itemsRead are the items read from it (a reload's drafts are not).
void useMeasurementPrefixWhereEveryEnclosureHasIt(NVLFeed& feed, const QList<NVLFeedItem*>& itemsRead);

} // namespace FeedDocumentReading
