/*
 * Keeps the process-wide publishing manager in a function-local static that starts as a do-nothing
 * object and is never null.
 */
#include "model/NVLPublishingManaging.h"

namespace {

class NoPublishingManager final : public NVLPublishingManaging {
public:
    void updateItemStatusForFeedIfNecessary(NVLFeed*) override {}
    void updateScheduleForFeed(NVLFeed*) override {}
};

std::shared_ptr<NVLPublishingManaging>& installedManager()
{
    static std::shared_ptr<NVLPublishingManaging> manager = std::make_shared<NoPublishingManager>();
    return manager;
}

} // namespace

NVLPublishingManaging& NVLPublishingManaging::sharedManager()
{
    return *installedManager();
}

void NVLPublishingManaging::setSharedManager(std::shared_ptr<NVLPublishingManaging> manager)
{
    // Replacing the pointer can destroy the former manager, so don't keep a reference from
    // sharedManager across this call.
    installedManager() = manager ? std::move(manager) : std::make_shared<NoPublishingManager>();
}
