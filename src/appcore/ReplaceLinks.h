#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

class NVLFeed;
class NVLFeedItem;

// Rewrites the address prefix of every address-valued field of a feed's channel and items (and,
// when asked, the prefix inside their texts) in one pass: the rules of the Replace Links sheet.
namespace ReplaceLinks {

struct Prefixes {
    // The old prefix and its replacement, each the absolute form of the address entered.
    QString oldPrefix;
    QString replacement;
};

// An address beginning with the old prefix (case ignored) becomes the replacement followed by the
// rest of the address in its own characters; any other address, an empty one, and one whose
// composed text is no address stay as they are.
QUrl newURLForURL(const QUrl& url, const Prefixes& prefixes);
// A field holding an address as text: parsed and rewritten by the address rule; text that does
// not parse stays as it is.
QString newURLString(const QString& string, const Prefixes& prefixes);
// A stylesheet reference: the prefix replaced without parsing.
QString newStylesheetHref(const QString& href, const Prefixes& prefixes);
// Every occurrence of the prefix in the text, found without regard to case, replaced.
QString replacedText(const QString& text, const Prefixes& prefixes);
// A guid: a permalink taken as an address; another guid only when it begins with the prefix.
QString newGuid(const QString& guid, bool isPermaLink, const Prefixes& prefixes);

struct Options {
    // Also the prefix inside descriptions, summaries and subtitles (and appcast release notes).
    bool includeDescriptions = true;
    // All the feed's items, else only `selectedItems`.
    bool allItems = true;
    QList<NVLFeedItem*> selectedItems;
};

// The rewrite, in the sheet's order: the channel, its image, categories, cloud, stylesheets, the
// podcast channel fields, then each item. Fields are written only where the value changes.
void replaceLinksInFeed(NVLFeed& feed, const Prefixes& prefixes, const Options& options);
// The sheet's Replace: the same rewrite as one undo step of the feed's context, named actionName.
void replaceLinksAsOneStep(NVLFeed& feed, const Prefixes& prefixes, const Options& options, const QString& actionName);

// The old prefix a selection offers: the first of its addresses that is not a file; without one,
// the last of its texts that begins with "http://"; none when nothing qualifies (the sheet then
// keeps its previous value).
std::optional<QUrl> findURLFromSelection(const QList<QUrl>& urls, const QStringList& strings);

} // namespace ReplaceLinks
