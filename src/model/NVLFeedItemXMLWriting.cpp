// NVLFeedItem: writing the item as an RSS 2.0 item element.

#include "model/FeedElementURLs.h"
#include "model/NVLCategory.h"
#include "model/NVLDublinCoreItemAttributes.h"
#include "model/NVLFeed.h"
#include "model/NVLFeedItem.h"
#include "model/NVLFeedSettings.h"
#include "model/NVLFeedXMLWriter.h"
#include "model/NVLItemEnclosure.h"
#include "model/NVLMediaItemAttributes.h"
#include "model/NVLPodcastItemAttributes.h"
#include "model/NVLPodcastTranscript.h"
#include "model/NVLSparkleItemAttributes.h"
#include "model/text/DateExtensions.h"

namespace {

void appendTextElement(nvl::XMLElement& parent, const QString& name, const QString& text)
{
    parent.addChildElement(name, text);
}

} // namespace

void NVLFeedItem::writeToElement(nvl::XMLElement& element)
{
    nvl::XMLElement item = element.addChildElement(QStringLiteral("item"));

    if (!title().isEmpty()) {
        appendTextElement(item, QStringLiteral("title"), title());
    }
    if (!link().isEmpty()) {
        appendTextElement(item, QStringLiteral("link"), FeedElementURLs::absoluteString(link()));
    }
    if (!descriptionText().isEmpty()) {
        nvl::XMLElement description = item.addChildElement(QStringLiteral("description"));
        NVLFeedXMLWriter::appendCDATA(description, descriptionText());
    }
    if (!author().isEmpty()) {
        appendTextElement(item, QStringLiteral("author"), author());
    }
    if (pubDate().isValid()) {
        appendTextElement(item, QStringLiteral("pubDate"), DateExtensions::stringInRFC822Format(pubDate()));
    }
    for (NVLCategory* category : categories()) {
        category->writeToElement(item);
    }
    if (!comments().isEmpty()) {
        appendTextElement(item, QStringLiteral("comments"), FeedElementURLs::absoluteString(comments()));
    }
    // The enclosure writes nothing without its URL and type.
    NVLFeedXMLWriter::writeElementObject(enclosure(), item);
    if (!guid().isEmpty()) {
        nvl::XMLElement guidElement = item.addChildElement(QStringLiteral("guid"), guid());
        guidElement.setAttribute(QStringLiteral("isPermaLink"),
                                 guidIsPermaLink() ? QStringLiteral("true") : QStringLiteral("false"));
    }
    if (!sourceName().isNull()) {
        nvl::XMLElement source = item.addChildElement(QStringLiteral("source"), sourceName());
        source.setAttribute(QStringLiteral("url"), FeedElementURLs::absoluteString(sourceURL()));
    }

    // Extension elements only while the feed's switch is on, whatever objects the item still has.
    // The content module's value is read into the description and never written back.
    const NVLFeed* itemFeed = feed();
    const NVLFeedSettings* settings = itemFeed != nullptr ? itemFeed->settings() : nullptr;
    if (settings == nullptr) {
        return;
    }
    if (settings->usePodcastsExtension()) {
        NVLFeedXMLWriter::writeElementObject(podcastAttributes(), item);
    }
    if (settings->useSparkleExtension()) {
        NVLFeedXMLWriter::writeElementObject(sparkleAttributes(), item);
    }
    if (settings->useDublinCoreExtension()) {
        NVLFeedXMLWriter::writeElementObject(dublinCoreAttributes(), item);
    }
    if (settings->useMediaExtension()) {
        NVLFeedXMLWriter::writeElementObject(mediaAttributes(), item);
    }
    // Chapters (usePodloveExtension) are written by the chapter objects' own writer, which joins
    // here once the chapter elements are built; until then a Podlove feed writes no chapters.
    if (settings->usePodcastIndexExtension()) {
        for (NVLPodcastTranscript* transcript : podcastTranscripts()) {
            NVLFeedXMLWriter::writeElementObject(transcript, item);
        }
    }
}
