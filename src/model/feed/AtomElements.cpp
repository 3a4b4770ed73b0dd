/*
 * Turns Atom elements into the HTML or plain text of the RSS-shaped model and picks one page link
 * out of several. html() and plainText() first return a null string for a null element, then
 * branch on the same kindOf() result, so both agree on how an element holds its text. For XHTML,
 * html() unwraps the div, marks the void elements below it and only then serialises. No state is
 * kept between calls.
 */
#include "model/feed/AtomElements.h"

#include "text/HTMLStringExtensions.h"

#include <QSet>

namespace AtomElements {

namespace {

enum class Kind { Text, HTML, XHTML };

// Case and outer white space don't matter, so " HTML " is HTML. A missing or unknown type, such as
// "image/png", ends as Text, which html() escapes rather than passes on as markup.
Kind kindOf(const nvl::XMLElement& element)
{
    const QString type = element.attributeValue(QStringLiteral("type")).trimmed().toLower();
    if (type == QLatin1StringView("html") || type == QLatin1StringView("text/html")) {
        return Kind::HTML;
    }
    if (type == QLatin1StringView("xhtml") || type == QLatin1StringView("application/xhtml+xml")) {
        return Kind::XHTML;
    }
    return Kind::Text;
}

// The XHTML content proper: the children of the one div that wraps it, or of the element when a
// feed leaves the div out.
QList<nvl::XMLNode> xhtmlChildren(const nvl::XMLElement& element)
{
    // Only child elements are counted, so white space around the div doesn't hide it. With two or
    // more elements a div is content, not the wrapper, and stays.
    const QList<nvl::XMLElement> elements = element.elements();
    if (elements.size() == 1 && elements.first().localName() == QLatin1StringView("div")) {
        return elements.first().children();
    }
    return element.children();
}

// HTML's elements without content: written "<br/>", since "<br></br>" reads as two breaks.
void markVoidElementsCompact(const nvl::XMLNode& node)
{
    static const QSet<QString> voidElements{QStringLiteral("area"),  QStringLiteral("base"),  QStringLiteral("br"),
                                            QStringLiteral("col"),   QStringLiteral("embed"), QStringLiteral("hr"),
                                            QStringLiteral("img"),   QStringLiteral("input"), QStringLiteral("link"),
                                            QStringLiteral("meta"),  QStringLiteral("param"), QStringLiteral("source"),
                                            QStringLiteral("track"), QStringLiteral("wbr")};
    nvl::XMLElement element = node.toElement();
    // Text nodes end the recursion here; they have no tags to mark.
    if (element.isNull()) {
        return;
    }
    if (voidElements.contains(element.localName())) {
        element.setUsesCompactEmptyForm(true);
    }
    for (const nvl::XMLElement& child : element.elements()) {
        markVoidElementsCompact(child);
    }
}

QString xhtmlMarkup(const nvl::XMLElement& element)
{
    QString markup;
    for (const nvl::XMLNode& child : xhtmlChildren(element)) {
        // Must come before XMLString(), which writes the empty tags in the form set here.
        markVoidElementsCompact(child);
        markup += child.XMLString();
    }
    return markup.trimmed();
}

} // namespace

QString html(const nvl::XMLElement& element)
{
    if (element.isNull()) {
        return {};
    }
    switch (kindOf(element)) {
    case Kind::HTML:
        return element.stringValue();
    case Kind::XHTML:
        return xhtmlMarkup(element);
    case Kind::Text:
        break;
    }
    // Plain text such as "a < b" becomes "a &lt; b", so that a description doesn't read it as a
    // tag.
    return element.stringValue().toHtmlEscaped();
}

QString plainText(const nvl::XMLElement& element)
{
    if (element.isNull()) {
        return {};
    }
    switch (kindOf(element)) {
    case Kind::HTML:
        return StringExtensions::stringByRemovingHTMLMarkup(element.stringValue());
    case Kind::XHTML:
        // Line breaks and indentation between the tags are part of the string value; simplified()
        // makes each run a single blank.
        return element.stringValue().simplified();
    case Kind::Text:
        break;
    }
    return element.stringValue();
}

QString alternateLinkHref(const QList<nvl::XMLElement>& links)
{
    // Lower is better: a web page, a link without a type, any other type.
    constexpr int NoLink = 3;
    int bestRank = NoLink;
    QString bestHref;
    for (const nvl::XMLElement& link : links) {
        const QString rel = link.attributeValue(QStringLiteral("rel")).trimmed();
        const QString href = link.attributeValue(QStringLiteral("href"));
        // A link with another rel, such as "self", is passed over, as is one whose href is blank.
        if (href.trimmed().isEmpty() || !(rel.isEmpty() || rel == QLatin1StringView("alternate"))) {
            continue;
        }
        const QString type = link.attributeValue(QStringLiteral("type")).trimmed().toLower();
        const int rank = type == QLatin1StringView("text/html") ? 0 : type.isEmpty() ? 1 : 2;
        // Strictly less keeps the first link of equal rank. Types "application/json", none,
        // "text/html" rank 2, 1, 0, so the third link wins.
        if (rank < bestRank) {
            bestRank = rank;
            bestHref = href;
        }
    }
    return bestHref;
}

} // namespace AtomElements
