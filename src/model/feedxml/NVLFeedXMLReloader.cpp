// Reloading a feed from a newer copy of its document: the feed keeps its identity, settings and
// drafts; items are matched by guid (Atom entries by id) and read again in place, stylesheets and
// WebSub hubs by their address.

#include "model/feedxml/NVLFeedXMLReloader.h"

#include "model/extensions/NVLPodcastIndexFeedTextEntry.h"
#include "model/extensions/NVLPodcastIndexFunding.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedChannelAttributes.h"
#include "model/feed/NVLFeedChannelViewSettings.h"
#include "model/feed/NVLFeedItem.h"
#include "model/feed/NVLFeedXMLStylesheet.h"
#include "model/feedxml/FeedDocumentReading.h"
#include "model/feedxml/FeedXMLExtensionReaders.h"
#include "model/feedxml/NVLFeedItemXMLReader.h"
#include "model/publishing/NVLFeedPublishingSettings.h"
#include "model/publishing/NVLWebSubHub.h"
#include "text/XMLNodeExtensions.h"

#include "platform/store/ManagedObjectContext.h"

#include <QHash>
#include <QSet>

namespace {

// The feed's items by guid, each guid's items in the feed's order. A document that repeats a guid
// takes the feed's items of that guid one by one, so that none is read twice or left behind.
class ItemsByGuid final {
public:
    // Items without a guid are not indexed, so take() cannot return them. Unless such an item is a
    // draft, reloadItemsFromElement finds it unmatched and deletes it.
    explicit ItemsByGuid(const QList<NVLFeedItem*>& items)
    {
        for (NVLFeedItem* item : items) {
            if (const QString guid = item->guid(); !guid.isEmpty()) {
                m_items[guid].append(item);
            }
        }
    }

    // The next unmatched item with that guid; null when there is none left.
    NVLFeedItem* take(const QString& guid)
    {
        // With items A and B under one guid, the first call returns A, the second B and the third
        // null, so a third element with that guid becomes a new item. A used-up guid stays in the
        // hash with an empty list, hence the second test.
        auto found = m_items.find(guid);
        if (found == m_items.end() || found->isEmpty()) {
            return nullptr;
        }
        return found->takeFirst();
    }

private:
    QHash<QString, QList<NVLFeedItem*>> m_items;
};

// The text of the element's first child of that name; empty when there is none.
QString firstChildText(const nvl::XMLElement& element, const QString& name)
{
    // Trimming makes a guid element that holds only white space count as empty, so its item is
    // made anew and not looked up.
    const nvl::XMLNode child = XMLNodeExtensions::firstChildForName(element, name);
    return child.isNull() ? QString() : child.stringValue().trimmed();
}

template <class T>
void deleteAll(nvl::ManagedObjectContext* context, const QList<T*>& objects)
{
    for (T* object : objects) {
        (void)context->deleteObject(object); // objects of this context, which are always deletable
    }
}

} // namespace

nvl::Result<void> NVLFeedXMLReloader::reloadFromData(NVLFeed& feed, const QByteArray& data)
{
    // Parsing comes before any change, so unreadable data leaves the feed as it was. A failure
    // further down comes after the stylesheets have been changed.
    auto document = FeedDocumentReading::parse(data);
    if (!document) {
        return nvl::Unexpected(document.error());
    }
    reloadStylesheetsFromDocument(feed, document->xml);

    // Whatever is not recognised as RSS is read as Atom. Both ways end in reloadItemsFromElement,
    // and a failure in either skips the updates below.
    if (auto reloaded = FeedDocumentReading::isRSSDocument(document->xml)
                            ? reloadChannelFromDocument(feed, *document)
                            : reloadChannelFromAtomDocument(feed, *document);
        !reloaded) {
        return reloaded;
    }
    // These work on the feed as a whole, so they wait until channel, extensions and items are all
    // in place.
    feed.updateMaxNumberOfItems();
    feed.updateForFeedExtensions();
    feed.updateItemsOrder();
    return nvl::ok();
}

void NVLFeedXMLReloader::reloadStylesheetsFromDocument(NVLFeed& feed, const nvl::XMLDocument& document)
{
    nvl::ManagedObjectContext* context = feed.managedObjectContext();
    // Each href has a list because a feed may hold several stylesheets with the same address; all
    // of them are updated or deleted together.
    QHash<QString, QList<NVLFeedXMLStylesheet*>> existing;
    for (NVLFeedXMLStylesheet* stylesheet : feed.stylesheets()) {
        existing[stylesheet->href()].append(stylesheet);
    }
    QSet<QString> seen;
    for (const nvl::XMLNode& node : document.children()) {
        if (node.kind() != nvl::XMLNode::Kind::ProcessingInstruction ||
            node.name() != QLatin1StringView("xml-stylesheet")) {
            continue;
        }
        const QVariantMap values = NVLFeedXMLStylesheet::stylesheetValuesFromNode(node);
        const QString href = values.value(QStringLiteral("href")).toString();
        // Without an href there is nothing to match by, so the instruction is passed over and
        // keeps no stylesheet alive.
        if (!values.contains(QStringLiteral("href"))) {
            continue;
        }
        seen.insert(href);
        if (const auto found = existing.constFind(href); found != existing.cend()) {
            for (NVLFeedXMLStylesheet* stylesheet : *found) {
                for (auto value = values.cbegin(); value != values.cend(); ++value) {
                    stylesheet->setValue(value.key(), value.value());
                }
            }
        } else if (auto stylesheet = NVLFeedXMLStylesheet::stylesheetFromNode(node, context)) {
            feed.addStylesheetsObject(*stylesheet);
            // Recorded here so that a second instruction with the same href updates this
            // stylesheet and does not add another. Two instructions for "a.css" therefore give one
            // new object.
            existing[href].append(*stylesheet);
        }
    }
    // Deleting waits until every instruction has been looked at, since a stylesheet is known to be
    // gone only when its href was never seen. New ones are in seen as well and stay.
    for (auto entry = existing.cbegin(); entry != existing.cend(); ++entry) {
        if (!seen.contains(entry.key())) {
            deleteAll(context, entry.value());
        }
    }
    // The setting is overwritten on every reload, whatever it was before, and is left alone only
    // when the feed has no channel or no view settings.
    if (NVLFeedChannelViewSettings* viewSettings = feed.channel() ? feed.channel()->viewSettings() : nullptr) {
        viewSettings->setShowStylesheets(!feed.stylesheets().isEmpty());
    }
}

nvl::Result<void> NVLFeedXMLReloader::reloadChannelFromDocument(NVLFeed& feed,
                                                                const FeedDocumentReading::ParsedDocument& document)
{
    auto elements = FeedDocumentReading::beginRSSChannel(feed, document);
    if (!elements) {
        return nvl::Unexpected(elements.error());
    }

    // Filled while the extension elements are read, so that step has to come before
    // reloadWebSubHubs. With an empty set, every hub that has an address would be deleted.
    QSet<QString> documentHubs;
    reloadChannelExtensionElements(feed, elements->channelElement, &documentHubs);
    reloadWebSubHubs(feed, documentHubs);

    if (auto reloaded = feed.channel()->reloadFromXMLElement(elements->channelElement); !reloaded) {
        return reloaded;
    }
    // RSS 2.0 keeps its items inside the channel element; RSS 1.0 puts them beside it, under the
    // root, so there the search starts one level higher.
    return reloadItemsFromElement(feed, elements->isRSS2 ? elements->channelElement : elements->feedElement, false);
}

void NVLFeedXMLReloader::reloadChannelExtensionElements(NVLFeed& feed, const nvl::XMLElement& channelElement,
                                                        QSet<QString>* documentHubs)
{
    // The podcast objects read themselves anew; funding and text entries come back from the document.
    FeedXMLExtensionReaders::prepareChannelForReload(feed);
    nvl::ManagedObjectContext* context = feed.managedObjectContext();
    // The objects are listed first, then detached from the feed, then deleted, so the feed does
    // not refer to them while they are being deleted. The text entries below go the same way.
    const QList<NVLPodcastIndexFunding*> funding = feed.podcastIndexFunding();
    feed.setPodcastIndexFunding({});
    deleteAll(context, funding);
    const QList<NVLPodcastIndexFeedTextEntry*> textEntries = feed.podcastIndexTextEntries();
    feed.setPodcastIndexTextEntries({});
    deleteAll(context, textEntries);

    // Has to follow the clearing above: read any earlier, the new funding and text entries would
    // be deleted along with the old ones.
    FeedDocumentReading::readPrefixedChannelElements(feed, channelElement, FeedDocumentReading::Mode::Reload,
                                                     documentHubs);
}

void NVLFeedXMLReloader::reloadWebSubHubs(NVLFeed& feed, const QSet<QString>& documentHubs)
{
    // Without publishing settings there is nowhere to keep hubs, so the document's addresses are
    // dropped.
    NVLFeedPublishingSettings* settings = feed.publishingSettings();
    if (!settings) {
        return;
    }
    nvl::ManagedObjectContext* context = feed.managedObjectContext();
    QSet<QString> kept;
    // With hubs A and B in the feed and B and C in the document, A is deleted, B stays the same
    // object and C is made below. A hub whose address is empty is kept, whatever the document
    // lists.
    for (NVLWebSubHub* hub : settings->webSubHubs()) {
        const QString address = hub->url().toString();
        if (!address.isEmpty() && !documentHubs.contains(address)) {
            (void)context->deleteObject(hub); // an object of this context, always deletable
        } else {
            kept.insert(address);
        }
    }
    for (const QString& address : documentHubs) {
        if (kept.contains(address)) {
            continue;
        }
        if (auto* hub = context->insertNewObject<NVLWebSubHub>(NVLWebSubHub::entityName())) {
            hub->setUrl(QUrl(address));
            settings->addWebSubHubsObject(hub);
        }
    }
}

nvl::Result<void> NVLFeedXMLReloader::reloadItemsFromElement(NVLFeed& feed, const nvl::XMLElement& element, bool atom)
{
    // Taken before any item is made for this feed, so that the search for vanished items below
    // covers just those that were there at the start.
    const QList<NVLFeedItem*> oldItems = feed.items();
    QList<NVLFeedItem*> drafts;
    for (NVLFeedItem* item : oldItems) {
        if (item->isDraft()) {
            drafts.append(item);
        }
    }
    ItemsByGuid byGuid(oldItems);
    const QString elementName = atom ? QStringLiteral("entry") : QStringLiteral("item");
    const QString keyName = atom ? QStringLiteral("id") : QStringLiteral("guid");

    QList<NVLFeedItem*> newOrder;
    QSet<NVLFeedItem*> inNewOrder;
    // One pool and one guid record serve the whole run, so they are made outside the loop and
    // passed along from item to item.
    NVLFeedItemXMLReader::CategoryPool categories(&feed);
    NVLFeedItemXMLReader::DocumentGuids guids;
    for (const nvl::XMLElement& child : element.elements()) {
        // The channel's other children, such as its title, sit on the same level as the items.
        if (child.name() != elementName) {
            continue;
        }
        // Counts the items read so far, not the child elements: for a title followed by two items,
        // the positions are 0 and 1.
        const qsizetype position = newOrder.size();
        const QString guid = firstChildText(child, keyName);
        NVLFeedItem* item = guid.isEmpty() ? nullptr : byGuid.take(guid);
        if (item) {
            // The old item is prepared before it is read, and the object itself stays. If reading
            // fails, the items before it have already changed and the feed's new order has not
            // been set.
            NVLFeedItemXMLReader::prepareForReload(*item);
            if (auto read = atom ? NVLFeedItemXMLReader::readFromAtomEntry(*item, child, &categories)
                                 : NVLFeedItemXMLReader::readFromXMLElement(*item, child, &categories);
                !read) {
                return read;
            }
        } else {
            auto created = atom ? NVLFeedItemXMLReader::feedItemFromAtomEntry(child, &feed, position, &categories)
                                : NVLFeedItemXMLReader::feedItemFromXMLElement(child, &feed, position, &categories);
            if (!created) {
                return nvl::Unexpected(created.error());
            }
            item = *created;
            // Replaced, as every item without a guid is, by one that carries the same guid.
            guids.assignWhereNone(*item, child, atom);
        }
        newOrder.append(item);
        inNewOrder.insert(item);
    }

    // Looks at the items together, so it waits until the last one has been read.
    FeedDocumentReading::useMeasurementPrefixWhereEveryEnclosureHasIt(feed, newOrder);

    // Drafts stay, on top, in their own order; every other item the document no longer holds goes.
    QList<NVLFeedItem*> order = drafts;
    // With draft D and items A and B in the feed, and C and A in the document, the order becomes
    // D, C, A, and B is deleted. A draft that the document matched is already in the list through
    // drafts; skipping it here keeps it from appearing twice.
    for (NVLFeedItem* item : newOrder) {
        if (!item->isDraft()) {
            order.append(item);
        }
    }
    QList<NVLFeedItem*> vanished;
    for (NVLFeedItem* item : oldItems) {
        if (!item->isDraft() && !inNewOrder.contains(item)) {
            vanished.append(item);
        }
    }
    // The new order is set before the vanished items are deleted, so the feed has let go of them
    // by then.
    feed.setItems(order);
    deleteAll(feed.managedObjectContext(), vanished);
    feed.updateItemsOrder();
    return nvl::ok();
}

nvl::Result<void> NVLFeedXMLReloader::reloadChannelFromAtomDocument(NVLFeed& feed,
                                                                    const FeedDocumentReading::ParsedDocument& document)
{
    // The shared Atom reading is told which member function fills the channel; passing the
    // reloading one sets this path apart. The channel is read before the extension elements here,
    // while the RSS path does it the other way round.
    auto feedElement =
        FeedDocumentReading::readAtomChannel(feed, document, &NVLFeedChannelAttributes::reloadChannelFromAtomFeed);
    if (!feedElement) {
        return nvl::Unexpected(feedElement.error());
    }
    // The Atom channel's own links are not hubs the feed keeps, so the feed's hubs stay as they are.
    reloadChannelExtensionElements(feed, *feedElement, nullptr);
    return reloadItemsFromElement(feed, *feedElement, true);
}
