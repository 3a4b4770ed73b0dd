#pragma once

#include "model/generated/NVLFolderAccessors.h"

// The Folder entity.
class NVLFolder : public NVLFolderAccessors {
public:
    NVLFolder() = default;
};
