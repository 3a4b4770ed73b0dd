#pragma once

#include "platform/xml/XMLNode.h"

#include <optional>

namespace nvl {

// A namespace declaration on an element: the prefix (empty for the default namespace) and its URI.
struct XMLNamespace {
    QString prefix;
    QString uri;
    bool operator==(const XMLNamespace&) const = default;
};

// An element handle (see XMLNode). Attribute names are qualified names compared literally, so
// "itunes:image" finds both a parsed attribute bound to a namespace under that prefix and one
// built with that literal name.
class XMLElement final : public XMLNode {
public:
    XMLElement() = default;

    // A new element in no tree, without namespace; a prefixed name is kept literally.
    static XMLElement create(const QString& qualifiedName);
    // ... whose content is one text node with the string (escaped when written).
    static XMLElement create(const QString& qualifiedName, const QString& stringValue);

    // Child elements, all of them or those with the qualified name (exact, case-sensitive).
    QList<XMLElement> elements() const;
    QList<XMLElement> elementsForName(const QString& qualifiedName) const;
    // The first child element with the qualified name; null when there is none.
    XMLElement firstElementForName(const QString& qualifiedName) const;
    // Child elements with the local name in the namespace URI.
    QList<XMLElement> elementsForLocalName(const QString& localName, const QString& namespaceURI) const;

    // Appends a text node.
    void addText(const QString& text);
    // Appends a new element, as create() builds it, and answers it. The element is linked at once,
    // so it takes no ownership bookkeeping of its own: the cheap way to build a tree top-down.
    XMLElement addChildElement(const QString& qualifiedName, const QString& stringValue = {});
    // Appends a CDATA section from text already encoded as UTF-8 (taken as it is, without checks).
    void addCDATAFromUtf8(const QByteArray& utf8);

    QList<XMLNode> attributes() const;
    XMLNode attributeForName(const QString& qualifiedName) const;
    bool hasAttribute(const QString& qualifiedName) const;
    // The attribute's value; empty when there is none.
    QString attributeValue(const QString& qualifiedName) const;
    // Sets the value of the attribute with the name, adding it (without namespace) when missing.
    void setAttribute(const QString& qualifiedName, const QString& value);
    // Adds an attribute node (moving it from another element); an attribute of the same qualified
    // name is replaced. Answers false for anything but an attribute.
    bool addAttribute(const XMLNode& attribute);
    // Answers whether there was such an attribute.
    bool removeAttribute(const QString& qualifiedName);

    // Declares prefix → URI on this element (an empty prefix declares the default namespace),
    // replacing the URI of an existing declaration of the prefix.
    void addNamespace(const QString& prefix, const QString& uri);
    // The declarations made on this element, in order.
    QList<XMLNamespace> namespaces() const;
    // The URI bound to the prefix in scope of this element.
    std::optional<QString> resolveNamespaceForPrefix(const QString& prefix) const;
    // A prefix bound to the URI in scope of this element (empty for the default namespace).
    std::optional<QString> resolvePrefixForNamespaceURI(const QString& uri) const;

    // Marks the element for the compact empty form: with no children it is written as one
    // self-closing tag; once it has children, with a start and an end tag.
    void setUsesCompactEmptyForm(bool compact);
    bool usesCompactEmptyForm() const;

private:
    XMLElement(std::shared_ptr<XMLOwner> owner, _xmlNode* node);

    friend class XMLNode;
    friend class XMLDocument;
};

} // namespace nvl
