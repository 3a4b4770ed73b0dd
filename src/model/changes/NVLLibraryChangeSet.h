#pragma once

#include "model/generated/NVLLibraryChangeSetAccessors.h"

// The ChangeSet entity: the changes of one journal write, uploaded and removed as a whole.
class NVLLibraryChangeSet final : public NVLLibraryChangeSetAccessors {
public:
    // `status`: not yet handed to an upload, or handed to one that has not finished.
    enum Status : qint64 { Waiting = 0, InFlight = 1 };

    NVLLibraryChangeSet() = default;

    // A new set is dated now, gets a new UUID and waits.
    void awakeFromInsert() override;
};
