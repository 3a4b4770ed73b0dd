#pragma once

#include "model/NVLFeedValidation.h"
#include "model/feed/NVLXMLReadingWriting.h"
#include "model/generated/NVLPodcastIndexFundingAccessors.h"

#include "platform/store/FetchRequest.h"

// One podcast:funding link of a channel: the donation or membership page and the text shown for
// it. A feed keeps them in its ordered podcastIndexFunding.
class NVLPodcastIndexFunding final : public NVLPodcastIndexFundingAccessors,
                                     public NVLXMLReadingWriting,
                                     public NVLFeedValidation {
public:
    static constexpr int MaximumNameLength = 128;

    // The page from the attribute url (kept when absent), the name from the text.
    [[nodiscard]] nvl::Result<void> readFromXMLElement(const nvl::XMLElement& element) override;
    // Nothing without both a URL and a name.
    void writeToElement(nvl::XMLElement& element) override;

    bool validate() override;
};
