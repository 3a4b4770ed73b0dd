/*
 * Answers questions about one node of the parsed tree by asking the XML layer's handle each time,
 * so nothing is cached here. Lists of children or attributes are built anew for each call, and
 * child nodes are wrapped as further handles. The text questions share one idea of blank, and the
 * subtree searches recurse and stop at the first hit.
 */
#include "text/HTMLNode.h"

#include "platform/xml/XMLElement.h"
#include "text/CharacterSet.h"
#include "text/StringExtensions.h"

namespace nvl {

namespace {

// Whether the text holds a character outside whitespace and newlines.
bool containsNonWhitespace(const QString& text)
{
    bool sawNonAscii = false;
    for (const QChar character : text) {
        const char16_t code = character.unicode();
        if (code >= 0x80) {
            // One non-ASCII unit cannot be judged alone, as it may be half of a surrogate pair, so
            // the decision waits while a later ASCII character can still settle it: "éa" returns
            // true at the "a".
            sawNonAscii = true;
        } else if (code != u' ' && code != u'\t' && (code < 0x0A || code > 0x0D)) {
            return true;
        }
    }
    if (!sawNonAscii) {
        return false;
    }
    // Reached only when all ASCII characters were blank; UCS-4 joins surrogate pairs so that the
    // set is asked about whole characters.
    const CharacterSet& blank = CharacterSet::whitespaceAndNewlines();
    for (const char32_t codePoint : text.toUcs4()) {
        if (!blank.contains(codePoint)) {
            return true;
        }
    }
    return false;
}

bool isTextLike(const XMLNode& node)
{
    return node.kind() == XMLNode::Kind::Text || node.kind() == XMLNode::Kind::CDATA;
}

bool subtreeHasText(const XMLNode& node)
{
    // The content of an element is the text of its text and CDATA descendants, as the XML layer's string value
    // gathers it.
    for (const XMLNode& child : node.children()) {
        if (isTextLike(child)) {
            if (containsNonWhitespace(child.stringValue())) {
                return true;
            }
        } else if (child.kind() == XMLNode::Kind::Element && subtreeHasText(child)) {
            return true;
        }
    }
    return false;
}

} // namespace

QString HTMLNode::tagName() const
{
    switch (m_node.kind()) {
    case XMLNode::Kind::Text:
        return QStringLiteral("text");
    case XMLNode::Kind::Comment:
        return QStringLiteral("comment");
    default:
        return m_node.name();
    }
}

bool HTMLNode::isTextNode() const
{
    return m_node.kind() == XMLNode::Kind::Text;
}

bool HTMLNode::isElement() const
{
    return m_node.kind() == XMLNode::Kind::Element;
}

QList<HTMLNode> HTMLNode::children() const
{
    QList<HTMLNode> result;
    for (const XMLNode& child : m_node.children()) {
        result.append(HTMLNode(child));
    }
    return result;
}

qsizetype HTMLNode::childCount() const
{
    return m_node.childCount();
}

bool HTMLNode::hasChildren() const
{
    return !m_node.childAt(0).isNull();
}

QList<HTMLNode> HTMLNode::childrenOfTag(const QString& tagName) const
{
    QList<HTMLNode> result;
    for (const XMLElement& child : m_node.toElement().elementsForName(tagName)) {
        result.append(HTMLNode(child));
    }
    return result;
}

QMap<QString, QString> HTMLNode::attributes() const
{
    QMap<QString, QString> result;
    for (const XMLNode& attribute : m_node.toElement().attributes()) {
        // Entries end up sorted by name, not in document order.
        result.insert(attribute.name(), attribute.stringValue());
    }
    return result;
}

QString HTMLNode::attributeForName(const QString& name) const
{
    const XMLElement element = m_node.toElement();
    if (!element.hasAttribute(name)) {
        return {};
    }
    const QString value = element.attributeValue(name);
    // An attribute that is present gives a non-null string even when empty, so isNull() on the
    // result means missing.
    return value.isNull() ? QStringLiteral("") : value;
}

QString HTMLNode::textContent() const
{
    if (m_node.isNull()) {
        return {};
    }
    return StringExtensions::stringByTrimmingWhitespace(m_node.stringValue());
}

bool HTMLNode::hasTextContent() const
{
    switch (m_node.kind()) {
    case XMLNode::Kind::Invalid:
        return false;
    case XMLNode::Kind::Element:
        return subtreeHasText(m_node);
    case XMLNode::Kind::Text:
    case XMLNode::Kind::CDATA:
    case XMLNode::Kind::Comment:
    case XMLNode::Kind::ProcessingInstruction:
        // Asked directly, a comment is judged by its own words, unlike a comment met inside an
        // element.
        return containsNonWhitespace(m_node.stringValue());
    default:
        return !textContent().isEmpty();
    }
}

QString HTMLNode::HTMLString() const
{
    // XML syntax even in an HTML document, as the XML layer writes every node.
    return m_node.XMLString(XMLOutputOption::CompactEmptyElements);
}

bool HTMLNode::includesAnyAllowedChildren(const QSet<QString>& tagNames) const
{
    for (const HTMLNode& node : children()) {
        // The node itself is not tested. With "li" allowed, a "div" holding an empty "ul" with an
        // empty "li" passes through the recursion alone. If "text" is in the set, even a blank
        // text node matches.
        if (tagNames.contains(node.tagName()) || node.hasTextContent() || node.includesAnyAllowedChildren(tagNames)) {
            return true;
        }
    }
    return false;
}

} // namespace nvl
