#pragma once

#include "../../LibraryTestFixture.h"

#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedChannelAttributes.h"
#include "model/feed/NVLFeedItem.h"
#include "model/feed/NVLFeedSettings.h"

#include "platform/xml/XMLDocument.h"
#include "platform/xml/XMLElement.h"

#include <QString>

// What the tests of the chapter, transcript, Podcast Index and Spotify elements share: a feed
// with the extensions on, and elements parsed from snippets.
namespace PodcastIndexTestSupport {

// The root of a document with the psc, podcast and spotify prefixes declared around the snippet.
inline nvl::XMLElement snippetRoot(const QString& snippet)
{
    const QString text = QStringLiteral("<root xmlns:psc=\"http://podlove.org/simple-chapters\" "
                                        "xmlns:podcast=\"https://podcastindex.org/namespace/1.0\" "
                                        "xmlns:spotify=\"http://www.spotify.com/ns/rss\" "
                                        "xmlns:other=\"http://podlove.org/simple-chapters\">%1</root>")
                             .arg(snippet);
    auto document = nvl::XMLDocument::fromData(text.toUtf8());
    return document ? document->rootElement() : nvl::XMLElement();
}

// The first element of the snippet.
inline nvl::XMLElement snippetElement(const QString& snippet)
{
    return snippetRoot(snippet).elements().value(0);
}

// A feed with the Podlove, Podcast Index and Spotify switches on, a web link for uploads to hang
// their server addresses on, and one item.
inline NVLFeedItem* newItemOfPodcastFeed(nvl::ManagedObjectContext& context)
{
    auto* feed = context.insertNewObject<NVLFeed>(NVLFeed::entityName());
    feed->channel()->setTitle(QStringLiteral("Tidewater Talks"));
    feed->channel()->setLink(QUrl(QStringLiteral("https://tidewater.example.org/")));
    NVLFeedSettings* settings = feed->settings();
    settings->setUsePodloveExtension(true);
    settings->setUsePodcastIndexExtension(true);
    settings->setUseSpotifyExtension(true);
    feed->updateForFeedExtensions();
    NVLFeedItem* item = feed->addNewItemAsDraft(false);
    item->setTitle(QStringLiteral("Mudflats"));
    return item;
}

// The attributes of the element as name=value in document order.
inline QStringList attributeList(const nvl::XMLElement& element)
{
    QStringList list;
    for (const nvl::XMLNode& attribute : element.attributes()) {
        list.append(attribute.name() + u'=' + attribute.stringValue());
    }
    return list;
}

} // namespace PodcastIndexTestSupport
