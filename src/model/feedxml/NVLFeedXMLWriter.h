#pragma once

#include "model/feed/NVLXMLReadingWriting.h"

#include "platform/foundation/Error.h"
#include "platform/xml/XMLDocument.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QUrl>

#include <optional>
#include <type_traits>

class NVLFeed;

namespace nvl {
class ManagedObject;
}

namespace NVLFeedError {
// The feed's document could not be serialised.
constexpr int XMLDataNotGenerated = 100100;
} // namespace NVLFeedError

// How NVLFeedXMLWriter writes a feed.
struct NVLFeedXMLWriterOptions {
    // Publish mode: only the items due for publishing a minute from now. Otherwise every item
    // that is not a draft, whatever its date.
    bool usePublishPreferences = false;
    // The address the feed is published at, for the Atom self link; without one the feed's
    // source URL is linked, and without either there is no self link.
    QUrl uploadURL;
    // Indented output; unset follows the user default NVLFormatXMLFiles.
    std::optional<bool> formatted;
    // The time the items due are reckoned from; invalid means now. (The channel's own dates come
    // from its date provider.)
    QDateTime date;
};

// Writes a library feed as the RSS 2.0 document that is published or exported: the declaration,
// the stylesheet instructions, the root with the namespaces of the feed's switched-on extensions,
// the channel with its element objects, the Atom self and hub links and the items due.
//
// The document is built in memory and cleaned before it is serialised, so that whatever the
// element objects put into it, a parser accepts the result: characters XML 1.0 does not allow are
// dropped and CDATA sections never hold "]]>".
class NVLFeedXMLWriter final {
public:
    using Options = NVLFeedXMLWriterOptions;

    // The namespaces the writer declares, by prefix.
    static const QString AtomNamespace;
    static const QString PodcastsNamespace;
    static const QString ContentNamespace;
    static const QString SparkleNamespace;
    static const QString DublinCoreNamespace;
    static const QString MediaNamespace;
    static const QString PodloveNamespace;
    static const QString SpotifyNamespace;
    static const QString PodcastIndexNamespace;

    // The key of the user default that chooses indented output.
    static const QString FormatXMLFilesKey;

    // The feed's document as a tree, cleaned and ready to serialise.
    static nvl::XMLDocument document(NVLFeed& feed, const Options& options = {});
    // The feed's document as bytes (UTF-8).
    [[nodiscard]] static nvl::Result<QByteArray> data(NVLFeed& feed, const Options& options = {});
    // Writes the feed's document to the file atomically: a failure leaves an earlier file as it
    // was. A missing folder is not created; it fails with the file system's error.
    [[nodiscard]] static nvl::Result<void> writeToURL(NVLFeed& feed, const QUrl& fileURL, const Options& options = {});
    // Writes the document (every item that is not a draft) into the temporary folder under the
    // feed's name and moves it to the Trash, so the last state of a feed about to be deleted can
    // still be found. Failures are logged.
    static void writeToTrash(NVLFeed& feed);

    // Serialises a built document; fails with the feed error 100100 when the document cannot be
    // written.
    [[nodiscard]] static nvl::Result<QByteArray> serialize(const nvl::XMLDocument& document, bool formatted);

    // Drops the characters that XML 1.0 does not allow from every text, CDATA section, attribute
    // value, comment and processing instruction of the tree, and splits CDATA sections at "]]>".
    static void cleanTree(const nvl::XMLNode& node);
    // Appends text as CDATA: the characters XML 1.0 does not allow are dropped, and a "]]>" in the
    // text ends one section after "]]" so that the next section starts with ">".
    static void appendCDATA(nvl::XMLElement& element, const QString& text);
    // The text without the characters that XML 1.0 does not allow.
    static QString stringWithXMLCharacters(const QString& text);

    // Lets an element object append its elements, when its class writes any. Extension objects
    // join the feed document through this one call as their classes adopt NVLXMLReadingWriting.
    static void writeElementObject(nvl::ManagedObject* object, nvl::XMLElement& element);
    // ... resolved when the object's class is known: a direct call for a class that adopts the
    // protocol, nothing for a final class that does not, the look-up above otherwise.
    template <class Object>
    static void writeElementObject(Object* object, nvl::XMLElement& element)
    {
        if constexpr (std::is_base_of_v<NVLXMLReadingWriting, Object>) {
            if (object != nullptr) {
                object->writeToElement(element);
            }
        } else if constexpr (!std::is_final_v<Object>) {
            writeElementObject(static_cast<nvl::ManagedObject*>(object), element);
        }
    }
};
