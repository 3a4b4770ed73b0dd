/*
 * Default-constructible upload class over generated accessors, open to derivation.
 */
#pragma once

#include "model/generated/NVLFileUploadAccessors.h"

// The FileUpload entity.
class NVLFileUpload : public NVLFileUploadAccessors {
public:
    NVLFileUpload() = default;
};
