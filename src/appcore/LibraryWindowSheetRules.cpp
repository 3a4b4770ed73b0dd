/*
 * Works out a new order as a permutation of list positions, leaving the entries themselves alone,
 * and fills two HTML templates for a feed. The functions keep no state and do not call each other.
 */
#include "appcore/LibraryWindowSheetRules.h"

#include "text/NameComparison.h"

#include <QCollator>

#include <algorithm>

namespace LibraryWindowSheetRules {

QList<qsizetype> reorderedPositions(const QList<ReorderEntry>& entries, bool byTitle, bool ascending)
{
    QList<qsizetype> drafts;
    QList<qsizetype> others;
    for (qsizetype position = 0; position < entries.size(); ++position) {
        (entries.at(position).isDraft ? drafts : others).append(position);
    }
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Descending swaps the operands instead of negating the result, so equal entries still compare
    // as equal and keep their present order. With "B", a draft and "A", ascending gives 1, 2, 0
    // and descending 1, 0, 2.
    std::stable_sort(others.begin(), others.end(), [&](qsizetype left, qsizetype right) {
        const ReorderEntry& a = entries.at(ascending ? left : right);
        const ReorderEntry& b = entries.at(ascending ? right : left);
        return byTitle ? NameComparison::compareNames(a.title, b.title, collator) < 0 : a.pubDate < b.pubDate;
    });
    return drafts + others;
}

QString autoDiscoveryCode(const QString& channelTitle, const QUrl& sourceURL)
{
    // One arg call fills both places in a single pass, so a "%2" inside the title stays text.
    return QStringLiteral("<link rel=\"alternate\" type=\"application/rss+xml\" title=\"%1\" href=\"%2\" />")
        .arg(channelTitle, sourceURL.toString());
}

QString subscribeLinkCode(const QString& channelTitle, const QUrl& sourceURL, bool usesPodcastsExtension,
                          bool subscribeAsPodcast)
{
    QUrl target = sourceURL;
    if (usesPodcastsExtension && subscribeAsPodcast) {
        target.setScheme(QStringLiteral("podcast"));
    }
    return QStringLiteral("<a href=\"%1\">%2</a>")
        .arg(target.toString(), QStringLiteral("Subscribe to %1").arg(channelTitle));
}

} // namespace LibraryWindowSheetRules
