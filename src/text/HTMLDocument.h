#pragma once

#include "platform/foundation/Error.h"
#include "platform/xml/XmlHandles.h"
#include "text/HTMLNode.h"

#include <QByteArray>
#include <QSet>
#include <QString>

namespace nvl {

// An HTML document parsed by libxml2's forgiving HTML parser (recovering, silent, no network), with the
// transforms between the forms an item description takes. Owns its libxml2 document; movable, not copyable.
class HTMLDocument final {
public:
    static const QString errorDomain; // "com.tosvik.HTMLDocument"
    enum ErrorCode {
        NoValidDataError = 1,
        ParseError = 2,
        NotHTMLError = 3,
    };

    // Parses UTF-8 HTML. The document is valid only when its root element is "html".
    [[nodiscard]] static Result<HTMLDocument> documentWithData(const QByteArray& utf8);
    [[nodiscard]] static Result<HTMLDocument> documentWithString(const QString& html);
    // The bundled "HTMLTemplate" page with `body` in place of its placeholder comment, parsed.
    [[nodiscard]] static Result<HTMLDocument> documentWithBodyString(const QString& body);
    // The same with the template read from `templatePath`.
    [[nodiscard]] static Result<HTMLDocument> documentWithBodyString(const QString& body, const QString& templatePath);
    // Where the bundled template lives, and the comment in its body that the fragment replaces.
    static QString templatePath();
    static QString bodyPlaceholder();

    HTMLDocument(HTMLDocument&&) noexcept = default;
    HTMLDocument& operator=(HTMLDocument&&) noexcept = default;
    HTMLDocument(const HTMLDocument&) = delete;
    HTMLDocument& operator=(const HTMLDocument&) = delete;
    ~HTMLDocument() = default;

    HTMLNode rootNode() const;
    // The "body" child of the root; null when there is none.
    HTMLNode body() const;
    xmlDoc* xmlDocPointer() const { return m_document.get(); }

    // The body reduced to the elements named in `allowedTags` that hold something: other elements are unwrapped
    // when they hold text and dropped otherwise; "br" becomes an empty "p"; with `convertImplicitParagraphTags`
    // the block elements after which a paragraph starts become "p" too.
    QString bodyWithAllowedTags(const QSet<QString>& allowedTags, bool stripStyleAttributes,
                                bool convertImplicitParagraphTags) const;
    // The recursive step of bodyWithAllowedTags(): copies the filtered children of `source` into `target`,
    // which must be an element of a document.
    static void copyChildrenOfNode(const HTMLNode& source, const HTMLNode& target, const QSet<QString>& allowedTags,
                                   bool stripStyleAttributes, bool convertImplicitParagraphTags);

    // The body as podcast summary text: paragraphs and line breaks as newlines, mail links as their address,
    // other markup kept, runs of spaces collapsed.
    QString bodyForPodcastSummary() const;
    static QString podcastSummaryForChildrenOfNode(const HTMLNode& node);

    // The body with "p" and "br" elements turned into newlines (or spaces) and other elements written without
    // their attributes.
    QString bodyWithParagraphsAndLineBreaksRemovedPreservingNewlines(bool preservingNewlines) const;
    static QString stringForChildrenOfNodeWithParagraphsAndLineBreaksRemoved(const HTMLNode& node,
                                                                             bool preservingNewlines);

    // The body's HTML with the single paragraph inside each list item unwrapped.
    QString bodyWithParagraphsAndLineBreaksRemovedFromLists() const;
    static QString stringForChildrenOfNodeWithParagraphsAndLineBreaksRemovedFromLists(const HTMLNode& node);

private:
    explicit HTMLDocument(xml::DocPtr document);

    xml::DocPtr m_document;
};

} // namespace nvl
