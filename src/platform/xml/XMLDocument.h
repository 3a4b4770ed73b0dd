#pragma once

#include "platform/xml/XMLElement.h"
#include "platform/xml/XMLNode.h"

#include <QByteArray>
#include <QSet>
#include <QString>

#include <functional>

struct _xmlDoc;

namespace nvl {

struct XMLParseOptions {
    // Repair malformed markup where the parser can (libxml2's recovery mode). Even then a text
    // without a root element is an error.
    bool recover = false;
    // Keep text nodes that hold only white space between elements.
    bool preserveWhitespace = false;
    // Decode the bytes in this encoding whatever the document declares (e.g. "UTF-8"); empty to
    // follow the declaration.
    QByteArray encoding;
    // Larger input is refused without being parsed.
    qsizetype maximumSize = 64 * 1024 * 1024;
    // Total text, in bytes, that all entity references of the document may stand for. A document
    // whose references would expand further is refused (entity amplification).
    qsizetype maximumEntityExpansion = 1024 * 1024;
};

// An XML document (see XMLNode for the handle semantics). Parsing never loads external entities
// or DTDs, never touches the network, never expands entities into the tree, prints nothing and
// reports the parser's messages through the error.
class XMLDocument final : public XMLNode {
public:
    XMLDocument() = default;

    // A new document with version "1.0", optionally with a root element.
    static XMLDocument create();
    static XMLDocument create(const XMLElement& rootElement);
    [[nodiscard]] static Result<XMLDocument> fromData(const QByteArray& data, const XMLParseOptions& options = {});
    // Parses UTF-8 HTML with the forgiving HTML parser: it repairs what it can, adds the "html"
    // and "body" elements a fragment lacks, prints nothing and never touches the network. Fails
    // only when the parser gives up; the document may still lack a root element. Its nodes are
    // written in XML syntax like any other.
    [[nodiscard]] static Result<XMLDocument> fromHTMLData(const QByteArray& utf8);

    XMLElement rootElement() const;
    // Replaces the root element (the old one is detached); a null element removes it.
    void setRootElement(const XMLElement& element);

    QString version() const;
    void setVersion(const QString& version);
    // The encoding named in the XML declaration; empty when there is none.
    QString characterEncoding() const;
    void setCharacterEncoding(const QString& encoding);
    bool isStandalone() const;
    void setStandalone(bool standalone);

    // The document's bytes, encoded as characterEncoding() says (UTF-8 when it is empty).
    // `expectedSize`, when the caller can tell, is the room taken for them up front: a large
    // document then need not be copied as its bytes grow.
    [[nodiscard]] Result<QByteArray> XMLData(XMLOutputOptions options = XMLOutputOption::None,
                                             qsizetype expectedSize = 0) const;

    // Gives namespace declarations of the tree other prefixes: prefixFor is asked once for each
    // declaration's URI and answers the prefix the declaration takes, or a null string to leave it
    // as it is. The names of the elements and attributes in that namespace change with it. A
    // default declaration (no prefix) is renamed only below the root element and only for another
    // namespace than the root element's; a declaration is not renamed to a prefix its element
    // already declares. Answers the prefixes of the tree's qualified names afterwards: those of
    // their namespaces, and the prefix of a name that carries one without a declaration (as in a
    // recovered document).
    QSet<QString> renameNamespacePrefixes(const std::function<QString(const QString& uri)>& prefixFor);

private:
    XMLDocument(std::shared_ptr<XMLOwner> owner, _xmlDoc* document);
    _xmlDoc* document() const;

    friend class XMLNode;
};

} // namespace nvl
