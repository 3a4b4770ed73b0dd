/*
 * Adds nothing to the generated accessors except a final class that can be default-constructed.
 */
#pragma once

#include "model/generated/NVLTranscriptPublishingSettingsAccessors.h"

// The TranscriptPublishingSettings entity.
class NVLTranscriptPublishingSettings final : public NVLTranscriptPublishingSettingsAccessors {
public:
    NVLTranscriptPublishingSettings() = default;
};
