#include "text/HTMLNode.h"

#include "platform/xml/XmlHandles.h"
#include "text/CharacterSet.h"
#include "text/StringExtensions.h"

namespace nvl {

namespace {

QString fromXmlString(const xmlChar* text)
{
    return text ? QString::fromUtf8(reinterpret_cast<const char*>(text)) : QString();
}

bool isTextLike(const xmlNode* node)
{
    return node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE;
}

// Whether UTF-8 text holds a character outside whitespace and newlines.
bool containsNonWhitespace(const xmlChar* text)
{
    if (!text) {
        return false;
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    bool sawNonAscii = false;
    for (const unsigned char* byte = bytes; *byte; ++byte) {
        if (*byte >= 0x80) {
            sawNonAscii = true;
        } else if (*byte != ' ' && *byte != '\t' && (*byte < 0x0A || *byte > 0x0D)) {
            return true;
        }
    }
    if (!sawNonAscii) {
        return false;
    }
    const QString decoded = QString::fromUtf8(reinterpret_cast<const char*>(bytes));
    const CharacterSet& blank = CharacterSet::whitespaceAndNewlines();
    for (const char32_t codePoint : decoded.toUcs4()) {
        if (!blank.contains(codePoint)) {
            return true;
        }
    }
    return false;
}

bool subtreeHasText(const xmlNode* node)
{
    // The content of an element is the text of its text and CDATA descendants, as xmlNodeGetContent gathers it.
    for (const xmlNode* child = node->children; child; child = child->next) {
        if (isTextLike(child)) {
            if (containsNonWhitespace(child->content)) {
                return true;
            }
        } else if (child->type == XML_ELEMENT_NODE && subtreeHasText(child)) {
            return true;
        }
    }
    return false;
}

} // namespace

QString HTMLNode::tagName() const
{
    return m_node ? fromXmlString(m_node->name) : QString();
}

bool HTMLNode::isTextNode() const
{
    return m_node && m_node->type == XML_TEXT_NODE;
}

bool HTMLNode::isElement() const
{
    return m_node && m_node->type == XML_ELEMENT_NODE;
}

QList<HTMLNode> HTMLNode::children() const
{
    QList<HTMLNode> result;
    if (m_node) {
        for (xmlNode* child = m_node->children; child; child = child->next) {
            result.append(HTMLNode(child));
        }
    }
    return result;
}

qsizetype HTMLNode::childCount() const
{
    qsizetype count = 0;
    if (m_node) {
        for (const xmlNode* child = m_node->children; child; child = child->next) {
            ++count;
        }
    }
    return count;
}

QList<HTMLNode> HTMLNode::childrenOfTag(const QString& tagName) const
{
    QList<HTMLNode> result;
    if (m_node) {
        const QByteArray name = tagName.toUtf8();
        for (xmlNode* child = m_node->children; child; child = child->next) {
            if (child->type == XML_ELEMENT_NODE && xmlStrEqual(child->name, BAD_CAST name.constData())) {
                result.append(HTMLNode(child));
            }
        }
    }
    return result;
}

QMap<QString, QString> HTMLNode::attributes() const
{
    QMap<QString, QString> result;
    if (m_node && m_node->type == XML_ELEMENT_NODE) {
        for (xmlAttr* attribute = m_node->properties; attribute; attribute = attribute->next) {
            xml::CharPtr value(xmlNodeListGetString(m_node->doc, attribute->children, 1));
            result.insert(fromXmlString(attribute->name), value ? fromXmlString(value.get()) : QStringLiteral(""));
        }
    }
    return result;
}

QString HTMLNode::attributeForName(const QString& name) const
{
    if (!m_node || m_node->type != XML_ELEMENT_NODE) {
        return {};
    }
    const QByteArray key = name.toUtf8();
    if (!xmlHasProp(m_node, BAD_CAST key.constData())) {
        return {};
    }
    xml::CharPtr value(xmlGetProp(m_node, BAD_CAST key.constData()));
    return value ? fromXmlString(value.get()) : QStringLiteral("");
}

QString HTMLNode::textContent() const
{
    if (!m_node) {
        return {};
    }
    xml::CharPtr content(xmlNodeGetContent(m_node));
    return StringExtensions::stringByTrimmingWhitespace(fromXmlString(content.get()));
}

bool HTMLNode::hasTextContent() const
{
    if (!m_node) {
        return false;
    }
    switch (m_node->type) {
    case XML_ELEMENT_NODE:
        return subtreeHasText(m_node);
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
    case XML_COMMENT_NODE:
    case XML_PI_NODE:
        return containsNonWhitespace(m_node->content);
    default:
        return !textContent().isEmpty();
    }
}

QString HTMLNode::HTMLString() const
{
    if (!m_node) {
        return {};
    }
    xml::BufferPtr buffer(xmlBufferCreate());
    if (!buffer) {
        return {};
    }
    {
        // XML syntax even in an HTML document; with an explicit encoding the serializer leaves non-ASCII
        // characters as they are instead of writing character references.
        xml::SaveContextPtr context(xmlSaveToBuffer(buffer.get(), "UTF-8", XML_SAVE_AS_XML | XML_SAVE_NO_DECL));
        if (!context) {
            return {};
        }
        xmlSaveTree(context.get(), m_node);
    } // closing the context flushes it into the buffer
    return QString::fromUtf8(reinterpret_cast<const char*>(xmlBufferContent(buffer.get())),
                             qsizetype(xmlBufferLength(buffer.get())));
}

bool HTMLNode::includesAnyAllowedChildren(const QSet<QString>& tagNames) const
{
    if (!m_node) {
        return false;
    }
    for (xmlNode* child = m_node->children; child; child = child->next) {
        const HTMLNode node(child);
        if (tagNames.contains(node.tagName()) || node.hasTextContent() || node.includesAnyAllowedChildren(tagNames)) {
            return true;
        }
    }
    return false;
}

} // namespace nvl
