/*
 * Turns a feed into plain text that can be compared with a golden file. dumpFeed() writes a head
 * line, lets dumpChannel() add the feed's own values, then sorts the items by title and hands each
 * to dumpItem(); both append to the same list of lines, which is joined at the end. Small helpers
 * fix how texts, addresses and flags look, so any change to them or to the order of lines changes
 * the expected files. Nothing in the feed is modified.
 */
#pragma once

#include "model/extensions/NVLPodcastChapter.h"
#include "model/extensions/NVLPodcastIndexChannelAttributes.h"
#include "model/extensions/NVLPodcastIndexFeedTextEntry.h"
#include "model/extensions/NVLPodcastIndexFunding.h"
#include "model/extensions/NVLPodcastIndexItemViewSettings.h"
#include "model/extensions/NVLPodcastTranscript.h"
#include "model/extensions/NVLSpotifyChannelAttributes.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedChannelAttributes.h"
#include "model/feed/NVLFeedChannelViewSettings.h"
#include "model/feed/NVLFeedItem.h"
#include "model/feed/NVLFeedSettings.h"
#include "model/feed/NVLItemViewSettings.h"

#include <QStringList>

#include <algorithm>

// The chapter, transcript, Podcast Index and Spotify values of a feed as text, one value a line,
// for the golden files of these vocabularies. Chapters are listed by start time and title (they
// have no order of their own); everything else in its stored order.
namespace PodcastIndexDump {

// Null and empty stay distinguishable: a null string gives nil without quotes, an empty one gives
// a pair of quotes, and a text that reads nil appears as "nil" in quotes.
inline QString text(const QString& value)
{
    return value.isNull() ? QStringLiteral("nil") : u'"' + value + u'"';
}

// Unlike text(), this makes no difference between null and empty. The fully encoded form keeps
// non-ASCII characters percent-encoded, so the output is plain ASCII.
inline QString url(const QUrl& value)
{
    return value.isEmpty() ? QStringLiteral("nil") : value.toString(QUrl::FullyEncoded);
}

inline QString flag(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

inline void dumpChannel(QStringList& lines, const NVLFeed& feed)
{
    const NVLFeedSettings* settings = feed.settings();
    // The three switches are printed for every feed, so the settings object must exist; it is used
    // without a check.
    lines << QStringLiteral("  usePodloveExtension: ") + flag(settings->usePodloveExtension())
          << QStringLiteral("  usePodcastIndexExtension: ") + flag(settings->usePodcastIndexExtension())
          << QStringLiteral("  useSpotifyExtension: ") + flag(settings->useSpotifyExtension());
    // An object that does not exist leaves its lines out altogether, whereas an existing object
    // with an unset text prints nil. The golden files therefore also show which objects were
    // created. The same holds for the item view, Spotify and Podcast Index blocks below.
    if (const NVLFeedChannelViewSettings* view = feed.channel()->viewSettings()) {
        lines << QStringLiteral("  showPodcastIndexFunding: ") + flag(view->showPodcastIndexFunding())
              << QStringLiteral("  showPodcastIndexTextEntries: ") + flag(view->showPodcastIndexTextEntries());
    }
    if (const NVLItemViewSettings* itemView = feed.itemViewSettings(); itemView && itemView->podcastIndexAttributes()) {
        lines << QStringLiteral("  itemViewSettings.transcripts: ") +
                     flag(itemView->podcastIndexAttributes()->transcripts());
    }
    if (const NVLSpotifyChannelAttributes* spotify = feed.spotifyAttributes()) {
        lines << QStringLiteral("  spotify.countryOfOrigin: ") + text(spotify->countryOfOrigin())
              << QStringLiteral("  spotify.limitRecentEpisodes: ") + flag(spotify->limitRecentEpisodes())
              << QStringLiteral("  spotify.recentCount: ") + QString::number(spotify->recentCount());
    }
    if (const NVLPodcastIndexChannelAttributes* index = feed.podcastIndexAttributes()) {
        lines << QStringLiteral("  podcast.guid: ") + text(index->guid())
              << QStringLiteral("  podcast.locked: ") + flag(index->locked())
              << QStringLiteral("  podcast.lockedOwner: ") + text(index->lockedOwner());
    }
    // Each entry takes one line with its fields parted by a bar, such as an address, the bar and
    // the quoted name. A changed stored order shows up as swapped lines.
    for (const NVLPodcastIndexFunding* funding : feed.podcastIndexFunding()) {
        lines << QStringLiteral("  funding: ") + url(funding->url()) + u'|' + text(funding->name());
    }
    for (const NVLPodcastIndexFeedTextEntry* entry : feed.podcastIndexTextEntries()) {
        lines << QStringLiteral("  txt: ") + text(entry->purpose()) + u'|' + text(entry->txt());
    }
}

inline void dumpItem(QStringList& lines, const NVLFeedItem& item)
{
    lines << QStringLiteral("item ") + text(item.title());
    // Sorting works on a local list, so the order held by the item is left alone.
    QList<NVLPodcastChapter*> chapters = item.podcastChapters();
    std::sort(chapters.begin(), chapters.end(), [](const NVLPodcastChapter* left, const NVLPodcastChapter* right) {
        // The pair compares start times first and looks at the titles only when those are equal,
        // so two chapters at 0 seconds are listed by title.
        return std::pair(left->startTime(), left->title()) < std::pair(right->startTime(), right->title());
    });
    for (const NVLPodcastChapter* chapter : chapters) {
        // Twelve significant digits keep fractions that the default of six would round: 12345.678
        // stays as it is instead of becoming 12345.7. Trailing zeros are dropped, so 90.0 is
        // written as 90.
        lines << QStringLiteral("  chapter: ") + QString::number(chapter->startTime(), 'g', 12) + u'|' +
                     text(chapter->title()) + u'|' + url(chapter->link()) + u'|' + url(chapter->imageURL());
    }
    for (const NVLPodcastTranscript* transcript : item.podcastTranscripts()) {
        lines << QStringLiteral("  transcript: ") + url(transcript->url()) + u'|' + text(transcript->type()) + u'|' +
                     text(transcript->language()) + u'|' + text(transcript->rel());
    }
}

inline QString dumpFeed(const NVLFeed& feed)
{
    QStringList lines{QStringLiteral("feed")};
    dumpChannel(lines, feed);
    QList<NVLFeedItem*> items = feed.items();
    // A stable sort keeps items with equal titles in their stored order. Titles are compared by
    // character code and not by language rules, so capitals come before small letters on every
    // machine.
    std::stable_sort(items.begin(), items.end(),
                     [](const NVLFeedItem* left, const NVLFeedItem* right) { return left->title() < right->title(); });
    for (const NVLFeedItem* item : items) {
        dumpItem(lines, *item);
    }
    // The last line gets a line break too, so the text ends the way a text file usually does.
    return lines.join(u'\n') + u'\n';
}

} // namespace PodcastIndexDump
