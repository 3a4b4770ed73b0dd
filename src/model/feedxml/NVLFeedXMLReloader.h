#pragma once

#include "model/feedxml/FeedDocumentReading.h"
#include "platform/foundation/Error.h"
#include "platform/xml/XMLDocument.h"
#include "platform/xml/XMLElement.h"

#include <QByteArray>
#include <QSet>
#include <QString>

class NVLFeed;

// Merges a newer copy of a feed's document into the feed: items matched by guid (Atom entries by
// id) are read again in place and moved to the document's order, new ones are made, vanished ones
// deleted, drafts kept on top; stylesheets and WebSub hubs are matched by address. Neither saves
// nor stamps the reload date; after a failure the caller discards the context.
class NVLFeedXMLReloader final {
public:
    [[nodiscard]] static nvl::Result<void> reloadFromData(NVLFeed& feed, const QByteArray& data);

    // The steps of reloadFromData.
    static void reloadStylesheetsFromDocument(NVLFeed& feed, const nvl::XMLDocument& document);
    [[nodiscard]] static nvl::Result<void>
    reloadChannelFromDocument(NVLFeed& feed, const FeedDocumentReading::ParsedDocument& document);
    // The channel's extension elements of an RSS channel or an Atom feed element read anew: the
    // podcast objects reset, funding and text entries made again from the document. Hub addresses
    // go into documentHubs when one is given, and are not read otherwise.
    static void reloadChannelExtensionElements(NVLFeed& feed, const nvl::XMLElement& channelElement,
                                               QSet<QString>* documentHubs);
    static void reloadWebSubHubs(NVLFeed& feed, const QSet<QString>& documentHubs);
    [[nodiscard]] static nvl::Result<void> reloadItemsFromElement(NVLFeed& feed, const nvl::XMLElement& element,
                                                                  bool atom);
    [[nodiscard]] static nvl::Result<void>
    reloadChannelFromAtomDocument(NVLFeed& feed, const FeedDocumentReading::ParsedDocument& document);
};
