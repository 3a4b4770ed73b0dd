/*
 * Turns a page's HTML into an ordered list of icon addresses to try. The head's link elements are
 * filtered, each usable one is paired with a size in pixels, the pairs are sorted on it and the
 * sizes dropped. A page that cannot be parsed gives an error, while a parsed page without icon
 * links still gives one address.
 */
#include "retrieval/SiteIconLookup.h"

#include "retrieval/RetrievalSession.h"

#include "platform/xml/XMLDocument.h"
#include "platform/xml/XMLElement.h"

#include <algorithm>

namespace SiteIconLookup {

namespace {

// The largest edge the "sizes" attribute names; "any" (a vector icon) beats every bitmap.
int declaredSize(const QString& sizes, bool touchIcon)
{
    int largest = 0;
    for (const QString& size : sizes.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (size.compare(QLatin1StringView("any"), Qt::CaseInsensitive) == 0) {
            return 4096;
        }
        // "16x16 48X48" gives 48: the part before the first x counts, in either case. A token that
        // is no number converts to 0 and changes nothing.
        largest = std::max(largest, size.section(QLatin1Char('x'), 0, 0, QString::SectionCaseInsensitiveSeps).toInt());
    }
    if (largest > 0) {
        return largest;
    }
    return touchIcon ? 180 : 16;
}

} // namespace

nvl::Result<QList<QUrl>> iconURLs(const QByteArray& page, const QString& textEncodingName, const QUrl& pageURL)
{
    auto document = nvl::XMLDocument::fromHTMLData(RetrievalSession::pageAsUTF8(page, textEncodingName));
    if (!document) {
        return nvl::Unexpected(document.error());
    }
    auto links = document->nodesForXPath(QStringLiteral("html/head/link"));
    if (!links) {
        return nvl::Unexpected(links.error());
    }
    QList<std::pair<int, QUrl>> candidates;
    for (const nvl::XMLNode& node : *links) {
        const nvl::XMLElement link = node.toElement();
        const QStringList rel =
            link.attributeValue(QStringLiteral("rel")).toLower().split(QLatin1Char(' '), Qt::SkipEmptyParts);
        const bool touchIcon = rel.contains(QLatin1StringView("apple-touch-icon")) ||
                               rel.contains(QLatin1StringView("apple-touch-icon-precomposed"));
        const QString href = link.attributeValue(QStringLiteral("href")).trimmed();
        // An empty href would resolve to the page's own address, so it is dropped here.
        if ((!touchIcon && !rel.contains(QLatin1StringView("icon"))) || href.isEmpty()) {
            continue;
        }
        const QUrl url = pageURL.resolved(QUrl(href));
        if (url.scheme() != QLatin1StringView("http") && url.scheme() != QLatin1StringView("https")) {
            continue; // data: and the like are not fetched
        }
        candidates.append({declaredSize(link.attributeValue(QStringLiteral("sizes")), touchIcon), url});
    }
    // The stable sort keeps the page's order among icons of equal size.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    QList<QUrl> urls;
    for (const auto& candidate : candidates) {
        urls.append(candidate.second);
    }
    // Appended after the sort, so it stays last whatever sizes were found. The leading slash
    // replaces the page's whole path.
    urls.append(pageURL.resolved(QUrl(QStringLiteral("/favicon.ico"))));
    return urls;
}

} // namespace SiteIconLookup
