#pragma once

#include "model/generated/NVLLibraryAccessors.h"

// The Library entity.
class NVLLibrary final : public NVLLibraryAccessors {
public:
    NVLLibrary() = default;
};
