#pragma once

#include <optional>

class NVLFeed;
class NVLPublishingManager;

// A person's "Publish" of a feed, for the windows and the automation service alike.
namespace PublishOperations {

enum class Refusal {
    // The feed is being published or waits in the publishing queue.
    AlreadyBeingPublished,
    // The feed (a missing one included) has validation errors.
    FailedToValidate,
    // Its publishing settings cannot publish.
    NotSetUp,
};

// Queues a publish of the feed with its upload list and no typed passwords, after the checks in
// this order; answers why it did not, or nothing once it is queued. Never waits for the publish.
std::optional<Refusal> publishFeed(NVLPublishingManager& manager, NVLFeed* feed);

} // namespace PublishOperations
