#pragma once

#include "platform/foundation/Error.h"

#include <QByteArray>
#include <QFlags>
#include <QHash>
#include <QList>
#include <QString>

#include <memory>

struct _xmlNode;

namespace nvl {

class XMLDocument;
class XMLElement;
class XMLOwner;

enum class XMLOutputOption {
    None = 0x0,
    // Indented output, one element per line where the content allows it.
    PrettyPrint = 0x1,
    // Every element without children as one self-closing tag. Without this option only elements
    // marked with XMLElement::setUsesCompactEmptyForm are written so; the others get a start and
    // an end tag.
    CompactEmptyElements = 0x2,
};
Q_DECLARE_FLAGS(XMLOutputOptions, XMLOutputOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(XMLOutputOptions)

// A handle to one node of an XML tree. Copies refer to the same node; the memory
// behind it (its document, or the node itself when it is in no tree) stays alive as long as any
// handle can reach it. A default-constructed handle is null; every query on a null handle answers
// an empty value and every change is ignored.
//
// Names are qualified names as they stand in the document ("itunes:image"). A node built with a
// prefixed name and no namespace keeps that name literally; its namespaceURI() is empty.
//
// Entity references are never expanded at parse time; stringValue() expands the internal ones,
// which the parser has already bounded (XMLParseOptions::maximumEntityExpansion). External
// entities are never loaded.
class XMLNode {
public:
    enum class Kind {
        Invalid,
        Document,
        Element,
        Attribute,
        Text,
        CDATA,
        Comment,
        ProcessingInstruction,
        EntityReference,
        DocumentType,
        Other,
    };

    enum class CopyDepth { Deep, WithoutChildren };

    XMLNode() = default;

    // Builders: each new node belongs to no tree until it is added to one.
    static XMLNode text(const QString& stringValue);
    static XMLNode cdata(const QString& stringValue);
    // ... from text already encoded as UTF-8 (taken as it is, without checks).
    static XMLNode cdataFromUtf8(const QByteArray& utf8);
    static XMLNode comment(const QString& stringValue);
    static XMLNode processingInstruction(const QString& name, const QString& stringValue);
    static XMLNode attribute(const QString& qualifiedName, const QString& stringValue);

    bool isNull() const { return m_node == nullptr; }
    Kind kind() const;

    // Qualified name of an element or attribute, target of a processing instruction, entity name
    // of a reference; empty for text, comments and documents.
    QString name() const;
    // Renames an element, attribute or processing instruction. A prefix that is declared in scope
    // binds the node to that namespace; otherwise the name is kept literally.
    void setName(const QString& qualifiedName);
    QString prefix() const;
    QString localName() const;
    QString namespaceURI() const;

    // Text content: the concatenated text of all descendants for elements and documents, the value
    // of attributes, the text of the other kinds.
    QString stringValue() const;
    // Replaces the children of an element by one text node (none for the empty string); sets the
    // value of an attribute and the text of the other kinds.
    void setStringValue(const QString& stringValue);

    XMLNode parent() const;
    // The document the node is part of; null for a node in no document tree.
    XMLDocument rootDocument() const;
    // Children in document order: elements, text, CDATA, comments, processing instructions and
    // entity references (never attributes, namespace declarations or a document type).
    QList<XMLNode> children() const;
    qsizetype childCount() const;
    XMLNode childAt(qsizetype index) const;
    XMLNode previousSibling() const;
    XMLNode nextSibling() const;
    // Position among the parent's children; -1 without a parent.
    qsizetype index() const;

    // Adding a node that is already in a tree moves it. Answers false (changing nothing) when the
    // receiver cannot take children, the node is null, an attribute or a document, would become its
    // own descendant, or a document would get a second root element.
    bool addChild(const XMLNode& child);
    bool insertChild(const XMLNode& child, qsizetype index);
    bool replaceChildAt(qsizetype index, const XMLNode& child);
    bool removeChildAt(qsizetype index);
    // Takes the node (or attribute) out of its tree; it stays valid and can be added elsewhere.
    void detach();

    // A copy in no tree; a copy of an element without children keeps its attributes and
    // namespace declarations. Copying a document gives a new document.
    XMLNode copy(CopyDepth depth = CopyDepth::Deep) const;

    // XPath 1.0 with the receiver as context node. The prefixes declared in scope of the receiver
    // are registered, then `namespaces` (prefix → URI). Elements whose prefix was never bound to a
    // namespace cannot be selected by a prefixed name test; use a predicate on name() instead.
    [[nodiscard]] Result<QList<XMLNode>> nodesForXPath(const QString& expression,
                                                       const QHash<QString, QString>& namespaces = {}) const;
    [[nodiscard]] Result<QString> stringForXPath(const QString& expression,
                                                 const QHash<QString, QString>& namespaces = {}) const;
    [[nodiscard]] Result<double> numberForXPath(const QString& expression,
                                                const QHash<QString, QString>& namespaces = {}) const;

    // The node as XML text; for a document with its XML declaration (encoding "UTF-8"), for an
    // attribute as name="value".
    QString XMLString(XMLOutputOptions options = XMLOutputOption::None) const;

    // The node as an element handle; null when it is not an element.
    XMLElement toElement() const;

    // Makes the handle null. When no other handle can reach the memory behind it, that memory is
    // freed on a helper thread instead of on the caller's: for large trees the caller is done with.
    void releaseInBackground();

    bool operator==(const XMLNode& other) const { return m_node == other.m_node; }

protected:
    XMLNode(std::shared_ptr<XMLOwner> owner, _xmlNode* node);

    std::shared_ptr<XMLOwner> m_owner;
    _xmlNode* m_node = nullptr;

    friend class XMLDocument;
    friend class XMLElement;
    friend class XMLTree;
    friend class XMLTreeCleaner;
};

} // namespace nvl
