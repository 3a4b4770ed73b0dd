/*
 * Adds a concrete, final class to the generated upload accessors without further behaviour.
 */
#pragma once

#include "model/generated/NVLItemEnclosureUploadAccessors.h"

// The ItemEnclosureUpload entity.
class NVLItemEnclosureUpload final : public NVLItemEnclosureUploadAccessors {
public:
    NVLItemEnclosureUpload() = default;
};
