// Reading feed documents (RSS 2.0, RSS 1.0 and Atom 1.0) into a feed of the library.

#include "model/feed/FeedElementURLs.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedChannelAttributes.h"
#include "model/feed/NVLFeedChannelViewSettings.h"
#include "model/feed/NVLFeedItem.h"
#include "model/feed/NVLFeedSettings.h"
#include "model/feed/NVLFeedXMLStylesheet.h"
#include "model/feedxml/FeedXMLExtensionReaders.h"
#include "model/publishing/NVLFeedPublishingSettings.h"
#include "model/publishing/NVLWebSubHub.h"
#include "text/XMLNodeExtensions.h"

#include "platform/foundation/FileUtilities.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/xml/HTMLEntities.h"
#include "platform/xml/XMLError.h"

#include <QCoreApplication>
#include <QSet>
#include <QUtf8StringView>

#include <algorithm>
#include <cerrno>

namespace {

// Feed files larger than this are refused before they are read; so are documents the XML layer
// finds too large.
constexpr qint64 MaximumFeedFileSize = 64 * 1024 * 1024;

QString translated(const char* text)
{
    return QCoreApplication::translate("Localizable", text);
}

nvl::Error feedError(int code, const char* description)
{
    return nvl::Error(NVLFeedErrorDomain, code, translated(description));
}

// The first top-level element of the document with exactly that qualified name.
nvl::XMLElement topLevelElement(const nvl::XMLDocument& document, const QString& name)
{
    for (const nvl::XMLNode& node : document.children()) {
        if (node.kind() == nvl::XMLNode::Kind::Element && node.name() == name) {
            return node.toElement();
        }
    }
    return {};
}

// A source address from a document is kept only on the web (FeedElementURLs::isWebAddress).
QUrl webAddress(const QString& text)
{
    const QUrl url = FeedElementURLs::urlWithString(text);
    if (url.isEmpty()) {
        return {};
    }
    if (!FeedElementURLs::isWebAddress(url)) {
        qCInfo(lcFeedXMLReader) << "Ignoring a source address that is not a web address:" << text;
        return {};
    }
    return url;
}

void setSourceURLFromText(NVLFeedSettings* settings, const QString& text)
{
    if (!settings) {
        return;
    }
    if (const QUrl url = webAddress(text); !url.isEmpty()) {
        settings->setSourceURL(url);
    }
}

void readAtomLink(NVLFeed& feed, const nvl::XMLElement& link)
{
    const QString rel = link.attributeValue(QStringLiteral("rel"));
    const QString href = link.attributeValue(QStringLiteral("href"));
    if (href.isEmpty()) {
        return;
    }
    if (rel == QLatin1StringView("self") &&
        link.attributeValue(QStringLiteral("type")) == QLatin1StringView("application/rss+xml")) {
        setSourceURLFromText(feed.settings(), href);
    }
    if (rel == QLatin1StringView("hub")) {
        NVLFeedPublishingSettings* publishingSettings = feed.publishingSettings();
        auto* hub = feed.managedObjectContext()->insertNewObject<NVLWebSubHub>(NVLWebSubHub::entityName());
        if (!publishingSettings || !hub) {
            return;
        }
        hub->setUrl(FeedElementURLs::urlWithString(href));
        publishingSettings->addWebSubHubsObject(hub);
    }
}

} // namespace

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
    return feed;
}

nvl::Result<void> NVLFeed::readFromData(const QByteArray& data)
{
    // The text is UTF-8 whatever the document declares.
    if (!QUtf8StringView(data).isValidUtf8()) {
        return nvl::Unexpected(nvl::Error(nvl::XMLError::Domain, nvl::XMLError::ParseFailed,
                                          translated("The feed document is not UTF-8 text.")));
    }
    nvl::XMLParseOptions options;
    options.encoding = QByteArrayLiteral("UTF-8");
    // Feeds use HTML's named characters without declaring them.
    const QByteArray text = nvl::HTMLEntities::withNumericReferences(data, nvl::HTMLEntities::References::HTML);
    auto document = nvl::XMLDocument::fromData(text, options);
    if (!document) {
        qCInfo(lcFeedXMLReader).noquote() << QStringLiteral("Couldn't read XML, trying with tidy option: %1")
                                                 .arg(document.error().debugDescription());
        options.recover = true;
        // Recovery drops the named references after the first error, XML's own too.
        document = nvl::XMLDocument::fromData(
            nvl::HTMLEntities::withNumericReferences(text, nvl::HTMLEntities::References::HTMLAndXML), options);
        if (!document) {
            return nvl::Unexpected(document.error());
        }
    }

    checkForStylesheetsInDocument(*document);

    const QString rootName = document->rootElement().name();
    const bool isRSS = rootName == QLatin1StringView("rss") || rootName == QLatin1StringView("rdf:RDF");
    if (auto read = isRSS ? readChannelFromDocument(*document) : readChannelFromAtomDocument(*document); !read) {
        return read;
    }
    updateForFeedExtensions();
    updateFeedTypeFromExtensions();
    return nvl::ok();
}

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
        viewSettings->setShowStylesheets(!toManyObjectIDs(stylesheetsIndex).isEmpty());
    }
}

nvl::Result<void> NVLFeed::readChannelFromDocument(const nvl::XMLDocument& document)
{
    nvl::XMLElement feedElement = topLevelElement(document, QStringLiteral("rss"));
    const bool isRSS2 = !feedElement.isNull();
    if (!isRSS2) {
        feedElement = topLevelElement(document, QStringLiteral("rdf:RDF"));
    }
    if (feedElement.isNull()) {
        return nvl::Unexpected(feedError(NVLFeedError::RSSElementNotFound, "Unable to find the \"rss\" tag."));
    }
    const nvl::XMLNode channelNode = XMLNodeExtensions::firstChildForName(feedElement, QStringLiteral("channel"));
    const nvl::XMLElement channelElement = channelNode.toElement();
    if (channelElement.isNull()) {
        return nvl::Unexpected(feedError(NVLFeedError::ChannelElementNotFound, "Unable to find the \"channel\" tag."));
    }
    NVLFeedChannelAttributes* feedChannel = channel();
    NVLFeedSettings* feedSettings = settings();
    if (!feedChannel || !feedSettings) {
        return nvl::Unexpected(feedError(NVLFeedError::ChannelElementNotFound, "The feed has no channel."));
    }

    feedChannel->setVersion(feedElement.hasAttribute(QStringLiteral("version"))
                                ? feedElement.attributeValue(QStringLiteral("version"))
                                : QString());

    // A prefix means its vocabulary whatever URI it is bound to; the same vocabulary under another
    // prefix is not recognised.
    QSet<QString> declaredPrefixes;
    for (const nvl::XMLNamespace& declaration : feedElement.namespaces()) {
        declaredPrefixes.insert(declaration.prefix);
    }
    feedSettings->setUsePodcastsExtension(declaredPrefixes.contains(QStringLiteral("itunes")));
    feedSettings->setUseSparkleExtension(declaredPrefixes.contains(QStringLiteral("sparkle")));
    feedSettings->setUseDublinCoreExtension(declaredPrefixes.contains(QStringLiteral("dc")));
    feedSettings->setUseMediaExtension(declaredPrefixes.contains(QStringLiteral("media")));
    feedSettings->setUseSpotifyExtension(declaredPrefixes.contains(QStringLiteral("spotify")));
    feedSettings->setUsePodloveExtension(declaredPrefixes.contains(QStringLiteral("psc")));
    feedSettings->setUsePodcastIndexExtension(declaredPrefixes.contains(QStringLiteral("podcast")));

    using SwitchSetter = void (NVLFeedSettingsAccessors::*)(bool);
    static const std::pair<QString, SwitchSetter> switchedVocabularies[] = {
        {QStringLiteral("itunes"), &NVLFeedSettingsAccessors::setUsePodcastsExtension},
        {QStringLiteral("spotify"), &NVLFeedSettingsAccessors::setUseSpotifyExtension},
        {QStringLiteral("media"), &NVLFeedSettingsAccessors::setUseMediaExtension},
    };
    for (const nvl::XMLElement& child : channelElement.elements()) {
        const QString name = child.name();
        const qsizetype colon = name.indexOf(QLatin1Char(':'));
        if (colon <= 0) {
            continue; // core channel elements: the channel reads them below
        }
        const QString prefix = name.left(colon);
        const QString localName = name.mid(colon + 1);
        bool read = true;
        if (auto vocabulary = std::find_if(std::begin(switchedVocabularies), std::end(switchedVocabularies),
                                           [&prefix](const auto& entry) { return entry.first == prefix; });
            vocabulary != std::end(switchedVocabularies)) {
            (feedSettings->*(vocabulary->second))(true);
            read = FeedXMLExtensionReaders::readChannelElement(*this, prefix, localName, child);
        } else if (prefix == QLatin1StringView("feedburner")) {
            if (localName == QLatin1StringView("origLink")) {
                if (const QString text = child.stringValue(); !text.isEmpty()) {
                    setSourceURLFromText(feedSettings, text);
                }
            }
        } else if (prefix == QLatin1StringView("atom") || prefix == QLatin1StringView("atom10")) {
            if (localName == QLatin1StringView("link")) {
                readAtomLink(*this, child);
            }
        } else if (prefix == QLatin1StringView("podcast")) {
            feedSettings->setUsePodcastIndexExtension(true);
            read = FeedXMLExtensionReaders::readChannelElement(*this, prefix, localName, child);
        }
        if (!read) {
            qCDebug(lcFeedXMLReader).noquote()
                << QStringLiteral("Skipping unknown channel tag \"%1\" value: %2").arg(name, child.stringValue());
        }
    }

    if (auto read = feedChannel->readFromXMLElement(channelElement); !read) {
        return read;
    }
    // RSS 1.0 items are siblings of the channel.
    readItemsFromElement(isRSS2 ? channelElement : feedElement);
    return nvl::ok();
}

void NVLFeed::readItemsFromElement(const nvl::XMLElement& element)
{
    qsizetype index = toManyObjectIDs(itemsIndex).size();
    qint64 itemsRead = 0;
    for (const nvl::XMLElement& child : element.elements()) {
        if (child.name() != QLatin1StringView("item")) {
            continue;
        }
        if (auto item = NVLFeedItem::feedItemFromXMLElement(child, this, index)) {
            (*item)->setItemOrder(itemsRead++);
            ++index;
        } else {
            qCInfo(lcFeedXMLReader) << "Skipping an item that could not be read:" << item.error().debugDescription();
        }
    }
}

nvl::Result<void> NVLFeed::readChannelFromAtomDocument(const nvl::XMLDocument& document)
{
    const nvl::XMLElement feedElement = topLevelElement(document, QStringLiteral("feed"));
    if (feedElement.isNull()) {
        return nvl::Unexpected(feedError(NVLFeedError::FeedElementNotFound, "Unable to find the \"feed\" tag."));
    }
    NVLFeedChannelAttributes* feedChannel = channel();
    if (!feedChannel) {
        return nvl::Unexpected(feedError(NVLFeedError::FeedElementNotFound, "The feed has no channel."));
    }
    if (auto read = feedChannel->readChannelFromAtomFeed(feedElement); !read) {
        return read;
    }

    qsizetype index = toManyObjectIDs(itemsIndex).size();
    qint64 position = 0;
    for (const nvl::XMLElement& child : feedElement.elementsForName(QStringLiteral("entry"))) {
        auto item = NVLFeedItem::feedItemFromAtomEntry(child, this, index++);
        if (!item) {
            return nvl::Unexpected(item.error());
        }
        (*item)->setItemOrder(position++);
    }
    updateForFeedExtensions();
    return nvl::ok();
}
