#pragma once

#include "cloud/NVLModifyCloudRecordsOperation.h"

// Uploads the whole library: the library record, every record below it and every device.
class NVLStoreFullLibraryOperation final : public NVLModifyCloudRecordsOperation {
    Q_OBJECT

public:
    NVLStoreFullLibraryOperation(nvl::cloud::CloudDatabases databases, nvl::ManagedObjectContext* context,
                                 nvl::Clock& clock = nvl::Clock::system());

    // Into a zone that holds records already: fetched first, so that nothing conflicts.
    bool savingToExistingZone() const { return m_savingToExistingZone; }
    void setSavingToExistingZone(bool existing) { m_savingToExistingZone = existing; }

    QString operationName() const override { return QStringLiteral("NVLStoreFullLibraryOperation"); }

protected:
    nvl::Result<void> prepareChanges() override;
    bool mayUpdateLibraryTotals() const override { return !m_savingToExistingZone; }

private:
    bool m_savingToExistingZone = false;
};
