#pragma once

#include "model/generated/NVLWeblogAccessors.h"

// The Weblog entity.
class NVLWeblog final : public NVLWeblogAccessors {
public:
    NVLWeblog() = default;
};
