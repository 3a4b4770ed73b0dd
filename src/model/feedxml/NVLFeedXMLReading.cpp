// Reading feed documents (RSS 2.0, RSS 1.0 and Atom 1.0) into a feed of the library.

#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedChannelAttributes.h"
#include "model/feed/NVLFeedChannelViewSettings.h"
#include "model/feed/NVLFeedItem.h"
#include "model/feed/NVLFeedSettings.h"
#include "model/feed/NVLFeedXMLStylesheet.h"
#include "model/feed/NVLItemEnclosure.h"
#include "model/feedxml/FeedDocumentReading.h"
#include "model/feedxml/FeedXMLExtensionReaders.h"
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
    // Returns early without settings to change or when HTTPS is already allowed, which spares the
    // walk over the items.
    NVLFeedSettings* settings = feed.settings();
    if (!settings || settings->allowHTTPSEnclosures()) {
        return;
    }
    const QList<NVLFeedItem*> items = feed.items();
    // One HTTPS enclosure is enough, and the search stops there. Items without an enclosure do not
    // count.
    const bool usesHTTPS = std::any_of(items.cbegin(), items.cend(), [](const NVLFeedItem* item) {
        const NVLItemEnclosure* enclosure = item->enclosure();
        return enclosure && enclosure->url().scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
    });
    if (usesHTTPS) {
        settings->setAllowHTTPSEnclosures(true);
    }
}

} // namespace

// Checks that the URL is local before touching the disk, and reports any other URL as a missing
// file (ENOENT). Errors of readFile are passed on unchanged, and the bytes then take the same way
// as data from elsewhere.
nvl::Result<NVLFeed*> NVLFeed::feedWithFileAtURL(const QUrl& url, nvl::ManagedObjectContext* context)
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

// Inserts first and reads second, since readFromData fills an existing object. The cast relies on
// the context creating an NVLFeed for this entity name. After success the new feed belongs to the
// context and the caller gets a plain pointer to it.
nvl::Result<NVLFeed*> NVLFeed::feedWithData(const QByteArray& data, nvl::ManagedObjectContext* context)
{
    auto inserted = context->insertNewObject(entityName());
    if (!inserted) {
        return nvl::Unexpected(inserted.error());
    }
    auto* feed = static_cast<NVLFeed*>(*inserted);
    if (auto read = feed->readFromData(data); !read) {
        // The feed's owned objects, its items among them, go with it.
        (void)context->deleteObject(feed);
        return nvl::Unexpected(read.error());
    }
    // Runs after the read because it decides by the enclosures of the items, which do not exist
    // earlier.
    allowHTTPSEnclosuresWhereUsed(*feed);
    return feed;
}

// Parses the data once and runs the steps on that document in order: stylesheets, then channel
// with items, then the extension updates. A parse error leaves the feed untouched; a later error
// leaves behind what was read up to then.
nvl::Result<void> NVLFeed::readFromData(const QByteArray& data)
{
    auto document = FeedDocumentReading::parse(data);
    if (!document) {
        return nvl::Unexpected(document.error());
    }

    checkForStylesheetsInDocument(*document);

    // A document that is not RSS is treated as Atom, with no further test here.
    if (auto read = FeedDocumentReading::isRSSDocument(*document) ? readChannelFromDocument(*document)
                                                                  : readChannelFromAtomDocument(*document);
        !read) {
        return read;
    }
    // The type is worked out from the extensions, so their update has to come first.
    updateForFeedExtensions();
    updateFeedTypeFromExtensions();
    return nvl::ok();
}

// Looks at the top level of the document only, where xml-stylesheet instructions stand. Found
// stylesheets are added to those the feed already has, and one that cannot be read is logged and
// passed over.
void NVLFeed::checkForStylesheetsInDocument(const nvl::XMLDocument& document)
{
    nvl::ManagedObjectContext* context = managedObjectContext();
    for (const nvl::XMLNode& node : document.children()) {
        if (node.kind() != nvl::XMLNode::Kind::ProcessingInstruction ||
            node.name() != QLatin1StringView("xml-stylesheet")) {
            continue;
        }
        if (auto stylesheet = NVLFeedXMLStylesheet::stylesheetFromNode(node, context)) {
            addStylesheetsObject(*stylesheet);
        } else {
            qCDebug(lcFeedXMLReader) << "Skipping stylesheet instruction" << node.stringValue() << ":"
                                     << stylesheet.error().debugDescription();
        }
    }
    NVLFeedChannelAttributes* feedChannel = channel();
    if (NVLFeedChannelViewSettings* viewSettings = feedChannel ? feedChannel->viewSettings() : nullptr) {
        // Asks the feed and not the loop, so stylesheets from before this call also keep the
        // display on.
        viewSettings->setShowStylesheets(!toManyObjectIDs(stylesheetsIndex).isEmpty());
    }
}

// Reads the prefixed channel elements first, then the channel's own, then the items. An error from
// the channel stops before any item is inserted. The feed must have its channel object once
// beginRSSChannel has succeeded, as it is used directly.
nvl::Result<void> NVLFeed::readChannelFromDocument(const nvl::XMLDocument& document)
{
    auto elements = FeedDocumentReading::beginRSSChannel(*this, document);
    if (!elements) {
        return nvl::Unexpected(elements.error());
    }
    const nvl::XMLElement& channelElement = elements->channelElement;
    FeedDocumentReading::readPrefixedChannelElements(*this, channelElement, FeedDocumentReading::Mode::Read, nullptr);

    if (auto read = channel()->readFromXMLElement(channelElement); !read) {
        return read;
    }
    // RSS 1.0 items are siblings of the channel.
    readItemsFromElement(elements->isRSS2 ? channelElement : elements->feedElement);
    return nvl::ok();
}

// Keeps two counters: index is the place in the feed's list and continues after existing items,
// itemsRead is the order within this document and starts at 0. With 5 items present, the first one
// read gets index 5 and order 0.
void NVLFeed::readItemsFromElement(const nvl::XMLElement& element)
{
    qsizetype index = toManyObjectIDs(itemsIndex).size();
    qint64 itemsRead = 0;
    for (const nvl::XMLElement& child : element.elements()) {
        if (child.name() != QLatin1StringView("item")) {
            continue;
        }
        // Both counters move only on success, so a skipped item leaves no gap in either.
        if (auto item = NVLFeedItem::feedItemFromXMLElement(child, this, index)) {
            (*item)->setItemOrder(itemsRead++);
            ++index;
        } else {
            qCInfo(lcFeedXMLReader) << "Skipping an item that could not be read:" << item.error().debugDescription();
        }
    }
}

// Reads the channel, then the entries in document order, and gives up at the first entry that
// fails. Items inserted until then are not removed here; feedWithData deletes the whole feed in
// that case.
nvl::Result<void> NVLFeed::readChannelFromAtomDocument(const nvl::XMLDocument& document)
{
    // The step that reads the channel's values is passed in as a function, and the feed element
    // that comes back is the parent of the entries.
    auto feedElement =
        FeedDocumentReading::readAtomChannel(*this, document, &NVLFeedChannelAttributes::readChannelFromAtomFeed);
    if (!feedElement) {
        return nvl::Unexpected(feedElement.error());
    }

    qsizetype index = toManyObjectIDs(itemsIndex).size();
    qint64 position = 0;
    for (const nvl::XMLElement& child : feedElement->elementsForName(QStringLiteral("entry"))) {
        auto item = NVLFeedItem::feedItemFromAtomEntry(child, this, index++);
        if (!item) {
            return nvl::Unexpected(item.error());
        }
        (*item)->setItemOrder(position++);
    }
    // readFromData makes the same call again after this returns.
    updateForFeedExtensions();
    return nvl::ok();
}
