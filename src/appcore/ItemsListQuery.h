#pragma once

#include "platform/store/Predicate.h"
#include "platform/store/SortDescriptor.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTimeZone>

#include <optional>

class NVLFeed;

// What the items list asks of the store: the filter of the selected feed's items (drafts, errors
// only, search words, a searched day), the order and the grouping. Pure rules over the feed, so
// they are checked without a window.
namespace ItemsListQuery {

struct Filters {
    bool showDrafts = true;
    bool showErrorsOnly = false;
    QString searchString;
};

// A date found in the search text: the day it names and where it stands in the text.
struct DetectedDate {
    QDateTime date;
    qsizetype position = 0;
    qsizetype length = 0;
};

// The order the feed lists its items in: a serial or episodic podcast's own order, the settings'
// sort key, or the feed's manual order.
QList<nvl::SortDescriptor> effectiveItemsSortDescriptors(const NVLFeed* feed);
// Whether the items are shown in the feed's manual order, so that they can be moved.
bool canReorderItems(const NVLFeed* feed);
// The key the rows are grouped by ("podcastAttributes.sectionInfo"), or empty for no groups.
QString sectionKeyPath(const NVLFeed* feed);
// The header of a group: "Season 2", "Trailer", "Episodes", "Items", ...
QString sectionTitle(const QString& sectionName, bool usesPodcastsExtension);

// The words of a text, as a word tokenizer finds them (punctuation and spaces are no words).
QStringList words(const QString& text);
// Every word of value contained in the key, ignoring case and diacritics; no words match all.
nvl::Predicate flexibleContains(const QString& keyPath, const QString& value);
// The first day a text names ("March 5", "5 March 2024", "2024-03-05", "today", "yesterday"),
// a date in the future moved into the past unless the text spells it out.
std::optional<DetectedDate> detectDate(const QString& text, const QDateTime& now,
                                       const QTimeZone& zone = QTimeZone::systemTimeZone());
// The keys a search looks into for the feed.
QStringList searchKeyPaths(const NVLFeed* feed);
// The search terms ORed: a flexible contains per key (with the whole text) unless only a date was
// typed, and the searched day. Invalid (nullopt) when the text has nothing to search for.
std::optional<nvl::Predicate> searchPredicate(const NVLFeed* feed, const QString& searchString, const QDateTime& now,
                                              const QTimeZone& zone = QTimeZone::systemTimeZone());
// The whole filter of the list: the feed's items, drafts as asked (a draft never saved once never),
// only those with errors when asked, and the search.
nvl::Predicate predicate(const NVLFeed* feed, const Filters& filters, const QDateTime& now,
                         const QTimeZone& zone = QTimeZone::systemTimeZone());

} // namespace ItemsListQuery
