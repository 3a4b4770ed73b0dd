#include "text/HTMLDocument.h"

#include "text/HTMLStringExtensions.h"
#include "text/StringExtensions.h"
#include "text/StringReplacement.h"
#include "text/TextResources.h"

#include <QFile>
#include <QFileInfo>
#include <QUrl>

namespace nvl {

const QString HTMLDocument::errorDomain = QStringLiteral("com.tosvik.HTMLDocument");

namespace {

// The template is ours, but a damaged bundle should not make us read an arbitrary amount.
constexpr qint64 MaximumTemplateSize = 1024 * 1024;
// The platform's code for a file that cannot be read because it does not exist.
constexpr int FileReadNoSuchFileError = 260;

Error documentError(int code, const QString& description)
{
    return Error(HTMLDocument::errorDomain, code, description);
}

[[nodiscard]] Result<QString> readTemplate(const QString& path)
{
    QFile file(path);
    const QString name = QFileInfo(path).fileName();
    if (!file.open(QIODevice::ReadOnly)) {
        const bool missing = !file.exists();
        Error error(ErrorDomain::Cocoa, missing ? FileReadNoSuchFileError : CocoaError::FileReadNoPermission,
                    missing
                        ? QStringLiteral("The file “%1” couldn’t be opened because there is no such file.").arg(name)
                        : QStringLiteral("The file “%1” couldn’t be opened.").arg(name));
        error.setUserInfoValue(ErrorKey::FilePath, path);
        return Unexpected(error);
    }
    const QByteArray data = file.read(MaximumTemplateSize + 1);
    if (data.size() > MaximumTemplateSize) {
        Error error(ErrorDomain::Cocoa, CocoaError::FileReadTooLarge,
                    QStringLiteral("The file “%1” couldn’t be opened because it is too large.").arg(name));
        error.setUserInfoValue(ErrorKey::FilePath, path);
        return Unexpected(error);
    }
    return QString::fromUtf8(data);
}

bool hasName(const HTMLNode& node, QLatin1StringView name)
{
    return node.isElement() && node.tagName() == name;
}

QString escapedAttributeValue(const QString& value)
{
    QString escaped = replacingOccurrences(value, u"&", u"&amp;");
    escaped = replacingOccurrences(escaped, u"<", u"&lt;");
    return replacingOccurrences(escaped, u"\"", u"&quot;");
}

// "<name attr="value" ...>", attributes in document order.
QString startTag(const HTMLNode& node)
{
    QString tag = QLatin1Char('<') + node.tagName();
    for (const XMLNode& attribute : node.toXMLNode().toElement().attributes()) {
        // Values are written escaped: a raw '"' or "&" would change the markup's meaning.
        tag += QStringLiteral(" %1=\"%2\"").arg(attribute.name(), escapedAttributeValue(attribute.stringValue()));
    }
    tag += QLatin1Char('>');
    return tag;
}

bool isWhitespaceText(const HTMLNode& node)
{
    return node.isTextNode() && !node.hasTextContent();
}

} // namespace

HTMLDocument::HTMLDocument(XMLDocument document) : m_document(std::move(document))
{
}

QString HTMLDocument::templatePath()
{
    return QStringLiteral(":/HTMLTemplate.html");
}

QString HTMLDocument::bodyPlaceholder()
{
    return QStringLiteral("<!-- NVL_BODY -->");
}

Result<HTMLDocument> HTMLDocument::documentWithData(const QByteArray& utf8)
{
    if (utf8.isEmpty()) {
        return Unexpected(documentError(NoValidDataError, QStringLiteral("No valid data")));
    }
    Result<XMLDocument> document = XMLDocument::fromHTMLData(utf8);
    if (!document) {
        return Unexpected(documentError(ParseError, QStringLiteral("XML data could not be parsed")));
    }
    if (document->rootElement().name() != QLatin1String("html")) {
        return Unexpected(documentError(NotHTMLError, QStringLiteral("XML data seems not to be of type HTML")));
    }
    return HTMLDocument(std::move(*document));
}

Result<HTMLDocument> HTMLDocument::documentWithString(const QString& html)
{
    return documentWithData(html.toUtf8());
}

Result<HTMLDocument> HTMLDocument::documentWithBodyString(const QString& body)
{
    initTextResources();
    return documentWithBodyString(body, templatePath());
}

Result<HTMLDocument> HTMLDocument::documentWithBodyString(const QString& body, const QString& templatePath)
{
    Result<QString> page = readTemplate(templatePath);
    if (!page) {
        return Unexpected(page.error());
    }
    page->replace(bodyPlaceholder(), body);
    return documentWithString(*page);
}

HTMLNode HTMLDocument::rootNode() const
{
    return HTMLNode(m_document.rootElement());
}

HTMLNode HTMLDocument::body() const
{
    const QList<HTMLNode> bodies = rootNode().childrenOfTag(QStringLiteral("body"));
    return bodies.isEmpty() ? HTMLNode() : bodies.first();
}

// Allowed-tag filter

QString HTMLDocument::bodyWithAllowedTags(const QSet<QString>& allowedTags, bool stripStyleAttributes,
                                          bool convertImplicitParagraphTags) const
{
    Result<HTMLDocument> target = documentWithBodyString(QString());
    if (!target || target->body().isNull()) {
        return {};
    }
    const HTMLNode targetBody = target->body();
    // The template may leave whitespace in the body; the target starts empty.
    XMLNode targetBodyNode = targetBody.toXMLNode();
    while (targetBodyNode.removeChildAt(0)) {
    }
    const HTMLNode sourceBody = body();
    if (!sourceBody.isNull()) {
        copyChildrenOfNode(sourceBody, targetBody, allowedTags, stripStyleAttributes, convertImplicitParagraphTags);
    }
    QString result;
    for (const HTMLNode& child : targetBody.children()) {
        result += child.HTMLString();
    }
    return result;
}

void HTMLDocument::copyChildrenOfNode(const HTMLNode& source, const HTMLNode& target, const QSet<QString>& allowedTags,
                                      bool stripStyleAttributes, bool convertImplicitParagraphTags)
{
    if (source.isNull() || target.isNull()) {
        return;
    }
    XMLNode targetNode = target.toXMLNode();
    const QSet<QString>& implicitTags = StringExtensions::implicitParagraphTags();

    for (const HTMLNode& node : source.children()) {
        if (node.isTextNode()) {
            targetNode.addChild(node.toXMLNode().copy());
            continue;
        }
        const QString name = node.tagName();
        const bool allowed = allowedTags.contains(name) && node.includesAnyAllowedChildren(allowedTags);
        const bool implicitParagraph = !allowed && convertImplicitParagraphTags && implicitTags.contains(name);
        if (allowed || implicitParagraph) {
            // Attributes but no children: the children go through the filter themselves.
            XMLElement copy = node.toXMLNode().copy(XMLNode::CopyDepth::WithoutChildren).toElement();
            if (copy.isNull()) {
                continue;
            }
            if (stripStyleAttributes) {
                copy.removeAttribute(QStringLiteral("style"));
            }
            if (implicitParagraph) {
                copy.setName(QStringLiteral("p"));
            }
            if (targetNode.addChild(copy)) {
                copyChildrenOfNode(node, HTMLNode(copy), allowedTags, stripStyleAttributes,
                                   convertImplicitParagraphTags);
            }
        } else if (hasName(node, QLatin1StringView("br"))) {
            XMLNode copy = node.toXMLNode().copy(XMLNode::CopyDepth::WithoutChildren);
            copy.setName(QStringLiteral("p"));
            targetNode.addChild(copy);
        } else if (node.hasTextContent()) {
            copyChildrenOfNode(node, target, allowedTags, stripStyleAttributes, convertImplicitParagraphTags);
        }
    }
}

// Podcast summary

QString HTMLDocument::bodyForPodcastSummary() const
{
    QString summary = podcastSummaryForChildrenOfNode(body());
    MutableStringExtensions::removeDuplicateConsecutiveOccurrencesOfString(summary, QStringLiteral(" "));
    return summary;
}

QString HTMLDocument::podcastSummaryForChildrenOfNode(const HTMLNode& node)
{
    QString summary;
    for (const HTMLNode& child : node.children()) {
        if (child.isTextNode()) {
            summary += child.HTMLString();
        } else if (hasName(child, QLatin1StringView("a"))) {
            const QUrl url(child.attributeForName(QStringLiteral("href")));
            if (url.scheme().compare(QLatin1String("mailto"), Qt::CaseInsensitive) == 0) {
                summary += url.path(QUrl::FullyDecoded);
            } else {
                summary += child.HTMLString();
            }
        } else if (hasName(child, QLatin1StringView("br"))) {
            summary += QLatin1Char('\n');
        } else if (hasName(child, QLatin1StringView("p"))) {
            summary += podcastSummaryForChildrenOfNode(child);
            summary += QLatin1Char('\n');
        } else {
            summary += child.HTMLString();
        }
    }
    return StringExtensions::stringByTrimmingWhitespace(summary);
}

// Paragraphs and line breaks as text separators

QString HTMLDocument::bodyWithParagraphsAndLineBreaksRemovedPreservingNewlines(bool preservingNewlines) const
{
    QString text = stringForChildrenOfNodeWithParagraphsAndLineBreaksRemoved(body(), preservingNewlines);
    MutableStringExtensions::fixNewlines(text);
    return StringExtensions::stringByTrimmingWhitespace(text);
}

QString HTMLDocument::stringForChildrenOfNodeWithParagraphsAndLineBreaksRemoved(const HTMLNode& node,
                                                                                bool preservingNewlines)
{
    const QString separator = preservingNewlines ? QStringLiteral("\n") : QStringLiteral(" ");
    const QSet<QString>& implicitTags = StringExtensions::implicitParagraphTags();
    QString text;
    for (const HTMLNode& child : node.children()) {
        if (child.isTextNode()) {
            text += child.HTMLString();
        } else if (hasName(child, QLatin1StringView("br"))) {
            text += separator;
        } else if (hasName(child, QLatin1StringView("p"))) {
            text += separator;
            text += stringForChildrenOfNodeWithParagraphsAndLineBreaksRemoved(child, preservingNewlines);
            if (preservingNewlines) {
                text += QLatin1Char('\n');
            }
        } else if (child.isElement() && child.hasChildren()) {
            const QString name = child.tagName();
            text += QLatin1Char('<') + name + QLatin1Char('>');
            if (preservingNewlines && implicitTags.contains(name.toLower())) {
                text += QLatin1Char('\n');
            }
            text += stringForChildrenOfNodeWithParagraphsAndLineBreaksRemoved(child, preservingNewlines);
            text += QLatin1String("</") + name + QLatin1Char('>');
        } else {
            text += child.HTMLString();
        }
    }
    return text;
}

// Paragraphs inside list items

QString HTMLDocument::bodyWithParagraphsAndLineBreaksRemovedFromLists() const
{
    QString html = stringForChildrenOfNodeWithParagraphsAndLineBreaksRemovedFromLists(body());
    MutableStringExtensions::removeDuplicateConsecutiveOccurrencesOfString(html, QStringLiteral("\n\n"));
    return StringExtensions::stringByTrimmingWhitespace(html);
}

QString HTMLDocument::stringForChildrenOfNodeWithParagraphsAndLineBreaksRemovedFromLists(const HTMLNode& node)
{
    QString html;
    for (const HTMLNode& child : node.children()) {
        if (hasName(child, QLatin1StringView("li"))) {
            html += startTag(child);
            const QList<HTMLNode> paragraphs = child.childrenOfTag(QStringLiteral("p"));
            if (paragraphs.size() == 1) {
                // The paragraph is unwrapped; whatever else the item holds (a nested list, say) stays, only the
                // whitespace around the paragraph goes.
                for (const HTMLNode& itemChild : child.children()) {
                    if (itemChild == paragraphs.first()) {
                        for (const HTMLNode& inner : paragraphs.first().children()) {
                            html += inner.HTMLString();
                        }
                    } else if (!isWhitespaceText(itemChild)) {
                        html += itemChild.HTMLString();
                    }
                }
            } else {
                for (const HTMLNode& inner : child.children()) {
                    html += inner.HTMLString();
                }
            }
            html += QLatin1String("</li>");
        } else if (child.isElement() && child.hasChildren()) {
            html += startTag(child);
            html += stringForChildrenOfNodeWithParagraphsAndLineBreaksRemovedFromLists(child);
            html += QLatin1String("</") + child.tagName() + QLatin1Char('>');
        } else {
            html += child.HTMLString();
        }
    }
    return html;
}

} // namespace nvl
