/*
 * Converts between Markdown and HTML, and builds and parses Markdown links and images. Markdown is
 * rendered by cmark and then passed through an HTML document that tidies its lists. The way back
 * is a scan over the tags, in which a callback chooses the Markdown for a tag or for a whole
 * element. Elements and images are parsed as XML to get their Markdown, while list tags and rules
 * are answered directly. Blank lines, entities and outer line breaks are cleaned up once the scan
 * is done.
 */
#include "text/MarkdownStringExtensions.h"

#include "platform/xml/XMLDocument.h"
#include "text/HTMLDocument.h"
#include "text/HTMLStringExtensions.h"
#include "text/HTMLTagScanner.h"
#include "text/StringReplacement.h"
#include "text/XMLElementExtensions.h"

#include <QHash>

#include <cmark.h>

#include <climits>
#include <cstdlib>
#include <memory>

namespace StringExtensions {

namespace {

// cmark's default allocator uses malloc, so its result has to be released with free() and not with
// delete.
struct FreeDeleter {
    void operator()(char* text) const { std::free(text); }
};
using MallocString = std::unique_ptr<char, FreeDeleter>;

bool isHorizontalRule(const QString& tag)
{
    // A rule with attributes matches none of these spellings and gets no marker.
    return tag.compare(QLatin1String("<hr>"), Qt::CaseInsensitive) == 0 ||
           tag.compare(QLatin1String("<hr/>"), Qt::CaseInsensitive) == 0 ||
           tag.compare(QLatin1String("<hr />"), Qt::CaseInsensitive) == 0;
}

// The Markdown of a text that must be exactly one well-formed XML element, or a null string.
QString markdownOfElement(QStringView snippet, const nvl::MarkdownMarkers& markers)
{
    const QByteArray utf8 = snippet.toUtf8();
    if (utf8.isEmpty()) {
        return {};
    }
    nvl::XMLParseOptions options;
    options.preserveWhitespace = true;
    options.encoding = QByteArrayLiteral("UTF-8");
    options.maximumSize = INT_MAX;
    const auto document = nvl::XMLDocument::fromData(utf8, options);
    if (!document) {
        return {};
    }
    QString markdown = XMLElementExtensions::markdownString(document->rootElement(), markers);
    // Null is kept for text that did not parse. An element that renders to nothing returns an
    // empty, non-null string, so it still replaces its markup.
    return markdown.isNull() ? QStringLiteral("") : markdown;
}

// Case-insensitive forward searches for closing tags, remembered per closing text so that a run of elements
// that are never closed does not search the rest of the text once per element.
class ClosingTagFinder final {
public:
    explicit ClosingTagFinder(const QString& text) : m_text(text) {}

    qsizetype find(const QString& closingTag, qsizetype from)
    {
        // The key is lower-cased to match the case-insensitive search, so both spellings of a
        // closing tag share one entry.
        Search& search = m_searches[closingTag.toLower()];
        // A hit stays right for later starts up to the hit itself, and a miss for all later
        // starts. After a search from 10 that found 40, a start at 25 reuses 40, while starts at 5
        // and at 50 search again.
        if (search.from < 0 || search.from > from || (search.found >= 0 && search.found < from)) {
            search.from = from;
            search.found = m_text.indexOf(closingTag, from, Qt::CaseInsensitive);
        }
        return search.found;
    }

private:
    struct Search {
        qsizetype from = -1;
        qsizetype found = -1;
    };
    // Held by reference, so the text must outlive the finder.
    const QString& m_text;
    QHash<QString, Search> m_searches;
};

// The elements whose Markdown form replaces them, in the order they are tried.
constexpr QLatin1StringView markupElementNames[] = {
    QLatin1StringView("b"),      QLatin1StringView("u"),   QLatin1StringView("em"), QLatin1StringView("i"),
    QLatin1StringView("strong"), QLatin1StringView("h1"),  QLatin1StringView("h2"), QLatin1StringView("h3"),
    QLatin1StringView("h4"),     QLatin1StringView("h5"),  QLatin1StringView("h6"), QLatin1StringView("blockquote"),
    QLatin1StringView("strike"), QLatin1StringView("del"),
};

// Whether the tag starts with "<", the name and ">" or a space, ignoring case.
bool startsWithElementName(const QString& tag, QLatin1StringView name)
{
    // The size test guarantees a character after the name, which keeps the at() below in range.
    if (tag.size() < name.size() + 2 || tag.at(0) != u'<') {
        return false;
    }
    // The character after the name must end it, or "b" would also match a blockquote tag.
    const QChar after = tag.at(name.size() + 1);
    return (after == u'>' || after == u' ') &&
           QStringView(tag).mid(1, name.size()).compare(name, Qt::CaseInsensitive) == 0;
}

// A link uses the last closing bracket and parentheses, so brackets in its label survive: "[a
// [b]](u)" gives the label "a [b]". An image uses the first of each, so whatever follows its first
// closing parenthesis is ignored.
bool parseLink(const QString& markdown, bool image, QString* link, QString* text, QString* title)
{
    const QString trimmed = stringByTrimmingWhitespace(markdown);
    if (!trimmed.startsWith(image ? QLatin1String("![") : QLatin1String("["))) {
        return false;
    }
    const qsizetype openBracket = markdown.indexOf(QLatin1Char('['));
    const qsizetype closeBracket = image ? markdown.indexOf(QLatin1Char(']')) : markdown.lastIndexOf(QLatin1Char(']'));
    const qsizetype openParenthesis =
        image ? markdown.indexOf(QLatin1Char('(')) : markdown.lastIndexOf(QLatin1Char('('));
    const qsizetype closeParenthesis =
        image ? markdown.indexOf(QLatin1Char(')')) : markdown.lastIndexOf(QLatin1Char(')'));
    // The four have to stand in this order. Otherwise a length below could be negative, and mid()
    // may then take the rest of the string.
    if (openBracket < 0 || closeBracket < 0 || openParenthesis < 0 || closeParenthesis < 0 ||
        openParenthesis < closeBracket || closeParenthesis < openParenthesis || closeBracket < openBracket) {
        return false;
    }
    const QString label = markdown.mid(openBracket + 1, closeBracket - openBracket - 1);
    const QString inner =
        stringByTrimmingWhitespace(markdown.mid(openParenthesis + 1, closeParenthesis - openParenthesis - 1));
    QString linkPart = inner;
    QString titlePart;
    const qsizetype space = inner.indexOf(QLatin1Char(' '));
    const qsizetype quote = inner.indexOf(QLatin1Char('"'));
    // A title needs both a blank and a quote; without them the whole of the inner text is the
    // link. In pic.png "A b" the blank at 7 ends the link, and the text from the quote at 8 loses
    // its outer quotes to give A b.
    if (space >= 0 && quote >= 0) {
        linkPart = inner.left(space);
        titlePart = inner.mid(quote);
        qsizetype start = 0;
        qsizetype end = titlePart.size();
        while (start < end && titlePart.at(start) == u'"') {
            ++start;
        }
        while (end > start && titlePart.at(end - 1) == u'"') {
            --end;
        }
        titlePart = titlePart.mid(start, end - start);
    }
    if (link) {
        *link = linkPart;
    }
    if (text) {
        *text = label;
    }
    if (title) {
        *title = titlePart;
    }
    return true;
}

} // namespace

QString stringbyConvertingMarkdownToHTML(const QString& markdown)
{
    const QByteArray utf8 = markdown.toUtf8();
    // cmark expects the length in bytes, hence the size of the UTF-8 data and not of the QString.
    const MallocString rendered(cmark_markdown_to_html(utf8.constData(), size_t(utf8.size()), CMARK_OPT_DEFAULT));
    if (!rendered) {
        return {};
    }
    const QString html = QString::fromUtf8(rendered.get());
    auto document = nvl::HTMLDocument::documentWithBodyString(html);
    if (!document) {
        // Without the template the list clean-up cannot run; cmark's own HTML is still the user's text.
        return html;
    }
    return document->bodyWithParagraphsAndLineBreaksRemovedFromLists();
}

QString stringByConvertingHTMLToMarkdown(const QString& html, const nvl::MarkdownMarkers& markers)
{
    // A line break stays one: two spaces end its line (a backslash would show where a paragraph
    // ends after it).
    const QString text = stringByRemovingHTMLParagraphsMarkingLineBreaks(html, u"  \n");

    QString markdown;
    markdown.reserve(text.size());
    ClosingTagFinder closingTags(text);
    bool orderedList = false;
    qint64 counter = 0;
    // The returned position is where copying resumes: behind the tag, or behind the closing tag
    // when the whole element was replaced. With an empty replacement the tag vanishes and the text
    // after it is still copied.
    nvl::HTMLTagScanner(text).copyTextBetweenTags(markdown, [&](const QString& tag, const Range& range) {
        qsizetype end = range.location + range.length;
        QString replacement;

        if (nvl::HTMLTagScanner::tagEqualsIgnoringCase(tag, QLatin1StringView("<ul>"))) {
            counter = 0;
            orderedList = false;
        } else if (nvl::HTMLTagScanner::tagEqualsIgnoringCase(tag, QLatin1StringView("<ol>"))) {
            counter = 0;
            orderedList = true;
        } else if (nvl::HTMLTagScanner::tagEqualsIgnoringCase(tag, QLatin1StringView("<li>"))) {
            // The counter is raised before it is used, so the first item after a list's start tag
            // reads "1. ".
            replacement = orderedList ? QStringLiteral("%1. ").arg(++counter) : markers.bullet + QLatin1Char(' ');
        }

        // An element whose Markdown replaces it as a whole, from its start tag through its closing tag.
        const auto replaceElement = [&](const QString& closingTag) {
            const qsizetype closing = closingTags.find(closingTag, range.location);
            if (closing < 0) {
                return;
            }
            const qsizetype elementEnd = closing + closingTag.size();
            const QString element =
                markdownOfElement(QStringView(text).mid(range.location, elementEnd - range.location), markers);
            // If the snippet does not parse, for example because an inner tag is left open,
            // replacement and end stay as they were. Only the start tag is then dropped, and the
            // scan goes on inside the element.
            if (!element.isNull()) {
                replacement = element;
                end = elementEnd;
            }
        };

        // The blank after the name keeps other tags that begin with "a", such as abbr, from being
        // taken for links.
        if (tag.startsWith(QLatin1String("<a "), Qt::CaseInsensitive)) {
            replaceElement(QStringLiteral("</a>"));
        }
        if (tag.startsWith(QLatin1String("<img"), Qt::CaseInsensitive)) {
            // The tag is parsed on its own, so it must close itself to count as a well-formed
            // element.
            const QString element = markdownOfElement(tag, markers);
            if (!element.isNull()) {
                replacement = element;
            }
        }
        if (isHorizontalRule(tag)) {
            replacement = QLatin1Char('\n') + markers.hardReturn + QLatin1Char('\n');
        }
        for (const QLatin1StringView name : markupElementNames) {
            if (startsWithElementName(tag, name)) {
                // A start tag with attributes gives a closing tag that cannot be found, as intended: such an
                // element stays markup and is removed.
                const qsizetype firstBracket = tag.indexOf(QLatin1Char('>'));
                // A blank before the bracket is trimmed, so the closing text is the same as for
                // the plain start tag.
                replaceElement(QLatin1String("</") + stringByTrimmingWhitespace(tag.mid(1, firstBracket - 1)) +
                               QLatin1Char('>'));
                break;
            }
        }

        markdown += replacement;
        return end;
    });

    // Four breaks are handled before three, because the second pass alone would turn four into
    // three. Five need both passes: 5 becomes 3, then 2.
    markdown = nvl::replacingOccurrences(markdown, u"\n\n\n\n", u"\n\n");
    markdown = nvl::replacingOccurrences(markdown, u"\n\n\n", u"\n\n");
    // The non-breaking space is not among XML's predefined entities, so it is replaced separately.
    markdown = nvl::replacingOccurrences(markdown, u"&nbsp;", u" ", Qt::CaseInsensitive);
    // Decoding has to follow the scan: an escaped angle bracket would otherwise become a real one
    // and be read as the start of a tag.
    markdown = stringByDecodingXMLEntities(markdown);

    const nvl::CharacterSet& newlines = nvl::CharacterSet::newlines();
    qsizetype start = 0;
    qsizetype stop = markdown.size();
    // Only line breaks are trimmed, so blanks at either end stay. The start < stop test ends the
    // loop on a text of nothing but line breaks.
    while (start < stop && newlines.contains(markdown.at(start).unicode())) {
        ++start;
    }
    while (stop > start && newlines.contains(markdown.at(stop - 1).unicode())) {
        --stop;
    }
    return markdown.mid(start, stop - start);
}

QString stringByConvertingHTMLToMarkdown(const QString& html)
{
    return stringByConvertingHTMLToMarkdown(html, nvl::MarkdownMarkers::fromUserDefaults());
}

QString markdownLinkWithText(const QString& text, const QString& link, const QString& title)
{
    // Only a null text is replaced by the link; an empty one gives an empty label.
    const QString label = text.isNull() ? link : text;
    if (!title.isEmpty()) {
        // The multi-argument arg() fills all places in one pass, so a percent sequence in a value,
        // such as "%20" in a link, stays as written. Chained calls could take it for a place
        // marker.
        return QStringLiteral("[%1](%2 \"%3\")").arg(label, link, title);
    }
    return QStringLiteral("[%1](%2)").arg(label, link);
}

QString markdownImageLinkWithAltText(const QString& altText, const QString& imageLink, const QString& title)
{
    // Unlike a link's text, a null alternative text is not replaced by the link; the brackets stay
    // empty.
    if (!title.isEmpty()) {
        return QStringLiteral("![%1](%2 \"%3\")").arg(altText, imageLink, title);
    }
    return QStringLiteral("![%1](%2)").arg(altText, imageLink);
}

bool getLink(const QString& markdown, QString* link, QString* text, QString* title)
{
    return parseLink(markdown, false, link, text, title);
}

bool getImageLink(const QString& markdown, QString* link, QString* altText, QString* title)
{
    return parseLink(markdown, true, link, altText, title);
}

} // namespace StringExtensions
