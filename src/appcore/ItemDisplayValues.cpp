/*
 * Derives each label from an item, its feed's settings and the Context passed in, and keeps
 * nothing between calls. Most podcast wording depends on two questions answered by the helpers
 * below: whether the feed uses the podcast extension in its default order, and whether the podcast
 * is serial. The labels fall back in steps: the preview label to episodeNumberOrDate, and that to
 * pubDateString. The summary is made in two steps that can be called apart, so a caller can
 * compare the source text before having its markup removed again.
 */
#include "appcore/ItemDisplayValues.h"

#include "model/extensions/NVLPodcastChannelAttributes.h"
#include "model/extensions/NVLPodcastItemAttributes.h"
#include "model/feed/ItemPublishingStatus.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedItem.h"
#include "model/feed/NVLFeedSettings.h"
#include "model/publishing/NVLFeedPublishingSettings.h"
#include "text/HTMLStringExtensions.h"
#include "text/LocaleDatePatterns.h"
#include "text/StringExtensions.h"

#include <QCoreApplication>

#include <cstdlib>

namespace ItemDisplayValues {

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("ItemDisplayValues", text);
}

// Null for an item without a feed as well as for a feed without settings; callers test one pointer
// for both.
const NVLFeedSettings* feedSettings(const NVLFeedItem* item)
{
    return item->feed() ? item->feed()->settings() : nullptr;
}

bool usesPodcasts(const NVLFeedItem* item)
{
    const NVLFeedSettings* settings = feedSettings(item);
    return settings && settings->usePodcastsExtension();
}

bool inDefaultPodcastOrder(const NVLFeedItem* item)
{
    // usesPodcasts() comes first: it is true only with settings present, so the second call cannot
    // give null. An empty sort key means the feed names no order of its own.
    return usesPodcasts(item) && feedSettings(item)->itemsSortKey().isEmpty();
}

bool isSerial(const NVLFeedItem* item)
{
    return item->feed() && item->feed()->podcastAttributes() && item->feed()->podcastAttributes()->isSerialPodcast();
}

} // namespace

QString statusImageName(const NVLFeedItem* item, const Context& context)
{
    switch (item->publishingStatus(context.now)) {
    case ItemPublishingStatus::ToBePublished:
        return QStringLiteral("ItemUnpublished");
    case ItemPublishingStatus::Scheduled:
        return QStringLiteral("ItemScheduled");
    default:
        return {};
    }
}

// Both moments become calendar days in the context's zone before they are compared: 23:30 UTC on
// the 9th is already the 10th at UTC+1. The year is shown only when it differs from today's, so 30
// December seen on 8 January carries its year.
QString pubDateString(const QDateTime& pubDate, const Context& context)
{
    if (!pubDate.isValid()) {
        return tr("--");
    }
    const QDate date = pubDate.toTimeZone(context.zone).date();
    const QDate today = context.now.toTimeZone(context.zone).date();
    // A day's name says which day of this week, or of the one just gone or to come; further away it
    // would read as this week's.
    if (std::abs(date.daysTo(today)) < 7) {
        // With today the 10th, the 4th to the 16th get a weekday name; the 3rd and the 17th, 7
        // days off, would share today's name and get a date.
        return date == today ? tr("Today") : context.locale.toString(date, QStringLiteral("dddd"));
    }
    // The locale's own order and punctuation: "7 December", "7. Dezember", "December 7".
    return nvl::localeDateString(date, date.year() == today.year() ? QStringLiteral("dMMMM") : QStringLiteral("yMMMd"),
                                 context.locale);
}

QString pubDateString(const NVLFeedItem* item, const Context& context)
{
    return pubDateString(item->pubDate(), context);
}

QString scheduledTimeString(const NVLFeedItem* item, const Context& context)
{
    if (item->publishingStatus(context.now) != ItemPublishingStatus::Scheduled) {
        return {};
    }
    return context.locale.toString(item->pubDate().toTimeZone(context.zone).time(), QLocale::ShortFormat);
}

QString episodeNumberOrDate(const NVLFeedItem* item, const Context& context)
{
    // Under another sort order, or without the podcast extension, each row shows its date,
    // whatever its episode values are.
    if (!inDefaultPodcastOrder(item)) {
        return pubDateString(item, context);
    }
    const NVLPodcastItemAttributes* podcast = item->podcastAttributes();
    const bool serial = isSerial(item);
    if (podcast && serial && podcast->isFullEpisode() && podcast->episode() > 0) {
        return tr("Episode %1").arg(podcast->episode());
    }
    // In a serial podcast the word stands alone; otherwise the date leads, and the no-break space
    // keeps the bullet and the word on one line.
    if (podcast && podcast->isBonus()) {
        return serial ? tr("Bonus") : tr("%1 •\u00a0Bonus").arg(pubDateString(item, context));
    }
    if (podcast && podcast->isTrailer()) {
        // A trailer for season 2 reads "Season 2" in a serial podcast and "Trailer" in another;
        // without a season it shows its date in both.
        if (podcast->season() > 0) {
            return serial ? tr("Season %1").arg(podcast->season()) : tr("Trailer");
        }
        return pubDateString(item, context);
    }
    // Reached by full episodes of podcasts that are not serial, by serial ones without a number,
    // and by items without podcast attributes.
    return item->pubDate().isValid() ? pubDateString(item, context) : QStringLiteral("--");
}

QString previewEpisodeNumberOrDate(const NVLFeedItem* item, const Context& context)
{
    const NVLPodcastItemAttributes* podcast = item->podcastAttributes();
    QString label;
    // Asks usesPodcasts(), not inDefaultPodcastOrder(): season labels stay here even when the feed
    // is sorted by another key.
    if (podcast && usesPodcasts(item) && isSerial(item)) {
        const qint64 season = podcast->season();
        const qint64 episode = podcast->episode();
        if (podcast->isFullEpisode() && season > 0 && episode > 0) {
            label = tr("Season %1, Episode %2").arg(season).arg(episode);
        } else if (podcast->isTrailer()) {
            // With an episode but no season, the label is left to episodeNumberOrDate, which gives
            // such a trailer its date.
            label = season > 0 && episode > 0 ? tr("Season %1, Episode %2 Trailer").arg(season).arg(episode)
                    : season > 0              ? tr("Season %1 Trailer").arg(season)
                    : episode > 0             ? episodeNumberOrDate(item, context)
                                              : tr("Trailer");
        }
    }
    // Still empty for a bonus, a podcast that is not serial, or a full episode lacking a season or
    // number: episode 5 without a season becomes "Episode 5" in the default order.
    if (label.isEmpty()) {
        label = episodeNumberOrDate(item, context);
    }
    const QString duration = item->durationForPreview();
    if (podcast && podcast->duration() > 0 && !duration.isEmpty()) {
        label = tr("%1 • %2").arg(label, duration);
    }
    // Upper-cased last, so the fallback label and the duration are covered too.
    return context.locale.toUpper(label);
}

QString titleForPreview(const NVLFeedItem* item)
{
    if (!inDefaultPodcastOrder(item)) {
        return item->title().trimmed();
    }
    const NVLPodcastItemAttributes* podcast = item->podcastAttributes();
    // Trimmed before the test below, so a podcast title of nothing but spaces counts as missing
    // and the item's title is used.
    const QString podcastTitle = podcast ? podcast->title().trimmed() : QString();
    const QString title = podcastTitle.isEmpty() ? item->title().trimmed() : podcastTitle;
    // The number is put before the item's own title only, as in "12. Title"; a podcast title is
    // shown as written, and a serial podcast has its number in the episode label.
    if (!isSerial(item) && podcastTitle.isEmpty() && podcast && podcast->episode() > 0) {
        return QStringLiteral("%1. %2").arg(podcast->episode()).arg(title);
    }
    return title;
}

QString summaryForList(const NVLFeedItem* item)
{
    return summaryForList(summarySourceForList(item), item->title());
}

QString summarySourceForList(const NVLFeedItem* item)
{
    const NVLPodcastItemAttributes* podcast = item->podcastAttributes();
    // A summary left over after the extension was switched off is not shown; the description is.
    if (usesPodcasts(item) && podcast && !podcast->summary().isEmpty()) {
        return podcast->summary();
    }
    return item->descriptionText();
}

QString summaryForList(const QString& source, const QString& title)
{
    QString text = StringExtensions::stringByRemovingNewlinesAndTabs(
        StringExtensions::stringByRemovingHTMLMarkupPreservingNewlines(source, false, QString()));
    // The title is compared after the markup is gone, so "<b>New mic</b> We compared three." under
    // the title "New mic" gives "We compared three."; a text that only repeats the title gives an
    // empty summary.
    if (!title.isEmpty() && text.startsWith(title)) {
        text = text.mid(title.size()).trimmed();
    }
    return text;
}

QString unpublishedItemsCountString(qint64 count, const QLocale& locale)
{
    return count < 1 ? QString() : locale.toString(count);
}

bool containsItemsScheduledToBePublished(const NVLFeed* feed, const Context& context)
{
    const NVLFeedPublishingSettings* publishing = feed->publishingSettings();
    // The settings and the stored count are checked before the items, so feeds that hold nothing
    // back are answered without going through their list.
    if (!publishing || publishing->futureItemsAction() != ItemPublishingStatus::HoldBackAndScheduleFutureItems ||
        feed->unpublishedItemsCount() < 1) {
        return false;
    }
    const QList<NVLFeedItem*> items = feed->items();
    return std::any_of(items.cbegin(), items.cend(), [&context](const NVLFeedItem* item) {
        return item->publishingStatus(context.now) == ItemPublishingStatus::Scheduled;
    });
}

// Flattens nested errors depth first, in the map's key order: {a: "A", b: {c: "B"}, d: ["C", {e:
// "D"}]} gives A, B, C, D. The property names are dropped.
QStringList validationMessages(const QVariantMap& errors)
{
    QStringList messages;
    for (auto it = errors.cbegin(); it != errors.cend(); ++it) {
        if (it.value().typeId() == QMetaType::QVariantMap) {
            messages += validationMessages(it.value().toMap());
        } else if (it.value().typeId() == QMetaType::QVariantList) {
            for (const QVariant& entry : it.value().toList()) {
                messages += entry.typeId() == QMetaType::QVariantMap ? validationMessages(entry.toMap())
                                                                     : QStringList{entry.toString()};
            }
        } else if (!it.value().toString().isEmpty()) {
            messages.append(it.value().toString());
        }
    }
    return messages;
}

} // namespace ItemDisplayValues
