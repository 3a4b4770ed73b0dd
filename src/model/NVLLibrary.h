#pragma once

#include "model/generated/NVLLibraryAccessors.h"

// The Library entity: the one system object of the library, owner of the root folder.
class NVLLibrary final : public NVLLibraryAccessors {
public:
    NVLLibrary() = default;

    QString defaultIdentifier() const override;
    // A new library creates its root folder.
    void awakeFromInsert() override;
};
