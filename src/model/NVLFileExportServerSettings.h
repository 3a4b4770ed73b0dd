/*
 * Final class whose accessors come from the generated base it extends.
 */
#pragma once

#include "model/generated/NVLFileExportServerSettingsAccessors.h"

// The FileExportServerSettings entity.
class NVLFileExportServerSettings final : public NVLFileExportServerSettingsAccessors {
public:
    NVLFileExportServerSettings() = default;
};
