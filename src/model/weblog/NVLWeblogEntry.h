#pragma once

#include "model/generated/NVLWeblogEntryAccessors.h"

// The WeblogEntry entity.
class NVLWeblogEntry final : public NVLWeblogEntryAccessors {
public:
    NVLWeblogEntry() = default;
};
