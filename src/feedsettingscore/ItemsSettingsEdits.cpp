/*
 * Writes two kinds of item settings, the item limit and the cloud storage of unpublished
 * enclosures, for one feed or for many. Both functions first check what they need of the feed,
 * then open an undo group on its context so that the writes below form one undo step. The settings
 * are written before the feed's own update method is called, because that method takes no value
 * and has to find the new one in place.
 */
#include "feedsettingscore/ItemsSettingsEdits.h"

#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedSettings.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/store/ManagedObjectContext.h"
#include "useroperations/UndoGroup.h"

namespace nvl::feedsettings {

void applyItemLimit(NVLFeed* feed, qint64 maximum, bool turnLimitOn, const QString& actionName)
{
    if (!feed || !feed->settings()) {
        return;
    }
    UndoGroup group(feed->managedObjectContext(), actionName);
    feed->settings()->setMaxNumberOfItems(maximum);
    // When turnLimitOn is false the limit keeps the state it had; it is not switched off.
    if (turnLimitOn) {
        feed->settings()->setLimitNumberOfItems(true);
    }
    feed->updateMaxNumberOfItems();
}

void storeEnclosuresInCloud(NVLFeed* feed, bool store, bool allFeeds, UserDefaults& defaults, const QString& actionName)
{
    if (!feed || !feed->managedObjectContext()) {
        return;
    }
    ManagedObjectContext* context = feed->managedObjectContext();
    UndoGroup group(context, actionName);
    QList<NVLFeed*> feeds{feed};
    if (allFeeds) {
        defaults.setValue(StoreEnclosuresDefaultKey, store);
        // The fetch returns the given feed too when it is a local record, so the list starts empty
        // to keep that feed from being handled twice.
        feeds.clear();
        if (const auto all = context->fetch(NVLFeed::fetchRequest())) {
            for (ManagedObject* object : *all) {
                if (auto* other = dynamic_cast<NVLFeed*>(object); other && other->isLocalRecord()) {
                    feeds.append(other);
                }
            }
        }
    }
    for (NVLFeed* each : std::as_const(feeds)) {
        if (each->settings()) {
            each->settings()->setStoreUnpublishedEnclosures(store);
            each->updateStoredEnclosuresInCloud();
        }
    }
}

} // namespace nvl::feedsettings
