#include "text/XMLElementExtensions.h"

#include "platform/xml/XmlHandles.h"
#include "text/HTMLNode.h"
#include "text/StringExtensions.h"

#include <QStringList>

namespace XMLElementExtensions {

namespace {

QString attributeValue(const xmlNode* element, const char* name)
{
    nvl::xml::CharPtr value(xmlGetProp(element, BAD_CAST name));
    return value ? QString::fromUtf8(reinterpret_cast<const char*>(value.get())) : QString();
}

QString xmlString(const xmlNode* element)
{
    // The serializer of the HTML nodes writes XML syntax, which is what an XML element's text is.
    return nvl::HTMLNode(const_cast<xmlNode*>(element)).HTMLString();
}

bool isElementNamed(const xmlNode* element, const char* name)
{
    return xmlStrEqual(element->name, BAD_CAST name);
}

QString lastPathComponent(const QString& path)
{
    QString trimmed = path;
    while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/'))) {
        trimmed.chop(1);
    }
    if (trimmed == QLatin1String("/")) {
        return trimmed;
    }
    return trimmed.mid(trimmed.lastIndexOf(QLatin1Char('/')) + 1);
}

QString quoted(const QString& text)
{
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString& line : lines) {
        line.prepend(QLatin1String("> "));
    }
    return lines.join(QLatin1Char('\n'));
}

} // namespace

QString markdownString(const xmlNode* element, const nvl::MarkdownMarkers& markers)
{
    if (!element) {
        return {};
    }
    if (element->type != XML_ELEMENT_NODE) {
        return xmlString(element);
    }

    if (isElementNamed(element, "a")) {
        const QString link = StringExtensions::stringByEncodingEntities(attributeValue(element, "href"));
        if (!link.isEmpty()) {
            const QString text = childrenMarkdownString(element, markers);
            const QString title = attributeValue(element, "title");
            if (text.isEmpty()) {
                return QStringLiteral("[](%1)").arg(link);
            }
            if (!title.isEmpty()) {
                return QStringLiteral("[%1](%2 \"%3\")").arg(text, link, title);
            }
            return QStringLiteral("[%1](%2)").arg(text, link);
        }
    } else if (isElementNamed(element, "img")) {
        const QString source = StringExtensions::stringByEncodingEntities(attributeValue(element, "src"));
        QString alternative = attributeValue(element, "alt");
        if (alternative.isEmpty()) {
            alternative = lastPathComponent(source);
        }
        const QString title = attributeValue(element, "title");
        if (!source.isEmpty() && !alternative.isEmpty()) {
            if (!title.isEmpty()) {
                return QStringLiteral("![%1](%2 \"%3\")").arg(alternative, source, title);
            }
            return QStringLiteral("![%1](%2)").arg(alternative, source);
        }
    } else if (isElementNamed(element, "blockquote")) {
        return quoted(childrenMarkdownString(element, markers));
    } else if (isElementNamed(element, "b") || isElementNamed(element, "strong")) {
        return markers.strong + childrenMarkdownString(element, markers) + markers.strong;
    } else if (isElementNamed(element, "i") || isElementNamed(element, "em")) {
        return markers.emphasis + childrenMarkdownString(element, markers) + markers.emphasis;
    } else if (isElementNamed(element, "del") || isElementNamed(element, "strike")) {
        return QStringLiteral("~~%1~~").arg(childrenMarkdownString(element, markers));
    } else if (element->name && element->name[0] == 'h' && element->name[1] >= '1' && element->name[1] <= '6' &&
               element->name[2] == '\0') {
        const int level = element->name[1] - '0';
        return QString(level, QLatin1Char('#')) + QLatin1Char(' ') + childrenMarkdownString(element, markers);
    }
    return xmlString(element);
}

QString markdownString(const xmlNode* element)
{
    return markdownString(element, nvl::MarkdownMarkers::fromUserDefaults());
}

QString childrenMarkdownString(const xmlNode* element, const nvl::MarkdownMarkers& markers)
{
    QString markdown;
    if (!element) {
        return markdown;
    }
    for (const xmlNode* child = element->children; child; child = child->next) {
        if (child->type == XML_ELEMENT_NODE) {
            markdown += markdownString(child, markers);
        } else if (child->type == XML_TEXT_NODE || child->type == XML_CDATA_SECTION_NODE) {
            markdown += QString::fromUtf8(reinterpret_cast<const char*>(child->content));
        }
    }
    return markdown;
}

QString childrenMarkdownString(const xmlNode* element)
{
    return childrenMarkdownString(element, nvl::MarkdownMarkers::fromUserDefaults());
}

} // namespace XMLElementExtensions
