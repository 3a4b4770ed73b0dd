/*
 * Holds one item's pending publish: the minute it is due, the names its log lines need, and a
 * timer taken from the clock. An entry is built from a feed item or from archived values and
 * starts unarmed; schedule arms the timer and hands the entry to the caller's action when it
 * fires. Methods that change the timer return the text to log, empty when nothing changed.
 */
#include "publishing/NVLPublishingScheduledItem.h"

#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedItem.h"

#include "platform/store/ManagedObjectContext.h"

#include <QLocale>

namespace {

QString shortDate(const QDateTime& date)
{
    return QLocale::system().toString(date.toLocalTime(), QLocale::ShortFormat);
}

} // namespace

// The timer's callback captures this entry, so it is cancelled before the entry goes.
NVLPublishingScheduledItem::~NVLPublishingScheduledItem()
{
    m_timer.cancel();
}

std::unique_ptr<NVLPublishingScheduledItem> NVLPublishingScheduledItem::scheduledItemForItem(const NVLFeedItem* item)
{
    auto scheduled = std::make_unique<NVLPublishingScheduledItem>();
    // An item without a feed still gets an entry, with its feed fields left at their defaults.
    if (const NVLFeed* feed = item->feed()) {
        scheduled->feedObjectID = feed->objectID();
        scheduled->feedName = feed->name();
        scheduled->feedIdentifier = feed->identifier();
    }
    scheduled->itemObjectID = item->objectID();
    scheduled->fireDate = fireDateForPublishDate(item->pubDate());
    return scheduled;
}

QDateTime NVLPublishingScheduledItem::fireDateForPublishDate(const QDateTime& date)
{
    if (!date.isValid()) {
        return {};
    }
    const qint64 seconds = date.toSecsSinceEpoch();
    // Rounds down to the whole minute. The second modulo keeps the remainder from 0 to 59 before
    // 1970 too: 125 gives 120, and -10 has remainder 50 and gives -60.
    return QDateTime::fromSecsSinceEpoch(seconds - (((seconds % 60) + 60) % 60), Qt::UTC);
}

QString NVLPublishingScheduledItem::schedule(nvl::Clock& clock, const Action& action)
{
    const QDateTime now = clock.now();
    QDateTime date = fireDate;
    QString adjusted;
    // A date equal to now counts as past. Only the local date moves five seconds ahead; fireDate
    // keeps the item's own minute.
    if (!(date > now)) {
        date = now.addSecs(5);
        adjusted = QStringLiteral("Adjusting schedule time for item in the past \"%1\" (%2) Old: %3 New: %4\n")
                       .arg(feedName, feedIdentifier, shortDate(fireDate), shortDate(date));
    }
    const bool wasArmed = m_timer.isActive();
    // Compares the requested date, not the adjusted one, so repeated calls for an overdue item
    // don't keep pushing its timer back.
    if (wasArmed && m_armedFireDate == fireDate) {
        return {};
    }
    m_timer.cancel();
    m_timerDate = date;
    m_armedFireDate = fireDate;
    m_timer = clock.scheduleAt(date, [this, action] {
        // Cancelled first, so the action finds the entry unarmed and can schedule it again.
        m_timer.cancel();
        action(this);
    });
    const QString format = wasArmed ? QStringLiteral("Rescheduled publish operation for \"%1\" (%2): %3")
                                    : QStringLiteral("Scheduled publish operation for \"%1\" (%2): %3");
    return adjusted + format.arg(feedName, feedIdentifier, shortDate(date));
}

QString NVLPublishingScheduledItem::unschedule()
{
    if (!m_timer.isActive()) {
        return {};
    }
    m_timer.cancel();
    return QStringLiteral("Unscheduling: \"%1\" (%2) %3").arg(feedName, feedIdentifier, shortDate(fireDate));
}

// Moving an armed item from 10:15:40 to 10:15:20 leaves 10:15:00, so the timer stays and the
// result is empty.
QString NVLPublishingScheduledItem::rescheduleForItemDate(const QDateTime& date, nvl::Clock& clock,
                                                          const Action& action)
{
    fireDate = fireDateForPublishDate(date);
    return schedule(clock, action);
}

QVariantMap NVLPublishingScheduledItem::archivedValues() const
{
    return {
        {QStringLiteral("feedObjectIDURIRepresentation"), feedObjectID.uriRepresentation()},
        {QStringLiteral("itemObjectIDURIRepresentation"), itemObjectID.uriRepresentation()},
        {QStringLiteral("fireDate"), fireDate},
        {QStringLiteral("feedName"), feedName},
        {QStringLiteral("feedIdentifier"), feedIdentifier},
    };
}

std::unique_ptr<NVLPublishingScheduledItem>
NVLPublishingScheduledItem::fromArchivedValues(const QVariantMap& values, const nvl::ManagedObjectContext& context)
{
    const QVariant feedURI = values.value(QStringLiteral("feedObjectIDURIRepresentation"));
    const QVariant itemURI = values.value(QStringLiteral("itemObjectIDURIRepresentation"));
    const QVariant date = values.value(QStringLiteral("fireDate"));
    const QVariant name = values.value(QStringLiteral("feedName"));
    const QVariant identifier = values.value(QStringLiteral("feedIdentifier"));
    // A missing key yields an invalid variant, which fails these type checks as well.
    if (feedURI.typeId() != QMetaType::QString || itemURI.typeId() != QMetaType::QString ||
        date.typeId() != QMetaType::QDateTime || name.typeId() != QMetaType::QString ||
        identifier.typeId() != QMetaType::QString) {
        return nullptr;
    }
    auto feedID = context.managedObjectIDForURIRepresentation(feedURI.toString());
    auto itemID = context.managedObjectIDForURIRepresentation(itemURI.toString());
    // Both identifiers must resolve in this context, or the stored entry is dropped.
    if (!feedID || !itemID) {
        return nullptr;
    }
    auto item = std::make_unique<NVLPublishingScheduledItem>();
    item->feedObjectID = *feedID;
    item->itemObjectID = *itemID;
    item->fireDate = date.toDateTime().toUTC();
    item->feedName = name.toString();
    item->feedIdentifier = identifier.toString();
    return item;
}
