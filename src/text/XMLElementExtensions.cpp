/*
 * Turns an XML tree into Markdown by recursion. markdownString picks the syntax from the element's
 * name and calls childrenMarkdownString for the content, which calls back for each child element
 * and passes the same markers down. An element with no Markdown form, or lacking what its form
 * needs, is written out as XML with its whole subtree, so nothing nested inside it is converted.
 */
#include "text/XMLElementExtensions.h"

#include "platform/xml/XMLElement.h"
#include "text/StringExtensions.h"

#include <QStringList>

namespace XMLElementExtensions {

namespace {

// The name without a prefix that is bound to a namespace: elements and attributes are recognised by the
// local name whatever namespace they are in, but an unbound prefix stays part of the name.
QString nameWithoutBoundPrefix(const nvl::XMLNode& node)
{
    return node.namespaceURI().isEmpty() ? node.name() : node.localName();
}

// The value of the first attribute with the name; empty when there is none.
QString attributeValue(const nvl::XMLElement& element, QLatin1StringView name)
{
    for (const nvl::XMLNode& attribute : element.attributes()) {
        if (nameWithoutBoundPrefix(attribute) == name) {
            return attribute.stringValue();
        }
    }
    return {};
}

QString xmlString(const nvl::XMLNode& node)
{
    return node.XMLString(nvl::XMLOutputOption::CompactEmptyElements);
}

// The level of a heading element, "h1" to "h6"; 0 for any other name.
int headingLevel(const QString& name)
{
    // The length test comes first so that at(1) is in range. "h3" gives 3, while "hr" and "h7"
    // fall outside '1' to '6' and give 0.
    if (name.size() != 2 || name.at(0) != QLatin1Char('h') || name.at(1) < QLatin1Char('1') ||
        name.at(1) > QLatin1Char('6')) {
        return 0;
    }
    return name.at(1).unicode() - u'0';
}

// The part after the last slash, with trailing slashes ignored: "pics/cat.png/" gives "cat.png".
// Without a slash lastIndexOf returns -1, so mid(0) keeps the whole text. A path of slashes alone
// gives "/", and an empty one stays empty.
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

// Every line gets the marker, blank ones too, so a blank line doesn't end the quotation: "a", "",
// "b" become "> a", "> ", "> b". A quotation inside another is prefixed once per level, which
// gives "> > ".
QString quoted(const QString& text)
{
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString& line : lines) {
        line.prepend(QLatin1String("> "));
    }
    return lines.join(QLatin1Char('\n'));
}

} // namespace

QString markdownString(const nvl::XMLNode& node, const nvl::MarkdownMarkers& markers)
{
    if (node.isNull()) {
        return {};
    }
    const nvl::XMLElement element = node.toElement();
    // A text node passed in directly is written as XML here, whereas childrenMarkdownString takes
    // its plain string value and never sends it this way.
    if (element.isNull()) {
        return xmlString(node);
    }
    const QString name = nameWithoutBoundPrefix(element);

    if (name == QLatin1String("a")) {
        const QString link =
            StringExtensions::stringByEncodingEntities(attributeValue(element, QLatin1StringView("href")));
        // An anchor without a target, such as a bare named one, leaves this branch and is written
        // as XML at the end.
        if (!link.isEmpty()) {
            const QString text = childrenMarkdownString(element, markers);
            const QString title = attributeValue(element, QLatin1StringView("title"));
            if (text.isEmpty()) {
                return QStringLiteral("[](%1)").arg(link);
            }
            if (!title.isEmpty()) {
                // All values go into one arg() call because it doesn't look for placeholders in
                // inserted text. With chained calls, a "%20" in the link or a "%2" in the text
                // could be taken for one.
                return QStringLiteral("[%1](%2 \"%3\")").arg(text, link, title);
            }
            return QStringLiteral("[%1](%2)").arg(text, link);
        }
    } else if (name == QLatin1String("img")) {
        const QString source =
            StringExtensions::stringByEncodingEntities(attributeValue(element, QLatin1StringView("src")));
        QString alternative = attributeValue(element, QLatin1StringView("alt"));
        // The file name stands in for a missing description: the source "pics/cat.png" gives
        // "![cat.png](pics/cat.png)". With an empty source the alternative text can't help, and
        // the element is written as XML.
        if (alternative.isEmpty()) {
            alternative = lastPathComponent(source);
        }
        const QString title = attributeValue(element, QLatin1StringView("title"));
        if (!source.isEmpty() && !alternative.isEmpty()) {
            if (!title.isEmpty()) {
                return QStringLiteral("![%1](%2 \"%3\")").arg(alternative, source, title);
            }
            return QStringLiteral("![%1](%2)").arg(alternative, source);
        }
    } else if (name == QLatin1String("blockquote")) {
        return quoted(childrenMarkdownString(element, markers));
    } else if (name == QLatin1String("b") || name == QLatin1String("strong")) {
        return markers.strong + childrenMarkdownString(element, markers) + markers.strong;
    } else if (name == QLatin1String("i") || name == QLatin1String("em")) {
        return markers.emphasis + childrenMarkdownString(element, markers) + markers.emphasis;
    } else if (name == QLatin1String("del") || name == QLatin1String("strike")) {
        return QStringLiteral("~~%1~~").arg(childrenMarkdownString(element, markers));
    } else if (const int level = headingLevel(name); level > 0) {
        // Level 3 gives "### " before the content. No line break is added; line breaks come only
        // from the text of the document.
        return QString(level, QLatin1Char('#')) + QLatin1Char(' ') + childrenMarkdownString(element, markers);
    }
    return xmlString(element);
}

QString markdownString(const nvl::XMLNode& element)
{
    // The defaults are read once here and handed down, so one conversion uses the same markers
    // throughout.
    return markdownString(element, nvl::MarkdownMarkers::fromUserDefaults());
}

QString childrenMarkdownString(const nvl::XMLNode& element, const nvl::MarkdownMarkers& markers)
{
    QString markdown;
    for (const nvl::XMLNode& child : element.children()) {
        switch (child.kind()) {
        case nvl::XMLNode::Kind::Element:
            markdown += markdownString(child, markers);
            break;
        case nvl::XMLNode::Kind::Text:
        case nvl::XMLNode::Kind::CDATA:
            // The text goes in as it stands, without escaping characters that mean something in
            // Markdown.
            markdown += child.stringValue();
            break;
        default:
            // Other kinds of child, comments among them, add nothing to the result.
            break;
        }
    }
    return markdown;
}

QString childrenMarkdownString(const nvl::XMLNode& element)
{
    return childrenMarkdownString(element, nvl::MarkdownMarkers::fromUserDefaults());
}

} // namespace XMLElementExtensions
