#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <QTimeZone>
#include <QVariantMap>

class NVLFeed;
class NVLFeedItem;

// The values the items list and the sidebar show but the library does not store: an item's
// status image, date or episode label, title and one-line summary; a feed's unpublished count and
// scheduled-publishing mark. Computed from the model alone; nothing here changes it.
namespace ItemDisplayValues {

// The clock and time zone the labels are relative to (tests give a fixed one).
struct Context {
    QDateTime now = QDateTime::currentDateTimeUtc();
    QTimeZone zone = QTimeZone::systemTimeZone();
    QLocale locale;
};

// "ItemUnpublished", "ItemScheduled", or empty: the name of the row's status image.
QString statusImageName(const NVLFeedItem* item, const Context& context = {});
QString pubDateString(const QDateTime& pubDate, const Context& context = {});
QString pubDateString(const NVLFeedItem* item, const Context& context = {});
// The publication time of a scheduled item; empty otherwise.
QString scheduledTimeString(const NVLFeedItem* item, const Context& context = {});
QString episodeNumberOrDate(const NVLFeedItem* item, const Context& context = {});
// The episode page's label: "Season 2, Episode 3", "Season 2, Episode 3 Trailer", "Season 2
// Trailer" or "Trailer" in a serial podcast, else episodeNumberOrDate; joined with the duration
// by " • " when there is one, and upper-cased for the locale. Follows the key paths of
// NVLFeedItem's "previewEpisodeNumberOrDate".
QString previewEpisodeNumberOrDate(const NVLFeedItem* item, const Context& context = {});
QString titleForPreview(const NVLFeedItem* item);
QString summaryForList(const NVLFeedItem* item);
// The two steps of summaryForList: the text a row summarizes (a podcast item's episode summary
// when it has one, else the description), and that text without markup or a leading title.
QString summarySourceForList(const NVLFeedItem* item);
QString summaryForList(const QString& source, const QString& title);

// Empty below 1; else the count with the locale's grouping.
QString unpublishedItemsCountString(qint64 count, const QLocale& locale = QLocale());
bool containsItemsScheduledToBePublished(const NVLFeed* feed, const Context& context = {});

// The messages of validation errors (property name -> message, or nested errors), in order.
QStringList validationMessages(const QVariantMap& errors);

} // namespace ItemDisplayValues
