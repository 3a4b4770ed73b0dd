/*
 * Turns one feed item into an RSS 2.0 item element under a given parent. The item's own elements
 * are written first, in a fixed order, and the extension elements follow, each group behind its
 * switch. The switches and settings come from feedSettings, which gathers them from the feed into
 * a plain struct, and the longer writeToElement reads only that struct. The shorter one builds the
 * struct itself and passes it on. No state is kept between calls; the result is what was added to
 * the XML tree.
 */
#include "model/feedxml/NVLFeedItemXMLWriter.h"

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

// Drops the child that addChildElement returns, so it suits elements without attributes. The guid
// and source elements need their child afterwards and are added directly.
void appendTextElement(nvl::XMLElement& parent, const QString& name, const QString& text)
{
    parent.addChildElement(name, text);
}

} // namespace

// A null feed gives the struct's defaults, null pointers and all switches off, so an item without
// a feed is written without extension elements. The switches are copied and a later change in the
// feed does not reach the struct. The two pointers are borrowed from the feed and must not outlive
// its settings objects.
NVLFeedItemXMLWriter::FeedSettings NVLFeedItemXMLWriter::feedSettings(const NVLFeed* feed)
{
    FeedSettings feedSettings;
    if (feed == nullptr) {
        return feedSettings;
    }
    feedSettings.publishing = feed->publishingSettings();
    feedSettings.settings = feed->settings();
    // Without a settings object the publishing pointer set above is still handed on, and the
    // switches stay false.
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

void NVLFeedItemXMLWriter::writeToElement(NVLFeedItem& item, nvl::XMLElement& element)
{
    // Looks the settings up again at each call. A loop over a feed's items should call
    // feedSettings once and use the overload below.
    writeToElement(item, element, feedSettings(item.feed()));
}

void NVLFeedItemXMLWriter::writeToElement(NVLFeedItem& item, nvl::XMLElement& element, const FeedSettings& feedSettings)
{
    nvl::XMLElement itemElement = element.addChildElement(QStringLiteral("item"));

    // Each value is read once: a feed writes thousands of items.
    if (const QString text = item.title(); !text.isEmpty()) {
        appendTextElement(itemElement, QStringLiteral("title"), text);
    }
    if (const QUrl address = item.link(); !address.isEmpty()) {
        appendTextElement(itemElement, QStringLiteral("link"), FeedElementURLs::absoluteString(address));
    }
    if (const QString text = item.descriptionText(); !text.isEmpty()) {
        // The element is created empty and the text then appended as CDATA, so that HTML in a
        // description needs no escaping of its markup.
        nvl::XMLElement description = itemElement.addChildElement(QStringLiteral("description"));
        NVLFeedXMLWriter::appendCDATA(description, text);
    }
    if (const QString text = item.author(); !text.isEmpty()) {
        appendTextElement(itemElement, QStringLiteral("author"), text);
    }
    // An unset date is an invalid QDateTime and leaves pubDate out.
    if (const QDateTime date = item.pubDate(); date.isValid()) {
        appendTextElement(itemElement, QStringLiteral("pubDate"), DateExtensions::stringInRFC822Format(date));
    }
    for (NVLCategory* category : item.categories()) {
        category->writeToElement(itemElement);
    }
    if (const QUrl address = item.comments(); !address.isEmpty()) {
        appendTextElement(itemElement, QStringLiteral("comments"), FeedElementURLs::absoluteString(address));
    }
    // The enclosure writes nothing without its URL and type.
    if (NVLItemEnclosure* itemEnclosure = item.enclosure()) {
        itemEnclosure->writeToElement(itemElement, feedSettings.settings, feedSettings.publishing);
    }
    if (const QString text = item.guid(); !text.isEmpty()) {
        nvl::XMLElement guidElement = itemElement.addChildElement(QStringLiteral("guid"), text);
        // Written for false as well as true, because RSS takes a guid without the attribute to be
        // a permalink.
        guidElement.setAttribute(QStringLiteral("isPermaLink"),
                                 item.guidIsPermaLink() ? QStringLiteral("true") : QStringLiteral("false"));
    }
    // Tests for null, not empty as the other texts do: an empty but non-null name still gives a
    // source element, which keeps its url attribute in the document.
    if (const QString name = item.sourceName(); !name.isNull()) {
        nvl::XMLElement source = itemElement.addChildElement(QStringLiteral("source"), name);
        source.setAttribute(QStringLiteral("url"), FeedElementURLs::absoluteString(item.sourceURL()));
    }

    // Extension elements only while the feed's switch is on, whatever objects the item still has.
    // The content module's value is read into the description and never written back.
    if (feedSettings.usePodcastsExtension) {
        NVLFeedXMLWriter::writeElementObject(item.podcastAttributes(), itemElement);
    }
    if (feedSettings.useSparkleExtension) {
        NVLFeedXMLWriter::writeElementObject(item.sparkleAttributes(), itemElement);
    }
    if (feedSettings.useDublinCoreExtension) {
        NVLFeedXMLWriter::writeElementObject(item.dublinCoreAttributes(), itemElement);
    }
    if (feedSettings.useMediaExtension) {
        NVLFeedXMLWriter::writeElementObject(item.mediaAttributes(), itemElement);
    }
    if (feedSettings.usePodloveExtension) {
        // Takes the whole item, since the chapters are written together, while the transcripts
        // below are written one by one.
        NVLPodcastChapter::writeChaptersForItem(&item, itemElement);
    }
    if (feedSettings.usePodcastIndexExtension) {
        for (NVLPodcastTranscript* transcript : item.podcastTranscripts()) {
            NVLFeedXMLWriter::writeElementObject(transcript, itemElement);
        }
    }
}
