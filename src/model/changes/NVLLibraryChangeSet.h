#pragma once

#include "model/generated/NVLLibraryChangeSetAccessors.h"

// The ChangeSet entity.
class NVLLibraryChangeSet final : public NVLLibraryChangeSetAccessors {
public:
    NVLLibraryChangeSet() = default;
};
