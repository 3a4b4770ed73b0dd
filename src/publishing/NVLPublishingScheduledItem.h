#pragma once

#include "platform/foundation/Clock.h"
#include "platform/store/ManagedObjectID.h"

#include <QDateTime>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

class NVLFeedItem;

namespace nvl {
class ManagedObjectContext;
} // namespace nvl

// One future item of a feed whose future items are published automatically: when its minute
// comes, the whole feed is published. Armed and disarmed on the GUI thread; the schedule that
// holds it guards it with its own lock.
class NVLPublishingScheduledItem final {
public:
    using Action = std::function<void(NVLPublishingScheduledItem* item)>;

    // Read on the item's context thread.
    static std::unique_ptr<NVLPublishingScheduledItem> scheduledItemForItem(const NVLFeedItem* item);
    // The same minute with the seconds set to 0.
    static QDateTime fireDateForPublishDate(const QDateTime& date);

    NVLPublishingScheduledItem() = default;
    ~NVLPublishingScheduledItem();

    nvl::ManagedObjectID feedObjectID;
    nvl::ManagedObjectID itemObjectID;
    QDateTime fireDate;
    QString feedName;
    QString feedIdentifier;

    // Arms the timer for fireDate, or for 5 seconds from now when that has passed (fireDate is
    // kept). Answers the line to log; empty when the timer was armed for that moment already.
    QString schedule(nvl::Clock& clock, const Action& action);
    QString unschedule();
    QString rescheduleForItemDate(const QDateTime& date, nvl::Clock& clock, const Action& action);
    bool isScheduled() const { return m_timer.isActive(); }
    // When the armed timer fires.
    QDateTime timerDate() const { return m_timerDate; }

    // The archived form: URIs of the identifiers, the date and the names.
    QVariantMap archivedValues() const;
    // None for values of the wrong types or identifiers that the context's store does not know.
    static std::unique_ptr<NVLPublishingScheduledItem> fromArchivedValues(const QVariantMap& values,
                                                                          const nvl::ManagedObjectContext& context);

private:
    nvl::TimerHandle m_timer;
    QDateTime m_timerDate;
    // The fireDate the timer was armed for (the timer itself may be later, for a passed date).
    QDateTime m_armedFireDate;
};
