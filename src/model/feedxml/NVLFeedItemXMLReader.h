#pragma once

#include "platform/foundation/Error.h"
#include "platform/xml/XMLElement.h"

class NVLFeed;
class NVLFeedItem;

// Reads items from RSS 2.0 and RSS 1.0 item elements and Atom entries.
class NVLFeedItemXMLReader final {
public:
    // The factories insert a new item into the feed's items at index (appended without one), give
    // it the extension objects of the feed's switches and read the element; when reading fails the
    // item is deleted again and the error answered.
    [[nodiscard]] static nvl::Result<NVLFeedItem*> feedItemFromXMLElement(const nvl::XMLElement& element,
                                                                          NVLFeed* feed);
    [[nodiscard]] static nvl::Result<NVLFeedItem*> feedItemFromXMLElement(const nvl::XMLElement& element, NVLFeed* feed,
                                                                          qsizetype index);
    [[nodiscard]] static nvl::Result<NVLFeedItem*> feedItemFromAtomEntry(const nvl::XMLElement& entry, NVLFeed* feed);
    [[nodiscard]] static nvl::Result<NVLFeedItem*> feedItemFromAtomEntry(const nvl::XMLElement& entry, NVLFeed* feed,
                                                                         qsizetype index);
    // An RSS 2.0 or RSS 1.0 item element into the item; unknown children are logged and skipped.
    // Never fails.
    [[nodiscard]] static nvl::Result<void> readFromXMLElement(NVLFeedItem& item, const nvl::XMLElement& element);
    // An Atom entry element into the item. Never fails.
    [[nodiscard]] static nvl::Result<void> readFromAtomEntry(NVLFeedItem& item, const nvl::XMLElement& entry);
    // Sets the item back to its initial values, without element objects' values, categories,
    // chapters or transcripts, so that a reload reads it afresh.
    static void prepareForReload(NVLFeedItem& item);
};
