#pragma once

#include "model/feedxml/FeedDocumentReading.h"
#include "platform/foundation/Error.h"
#include "platform/xml/XMLDocument.h"
#include "platform/xml/XMLElement.h"

#include <QByteArray>
#include <QUrl>

class NVLFeed;

namespace nvl {
class ManagedObjectContext;
}

// Reads feed documents (RSS 2.0, RSS 1.0, Atom 1.0) into feeds of the library.
class NVLFeedXMLReader final {
public:
    // The factories insert a new feed into the context and read it; on failure nothing of it is
    // left in the context.
    [[nodiscard]] static nvl::Result<NVLFeed*> feedWithFileAtURL(const QUrl& url, nvl::ManagedObjectContext* context);
    [[nodiscard]] static nvl::Result<NVLFeed*> feedWithData(const QByteArray& data, nvl::ManagedObjectContext* context);
    // Reads the document into the (normally new and empty) feed.
    [[nodiscard]] static nvl::Result<void> readFromData(NVLFeed& feed, const QByteArray& data);

    // The steps of readFromData.
    static void checkForStylesheetsInDocument(NVLFeed& feed, const nvl::XMLDocument& document);
    [[nodiscard]] static nvl::Result<void> readChannelFromDocument(NVLFeed& feed,
                                                                   const FeedDocumentReading::ParsedDocument& document);
    static void readItemsFromElement(NVLFeed& feed, const nvl::XMLElement& element);
    [[nodiscard]] static nvl::Result<void>
    readChannelFromAtomDocument(NVLFeed& feed, const FeedDocumentReading::ParsedDocument& document);
};
