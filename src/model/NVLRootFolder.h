#pragma once

#include "model/generated/NVLRootFolderAccessors.h"

// The RootFolder entity.
class NVLRootFolder final : public NVLRootFolderAccessors {
public:
    NVLRootFolder() = default;
};
