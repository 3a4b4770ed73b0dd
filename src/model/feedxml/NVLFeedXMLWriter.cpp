#include "model/feedxml/NVLFeedXMLWriter.h"

#include "model/extensions/NVLMediaChannelAttributes.h"
#include "model/extensions/NVLPodcastChannelAttributes.h"
#include "model/extensions/NVLPodcastIndexChannelAttributes.h"
#include "model/extensions/NVLPodcastIndexFeedTextEntry.h"
#include "model/extensions/NVLPodcastIndexFunding.h"
#include "model/extensions/NVLSpotifyChannelAttributes.h"
#include "model/feed/FeedElementURLs.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedChannelAttributes.h"
#include "model/feed/NVLFeedItem.h"
#include "model/feed/NVLFeedSettings.h"
#include "model/feed/NVLFeedXMLStylesheet.h"
#include "model/feed/NVLXMLReadingWriting.h"
#include "model/publishing/NVLFeedPublishingSettings.h"
#include "model/publishing/NVLWebSubHub.h"
#include "text/XMLNodeExtensions.h"

#include "platform/foundation/Clock.h"
#include "platform/foundation/FileUtilities.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/store/ManagedObject.h"
#include "platform/xml/XMLTree.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QStringConverter>

#include <libxml/tree.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

Q_LOGGING_CATEGORY(lcFeedXMLWriter, "nivolo.model.feedxmlwriter")

const QString NVLFeedXMLWriter::AtomNamespace = QStringLiteral("http://www.w3.org/2005/Atom");
const QString NVLFeedXMLWriter::PodcastsNamespace = QStringLiteral("http://www.itunes.com/dtds/podcast-1.0.dtd");
const QString NVLFeedXMLWriter::ContentNamespace = QStringLiteral("http://purl.org/rss/1.0/modules/content/");
const QString NVLFeedXMLWriter::SparkleNamespace =
    QStringLiteral("http://www.andymatuschak.org/xml-namespaces/sparkle");
const QString NVLFeedXMLWriter::DublinCoreNamespace = QStringLiteral("http://purl.org/dc/elements/1.1/");
const QString NVLFeedXMLWriter::MediaNamespace = QStringLiteral("http://search.yahoo.com/mrss/");
const QString NVLFeedXMLWriter::PodloveNamespace = QStringLiteral("http://podlove.org/simple-chapters");
const QString NVLFeedXMLWriter::SpotifyNamespace = QStringLiteral("http://www.spotify.com/ns/rss");
const QString NVLFeedXMLWriter::PodcastIndexNamespace = QStringLiteral("https://podcastindex.org/namespace/1.0");
const QString NVLFeedXMLWriter::FormatXMLFilesKey = QStringLiteral("NVLFormatXMLFiles");

namespace {

// Items are written when they are due a minute after the feed is written, so that an item
// scheduled for the next minute is not left out of a feed published just before it.
constexpr qint64 PublishDateLeadSeconds = 60;

const char* const CDATAEnd = "]]>";

// What a byte can start, for the scans below: most bytes start nothing worth a look.
enum ByteClass : unsigned char {
    Plain,
    // NUL, or a control character other than tab, line feed and carriage return.
    Control,
    // The first byte of U+FFFE and U+FFFF (and of other characters).
    ThreeByteLead,
    // The first byte of a "]]>".
    Bracket,
};

constexpr std::array<ByteClass, 256> ByteClasses = [] {
    std::array<ByteClass, 256> classes{};
    for (int byte = 0; byte < 0x20; ++byte) {
        classes[byte] = (byte == '\t' || byte == '\n' || byte == '\r') ? Plain : Control;
    }
    classes[0xEF] = ThreeByteLead;
    classes[']'] = Bracket;
    return classes;
}();

// The length of the UTF-8 sequence at text that XML 1.0 does not allow: control characters other
// than tab, line feed and carriage return, and U+FFFE and U+FFFF. 0 for an allowed character.
// Qt's UTF-8 never holds surrogates, and libxml2 has already refused malformed sequences.
inline int disallowedLength(const unsigned char* text)
{
    switch (ByteClasses[text[0]]) {
    case Control:
        return 1;
    case ThreeByteLead:
        return (text[1] == 0xBF && (text[2] == 0xBE || text[2] == 0xBF)) ? 3 : 0;
    default:
        return 0;
    }
}

struct ScanResult {
    bool hasDisallowed = false;
    bool hasCDATAEnd = false;
};

// One pass over `length` bytes (which are followed by a NUL, as in libxml2 and QByteArray).
ScanResult scan(const unsigned char* text, qsizetype length)
{
    ScanResult result;
    const unsigned char* const end = text + length;
    const unsigned char* cursor = text;
#if defined(__SSE2__)
    const __m128i lastControl = _mm_set1_epi8(0x1F);
    const __m128i tab = _mm_set1_epi8('\t');
    const __m128i lineFeed = _mm_set1_epi8('\n');
    const __m128i carriageReturn = _mm_set1_epi8('\r');
    const __m128i lead = _mm_set1_epi8(char(0xEF));
    const __m128i bracket = _mm_set1_epi8(']');
#endif
    while (cursor < end) {
#if defined(__SSE2__)
        // Sixteen bytes at a time past runs with nothing to look at.
        for (; end - cursor >= 16; cursor += 16) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cursor));
            const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(bytes, lastControl), bytes);
            const __m128i allowed =
                _mm_or_si128(_mm_cmpeq_epi8(bytes, tab),
                             _mm_or_si128(_mm_cmpeq_epi8(bytes, lineFeed), _mm_cmpeq_epi8(bytes, carriageReturn)));
            const __m128i marked =
                _mm_or_si128(_mm_andnot_si128(allowed, control),
                             _mm_or_si128(_mm_cmpeq_epi8(bytes, lead), _mm_cmpeq_epi8(bytes, bracket)));
            if (_mm_movemask_epi8(marked) != 0) {
                break;
            }
        }
#endif
        const unsigned char* const stop = end - cursor > 16 ? cursor + 16 : end;
        for (; cursor < stop; ++cursor) {
            switch (ByteClasses[*cursor]) {
            case Plain:
                break;
            case Control:
            case ThreeByteLead:
                result.hasDisallowed = result.hasDisallowed || disallowedLength(cursor) > 0;
                break;
            case Bracket:
                result.hasCDATAEnd = result.hasCDATAEnd || (cursor[1] == ']' && cursor[2] == '>');
                break;
            }
        }
    }
    return result;
}

QByteArray withoutDisallowedCharacters(const unsigned char* text, qsizetype length)
{
    QByteArray cleaned;
    cleaned.reserve(length);
    for (const unsigned char* cursor = text; cursor < text + length;) {
        const int disallowed = disallowedLength(cursor);
        if (disallowed > 0) {
            cursor += disallowed;
            continue;
        }
        cleaned.append(char(*cursor));
        ++cursor;
    }
    return cleaned;
}

// Drops the characters XML 1.0 does not allow from the NUL-terminated text in place; answers the
// new length (the text stays NUL-terminated).
qsizetype removeDisallowedCharacters(unsigned char* text, qsizetype length)
{
    unsigned char* kept = text;
    for (const unsigned char* cursor = text; cursor < text + length;) {
        const int disallowed = disallowedLength(cursor);
        if (disallowed > 0) {
            cursor += disallowed;
            continue;
        }
        *kept++ = *cursor++;
    }
    *kept = '\0';
    return kept - text;
}

void cleanContent(xmlNode* node)
{
    const QByteArray cleaned = withoutDisallowedCharacters(node->content, xmlStrlen(node->content));
    xmlNodeSetContentLen(node, reinterpret_cast<const xmlChar*>(cleaned.constData()), int(cleaned.size()));
}

// The pieces of a CDATA text such that no piece holds "]]>": each cut falls between "]]" and ">".
QList<QByteArray> CDATAPieces(const QByteArray& text)
{
    QList<QByteArray> pieces;
    qsizetype start = 0;
    for (qsizetype found = text.indexOf(CDATAEnd); found >= 0; found = text.indexOf(CDATAEnd, found + 1)) {
        pieces.append(text.mid(start, found + 2 - start));
        start = found + 2;
    }
    pieces.append(start == 0 ? text : text.mid(start));
    return pieces;
}

// Answers the last piece.
xmlNode* splitCDATA(xmlNode* node)
{
    if (node->content == nullptr || xmlStrstr(node->content, reinterpret_cast<const xmlChar*>(CDATAEnd)) == nullptr) {
        return node;
    }
    const QList<QByteArray> pieces = CDATAPieces(QByteArray(reinterpret_cast<const char*>(node->content)));
    xmlNodeSetContentLen(node, reinterpret_cast<const xmlChar*>(pieces.first().constData()),
                         int(pieces.first().size()));
    xmlNode* previous = node;
    for (qsizetype index = 1; index < pieces.size(); ++index) {
        xmlNode* piece = xmlNewCDataBlock(node->doc, reinterpret_cast<const xmlChar*>(pieces.at(index).constData()),
                                          int(pieces.at(index).size()));
        if (piece == nullptr) {
            return previous;
        }
        // Adding a CDATA section after another never merges them (only text nodes merge).
        if (xmlNode* added = xmlAddNextSibling(previous, piece)) {
            previous = added;
        } else {
            xmlFreeNode(piece);
            return previous;
        }
    }
    return previous;
}

// Marks, in _private, a CDATA section that appendCDATA has already cleaned and split while the
// writer builds a document on this thread; the build's cleaning takes the mark off again, so no
// mark outlives the build it was made in.
char cleanCDATAMark;
// Marks, in _private, an element whose subtree a pass has already cleaned while the writer was
// building the tree; a later pass of the same build skips it and takes the mark off again.
char cleanSubtreeMark;

// Documents the writer is building on this thread.
thread_local int buildsInProgress = 0;

class BuildInProgress final {
public:
    BuildInProgress() { ++buildsInProgress; }
    ~BuildInProgress() { --buildsInProgress; }
    BuildInProgress(const BuildInProgress&) = delete;
    BuildInProgress& operator=(const BuildInProgress&) = delete;
};

void markCleanCDATA(xmlNode* section)
{
    if (buildsInProgress > 0) {
        section->_private = &cleanCDATAMark;
    }
}

void markCleanCDATA(nvl::XMLElement& element, xmlNode* previousLast)
{
    xmlNode* added = element.handle() != nullptr ? element.handle()->last : nullptr;
    if (added != nullptr && added != previousLast && added->type == XML_CDATA_SECTION_NODE) {
        markCleanCDATA(added);
    }
}

// How a cleaning pass treats the tree, and what it has seen of it.
struct CleaningPass {
    // The marks above are taken at their word only right after the writer has built the tree
    // itself, when nothing can have changed the marked nodes since.
    bool trustMarks = false;
    // Each element without children that is not marked for the compact empty form gets an empty
    // text child, as the serialiser would add for the write: the tree can then be written as it
    // stands, without a second walk.
    bool openEmptyElements = false;
    // Bytes of text and nodes passed: a guess at the size of the written document.
    qsizetype textBytes = 0;
    qsizetype nodes = 0;

    // Room for the written document: its text with some to spare for escapes, and the markup around
    // each node (tags, attribute quotes, line breaks and indents come to about 13 bytes a node).
    qsizetype expectedSize() const { return textBytes + textBytes / 16 + nodes * 16 + 4096; }
};

// Cleans a text, comment, processing instruction or CDATA node; answers the last node of the
// section pieces a CDATA node was split into (the node itself otherwise).
xmlNode* cleanLeaf(xmlNode* node, CleaningPass& pass)
{
    switch (node->type) {
    case XML_TEXT_NODE:
    case XML_COMMENT_NODE:
    case XML_PI_NODE: {
        const qsizetype length = node->content == nullptr ? 0 : xmlStrlen(node->content);
        pass.textBytes += length;
        if (length > 0 && scan(node->content, length).hasDisallowed) {
            cleanContent(node);
        }
        return node;
    }
    case XML_CDATA_SECTION_NODE: {
        const qsizetype length = node->content == nullptr ? 0 : xmlStrlen(node->content);
        pass.textBytes += length;
        if (node->_private == &cleanCDATAMark && pass.trustMarks) {
            node->_private = nullptr;
            return node;
        }
        if (length == 0) {
            return node;
        }
        const ScanResult found = scan(node->content, length);
        if (found.hasDisallowed) {
            cleanContent(node);
        }
        return found.hasCDATAEnd ? splitCDATA(node) : node;
    }
    default:
        return node;
    }
}

// Gives an element without children an empty text child, which makes libxml2 write a start and an
// end tag instead of one self-closing tag.
void openElement(xmlNode* element)
{
    xmlNode* placeholder = xmlNewDocText(element->doc, reinterpret_cast<const xmlChar*>(""));
    if (placeholder == nullptr) {
        return;
    }
    placeholder->parent = element;
    element->children = placeholder;
    element->last = placeholder;
}

// Walks the subtree in document order through the nodes' own links, without a stack.
void cleanSubtree(xmlNode* top, CleaningPass& pass)
{
    xmlNode* node = top;
    while (node != nullptr) {
        ++pass.nodes;
        xmlNode* done = node;
        if (node->type == XML_ELEMENT_NODE && pass.trustMarks && node->_private == &cleanSubtreeMark) {
            node->_private = nullptr;
        } else if (node->type == XML_ELEMENT_NODE || node->type == XML_DOCUMENT_NODE) {
            if (node->type == XML_ELEMENT_NODE) {
                for (xmlAttr* attribute = node->properties; attribute != nullptr; attribute = attribute->next) {
                    ++pass.nodes;
                    for (xmlNode* child = attribute->children; child != nullptr; child = child->next) {
                        child = cleanLeaf(child, pass);
                    }
                }
            }
            if (node->children != nullptr) {
                node = node->children;
                continue;
            }
            if (pass.openEmptyElements && node->type == XML_ELEMENT_NODE && !nvl::XMLTree::isCompact(node)) {
                openElement(node);
            }
        } else {
            done = cleanLeaf(node, pass);
        }
        while (done != top && done->next == nullptr) {
            done = done->parent;
        }
        node = done == top ? nullptr : done->next;
    }
}

// Cleans the children that an item appended to the channel while they are still in the cache,
// and marks them so that the pass over the whole tree skips them.
void cleanAppended(xmlNode* channel, xmlNode* previousLast, CleaningPass& pass)
{
    for (xmlNode* node = previousLast != nullptr ? previousLast->next : channel->children; node != nullptr;
         node = node->next) {
        if (node->type != XML_ELEMENT_NODE) {
            ++pass.nodes;
            node = cleanLeaf(node, pass);
            continue;
        }
        cleanSubtree(node, pass);
        if (node->_private == nullptr) {
            node->_private = &cleanSubtreeMark;
        }
    }
}

void declareNamespaces(nvl::XMLElement& root, const NVLFeedSettings* settings)
{
    root.addNamespace(QStringLiteral("atom"), NVLFeedXMLWriter::AtomNamespace);
    if (settings == nullptr) {
        return;
    }
    if (settings->usePodcastsExtension()) {
        root.addNamespace(QStringLiteral("itunes"), NVLFeedXMLWriter::PodcastsNamespace);
        root.addNamespace(QStringLiteral("content"), NVLFeedXMLWriter::ContentNamespace);
    }
    const std::pair<bool, std::pair<const char*, const QString*>> switches[] = {
        {settings->useSparkleExtension(), {"sparkle", &NVLFeedXMLWriter::SparkleNamespace}},
        {settings->useDublinCoreExtension(), {"dc", &NVLFeedXMLWriter::DublinCoreNamespace}},
        {settings->useMediaExtension(), {"media", &NVLFeedXMLWriter::MediaNamespace}},
        {settings->usePodloveExtension(), {"psc", &NVLFeedXMLWriter::PodloveNamespace}},
        {settings->useSpotifyExtension(), {"spotify", &NVLFeedXMLWriter::SpotifyNamespace}},
        {settings->usePodcastIndexExtension(), {"podcast", &NVLFeedXMLWriter::PodcastIndexNamespace}},
    };
    for (const auto& [on, declaration] : switches) {
        if (on) {
            root.addNamespace(QString::fromLatin1(declaration.first), *declaration.second);
        }
    }
}

void appendAtomLinks(nvl::XMLElement& channel, NVLFeed& feed, const QUrl& uploadURL)
{
    QUrl selfURL = uploadURL;
    if (selfURL.isEmpty() && feed.settings() != nullptr) {
        selfURL = feed.settings()->sourceURL();
    }
    if (!selfURL.isEmpty()) {
        nvl::XMLElement link =
            XMLNodeExtensions::emptyElementWithPrefix(QStringLiteral("atom"), QStringLiteral("link"));
        link.setAttribute(QStringLiteral("href"), FeedElementURLs::absoluteString(selfURL));
        link.setAttribute(QStringLiteral("rel"), QStringLiteral("self"));
        link.setAttribute(QStringLiteral("type"), QStringLiteral("application/rss+xml"));
        channel.addChild(link);
    }
    const NVLFeedPublishingSettings* publishing = feed.publishingSettings();
    if (publishing == nullptr) {
        return;
    }
    for (const NVLWebSubHub* hub : publishing->webSubHubs()) {
        if (hub == nullptr || hub->url().isEmpty()) {
            continue;
        }
        nvl::XMLElement link =
            XMLNodeExtensions::emptyElementWithPrefix(QStringLiteral("atom"), QStringLiteral("link"));
        link.setAttribute(QStringLiteral("rel"), QStringLiteral("hub"));
        link.setAttribute(QStringLiteral("href"), FeedElementURLs::absoluteString(hub->url()));
        channel.addChild(link);
    }
}

void appendChannelExtensions(nvl::XMLElement& channel, NVLFeed& feed)
{
    const NVLFeedSettings* settings = feed.settings();
    if (settings == nullptr) {
        return;
    }
    if (settings->usePodcastsExtension()) {
        NVLFeedXMLWriter::writeElementObject(feed.podcastAttributes(), channel);
    }
    if (settings->useSpotifyExtension()) {
        NVLFeedXMLWriter::writeElementObject(feed.spotifyAttributes(), channel);
    }
    if (settings->useMediaExtension()) {
        NVLFeedXMLWriter::writeElementObject(feed.mediaAttributes(), channel);
    }
    if (settings->usePodcastIndexExtension()) {
        NVLFeedXMLWriter::writeElementObject(feed.podcastIndexAttributes(), channel);
        for (NVLPodcastIndexFunding* funding : feed.podcastIndexFunding()) {
            NVLFeedXMLWriter::writeElementObject(funding, channel);
        }
        for (NVLPodcastIndexFeedTextEntry* entry : feed.podcastIndexTextEntries()) {
            NVLFeedXMLWriter::writeElementObject(entry, channel);
        }
    }
}

QList<NVLFeedItem*> itemsToWrite(const NVLFeed& feed, const NVLFeedXMLWriter::Options& options, const QDateTime& now)
{
    const QDateTime publishDate = now.addSecs(PublishDateLeadSeconds);
    // Each item's order is read once, not at every comparison of the sort.
    std::vector<std::pair<qint64, NVLFeedItem*>> ordered;
    const QList<NVLFeedItem*> all = feed.items();
    ordered.reserve(all.size());
    for (NVLFeedItem* item : all) {
        if (item == nullptr) {
            continue;
        }
        if (options.usePublishPreferences ? !item->shouldPublishOnDate(publishDate) : item->isDraft()) {
            continue;
        }
        ordered.emplace_back(item->itemOrder(), item);
    }
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const auto& left, const auto& right) { return left.first < right.first; });
    QList<NVLFeedItem*> items;
    items.reserve(qsizetype(ordered.size()));
    for (const auto& entry : ordered) {
        items.append(entry.second);
    }
    return items;
}

nvl::Error fileFolderMissingError(const QString& path)
{
    const QFileInfo info(path);
    nvl::Error error(
        nvl::ErrorDomain::Cocoa, nvl::CocoaError::FileNoSuchFile,
        QCoreApplication::translate("Localizable", "The file “%1” couldn’t be saved because the folder doesn’t exist.")
            .arg(info.fileName()));
    error.setUserInfoValue(nvl::ErrorKey::FilePath, path);
    return error;
}

// The feed's document as the element objects build it, cleaned by the pass.
nvl::XMLDocument builtDocument(NVLFeed& feed, const NVLFeedXMLWriter::Options& options, CleaningPass& pass)
{
    const BuildInProgress build;
    // Nothing but this build has touched the tree when its passes run.
    pass.trustMarks = true;
    const QDateTime now = options.date.isValid() ? options.date : nvl::Clock::system().now();

    nvl::XMLElement root = nvl::XMLElement::create(QStringLiteral("rss"));
    root.setAttribute(QStringLiteral("version"), QStringLiteral("2.0"));
    nvl::XMLDocument document = nvl::XMLDocument::create(root);
    document.setVersion(QStringLiteral("1.0"));
    document.setCharacterEncoding(QStringLiteral("utf-8"));

    for (NVLFeedXMLStylesheet* stylesheet : feed.stylesheets()) {
        if (stylesheet != nullptr) {
            stylesheet->writeToXMLDocument(document);
        }
    }
    declareNamespaces(root, feed.settings());

    nvl::XMLElement channel = nvl::XMLElement::create(QStringLiteral("channel"));
    root.addChild(channel);
    if (NVLFeedChannelAttributes* channelAttributes = feed.channel()) {
        channelAttributes->writeToElement(channel);
    }
    appendAtomLinks(channel, feed, options.uploadURL);
    appendChannelExtensions(channel, feed);

    // Every item to write is one of the feed's own.
    const NVLFeedItem::FeedWritingSettings feedSettings = NVLFeedItem::feedWritingSettings(&feed);
    for (NVLFeedItem* item : itemsToWrite(feed, options, now)) {
        xmlNode* previousLast = channel.handle()->last;
        item->writeToElement(channel, feedSettings);
        cleanAppended(channel.handle(), previousLast, pass);
    }
    cleanSubtree(document.handle(), pass);
    return document;
}

[[nodiscard]] nvl::Result<QByteArray> serializeDocument(const nvl::XMLDocument& document,
                                                        nvl::XMLOutputOptions outputOptions, qsizetype expectedSize = 0)
{
    auto bytes = document.XMLData(outputOptions, expectedSize);
    if (!bytes) {
        qCWarning(lcFeedXMLWriter).noquote()
            << QStringLiteral("Couldn't create XML data: %1")
                   .arg(document.isNull() ? QStringLiteral("(no document)") : document.XMLString());
        nvl::Error error(NVLFeedErrorDomain, NVLFeedError::XMLDataNotGenerated,
                         QCoreApplication::translate("Localizable", "XML data could not be generated."));
        error.setUnderlyingError(bytes.error());
        return nvl::Unexpected(error);
    }
    return bytes;
}

} // namespace

nvl::XMLDocument NVLFeedXMLWriter::document(NVLFeed& feed, const Options& options)
{
    CleaningPass pass;
    return builtDocument(feed, options, pass);
}

nvl::Result<QByteArray> NVLFeedXMLWriter::data(NVLFeed& feed, const Options& options)
{
    const bool formatted = options.formatted.has_value()
                               ? *options.formatted
                               : nvl::UserDefaults::standardUserDefaults().boolForKey(FormatXMLFilesKey);
    // The cleaning also prepares the empty elements for the write, so the serialiser need not walk
    // the tree again: every element without children is then one to write self-closing.
    CleaningPass pass;
    pass.openEmptyElements = true;
    nvl::XMLDocument built = builtDocument(feed, options, pass);
    nvl::XMLOutputOptions outputOptions = nvl::XMLOutputOption::CompactEmptyElements;
    if (formatted) {
        outputOptions |= nvl::XMLOutputOption::PrettyPrint;
    }
    auto bytes = serializeDocument(built, outputOptions, pass.expectedSize());
    // Taking a large tree apart costs about as much as writing it out; nobody waits for that.
    built.releaseInBackground();
    return bytes;
}

nvl::Result<void> NVLFeedXMLWriter::writeToURL(NVLFeed& feed, const QUrl& fileURL, const Options& options)
{
    auto bytes = data(feed, options);
    if (!bytes) {
        return nvl::Unexpected(bytes.error());
    }
    const QString path = fileURL.toLocalFile();
    if (path.isEmpty() || !QFileInfo(QFileInfo(path).absolutePath()).isDir()) {
        const nvl::Error error = fileFolderMissingError(path.isEmpty() ? fileURL.toString() : path);
        qCWarning(lcFeedXMLWriter).noquote()
            << QStringLiteral("Error writing XML data for feed %1: %2").arg(path, error.debugDescription());
        return nvl::Unexpected(error);
    }
    if (auto written = nvl::FileUtilities::writeFileAtomically(path, *bytes); !written) {
        qCWarning(lcFeedXMLWriter).noquote()
            << QStringLiteral("Error writing XML data for feed %1: %2").arg(path, written.error().debugDescription());
        return nvl::Unexpected(written.error());
    }
    return nvl::ok();
}

nvl::Result<QByteArray> NVLFeedXMLWriter::serialize(const nvl::XMLDocument& document, bool formatted)
{
    return serializeDocument(document, formatted ? nvl::XMLOutputOption::PrettyPrint : nvl::XMLOutputOption::None);
}

void NVLFeedXMLWriter::cleanTree(const nvl::XMLNode& node)
{
    if (!node.isNull()) {
        CleaningPass pass;
        cleanSubtree(node.handle(), pass);
    }
}

void NVLFeedXMLWriter::appendCDATA(nvl::XMLElement& element, const QString& text)
{
    xmlNode* parent = element.handle();
    if (parent == nullptr) {
        return;
    }
    // Converted straight into the memory the section keeps and cleaned there: one conversion, one
    // pass, no copy, and usually nothing to change.
    QStringEncoder encoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    const qsizetype room = encoder.requiredSpace(text.size()) + 1;
    auto* bytes = static_cast<unsigned char*>(xmlMalloc(size_t(room)));
    if (bytes == nullptr) {
        return;
    }
    qsizetype length =
        reinterpret_cast<unsigned char*>(encoder.appendToBuffer(reinterpret_cast<char*>(bytes), text)) - bytes;
    bytes[length] = '\0';
    const ScanResult found = scan(bytes, length);
    if (found.hasDisallowed) {
        length = removeDisallowedCharacters(bytes, length);
    }
    if (found.hasCDATAEnd) {
        const QByteArray utf8(reinterpret_cast<const char*>(bytes), length);
        xmlFree(bytes);
        for (const QByteArray& piece : CDATAPieces(utf8)) {
            xmlNode* last = parent->last;
            element.addCDATAFromUtf8(piece);
            markCleanCDATA(element, last);
        }
        return;
    }
    // UTF-8 takes up to three bytes for each UTF-16 unit; the rest is given back (in place).
    if (room - length > 64) {
        if (auto* shrunk = static_cast<unsigned char*>(xmlRealloc(bytes, size_t(length + 1)))) {
            bytes = shrunk;
        }
    }
    xmlNode* section = xmlNewCDataBlock(parent->doc, nullptr, 0);
    if (section == nullptr) {
        xmlFree(bytes);
        return;
    }
    section->content = bytes;
    markCleanCDATA(section);
    // Appended as the element's own builders do: a CDATA section never merges with a neighbour, and
    // the owner of the element's tree covers it from the start.
    section->parent = parent;
    section->prev = parent->last;
    if (parent->last != nullptr) {
        parent->last->next = section;
    } else {
        parent->children = section;
    }
    parent->last = section;
}

QString NVLFeedXMLWriter::stringWithXMLCharacters(const QString& text)
{
    const auto disallowed = [](QChar character) {
        const char16_t code = character.unicode();
        return code < 0x20 ? (code != u'\t' && code != u'\n' && code != u'\r') : (code == 0xFFFE || code == 0xFFFF);
    };
    const auto first = std::find_if(text.cbegin(), text.cend(), disallowed);
    if (first == text.cend()) {
        return text;
    }
    QString cleaned;
    cleaned.reserve(text.size());
    cleaned.append(text.constData(), first - text.cbegin());
    for (auto character = first; character != text.cend(); ++character) {
        if (!disallowed(*character)) {
            cleaned.append(*character);
        }
    }
    return cleaned;
}

void NVLFeedXMLWriter::writeElementObject(nvl::ManagedObject* object, nvl::XMLElement& element)
{
    if (auto* writing = dynamic_cast<NVLXMLReadingWriting*>(object)) {
        writing->writeToElement(element);
    }
}
