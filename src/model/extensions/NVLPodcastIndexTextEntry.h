#pragma once

#include "model/NVLFeedValidation.h"
#include "model/feed/NVLXMLReadingWriting.h"
#include "model/generated/NVLPodcastIndexTextEntryAccessors.h"

#include "platform/store/FetchRequest.h"

// A podcast:txt record: free-form text with an optional label of its purpose. The channel's
// records are NVLPodcastIndexFeedTextEntry objects.
class NVLPodcastIndexTextEntry : public NVLPodcastIndexTextEntryAccessors,
                                 public NVLXMLReadingWriting,
                                 public NVLFeedValidation {
public:
    static constexpr int MaximumTextLength = 4000;

    NVLPodcastIndexTextEntry() = default;

    // The text from the element's text, the purpose from its attribute (none when absent).
    [[nodiscard]] nvl::Result<void> readFromXMLElement(const nvl::XMLElement& element) override;
    // Nothing without a text; the purpose only when it is not empty.
    void writeToElement(nvl::XMLElement& element) override;

    bool validate() override;
};
