/*
 * Completes the generated accessors as a final, default-constructible class.
 */
#pragma once

#include "model/generated/NVLServerAccessors.h"

// The Server entity.
class NVLServer final : public NVLServerAccessors {
public:
    NVLServer() = default;
};
