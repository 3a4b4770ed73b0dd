/*
 * Takes its behaviour from the generated accessors and only adds construction.
 */
#pragma once

#include "model/generated/NVLLibraryChangeRecordAccessors.h"

// The ChangeRecord entity.
class NVLLibraryChangeRecord final : public NVLLibraryChangeRecordAccessors {
public:
    NVLLibraryChangeRecord() = default;
};
