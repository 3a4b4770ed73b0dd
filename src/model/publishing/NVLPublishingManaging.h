#pragma once

class NVLFeed;

// What feeds and items ask of the publishing manager: a background recount of a feed's
// unpublished items, and bringing the schedule of future items in line with a feed. The library
// hands it to its objects (NVLLibraryServices); until the publishing engine installs one, neither
// does anything.
class NVLPublishingManaging {
public:
    virtual ~NVLPublishingManaging() = default;
    virtual void updateItemStatusForFeedIfNecessary(NVLFeed* feed) = 0;
    virtual void updateScheduleForFeed(NVLFeed* feed) = 0;
};
