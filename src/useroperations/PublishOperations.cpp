#include "useroperations/PublishOperations.h"

#include "model/feed/NVLFeed.h"
#include "model/publishing/NVLFeedPublishingSettings.h"
#include "publishing/NVLPublishOperation.h"
#include "publishing/NVLPublishingManager.h"

namespace PublishOperations {

std::optional<Refusal> publishFeed(NVLPublishingManager& manager, NVLFeed* feed)
{
    if (feed && manager.operationForFeed(feed->objectID())) {
        return Refusal::AlreadyBeingPublished;
    }
    if (!feed || !feed->isValid()) {
        return Refusal::FailedToValidate;
    }
    if (!feed->publishingSettings() || !feed->publishingSettings()->canPublishFeed()) {
        return Refusal::NotSetUp;
    }
    manager.addPublishOperation(manager.publishOperationForFeed(feed, manager.publishFileUploadsForFeed(feed)));
    return std::nullopt;
}

} // namespace PublishOperations
