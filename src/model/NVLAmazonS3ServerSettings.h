/*
 * Adds no more than a default constructor to the accessors it inherits.
 */
#pragma once

#include "model/generated/NVLAmazonS3ServerSettingsAccessors.h"

// The AmazonS3ServerSettings entity.
class NVLAmazonS3ServerSettings final : public NVLAmazonS3ServerSettingsAccessors {
public:
    NVLAmazonS3ServerSettings() = default;
};
