// NVLFeedItem: writing the item as an RSS 2.0 item element.

#include "model/extensions/NVLDublinCoreItemAttributes.h"
#include "model/extensions/NVLMediaItemAttributes.h"
#include "model/extensions/NVLPodcastChapter.h"
#include "model/extensions/NVLPodcastItemAttributes.h"
#include "model/extensions/NVLPodcastTranscript.h"
#include "model/extensions/NVLSparkleItemAttributes.h"
#include "model/feed/FeedElementURLs.h"
#include "model/feed/NVLCategory.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedItem.h"
#include "model/feed/NVLFeedSettings.h"
#include "model/feed/NVLItemEnclosure.h"
#include "model/feedxml/NVLFeedXMLWriter.h"
#include "text/DateExtensions.h"

namespace {

// For elements that consist of text alone. Where an attribute has to follow, the caller adds the
// child itself and keeps the returned element.
void appendTextElement(nvl::XMLElement& parent, const QString& name, const QString& text)
{
    parent.addChildElement(name, text);
}

} // namespace

// Gathers what writing needs from the feed, so that one lookup can serve many items. With a null
// feed the defaults of FeedWritingSettings are returned as they are. The publishing and settings
// pointers still belong to the feed, so the result is for use during one write and not for
// keeping.
NVLFeedItem::FeedWritingSettings NVLFeedItem::feedWritingSettings(const NVLFeed* feed)
{
    FeedWritingSettings feedSettings;
    if (feed == nullptr) {
        return feedSettings;
    }
    feedSettings.publishing = feed->publishingSettings();
    feedSettings.settings = feed->settings();
    // The switches can only be read from a settings object; when the feed has none they keep their
    // defaults.
    if (const NVLFeedSettings* settings = feedSettings.settings) {
        feedSettings.usePodcastsExtension = settings->usePodcastsExtension();
        feedSettings.useSparkleExtension = settings->useSparkleExtension();
        feedSettings.useDublinCoreExtension = settings->useDublinCoreExtension();
        feedSettings.useMediaExtension = settings->useMediaExtension();
        feedSettings.usePodcastIndexExtension = settings->usePodcastIndexExtension();
        feedSettings.usePodloveExtension = settings->usePodloveExtension();
    }
    return feedSettings;
}

// Convenience for a single item: the settings are fetched from the item's own feed, which may be
// null. When writing many items, fetch them once and call the other overload.
void NVLFeedItem::writeToElement(nvl::XMLElement& element)
{
    writeToElement(element, feedWritingSettings(feed()));
}

// Adds one item element to the given parent and fills it in document order, plain RSS elements
// before extension elements. A missing value leaves its element out instead of writing an empty
// one. The settings passed in decide which extensions appear, so they should come from this item's
// feed.
void NVLFeedItem::writeToElement(nvl::XMLElement& element, const FeedWritingSettings& feedSettings)
{
    // From here on item is the XML element, while the unqualified getters such as title() and
    // link() read this object.
    nvl::XMLElement item = element.addChildElement(QStringLiteral("item"));

    // Each value is read once: a feed writes thousands of items.
    if (const QString text = title(); !text.isEmpty()) {
        appendTextElement(item, QStringLiteral("title"), text);
    }
    if (const QUrl address = link(); !address.isEmpty()) {
        appendTextElement(item, QStringLiteral("link"), FeedElementURLs::absoluteString(address));
    }
    if (const QString text = descriptionText(); !text.isEmpty()) {
        // Added without text first, because the content goes in as a CDATA section and not as
        // escaped text.
        nvl::XMLElement description = item.addChildElement(QStringLiteral("description"));
        NVLFeedXMLWriter::appendCDATA(description, text);
    }
    if (const QString text = author(); !text.isEmpty()) {
        appendTextElement(item, QStringLiteral("author"), text);
    }
    // Validity is the test for a date that was never set; such an item has no pubDate element.
    if (const QDateTime date = pubDate(); date.isValid()) {
        appendTextElement(item, QStringLiteral("pubDate"), DateExtensions::stringInRFC822Format(date));
    }
    for (NVLCategory* category : categories()) {
        category->writeToElement(item);
    }
    if (const QUrl address = comments(); !address.isEmpty()) {
        appendTextElement(item, QStringLiteral("comments"), FeedElementURLs::absoluteString(address));
    }
    // The enclosure writes nothing without its URL and type.
    if (NVLItemEnclosure* itemEnclosure = enclosure()) {
        // Both pointers are null when the item has no feed.
        itemEnclosure->writeToElement(item, feedSettings.settings, feedSettings.publishing);
    }
    if (const QString text = guid(); !text.isEmpty()) {
        nvl::XMLElement guidElement = item.addChildElement(QStringLiteral("guid"), text);
        // RSS readers assume true when isPermaLink is absent, so a guid that is no link has to say
        // false explicitly.
        guidElement.setAttribute(QStringLiteral("isPermaLink"),
                                 guidIsPermaLink() ? QStringLiteral("true") : QStringLiteral("false"));
    }
    // Only a null name means that there is no source. With the name "" and a source URL the
    // element is written with empty text and the url attribute, where an isEmpty test would lose
    // the URL.
    if (const QString name = sourceName(); !name.isNull()) {
        nvl::XMLElement source = item.addChildElement(QStringLiteral("source"), name);
        source.setAttribute(QStringLiteral("url"), FeedElementURLs::absoluteString(sourceURL()));
    }

    // Extension elements only while the feed's switch is on, whatever objects the item still has.
    // The content module's value is read into the description and never written back.
    if (feedSettings.usePodcastsExtension) {
        NVLFeedXMLWriter::writeElementObject(podcastAttributes(), item);
    }
    if (feedSettings.useSparkleExtension) {
        NVLFeedXMLWriter::writeElementObject(sparkleAttributes(), item);
    }
    if (feedSettings.useDublinCoreExtension) {
        NVLFeedXMLWriter::writeElementObject(dublinCoreAttributes(), item);
    }
    if (feedSettings.useMediaExtension) {
        NVLFeedXMLWriter::writeElementObject(mediaAttributes(), item);
    }
    if (feedSettings.usePodloveExtension) {
        NVLPodcastChapter::writeChaptersForItem(this, item);
    }
    // Transcripts are a list and each gets an element object of its own; an empty list adds
    // nothing.
    if (feedSettings.usePodcastIndexExtension) {
        for (NVLPodcastTranscript* transcript : podcastTranscripts()) {
            NVLFeedXMLWriter::writeElementObject(transcript, item);
        }
    }
}
