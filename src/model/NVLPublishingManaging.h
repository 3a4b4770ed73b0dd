#pragma once

#include <memory>

class NVLFeed;

// What feeds and items ask of the publishing manager: a background recount of a feed's
// unpublished items, and bringing the schedule of future items in line with a feed. Until the
// publishing engine installs itself, neither does anything.
class NVLPublishingManaging {
public:
    virtual ~NVLPublishingManaging() = default;
    virtual void updateItemStatusForFeedIfNecessary(NVLFeed* feed) = 0;
    virtual void updateScheduleForFeed(NVLFeed* feed) = 0;

    // The one installed for the process.
    static NVLPublishingManaging& sharedManager();
    // Replaces it; null puts back the one that does nothing. Main thread only.
    static void setSharedManager(std::shared_ptr<NVLPublishingManaging> manager);
};
