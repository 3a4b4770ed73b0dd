/*
 * Turns the bytes of a feed document into an XML tree whose known vocabularies carry fixed
 * prefixes, then fills a feed's channel, settings and publishing settings from it. Parsing comes
 * first, because the later steps recognise elements by prefixed name. The RSS or Atom opening step
 * then finds the main elements and sets the extension switches, after which the channel's prefixed
 * children can be handed to their vocabularies. The measurement prefix is settled last, since it
 * depends on the enclosures of all the items read. Steps that can fail answer an nvl::Result,
 * while the void ones leave the feed alone when the object they write to is missing.
 */
#include "model/feedxml/FeedDocumentReading.h"

#include "model/feed/FeedElementURLs.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedChannelAttributes.h"
#include "model/feed/NVLFeedItem.h"
#include "model/feed/NVLFeedSettings.h"
#include "model/feed/NVLItemEnclosure.h"
#include "model/feed/URLExtensions.h"
#include "model/feedxml/FeedXMLExtensionReaders.h"
#include "model/feedxml/NVLFeedXMLWriter.h"
#include "model/publishing/NVLFeedPublishingSettings.h"
#include "model/publishing/NVLWebSubHub.h"
#include "text/XMLNodeExtensions.h"

#include "platform/store/ManagedObjectContext.h"
#include "platform/xml/HTMLEntities.h"
#include "platform/xml/XMLError.h"

#include <QCoreApplication>
#include <QHash>
#include <QUtf8StringView>

#include <algorithm>
#include <tuple>

namespace FeedDocumentReading {

namespace {

QString translated(const char* text)
{
    // Qt answers the source text itself when no translation is found, so an error message is never
    // blank for want of one.
    return QCoreApplication::translate("Localizable", text);
}

// A source address from a document is kept only on the web (FeedElementURLs::isWebAddress).
QUrl webAddress(const QString& text)
{
    const QUrl url = FeedElementURLs::urlWithString(text);
    // Empty stands both for text that gives no URL and for an address off the web, so callers test
    // one condition. Only the second case is logged.
    if (url.isEmpty()) {
        return {};
    }
    if (!FeedElementURLs::isWebAddress(url)) {
        qCInfo(lcFeedXMLReader) << "Ignoring a source address that is not a web address:" << text;
        return {};
    }
    return url;
}

// A rejected address leaves the current source URL in place instead of clearing it. When a channel
// holds several usable addresses, the last one in document order wins, because each call replaces
// the one before.
void setSourceURLFromText(NVLFeedSettings* settings, const QString& text)
{
    if (!settings) {
        return;
    }
    if (const QUrl url = webAddress(text); !url.isEmpty()) {
        settings->setSourceURL(url);
    }
}

void readAtomLink(NVLFeed& feed, const nvl::XMLElement& link, Mode mode, QSet<QString>* documentHubs)
{
    const QString rel = link.attributeValue(QStringLiteral("rel"));
    const QString href = link.attributeValue(QStringLiteral("href"));
    if (href.isEmpty()) {
        return;
    }
    // Both values are compared whole and with case. A self link of another type, such as an Atom
    // one, is not taken as the source.
    if (rel == QLatin1StringView("self") &&
        link.attributeValue(QStringLiteral("type")) == QLatin1StringView("application/rss+xml")) {
        setSourceURLFromText(feed.settings(), href);
    }
    if (rel != QLatin1StringView("hub")) {
        return;
    }
    // Returning here keeps a reload from inserting hub objects. The set folds a repeated address
    // into one entry, and with no set passed the address is dropped.
    if (mode == Mode::Reload) {
        if (documentHubs) {
            documentHubs->insert(FeedElementURLs::urlWithString(href).toString());
        }
        return;
    }
    NVLFeedPublishingSettings* publishingSettings = feed.publishingSettings();
    auto* hub = feed.managedObjectContext()->insertNewObject<NVLWebSubHub>(NVLWebSubHub::entityName());
    if (!publishingSettings || !hub) {
        return;
    }
    hub->setUrl(FeedElementURLs::urlWithString(href));
    publishingSettings->addWebSubHubsObject(hub);
}

// A namespace URI as feeds vary it: without case, scheme or trailing slash.
QString comparableURI(const QString& uri)
{
    QString text = uri.trimmed().toLower();
    for (const QLatin1StringView scheme : {QLatin1StringView("http://"), QLatin1StringView("https://")}) {
        if (text.startsWith(scheme)) {
            text.remove(0, scheme.size());
            break;
        }
    }
    while (text.endsWith(u'/')) {
        text.chop(1);
    }
    return text;
}

// The namespaces of the vocabularies the reader knows and the prefixes it knows them by.
const QHash<QString, QString>& vocabularyPrefixes()
{
    // Filled at the first call and kept, so the namespace constants are read when a document needs
    // them and not during program start, when constants of another source file might not be
    // constructed yet.
    static const QHash<QString, QString> prefixes = [] {
        const std::pair<const QString*, const char*> published[] = {
            {&NVLFeedXMLWriter::AtomNamespace, "atom"},
            {&NVLFeedXMLWriter::PodcastsNamespace, "itunes"},
            {&NVLFeedXMLWriter::ContentNamespace, "content"},
            {&NVLFeedXMLWriter::SparkleNamespace, "sparkle"},
            {&NVLFeedXMLWriter::DublinCoreNamespace, "dc"},
            {&NVLFeedXMLWriter::MediaNamespace, "media"},
            {&NVLFeedXMLWriter::PodloveNamespace, "psc"},
            {&NVLFeedXMLWriter::SpotifyNamespace, "spotify"},
            {&NVLFeedXMLWriter::PodcastIndexNamespace, "podcast"},
        };
        QHash<QString, QString> table;
        for (const auto& [uri, prefix] : published) {
            // Keys go through the same reduction as the URI being looked up. A key inserted as
            // published, with its scheme or capitals, would never be found.
            table.insert(comparableURI(*uri), QString::fromLatin1(prefix));
        }
        // Other addresses in use for the same vocabularies.
        table.insert(comparableURI(QStringLiteral("https://github.com/Podcastindex-org/podcast-namespace/blob/main/"
                                                  "docs/1.0.md")),
                     QStringLiteral("podcast"));
        table.insert(comparableURI(QStringLiteral("http://rssnamespace.org/feedburner/ext/1.0")),
                     QStringLiteral("feedburner"));
        return table;
    }();
    return prefixes;
}

} // namespace

QString vocabularyPrefix(const QString& namespaceURI)
{
    return vocabularyPrefixes().value(comparableURI(namespaceURI));
}

nvl::Result<ParsedDocument> parse(const QByteArray& data)
{
    // The text is UTF-8 whatever the document declares.
    if (!QUtf8StringView(data).isValidUtf8()) {
        // The check has to precede parsing: the options below impose UTF-8, so bytes in another
        // encoding would be read as the wrong characters.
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
        // The retry starts from the text already converted once and makes XML's own names numeric
        // as well, so "&amp;" becomes a reference to character 38 and survives recovery.
        options.recover = true;
        // Recovery drops the named references after the first error, XML's own too.
        document = nvl::XMLDocument::fromData(
            nvl::HTMLEntities::withNumericReferences(text, nvl::HTMLEntities::References::HTMLAndXML), options);
    }
    if (!document) {
        // This is the error of the recovering attempt; the strict attempt's error appears only in
        // the log.
        return nvl::Unexpected(document.error());
    }
    // From here on the reader and the element objects find a vocabulary by its prefix.
    QSet<QString> prefixes = document->renameNamespacePrefixes(vocabularyPrefix);
    return ParsedDocument{std::move(*document), std::move(prefixes)};
}

nvl::XMLElement topLevelElement(const nvl::XMLDocument& document, const QString& name)
{
    // Looks at the document's direct children only, so an element of that name deeper in the tree
    // is not found. The kind test passes over comments and processing instructions before the
    // root. Callers test the result with isNull.
    for (const nvl::XMLNode& node : document.children()) {
        if (node.kind() == nvl::XMLNode::Kind::Element && node.name() == name) {
            return node.toElement();
        }
    }
    return {};
}

nvl::Error feedError(int code, const char* description)
{
    // The description doubles as the translation key, so changing its wording at a call also
    // detaches it from its translations.
    return nvl::Error(NVLFeedErrorDomain, code, translated(description));
}

nvl::Result<RSSElements> rssElements(const nvl::XMLDocument& document)
{
    RSSElements elements;
    elements.feedElement = topLevelElement(document, QStringLiteral("rss"));
    // Must be set before the fallback below overwrites feedElement; afterwards an RSS 1.0 root
    // would also count as found.
    elements.isRSS2 = !elements.feedElement.isNull();
    if (!elements.isRSS2) {
        elements.feedElement = topLevelElement(document, QStringLiteral("rdf:RDF"));
    }
    if (elements.feedElement.isNull()) {
        return nvl::Unexpected(feedError(NVLFeedError::RSSElementNotFound, "Unable to find the \"rss\" tag."));
    }
    const nvl::XMLNode channelNode =
        XMLNodeExtensions::firstChildForName(elements.feedElement, QStringLiteral("channel"));
    elements.channelElement = channelNode.toElement();
    if (elements.channelElement.isNull()) {
        return nvl::Unexpected(feedError(NVLFeedError::ChannelElementNotFound, "Unable to find the \"channel\" tag."));
    }
    return elements;
}

bool isRSSDocument(const nvl::XMLDocument& document)
{
    // Judges by the root's name alone, so a document accepted here can still fail in rssElements
    // for want of a channel.
    const QString rootName = document.rootElement().name();
    return rootName == QLatin1StringView("rss") || rootName == QLatin1StringView("rdf:RDF");
}

nvl::Result<RSSElements> beginRSSChannel(NVLFeed& feed, const ParsedDocument& document)
{
    // The document is checked before the feed is touched, so a document without the needed
    // elements leaves the feed unchanged.
    auto elements = rssElements(document.xml);
    if (!elements) {
        return elements;
    }
    // Tested here because readFeedElement returns silently when either is missing, and the caller
    // would take that for success.
    if (!feed.channel() || !feed.settings()) {
        return nvl::Unexpected(feedError(NVLFeedError::ChannelElementNotFound, "The feed has no channel."));
    }
    readFeedElement(feed, document, elements->feedElement);
    return elements;
}

nvl::Result<nvl::XMLElement> readAtomChannel(NVLFeed& feed, const ParsedDocument& document, AtomChannelCall channelCall)
{
    const nvl::XMLElement feedElement = topLevelElement(document.xml, QStringLiteral("feed"));
    if (feedElement.isNull()) {
        return nvl::Unexpected(feedError(NVLFeedError::FeedElementNotFound, "Unable to find the \"feed\" tag."));
    }
    NVLFeedChannelAttributes* feedChannel = feed.channel();
    if (!feedChannel) {
        return nvl::Unexpected(feedError(NVLFeedError::FeedElementNotFound, "The feed has no channel."));
    }
    // Runs before the channel is read, so switches turned on here stay on even if channelCall then
    // fails.
    readExtensionSwitches(feed, document, SwitchesMode::OnOnly);
    if (auto read = (feedChannel->*channelCall)(feedElement); !read) {
        return nvl::Unexpected(read.error());
    }
    return feedElement;
}

void readFeedElement(NVLFeed& feed, const ParsedDocument& document, const nvl::XMLElement& feedElement)
{
    NVLFeedChannelAttributes* feedChannel = feed.channel();
    NVLFeedSettings* feedSettings = feed.settings();
    if (!feedChannel || !feedSettings) {
        return;
    }
    // A missing attribute stores a null string, so a version from an earlier read does not linger
    // after a reload.
    feedChannel->setVersion(feedElement.hasAttribute(QStringLiteral("version"))
                                ? feedElement.attributeValue(QStringLiteral("version"))
                                : QString());

    readExtensionSwitches(feed, document, SwitchesMode::Exactly);
}

void readExtensionSwitches(NVLFeed& feed, const ParsedDocument& document, SwitchesMode mode)
{
    NVLFeedSettings* feedSettings = feed.settings();
    if (!feedSettings) {
        return;
    }
    // A prefix the root declares means its vocabulary whatever URI it is bound to (parse has given
    // the known namespaces their prefixes already).
    QSet<QString> prefixes = document.prefixesInUse;
    for (const nvl::XMLNamespace& declaration : document.xml.rootElement().namespaces()) {
        prefixes.insert(declaration.prefix);
    }
    using Switch = bool (NVLFeedSettingsAccessors::*)() const;
    using SwitchSetter = void (NVLFeedSettingsAccessors::*)(bool);
    // Only these prefixes have a switch. Others that parse assigns, such as "atom" and "content",
    // pass through without effect here.
    static const std::tuple<const char*, Switch, SwitchSetter> switches[] = {
        {"itunes", &NVLFeedSettingsAccessors::usePodcastsExtension, &NVLFeedSettingsAccessors::setUsePodcastsExtension},
        {"sparkle", &NVLFeedSettingsAccessors::useSparkleExtension, &NVLFeedSettingsAccessors::setUseSparkleExtension},
        {"dc", &NVLFeedSettingsAccessors::useDublinCoreExtension, &NVLFeedSettingsAccessors::setUseDublinCoreExtension},
        {"media", &NVLFeedSettingsAccessors::useMediaExtension, &NVLFeedSettingsAccessors::setUseMediaExtension},
        {"spotify", &NVLFeedSettingsAccessors::useSpotifyExtension, &NVLFeedSettingsAccessors::setUseSpotifyExtension},
        {"psc", &NVLFeedSettingsAccessors::usePodloveExtension, &NVLFeedSettingsAccessors::setUsePodloveExtension},
        {"podcast", &NVLFeedSettingsAccessors::usePodcastIndexExtension,
         &NVLFeedSettingsAccessors::setUsePodcastIndexExtension},
    };
    for (const auto& [prefix, isOn, setOn] : switches) {
        const bool used = prefixes.contains(QLatin1StringView(prefix));
        // The setter is skipped when an unused switch is already off. Say the document uses only
        // "itunes" and the feed has media on: Exactly turns itunes on, media off and leaves
        // sparkle untouched, while OnOnly turns itunes on and keeps media on.
        if (used || (mode == SwitchesMode::Exactly && (feedSettings->*isOn)())) {
            (feedSettings->*setOn)(used);
        }
    }
}

void readPrefixedChannelElements(NVLFeed& feed, const nvl::XMLElement& channelElement, Mode mode,
                                 QSet<QString>* documentHubs)
{
    NVLFeedSettings* feedSettings = feed.settings();
    if (!feedSettings) {
        return;
    }
    using SwitchSetter = void (NVLFeedSettingsAccessors::*)(bool);
    static const std::pair<QString, SwitchSetter> switchedVocabularies[] = {
        {QStringLiteral("itunes"), &NVLFeedSettingsAccessors::setUsePodcastsExtension},
        {QStringLiteral("spotify"), &NVLFeedSettingsAccessors::setUseSpotifyExtension},
        {QStringLiteral("media"), &NVLFeedSettingsAccessors::setUseMediaExtension},
    };
    for (const nvl::XMLElement& child : channelElement.elements()) {
        const QString name = child.name();
        const qsizetype colon = name.indexOf(QLatin1Char(':'));
        // Covers -1, no colon, and 0, an empty prefix. For "itunes:author" the colon is at 6,
        // giving "itunes" and "author".
        if (colon <= 0) {
            continue; // core channel elements: the channel reads them
        }
        const QString prefix = name.left(colon);
        const QString localName = name.mid(colon + 1);
        // Stays true unless an extension reader refuses the element, so children with an unhandled
        // prefix are passed over without a log line.
        bool read = true;
        // Has to come before the table lookup, which would switch the media extension on before
        // reading.
        if (mode == Mode::Reload && prefix == QLatin1StringView("media")) {
            continue; // a reload keeps the feed's own Media RSS channel values
        }
        if (auto vocabulary = std::find_if(std::begin(switchedVocabularies), std::end(switchedVocabularies),
                                           [&prefix](const auto& entry) { return entry.first == prefix; });
            vocabulary != std::end(switchedVocabularies)) {
            (feedSettings->*(vocabulary->second))(true);
            read = FeedXMLExtensionReaders::readChannelElement(feed, prefix, localName, child);
        } else if (prefix == QLatin1StringView("feedburner")) {
            if (localName == QLatin1StringView("origLink")) {
                if (const QString text = child.stringValue(); !text.isEmpty()) {
                    setSourceURLFromText(feedSettings, text);
                }
            }
        } else if (prefix == QLatin1StringView("atom") || prefix == QLatin1StringView("atom10")) {
            // Elements in the known Atom namespace already have the prefix "atom" after parse;
            // "atom10" catches those whose namespace was not recognised.
            if (localName == QLatin1StringView("link")) {
                readAtomLink(feed, child, mode, documentHubs);
            }
        } else if (prefix == QLatin1StringView("podcast")) {
            feedSettings->setUsePodcastIndexExtension(true);
            read = FeedXMLExtensionReaders::readChannelElement(feed, prefix, localName, child);
        }
        if (!read) {
            qCDebug(lcFeedXMLReader).noquote()
                << QStringLiteral("Skipping unknown channel tag \"%1\" value: %2").arg(name, child.stringValue());
        }
    }
}

void useMeasurementPrefixWhereEveryEnclosureHasIt(NVLFeed& feed, const QList<NVLFeedItem*>& itemsRead)
{
    NVLFeedPublishingSettings* publishing = feed.publishingSettings();
    // Without publishing settings there is nowhere to record the switch, so the prefix stays in
    // the URLs instead of being lost.
    if (!publishing) {
        return;
    }
    // Enclosures are only collected in this pass and changed after all have been checked, so a
    // mixed document is never half stripped. With two prefixed enclosures and an item without one,
    // the switch goes on and both are stripped; one plain URL among them turns it off and changes
    // none.
    QList<NVLItemEnclosure*> prefixed;
    bool everyOneCarriesIt = true;
    for (const NVLFeedItem* item : itemsRead) {
        NVLItemEnclosure* enclosure = item->enclosure();
        // Such an item counts neither for nor against the prefix.
        if (!enclosure || enclosure->storedURL().isEmpty()) {
            continue;
        }
        if (!URLExtensions::isPodTracURL(enclosure->storedURL())) {
            everyOneCarriesIt = false;
            break;
        }
        prefixed.append(enclosure);
    }
    if (!everyOneCarriesIt) {
        publishing->setEnablePodTracRedirects(false);
        return;
    }
    // A document without enclosures tells nothing about measuring them.
    if (prefixed.isEmpty()) {
        // The switch keeps its earlier value here, whether on or off.
        return;
    }
    publishing->setEnablePodTracRedirects(true);
    for (NVLItemEnclosure* enclosure : prefixed) {
        // On the redirect host, a path of "/redirect.mp3/host/ep1.mp3" leaves "host/ep1.mp3",
        // which takes the scheme of the prefixed URL unless it carries its own.
        enclosure->setUrl(URLExtensions::URLWithoutPodTracRedirect(enclosure->storedURL()));
    }
}

} // namespace FeedDocumentReading
