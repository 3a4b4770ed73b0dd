/*
 * Decides from dates alone whether an item awaits publishing and whether it may enter a feed
 * written at a given time. publishingStatus() measures the item's edit time against the feed's
 * last publish or reload, and futureItemsAction selects the rule. shouldPublishOnDate() is
 * independent of that status and looks only at the draft flag, the action and the publication
 * date.
 */
#include "model/feed/ItemPublishingStatus.h"

#include "text/DateExtensions.h"

namespace ItemPublishingStatus {

using DateExtensions::isAfterDate;

Status publishingStatus(const Inputs& inputs, const QDateTime& now)
{
    if (inputs.isDraft) {
        return NothingToPublish;
    }

    // The feed's reference: the later of its last publish and its last reload.
    QDateTime reference = inputs.feedDateLastPublished;
    if (!reference.isValid() || isAfterDate(inputs.feedDateLastReloaded, reference)) {
        reference = inputs.feedDateLastReloaded;
    }
    // The feed was neither published nor reloaded yet, so there is nothing to compare an edit
    // with: each item is new.
    if (!reference.isValid()) {
        if (inputs.futureItemsAction == HoldBackAndScheduleFutureItems && isAfterDate(inputs.pubDate, now)) {
            return Scheduled;
        }
        return ToBePublished;
    }

    // Without an edit date the publication date stands in for it, then the item's own last
    // publish.
    QDateTime edited = inputs.dateLastEdited;
    if (!edited.isValid()) {
        edited = inputs.pubDate.isValid() ? inputs.pubDate : inputs.dateLastPublished;
    }

    // A held-back item can miss a feed publish, so its own last publish counts. Published at
    // 10:00, edited at 11:00, with the feed published at 12:00 and not reloaded since 10:00, it is
    // still ToBePublished under HoldBackFutureItems.
    QDateTime itemReference = inputs.dateLastPublished.isValid() ? inputs.dateLastPublished : reference;
    if (isAfterDate(inputs.feedDateLastReloaded, itemReference)) {
        itemReference = inputs.feedDateLastReloaded;
    }

    switch (inputs.futureItemsAction) {
    case PublishFutureItems:
        return isAfterDate(edited, reference) ? ToBePublished : NothingToPublish;
    case HoldBackFutureItems:
        if (isAfterDate(inputs.pubDate, reference)) {
            return ToBePublished;
        }
        return isAfterDate(edited, itemReference) ? ToBePublished : NothingToPublish;
    case HoldBackAndScheduleFutureItems: {
        // Scheduled publishing works on whole minutes.
        const QDateTime publicationMinute = DateExtensions::dateWithZeroSeconds(inputs.pubDate);
        // A publication date of 12:00:40 counts as 12:00:00, so at 12:00:10 an edited item is
        // ToBePublished, no longer Scheduled.
        if (isAfterDate(edited, reference)) {
            return publicationMinute.isValid() && publicationMinute >= now ? Scheduled : ToBePublished;
        }
        return isAfterDate(publicationMinute, now) ? Scheduled : NothingToPublish;
    }
    default:
        return NothingToPublish;
    }
}

bool shouldPublishOnDate(const Inputs& inputs, const QDateTime& publishDate)
{
    if (inputs.isDraft) {
        return false;
    }
    if (inputs.futureItemsAction != HoldBackFutureItems && inputs.futureItemsAction != HoldBackAndScheduleFutureItems) {
        return true;
    }
    // An item without a publication date has nothing to wait for.
    if (!inputs.pubDate.isValid()) {
        return true;
    }
    const double publishSeconds = publishDate.toMSecsSinceEpoch() / 1000.0;
    // Items are let in up to a minute early: one dated 12:00:00 is refused for a publishDate of
    // 11:59:00 and accepted for 11:59:01.
    const double releaseSeconds = inputs.pubDate.toMSecsSinceEpoch() / 1000.0 - 60.0;
    return publishSeconds > releaseSeconds;
}

} // namespace ItemPublishingStatus
