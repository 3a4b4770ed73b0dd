#pragma once

#include "model/generated/NVLFolderItemAccessors.h"

// The FolderItem entity.
class NVLFolderItem : public NVLFolderItemAccessors {
public:
    NVLFolderItem() = default;
};
