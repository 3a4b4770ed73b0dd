#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUrl>

// The rules behind the library window's small sheets, apart from their widgets.
namespace LibraryWindowSheetRules {

struct ReorderEntry {
    QString title;
    QDateTime pubDate;
    bool isDraft = false;
};

// The new order of the entries as positions into the given list: the drafts first in their present
// order, then the others by title (as a file manager compares names) or by publication date.
QList<qsizetype> reorderedPositions(const QList<ReorderEntry>& entries, bool byTitle, bool ascending);

// The feed's autodiscovery link element for a web page's head.
QString autoDiscoveryCode(const QString& channelTitle, const QUrl& sourceURL);
// A link that subscribes to the feed; with the podcasts extension and asked to, a podcast: link.
QString subscribeLinkCode(const QString& channelTitle, const QUrl& sourceURL, bool usesPodcastsExtension,
                          bool subscribeAsPodcast);

} // namespace LibraryWindowSheetRules
