/*
 * Builds a feed's RSS tree in memory and turns it into bytes, a file or an entry in the Trash.
 * document() and data() both start from builtDocument, which lets the feed's objects write
 * themselves and cleans each item on the way; the same cleaner then has to finish the rest,
 * through clean() for a tree or data() for bytes. writeToURL puts the result of data() on disk,
 * and writeToTrash calls writeToURL with a temporary path. checkedData gives data() and
 * serialize() the same error when serialising fails. Nothing is remembered between calls.
 */
#include "model/feedxml/NVLFeedXMLWriter.h"

#include "model/NVLLibraryServices.h"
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
#include "model/feedxml/NVLFeedItemXMLWriter.h"
#include "model/publishing/NVLFeedPublishingSettings.h"
#include "model/publishing/NVLWebSubHub.h"
#include "text/StringExtensions.h"
#include "text/XMLNodeExtensions.h"

#include "platform/foundation/Clock.h"
#include "platform/foundation/FileUtilities.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/store/ManagedObject.h"
#include "platform/system/Trash.h"
#include "platform/xml/XMLTreeCleaner.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QTemporaryDir>

#include <algorithm>
#include <utility>
#include <vector>

Q_LOGGING_CATEGORY(lcFeedXMLWriter, "nivolo.model.feedxmlwriter")

const QString NVLFeedXMLWriter::AtomNamespace = QStringLiteral("http://www.w3.org/2005/Atom");
// XML compares namespaces as plain strings, so the scheme and a trailing slash are part of the
// name. Changing a single character would make readers treat the elements as unknown.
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

void declareNamespaces(nvl::XMLElement& root, const NVLFeedSettings* settings)
{
    // Declared even without settings, because appendAtomLinks uses the atom prefix whatever
    // extensions are switched on.
    root.addNamespace(QStringLiteral("atom"), NVLFeedXMLWriter::AtomNamespace);
    if (settings == nullptr) {
        return;
    }
    // The one switch that brings two namespaces, which is why it stands outside the table below.
    if (settings->usePodcastsExtension()) {
        root.addNamespace(QStringLiteral("itunes"), NVLFeedXMLWriter::PodcastsNamespace);
        root.addNamespace(QStringLiteral("content"), NVLFeedXMLWriter::ContentNamespace);
    }
    // Each row pairs a switch with its prefix and namespace. A prefix here has to be the one the
    // extension's elements are written with, or the document would use an undeclared prefix.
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
    // Without any address only the self link is left out; the hub links below are still written.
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
        // Reloading keeps hubs whose address is empty, so they can turn up here; a link to nowhere
        // is not written for them.
        if (hub == nullptr || hub->url().isEmpty()) {
            continue;
        }
        nvl::XMLElement link =
            XMLNodeExtensions::emptyElementWithPrefix(QStringLiteral("atom"), QStringLiteral("link"));
        // WebSub subscribers find the hub through this link and the topic to subscribe to through
        // the self link above.
        link.setAttribute(QStringLiteral("rel"), QStringLiteral("hub"));
        link.setAttribute(QStringLiteral("href"), FeedElementURLs::absoluteString(hub->url()));
        channel.addChild(link);
    }
}

void appendChannelExtensions(nvl::XMLElement& channel, NVLFeed& feed)
{
    // These are the same switches that declareNamespaces tests, so an extension's objects are
    // written only when its namespace is declared on the root. A new extension with channel
    // elements needs an entry in both functions.
    const NVLFeedSettings* settings = feed.settings();
    if (settings == nullptr) {
        return;
    }
    if (settings->usePodcastsExtension()) {
        // writeElementObject passes over a null object, so a feed that lacks these attributes
        // needs no test here or below.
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
    // At 12:00:00 each item is asked whether it should be published at 12:01:00, so one scheduled
    // for 12:00:30 is judged by the later time.
    const QDateTime publishDate = now.addSecs(PublishDateLeadSeconds);
    // Each item's order is read once, not at every comparison of the sort.
    std::vector<std::pair<qint64, NVLFeedItem*>> ordered;
    const QList<NVLFeedItem*> all = feed.items();
    ordered.reserve(all.size());
    for (NVLFeedItem* item : all) {
        if (item == nullptr) {
            continue;
        }
        // In publish mode the decision is left entirely to the item, and its draft state is not
        // asked for here. In the other mode the draft state alone decides.
        if (options.usePublishPreferences ? !item->shouldPublishOnDate(publishDate) : item->isDraft()) {
            continue;
        }
        ordered.emplace_back(item->itemOrder(), item);
    }
    // Only the order numbers are compared, and equal ones keep the feed's sequence: A, B, C with
    // orders 2, 1, 1 come out as B, C, A. Comparing whole pairs would settle ties by pointer,
    // which can differ from run to run.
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
    // The message shows just the last part of the path, "feed.xml" for "/a/b/feed.xml"; the full
    // path travels with the error under FilePath.
    const QFileInfo info(path);
    nvl::Error error(
        nvl::ErrorDomain::Cocoa, nvl::CocoaError::FileNoSuchFile,
        QCoreApplication::translate("Localizable", "The file “%1” couldn’t be saved because the folder doesn’t exist.")
            .arg(info.fileName()));
    error.setUserInfoValue(nvl::ErrorKey::FilePath, path);
    return error;
}

// The feed's document as the element objects build it; the cleaner, living while it is built,
// cleans each item as it is added, and the caller has it clean the rest.
nvl::XMLDocument builtDocument(NVLFeed& feed, const NVLFeedXMLWriter::Options& options, nvl::XMLTreeCleaner& cleaner)
{
    // Read once, so that all items are judged against the same moment even when building takes a
    // while.
    const QDateTime now = options.date.isValid() ? options.date : nvl::Clock::system().now();

    nvl::XMLElement root = nvl::XMLElement::create(QStringLiteral("rss"));
    root.setAttribute(QStringLiteral("version"), QStringLiteral("2.0"));
    // The document is made before the root is filled, and the channel is added to the root before
    // it has content. This relies on these values being handles to shared nodes, so that later
    // changes show up in the tree.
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
    // The calls from here on fix the sequence inside the channel: its own elements, the Atom
    // links, the extension elements and last the items.
    if (NVLFeedChannelAttributes* channelAttributes = feed.channel()) {
        channelAttributes->writeToElement(channel);
    }
    appendAtomLinks(channel, feed, options.uploadURL);
    appendChannelExtensions(channel, feed);

    // Every item to write is one of the feed's own.
    const NVLFeedItemXMLWriter::FeedSettings feedSettings = NVLFeedItemXMLWriter::feedSettings(&feed);
    for (NVLFeedItem* item : itemsToWrite(feed, options, now)) {
        // The writing is handed over as a function so that the cleaner can tell what it added to
        // the channel and need not go through the earlier items again.
        cleaner.cleanAppended(channel, [&] { NVLFeedItemXMLWriter::writeToElement(*item, channel, feedSettings); });
    }
    return document;
}

// Wraps a failure of the serialiser in the feed's error.
[[nodiscard]] nvl::Result<QByteArray> checkedData(nvl::Result<QByteArray> bytes, const nvl::XMLDocument& document)
{
    // The document is needed only for the log, where its whole text is written out; bytes that
    // were produced pass through unchanged.
    if (!bytes) {
        qCWarning(lcFeedXMLWriter).noquote()
            << QStringLiteral("Couldn't create XML data: %1")
                   .arg(document.isNull() ? QStringLiteral("(no document)") : document.XMLString());
        nvl::Error error(NVLFeedErrorDomain, NVLFeedError::XMLDataNotGenerated,
                         QCoreApplication::translate("Localizable", "XML data could not be generated."));
        // Callers can test for one feed error code, while the serialiser's own error stays
        // available underneath.
        error.setUnderlyingError(bytes.error());
        return nvl::Unexpected(error);
    }
    return bytes;
}

} // namespace

nvl::XMLDocument NVLFeedXMLWriter::document(NVLFeed& feed, const Options& options)
{
    nvl::XMLTreeCleaner cleaner;
    nvl::XMLDocument built = builtDocument(feed, options, cleaner);
    // Covers what builtDocument did not clean itself, such as the channel's own elements and the
    // extension elements.
    cleaner.clean(built);
    return built;
}

nvl::Result<QByteArray> NVLFeedXMLWriter::data(NVLFeed& feed, const Options& options)
{
    // An explicit false counts as a choice and wins over the user default, which is asked only
    // when the option is unset.
    const bool formatted = options.formatted.has_value()
                               ? *options.formatted
                               : NVLLibraryServices::defaultsFor(&feed).boolForKey(FormatXMLFilesKey);
    // No separate clean() call follows, so the bytes have to come from this cleaner's data() and
    // not from the document directly; otherwise everything outside the items would go out
    // uncleaned.
    nvl::XMLTreeCleaner cleaner(nvl::XMLTreeCleaner::Purpose::Writing);
    nvl::XMLDocument built = builtDocument(feed, options, cleaner);
    // The tree has to be whole at this point, because checkedData logs its text after a failure.
    // It may be released only afterwards.
    auto bytes = checkedData(cleaner.data(built, formatted), built);
    // Taking a large tree apart costs about as much as writing it out; nobody waits for that.
    built.releaseInBackground();
    return bytes;
}

nvl::Result<void> NVLFeedXMLWriter::writeToURL(NVLFeed& feed, const QUrl& fileURL, const Options& options)
{
    // The bytes are made before the path is looked at, so a feed that cannot be serialised never
    // touches the disk.
    auto bytes = data(feed, options);
    if (!bytes) {
        return nvl::Unexpected(bytes.error());
    }
    const QString path = fileURL.toLocalFile();
    // A URL that is not a local file gives an empty path, and the error then names the URL
    // instead. For "/a/b/feed.xml" the folder tested is "/a/b".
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
    // No cleaner takes part here. A tree from document() has been cleaned already; one built
    // elsewhere should go through cleanTree first.
    return checkedData(document.XMLData(formatted ? nvl::XMLOutputOption::PrettyPrint : nvl::XMLOutputOption::None),
                       document);
}

void NVLFeedXMLWriter::cleanTree(const nvl::XMLNode& node)
{
    nvl::XMLTreeCleaner::cleanTree(node);
}

void NVLFeedXMLWriter::appendCDATA(nvl::XMLElement& element, const QString& text)
{
    // As an example, "a]]>b" becomes two sections, "a]]" and ">b", which a parser joins back into
    // the original text.
    nvl::XMLTreeCleaner::appendCDATA(element, text);
}

QString NVLFeedXMLWriter::stringWithXMLCharacters(const QString& text)
{
    return nvl::XMLTreeCleaner::stringWithXMLCharacters(text);
}

void NVLFeedXMLWriter::writeElementObject(nvl::ManagedObject* object, nvl::XMLElement& element)
{
    // NVLXMLReadingWriting is an interface beside the managed object's own base, so the cast has
    // to be resolved at run time. It gives null for a null object and for a class that does not
    // adopt the interface, and then nothing is written.
    if (auto* writing = dynamic_cast<NVLXMLReadingWriting*>(object)) {
        writing->writeToElement(element);
    }
}

void NVLFeedXMLWriter::writeToTrash(NVLFeed& feed)
{
    // A folder of its own: the file keeps the feed's name, and nobody else can put anything there.
    QTemporaryDir folder(nvl::FileUtilities::privateTemporaryFolder() + QStringLiteral("/trash-XXXXXX"));
    // The folder and whatever is left in it are removed when this object goes out of scope, so it
    // has to live until the file has been moved.
    if (!folder.isValid()) {
        qCWarning(lcFeedXMLWriter).noquote()
            << QStringLiteral("Couldn't create XML file for Trash: %1").arg(folder.errorString());
        return;
    }
    // A feed name may hold characters that a file name cannot: with a slash in it, part of the
    // name would be taken for a folder.
    const QString path =
        folder.filePath(StringExtensions::stringSanitizedForFileName(feed.name()) + QStringLiteral(".xml"));
    if (auto written = writeToURL(feed, QUrl::fromLocalFile(path)); !written) {
        qCWarning(lcFeedXMLWriter).noquote()
            << QStringLiteral("Couldn't create XML file for Trash: %1").arg(written.error().debugDescription());
        return;
    }
    // If the move fails, the file is not left behind: it disappears with the temporary folder, and
    // only the log tells of it.
    if (auto trashed = NVLLibraryServices::forObject(&feed)->trash().moveToTrash(path); !trashed) {
        qCWarning(lcFeedXMLWriter).noquote()
            << QStringLiteral("Couldn't trash URL: %1").arg(QUrl::fromLocalFile(path).toString());
    }
}
