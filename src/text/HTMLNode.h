#pragma once

#include <QList>
#include <QMap>
#include <QSet>
#include <QString>

#include <libxml/tree.h>

namespace nvl {

// A node of an HTMLDocument. A light, non-owning handle: it stays valid as long as the document that holds the
// node lives and the node is not removed from it. A default-constructed node is null.
class HTMLNode final {
public:
    HTMLNode() = default;
    explicit HTMLNode(xmlNode* node) : m_node(node) {}

    bool isNull() const { return m_node == nullptr; }
    xmlNode* xmlNodePointer() const { return m_node; }

    // The name as the parser stored it: elements in lower case, "text" for text and "comment" for comments.
    QString tagName() const;
    bool isTextNode() const;
    bool isElement() const;

    QList<HTMLNode> children() const;
    qsizetype childCount() const;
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

    bool operator==(const HTMLNode& other) const = default;

private:
    xmlNode* m_node = nullptr;
};

} // namespace nvl
