#pragma once

#include "platform/xml/XMLElement.h"

class NVLFeed;
class NVLFeedItem;
class NVLFeedPublishingSettings;
class NVLFeedSettings;

// Writes an item as an RSS 2.0 item element, with the extension elements of the switches its feed
// has on.
class NVLFeedItemXMLWriter final {
public:
    // What writing an item needs of its feed: looked up once for all the items the feed writes.
    struct FeedSettings {
        const NVLFeedSettings* settings = nullptr;
        const NVLFeedPublishingSettings* publishing = nullptr;
        bool usePodcastsExtension = false;
        bool useSparkleExtension = false;
        bool useDublinCoreExtension = false;
        bool useMediaExtension = false;
        bool usePodcastIndexExtension = false;
        bool usePodloveExtension = false;
    };
    static FeedSettings feedSettings(const NVLFeed* feed);

    // Appends the item as an RSS 2.0 item element to the channel element.
    static void writeToElement(NVLFeedItem& item, nvl::XMLElement& element);
    // ... with the settings of the item's feed already at hand.
    static void writeToElement(NVLFeedItem& item, nvl::XMLElement& element, const FeedSettings& feedSettings);
};
