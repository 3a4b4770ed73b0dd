#pragma once

#include "platform/xml/XMLNode.h"

#include <QList>
#include <QMap>
#include <QSet>
#include <QString>

namespace nvl {

// A node of an HTMLDocument: a handle to a node of the XML layer's tree, with the questions the HTML transforms
// ask of it. A default-constructed node is null.
class HTMLNode final {
public:
    HTMLNode() = default;
    explicit HTMLNode(const XMLNode& node) : m_node(node) {}

    bool isNull() const { return m_node.isNull(); }
    // The node as the XML layer's handle, for questions the HTML transforms do not ask.
    const XMLNode& toXMLNode() const { return m_node; }

    // The name as the parser stored it: elements in lower case, "text" for text and "comment" for comments.
    QString tagName() const;
    bool isTextNode() const;
    bool isElement() const;

    QList<HTMLNode> children() const;
    qsizetype childCount() const;
    bool hasChildren() const;
    // The direct children with the given tag name.
    QList<HTMLNode> childrenOfTag(const QString& tagName) const;

    QMap<QString, QString> attributes() const;
    // A null string when the attribute is missing.
    QString attributeForName(const QString& name) const;

    // The text content trimmed of whitespace and newline characters.
    QString textContent() const;
    // Whether textContent() would not be empty, without building the whole text.
    bool hasTextContent() const;

    // The node written in XML syntax without formatting: empty elements self-closing, "&", "<" and ">" in text
    // as entities, other characters as they are.
    QString HTMLString() const;

    // Whether any descendant has a tag name in `tagNames` or holds text; depth-first, first hit wins.
    bool includesAnyAllowedChildren(const QSet<QString>& tagNames) const;

    bool operator==(const HTMLNode& other) const { return m_node == other.m_node; }

private:
    XMLNode m_node;
};

} // namespace nvl
