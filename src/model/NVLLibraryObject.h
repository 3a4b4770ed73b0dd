#pragma once

#include "platform/store/ManagedObject.h"
#include "platform/store/ManagedObjectModel.h"

#include <memory>

// The base of every library entity class.
class NVLLibraryObject : public nvl::ManagedObject {
public:
    NVLLibraryObject() = default;
    ~NVLLibraryObject() override = default;

    // The library model from a model file (by default the one compiled into the application),
    // checked against the generated accessors, making the NVL… class of each entity.
    static nvl::Result<std::shared_ptr<nvl::ManagedObjectModel>> loadLibraryModel(const QString& path = QString());
};
