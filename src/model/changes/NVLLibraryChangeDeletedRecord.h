/*
 * Closes the generated accessors to further derivation and adds no behaviour itself.
 */
#pragma once

#include "model/generated/NVLLibraryChangeDeletedRecordAccessors.h"

// The DeletedRecord entity.
class NVLLibraryChangeDeletedRecord final : public NVLLibraryChangeDeletedRecordAccessors {
public:
    NVLLibraryChangeDeletedRecord() = default;
};
