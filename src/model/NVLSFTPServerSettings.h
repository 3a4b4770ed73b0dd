/*
 * Closes the generated accessors with a final, default-constructible class.
 */
#pragma once

#include "model/generated/NVLSFTPServerSettingsAccessors.h"

// The SFTPServerSettings entity.
class NVLSFTPServerSettings final : public NVLSFTPServerSettingsAccessors {
public:
    NVLSFTPServerSettings() = default;
};
