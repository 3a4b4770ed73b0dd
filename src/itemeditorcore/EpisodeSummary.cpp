/*
 * Decides which of two texts the switch shows and turns a description's HTML into plain summary
 * text, with or without link addresses. The switch functions depend on nothing but the state
 * passed in. For links, the HTML is parsed, forEachLink pairs each anchor with its text and
 * address, and the caller either collects the pairs or rewrites the anchors. The rewritten body
 * then goes through the same markup removal as a plain summary.
 */
#include "itemeditorcore/EpisodeSummary.h"

#include "text/DataDetector.h"
#include "text/HTMLDocument.h"
#include "text/HTMLStringExtensions.h"

#include <array>

namespace EpisodeSummary {

namespace {

const QString Bullet = QStringLiteral("• ");

// Each link of the parsed description, with its node so the caller can rewrite it.
template <typename Visit>
void forEachLink(const nvl::HTMLDocument& document, Visit visit)
{
    const nvl::Result<QList<nvl::XMLNode>> anchors =
        document.rootNode().toXMLNode().nodesForXPath(QStringLiteral("//a"));
    if (!anchors) {
        return;
    }
    for (const nvl::XMLNode& anchor : *anchors) {
        const nvl::HTMLNode node(anchor);
        Link link;
        link.text = node.textContent();
        link.href = node.attributeForName(QStringLiteral("href"));
        // A text that is itself an address leaves shownAddress empty, which tells the callers to
        // add no brackets.
        if (!nvl::DataDetector::matchesWholeText(link.text)) {
            link.shownAddress = shownAddress(link.href);
        }
        visit(anchor, link);
    }
}

} // namespace

bool showDescription(const SwitchState& state)
{
    // The exact opposite of showSummary, so one of the two texts shows in every state; a change to
    // one condition needs the same change in the other.
    return !state.usesPodcasts || !state.summaryRowOn || state.currentText == Text::Description;
}

bool showSummary(const SwitchState& state)
{
    return state.usesPodcasts && state.summaryRowOn && state.currentText == Text::Summary;
}

MenuState showDescriptionCommand(const SwitchState& state)
{
    // The check mark follows the chosen text, not the visible one: with the row off and Summary
    // still chosen, the description shows while this command is unchecked and disabled.
    return {state.usesPodcasts && state.summaryRowOn, state.currentText == Text::Description};
}

MenuState showEpisodeSummaryCommand(const SwitchState& state)
{
    return {state.usesPodcasts, state.currentText == Text::Summary};
}

QString summaryFromDescription(const QString& descriptionHTML)
{
    return StringExtensions::stringByRemovingHTMLMarkupPreservingNewlines(descriptionHTML, true, Bullet);
}

QString shownAddress(const QString& href)
{
    static const std::array<QString, 4> prefixes = {QStringLiteral("http://"), QStringLiteral("http://www."),
                                                    QStringLiteral("mailto:"), QStringLiteral("tel:")};
    for (const QString& prefix : prefixes) {
        // The size test keeps a bare prefix such as "tel:" whole, as nothing would be left behind
        // it. "tel:5550100" becomes "5550100" if the detector takes that as a whole number; if
        // not, the next prefix is tried.
        if (href.size() > prefix.size() && href.startsWith(prefix) &&
            nvl::DataDetector::matchesWholeText(QStringView(href).sliced(prefix.size()))) {
            return href.sliced(prefix.size());
        }
    }
    return href;
}

QList<Link> descriptionLinks(const QString& descriptionHTML)
{
    QList<Link> links;
    nvl::Result<nvl::HTMLDocument> document = nvl::HTMLDocument::documentWithBodyString(descriptionHTML);
    if (document) {
        forEachLink(*document, [&](const nvl::XMLNode&, const Link& link) { links.append(link); });
    }
    return links;
}

QString summaryFromDescriptionWithLinks(const QString& descriptionHTML)
{
    nvl::Result<nvl::HTMLDocument> document = nvl::HTMLDocument::documentWithBodyString(descriptionHTML);
    if (!document) {
        // A description that does not parse still gives a summary, just without addresses.
        return summaryFromDescription(descriptionHTML);
    }
    forEachLink(*document, [](nvl::XMLNode anchor, const Link& link) {
        if (!link.shownAddress.isEmpty()) {
            // The two-argument arg fills both places in one pass, so a "%2" inside the link's own
            // text stays as it is. The text "Call us" with the address "5550100" becomes "Call us
            // (5550100)".
            anchor.setStringValue(QStringLiteral("%1 (%2)").arg(link.text, link.shownAddress));
        }
    });
    // Read only after the anchors are rewritten, so that the added addresses are part of the HTML.
    const nvl::HTMLNode body = document->body();
    return summaryFromDescription(body.isNull() ? QString() : body.HTMLString());
}

} // namespace EpisodeSummary
