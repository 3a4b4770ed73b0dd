/*
 * Leaves behaviour to the generated accessors and closes them with final.
 */
#pragma once

#include "model/generated/NVLWebDAVServerSettingsAccessors.h"

// The WebDAVServerSettings entity.
class NVLWebDAVServerSettings final : public NVLWebDAVServerSettingsAccessors {
public:
    NVLWebDAVServerSettings() = default;
};
