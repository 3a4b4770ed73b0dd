#pragma once

#include "platform/cloudkit/CloudTypes.h"

class NVLLibraryObject;

// How library objects become records, as the cloud module defines it. The model sits below that
// module, so the module hands its mapping to the record hooks of NVLLibraryObject through this
// interface; entity classes refine the hooks by overriding them.
class NVLLibraryObjectCloudMapping {
public:
    virtual ~NVLLibraryObjectCloudMapping() = default;

    virtual nvl::cloud::RecordZoneID recordZoneID(const NVLLibraryObject& object) const = 0;
    virtual nvl::cloud::RecordID cloudRecordID(const NVLLibraryObject& object) const = 0;
    virtual QString cloudRecordName(const NVLLibraryObject& object) const = 0;
    virtual qint64 childRecordCount(const NVLLibraryObject& object) const = 0;
    // The modelled fields, references and parent, as every entity writes them.
    virtual void writeModelledFields(const NVLLibraryObject& object, nvl::cloud::Record& record) const = 0;
    // The modelled fields applied back, and the record's system fields cached.
    virtual void applyModelledFields(NVLLibraryObject& object, const nvl::cloud::Record& record) const = 0;
};
