/*
 * Parses HTML with libxml2 into a tree that HTMLDocument owns, and writes its body back out in
 * several reduced forms. All the ways of making a document end in documentWithData, which checks
 * the input and the root element; a body fragment is first set into a page template. Each output
 * method starts at body() and walks the children recursively, building either a string or, for the
 * tag filter, a second tree that is then written out. The source tree is only read during these
 * walks. HTMLNode values point into a document's tree, so that document must outlive them.
 */
#include "text/HTMLDocument.h"

#include "text/HTMLStringExtensions.h"
#include "text/StringExtensions.h"
#include "text/StringReplacement.h"
#include "text/TextResources.h"

#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <climits>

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

// Failures come back as errors carrying the path. An empty file is not one of them here: it gives
// an empty page, which documentWithData then rejects.
[[nodiscard]] Result<QString> readTemplate(const QString& path)
{
    QFile file(path);
    const QString name = QFileInfo(path).fileName();
    if (!file.open(QIODevice::ReadOnly)) {
        // Asked only after opening has failed, to tell a file that is not there from one that
        // cannot be read.
        const bool missing = !file.exists();
        Error error(ErrorDomain::Cocoa, missing ? FileReadNoSuchFileError : CocoaError::FileReadNoPermission,
                    missing
                        ? QStringLiteral("The file “%1” couldn’t be opened because there is no such file.").arg(name)
                        : QStringLiteral("The file “%1” couldn’t be opened.").arg(name));
        error.setUserInfoValue(ErrorKey::FilePath, path);
        return Unexpected(error);
    }
    // One byte more than the limit is requested, so an oversized file shows itself without being
    // read whole; a file of exactly the limit still passes.
    const QByteArray data = file.read(MaximumTemplateSize + 1);
    if (data.size() > MaximumTemplateSize) {
        Error error(ErrorDomain::Cocoa, CocoaError::FileReadTooLarge,
                    QStringLiteral("The file “%1” couldn’t be opened because it is too large.").arg(name));
        error.setUserInfoValue(ErrorKey::FilePath, path);
        return Unexpected(error);
    }
    return QString::fromUtf8(data);
}

// Accepts null, which libxml2 uses for an absent string, and answers an empty QString.
QString xmlText(const xmlChar* text)
{
    return text ? QString::fromUtf8(reinterpret_cast<const char*>(text)) : QString();
}

// The type test matters because libxml2 also gives other nodes a name, such as "text" for text
// nodes. The comparison is case-sensitive and relies on the HTML parser storing tag names in lower
// case.
bool hasName(const xmlNode* node, const char* name)
{
    return node->type == XML_ELEMENT_NODE && xmlStrEqual(node->name, BAD_CAST name);
}

// Appends a node that is not yet in a tree; frees it when libxml2 does not take it.
void appendChild(xmlNode* parent, xml::NodePtr child)
{
    // A non-null answer means the tree has taken the node over. When text is added after text,
    // libxml2 merges the two and frees the node passed in, so after the call the pointer may only
    // be released, not read.
    if (child && xmlAddChild(parent, child.get())) {
        child.release();
    }
}

// The ampersand must go first: "a<b" becomes "a&lt;b", and escaping "&" afterwards would turn that
// into "a&amp;lt;b".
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
    // The node must be an element, since other node types have no attribute list here; callers
    // test this first.
    const xmlNode* element = node.xmlNodePointer();
    for (xmlAttr* attribute = element->properties; attribute; attribute = attribute->next) {
        // libxml2 allocates this string and CharPtr frees it. An attribute without a value is
        // written as name="".
        xml::CharPtr value(xmlNodeListGetString(element->doc, attribute->children, 1));
        // Values are written escaped: a raw '"' or "&" would change the markup's meaning.
        tag += QStringLiteral(" %1=\"%2\"").arg(xmlText(attribute->name), escapedAttributeValue(xmlText(value.get())));
    }
    tag += QLatin1Char('>');
    return tag;
}

// Comments and empty elements do not count as white space, so the list code keeps them.
bool isWhitespaceText(const xmlNode* node)
{
    return node->type == XML_TEXT_NODE && !HTMLNode(const_cast<xmlNode*>(node)).hasTextContent();
}

} // namespace

HTMLDocument::HTMLDocument(xml::DocPtr document) : m_document(std::move(document))
{
}

QString HTMLDocument::templatePath()
{
    return QStringLiteral(":/HTMLTemplate.html");
}

// documentWithBodyString replaces every occurrence of this text in the template; a template
// without it yields a page without the given body.
QString HTMLDocument::bodyPlaceholder()
{
    return QStringLiteral("<!-- NVL_BODY -->");
}

Result<HTMLDocument> HTMLDocument::documentWithData(const QByteArray& utf8)
{
    if (utf8.isEmpty()) {
        return Unexpected(documentError(NoValidDataError, QStringLiteral("No valid data")));
    }
    // htmlReadMemory takes the length as an int, and a larger size would be cut short by the cast
    // below.
    if (utf8.size() > INT_MAX) {
        return Unexpected(documentError(ParseError, QStringLiteral("XML data could not be parsed")));
    }
    // Recovery mode builds a tree even from broken markup, and NONET keeps the parser off the
    // network. The parser also supplies missing html and body elements, so a bare fragment such as
    // "<p>x</p>" passes the root test below.
    xml::DocPtr document(
        htmlReadMemory(utf8.constData(), int(utf8.size()), nullptr, "UTF-8",
                       HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET));
    if (!document) {
        return Unexpected(documentError(ParseError, QStringLiteral("XML data could not be parsed")));
    }
    const xmlNode* root = xmlDocGetRootElement(document.get());
    if (!root || !xmlStrEqual(root->name, BAD_CAST "html")) {
        return Unexpected(documentError(NotHTMLError, QStringLiteral("XML data seems not to be of type HTML")));
    }
    return HTMLDocument(std::move(document));
}

Result<HTMLDocument> HTMLDocument::documentWithString(const QString& html)
{
    // Must be UTF-8, the encoding documentWithData names to the parser whatever the markup itself
    // declares.
    return documentWithData(html.toUtf8());
}

Result<HTMLDocument> HTMLDocument::documentWithBodyString(const QString& body)
{
    // Done before the template is opened, because its ":/" path names a Qt resource.
    initTextResources();
    return documentWithBodyString(body, templatePath());
}

Result<HTMLDocument> HTMLDocument::documentWithBodyString(const QString& body, const QString& templatePath)
{
    Result<QString> page = readTemplate(templatePath);
    if (!page) {
        return Unexpected(page.error());
    }
    // The body goes in as markup, not as escaped text, and is parsed together with the page.
    page->replace(bodyPlaceholder(), body);
    return documentWithString(*page);
}

HTMLNode HTMLDocument::rootNode() const
{
    return HTMLNode(m_document ? xmlDocGetRootElement(m_document.get()) : nullptr);
}

// Looks only at the direct children of the root and answers a null node when there is no body; the
// methods below pass that on to their walkers.
HTMLNode HTMLDocument::body() const
{
    const HTMLNode root = rootNode();
    if (root.isNull()) {
        return {};
    }
    for (xmlNode* child = root.xmlNodePointer()->children; child; child = child->next) {
        if (hasName(child, "body")) {
            return HTMLNode(child);
        }
    }
    return {};
}

// Allowed-tag filter

QString HTMLDocument::bodyWithAllowedTags(const QSet<QString>& allowedTags, bool stripStyleAttributes,
                                          bool convertImplicitParagraphTags) const
{
    // An empty page from the template serves as the tree to copy into. `target` owns that tree and
    // must live until the result has been written out.
    Result<HTMLDocument> target = documentWithBodyString(QString());
    if (!target || target->body().isNull()) {
        return {};
    }
    const HTMLNode targetBody = target->body();
    // The template may leave whitespace in the body; the target starts empty.
    while (xmlNode* child = targetBody.xmlNodePointer()->children) {
        // Unlinking comes first because xmlFreeNode does not update the parent; without it the
        // loop would meet the freed child again.
        xmlUnlinkNode(child);
        xmlFreeNode(child);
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

// Copies what passes the filter from `source` to the end of `target`. Text is always copied, an
// allowed element is copied and its children filtered into the copy, and an element that is not
// kept but has text gives up its tag while its children go into `target` itself. So
// "<font>x</font>", with font in neither tag set, leaves just "x".
void HTMLDocument::copyChildrenOfNode(const HTMLNode& source, const HTMLNode& target, const QSet<QString>& allowedTags,
                                      bool stripStyleAttributes, bool convertImplicitParagraphTags)
{
    if (source.isNull() || target.isNull()) {
        return;
    }
    xmlNode* targetNode = target.xmlNodePointer();
    xmlDoc* targetDocument = targetNode->doc;
    const QSet<QString>& implicitTags = StringExtensions::implicitParagraphTags();

    for (xmlNode* child = source.xmlNodePointer()->children; child; child = child->next) {
        const HTMLNode node(child);
        if (node.isTextNode()) {
            // Copied with the target's document as owner, since each document frees its own nodes
            // and the source must stay whole.
            appendChild(targetNode, xml::NodePtr(xmlDocCopyNode(child, targetDocument, 1)));
            continue;
        }
        const QString name = node.tagName();
        // An allowed tag can still fail the second test. It is then handled like a tag that is not
        // allowed, and may become a paragraph below.
        const bool allowed = allowedTags.contains(name) && node.includesAnyAllowedChildren(allowedTags);
        const bool implicitParagraph = !allowed && convertImplicitParagraphTags && implicitTags.contains(name);
        if (allowed || implicitParagraph) {
            // Attributes but no children: the children go through the filter themselves.
            xml::NodePtr copy(xmlDocCopyNode(child, targetDocument, 2));
            if (!copy) {
                continue;
            }
            if (stripStyleAttributes) {
                xmlUnsetProp(copy.get(), BAD_CAST "style");
            }
            // Renaming keeps the attributes the element had. The "p" is written whether or not
            // allowedTags contains it.
            if (implicitParagraph) {
                xmlNodeSetName(copy.get(), BAD_CAST "p");
            }
            xmlNode* appended = copy.get();
            appendChild(targetNode, std::move(copy));
            if (appended->parent == targetNode) {
                copyChildrenOfNode(node, HTMLNode(appended), allowedTags, stripStyleAttributes,
                                   convertImplicitParagraphTags);
            }
        } else if (hasName(child, "br")) {
            xml::NodePtr copy(xmlDocCopyNode(child, targetDocument, 2));
            if (copy) {
                // The line break turns into an empty paragraph between its neighbours: "a<br>b"
                // becomes a, an empty p, then b.
                xmlNodeSetName(copy.get(), BAD_CAST "p");
                appendChild(targetNode, std::move(copy));
            }
        } else if (node.hasTextContent()) {
            copyChildrenOfNode(node, target, allowedTags, stripStyleAttributes, convertImplicitParagraphTags);
        }
    }
}

// Podcast summary

QString HTMLDocument::bodyForPodcastSummary() const
{
    QString summary = podcastSummaryForChildrenOfNode(body());
    // Runs over the joined text, because double spaces can also form where two pieces meet.
    MutableStringExtensions::removeDuplicateConsecutiveOccurrencesOfString(summary, QStringLiteral(" "));
    return summary;
}

// Handles text, links, line breaks and paragraphs itself and writes any other element whole, so a
// br inside a div stays markup. "<p>One</p><p>Two<br>x</p>" builds "One\nTwo\nx\n" before the
// trim. Each paragraph is trimmed by its own call before its newline is added.
QString HTMLDocument::podcastSummaryForChildrenOfNode(const HTMLNode& node)
{
    QString summary;
    for (const HTMLNode& child : node.children()) {
        const xmlNode* pointer = child.xmlNodePointer();
        if (child.isTextNode()) {
            summary += child.HTMLString();
        } else if (hasName(pointer, "a")) {
            const QUrl url(child.attributeForName(QStringLiteral("href")));
            if (url.scheme().compare(QLatin1String("mailto"), Qt::CaseInsensitive) == 0) {
                // The path of a mailto link is the bare address; a "?subject=..." part belongs to
                // the query and is left out, as is the link's own text.
                summary += url.path(QUrl::FullyDecoded);
            } else {
                summary += child.HTMLString();
            }
        } else if (hasName(pointer, "br")) {
            summary += QLatin1Char('\n');
        } else if (hasName(pointer, "p")) {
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

// A paragraph puts the separator before its content and, when newlines are preserved, one more
// after it: "<p>A</p><p>B</p>" gives "\nA\n\nB\n", or " A B" otherwise. The caller tidies the
// surplus.
QString HTMLDocument::stringForChildrenOfNodeWithParagraphsAndLineBreaksRemoved(const HTMLNode& node,
                                                                                bool preservingNewlines)
{
    const QString separator = preservingNewlines ? QStringLiteral("\n") : QStringLiteral(" ");
    const QSet<QString>& implicitTags = StringExtensions::implicitParagraphTags();
    QString text;
    for (const HTMLNode& child : node.children()) {
        const xmlNode* pointer = child.xmlNodePointer();
        if (child.isTextNode()) {
            text += child.HTMLString();
        } else if (hasName(pointer, "br")) {
            text += separator;
        } else if (hasName(pointer, "p")) {
            text += separator;
            text += stringForChildrenOfNodeWithParagraphsAndLineBreaksRemoved(child, preservingNewlines);
            if (preservingNewlines) {
                text += QLatin1Char('\n');
            }
        } else if (pointer->type == XML_ELEMENT_NODE && pointer->children) {
            const QString name = child.tagName();
            // The tag is rebuilt from its name alone, without attributes. Elements without
            // children, such as img, take the last branch and keep theirs.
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

// Rebuilds the elements around lists tag by tag so that an li is found at any depth. Nothing
// inside an li comes back through this function, so a list nested in an item is written as it
// stands.
QString HTMLDocument::stringForChildrenOfNodeWithParagraphsAndLineBreaksRemovedFromLists(const HTMLNode& node)
{
    QString html;
    for (const HTMLNode& child : node.children()) {
        const xmlNode* pointer = child.xmlNodePointer();
        if (hasName(pointer, "li")) {
            html += startTag(child);
            const QList<HTMLNode> paragraphs = child.childrenOfTag(QStringLiteral("p"));
            // Only a single paragraph is unwrapped: "<li> <p>One</p> </li>" becomes
            // "<li>One</li>". With two or more, removing the tags would run separate paragraphs
            // together, so the item keeps its content.
            if (paragraphs.size() == 1) {
                // The paragraph is unwrapped; whatever else the item holds (a nested list, say) stays, only the
                // whitespace around the paragraph goes.
                for (const xmlNode* itemChild = pointer->children; itemChild; itemChild = itemChild->next) {
                    // Compares node pointers, so the paragraph is replaced by its content at its
                    // own place among the item's children.
                    if (itemChild == paragraphs.first().xmlNodePointer()) {
                        for (const HTMLNode& inner : paragraphs.first().children()) {
                            html += inner.HTMLString();
                        }
                    } else if (!isWhitespaceText(itemChild)) {
                        html += HTMLNode(const_cast<xmlNode*>(itemChild)).HTMLString();
                    }
                }
            } else {
                for (const HTMLNode& inner : child.children()) {
                    html += inner.HTMLString();
                }
            }
            html += QLatin1String("</li>");
        } else if (pointer->type == XML_ELEMENT_NODE && pointer->children) {
            // Unlike the walker above, this keeps the attributes of the elements it rebuilds.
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
