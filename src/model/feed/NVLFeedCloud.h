#pragma once

#include "model/NVLFeedValidation.h"
#include "model/feed/NVLXMLReadingWriting.h"
#include "model/generated/NVLFeedCloudAccessors.h"

#include "platform/store/FetchRequest.h"

namespace nvl {
class ManagedObjectContext;
}

// The RSS 2.0 cloud element of a channel: where readers register for update notifications.
class NVLFeedCloud final : public NVLFeedCloudAccessors, public NVLXMLReadingWriting, public NVLFeedValidation {
public:
    [[nodiscard]] static nvl::Result<NVLFeedCloud*> feedCloudFromXMLElement(const nvl::XMLElement& element,
                                                                            nvl::ManagedObjectContext* context);

    [[nodiscard]] nvl::Result<void> readFromXMLElement(const nvl::XMLElement& element) override;
    // Writes nothing unless every attribute is set.
    void writeToElement(nvl::XMLElement& element) override;

    // An object with nothing set is valid; once anything is set, everything must be.
    bool validate() override;

    // Base behaviour (validates itself), then in a main-queue context the feed validates again,
    // so the editors see fresh errors.
    void didSave() override;
};
