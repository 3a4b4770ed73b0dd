#pragma once

#include "model/generated/NVLRootFolderAccessors.h"

// The top of the library's folder tree, owned by the library object.
class NVLRootFolder final : public NVLRootFolderAccessors {
public:
    NVLRootFolder() = default;

    QString defaultIdentifier() const override;
    void awakeFromInsert() override;
};
