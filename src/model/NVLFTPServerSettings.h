/*
 * Final class that takes its behaviour from the generated accessors.
 */
#pragma once

#include "model/generated/NVLFTPServerSettingsAccessors.h"

// The FTPServerSettings entity.
class NVLFTPServerSettings final : public NVLFTPServerSettingsAccessors {
public:
    NVLFTPServerSettings() = default;
};
