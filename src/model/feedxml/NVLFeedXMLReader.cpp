/*
 * Builds a feed from the bytes of an RSS or Atom document. The file factory loads the bytes and
 * hands them to the data factory, which inserts an empty feed, fills it through readFromData and
 * then adjusts settings that depend on the finished items. readFromData parses once and passes the
 * same document to the stylesheet check and to either the RSS or the Atom path. Both paths read
 * the channel before the items, and share one category pool and one guid counter across all items
 * of the document.
 */
#include "model/feedxml/NVLFeedXMLReader.h"

#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedChannelAttributes.h"
#include "model/feed/NVLFeedChannelViewSettings.h"
#include "model/feed/NVLFeedItem.h"
#include "model/feed/NVLFeedSettings.h"
#include "model/feed/NVLFeedXMLStylesheet.h"
#include "model/feed/NVLItemEnclosure.h"
#include "model/feedxml/FeedDocumentReading.h"
#include "model/feedxml/FeedXMLExtensionReaders.h"
#include "model/feedxml/NVLFeedItemXMLReader.h"
#include "text/XMLNodeExtensions.h"

#include "platform/foundation/FileUtilities.h"
#include "platform/store/ManagedObjectContext.h"

#include <QSet>

#include <algorithm>

#include <cerrno>

namespace {

// Feed files larger than this are refused before they are read; so are documents the XML layer
// finds too large.
constexpr qint64 MaximumFeedFileSize = 64 * 1024 * 1024;

// A feed read from a file or the web whose enclosures are served over HTTPS allows them: otherwise
// every one of its items would be an error until the user found the setting.
void allowHTTPSEnclosuresWhereUsed(NVLFeed& feed)
{
    // Only ever turns the setting on. A feed that already allows HTTPS is left alone without going
    // through its items.
    NVLFeedSettings* settings = feed.settings();
    if (!settings || settings->allowHTTPSEnclosures()) {
        return;
    }
    const QList<NVLFeedItem*> items = feed.items();
    const bool usesHTTPS = std::any_of(items.cbegin(), items.cend(), [](const NVLFeedItem* item) {
        const NVLItemEnclosure* enclosure = item->enclosure();
        return enclosure && enclosure->url().scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
    });
    if (usesHTTPS) {
        settings->setAllowHTTPSEnclosures(true);
    }
}

} // namespace

// Accepts local files only: any other URL is answered with ENOENT and nothing is fetched. The size
// limit of 64 * 1024 * 1024, or 67108864 bytes, is passed to readFile, so a refused file never
// reaches the parser.
nvl::Result<NVLFeed*> NVLFeedXMLReader::feedWithFileAtURL(const QUrl& url, nvl::ManagedObjectContext* context)
{
    if (!url.isLocalFile()) {
        return nvl::Unexpected(nvl::Error::posix(ENOENT, url.toString()));
    }
    auto data = nvl::FileUtilities::readFile(url.toLocalFile(), MaximumFeedFileSize);
    if (!data) {
        return nvl::Unexpected(data.error());
    }
    return feedWithData(*data, context);
}

// The feed has to exist in the context before it can be read into, so a failed read must delete it
// again. A caller therefore gets either a completely read feed or an error.
nvl::Result<NVLFeed*> NVLFeedXMLReader::feedWithData(const QByteArray& data, nvl::ManagedObjectContext* context)
{
    auto inserted = context->insertNewObject(NVLFeed::entityName());
    if (!inserted) {
        return nvl::Unexpected(inserted.error());
    }
    auto* feed = static_cast<NVLFeed*>(*inserted);
    if (auto read = readFromData(*feed, data); !read) {
        // The feed's owned objects, its items among them, go with it.
        (void)context->deleteObject(feed);
        return nvl::Unexpected(read.error());
    }
    // This and the HTTPS check look at the enclosures of all items, so they have to follow the
    // read. A direct call of readFromData does neither.
    FeedDocumentReading::useMeasurementPrefixWhereEveryEnclosureHasIt(*feed, feed->items());
    allowHTTPSEnclosuresWhereUsed(*feed);
    return feed;
}

// Does not undo anything on failure: stylesheets, channel values or items read before the error
// stay in the feed, and the caller has to discard them, as feedWithData does.
nvl::Result<void> NVLFeedXMLReader::readFromData(NVLFeed& feed, const QByteArray& data)
{
    auto document = FeedDocumentReading::parse(data);
    if (!document) {
        return nvl::Unexpected(document.error());
    }

    // Stylesheet instructions stand beside the root element and not inside it, so they are
    // collected from the document itself.
    checkForStylesheetsInDocument(feed, document->xml);

    // There are only two ways on: whatever isRSSDocument does not recognise goes to the Atom path.
    if (auto read = FeedDocumentReading::isRSSDocument(document->xml) ? readChannelFromDocument(feed, *document)
                                                                      : readChannelFromAtomDocument(feed, *document);
        !read) {
        return read;
    }
    // For an Atom document this is the second call, as readChannelFromAtomDocument ends with one,
    // so the update has to bear being repeated. The feed type comes last because it is derived
    // from the extensions.
    feed.updateForFeedExtensions();
    feed.updateFeedTypeFromExtensions();
    return nvl::ok();
}

void NVLFeedXMLReader::checkForStylesheetsInDocument(NVLFeed& feed, const nvl::XMLDocument& document)
{
    nvl::ManagedObjectContext* context = feed.managedObjectContext();
    for (const nvl::XMLNode& node : document.children()) {
        if (node.kind() != nvl::XMLNode::Kind::ProcessingInstruction ||
            node.name() != QLatin1StringView("xml-stylesheet")) {
            continue;
        }
        // A stylesheet that cannot be read is logged and left out; it does not fail the feed.
        if (auto stylesheet = NVLFeedXMLStylesheet::stylesheetFromNode(node, context)) {
            feed.addStylesheetsObject(*stylesheet);
        } else {
            qCDebug(lcFeedXMLReader) << "Skipping stylesheet instruction" << node.stringValue() << ":"
                                     << stylesheet.error().debugDescription();
        }
    }
    NVLFeedChannelAttributes* feedChannel = feed.channel();
    if (NVLFeedChannelViewSettings* viewSettings = feedChannel ? feedChannel->viewSettings() : nullptr) {
        // Counts all stylesheets of the feed, including those it had before this document, and
        // turns the display off when there are none.
        viewSettings->setShowStylesheets(!feed.toManyObjectIDs(NVLFeedAccessors::stylesheetsIndex).isEmpty());
    }
}

nvl::Result<void> NVLFeedXMLReader::readChannelFromDocument(NVLFeed& feed,
                                                            const FeedDocumentReading::ParsedDocument& document)
{
    auto elements = FeedDocumentReading::beginRSSChannel(feed, document);
    if (!elements) {
        return nvl::Unexpected(elements.error());
    }
    const nvl::XMLElement& channelElement = elements->channelElement;
    FeedDocumentReading::readPrefixedChannelElements(feed, channelElement, FeedDocumentReading::Mode::Read, nullptr);

    if (auto read = feed.channel()->readFromXMLElement(channelElement); !read) {
        return read;
    }
    // RSS 1.0 items are siblings of the channel.
    readItemsFromElement(feed, elements->isRSS2 ? channelElement : elements->feedElement);
    return nvl::ok();
}

// New items go behind those the feed already has, while the item order starts at 0 for each call.
// An item that fails uses up neither number: in a feed with 3 items, a document with a good, a bad
// and a good item gives index 3 with order 0 and index 4 with order 1.
void NVLFeedXMLReader::readItemsFromElement(NVLFeed& feed, const nvl::XMLElement& element)
{
    qsizetype index = feed.toManyObjectIDs(NVLFeedAccessors::itemsIndex).size();
    qint64 itemsRead = 0;
    // Both helpers live for the whole loop. The guid counter in particular must see every item of
    // the document, or a repeated episode would get the same derived guid again.
    NVLFeedItemXMLReader::CategoryPool categories(&feed);
    NVLFeedItemXMLReader::DocumentGuids guids;
    for (const nvl::XMLElement& child : element.elements()) {
        if (child.name() != QLatin1StringView("item")) {
            continue;
        }
        if (auto item = NVLFeedItemXMLReader::feedItemFromXMLElement(child, &feed, index, &categories)) {
            // Needs the item already read, and the element to see whether it has a guid of its
            // own; false marks it as an RSS item.
            guids.assignWhereNone(**item, child, false);
            (*item)->setItemOrder(itemsRead++);
            ++index;
        } else {
            qCInfo(lcFeedXMLReader) << "Skipping an item that could not be read:" << item.error().debugDescription();
        }
    }
}

// Stricter than the RSS path: the first entry that cannot be read ends the whole read with its
// error, where an RSS item would be skipped. Entries read before it remain in the feed until the
// caller removes it.
nvl::Result<void> NVLFeedXMLReader::readChannelFromAtomDocument(NVLFeed& feed,
                                                                const FeedDocumentReading::ParsedDocument& document)
{
    auto feedElement =
        FeedDocumentReading::readAtomChannel(feed, document, &NVLFeedChannelAttributes::readChannelFromAtomFeed);
    if (!feedElement) {
        return nvl::Unexpected(feedElement.error());
    }
    // A feed element carries the channel's extension elements as an RSS channel does: a locked
    // podcast, its artwork and categories stay what they are.
    FeedDocumentReading::readPrefixedChannelElements(feed, *feedElement, FeedDocumentReading::Mode::Read, nullptr);

    qsizetype index = feed.toManyObjectIDs(NVLFeedAccessors::itemsIndex).size();
    qint64 position = 0;
    NVLFeedItemXMLReader::CategoryPool categories(&feed);
    NVLFeedItemXMLReader::DocumentGuids guids;
    for (const nvl::XMLElement& child : feedElement->elementsForName(QStringLiteral("entry"))) {
        // The index may be advanced before the result is known, because a failure leaves the loop
        // at once.
        auto item = NVLFeedItemXMLReader::feedItemFromAtomEntry(child, &feed, index++, &categories);
        if (!item) {
            return nvl::Unexpected(item.error());
        }
        guids.assignWhereNone(**item, child, true);
        (*item)->setItemOrder(position++);
    }
    feed.updateForFeedExtensions();
    return nvl::ok();
}
