#pragma once

#include "interchange/ImportRecord.h"
#include "platform/cloudkit/CloudTypes.h"

#include <functional>

// The share tool's imports that arrive as records ("SharletImport" in the library zone): each
// becomes one item through the import inbox's queue, and the record is deleted once its item is
// saved. An import whose item cannot be saved keeps its record, so the next download tries again.
namespace nvl::cloud::imports {

inline const QString SharletImportRecordType = interchange::ImportRecord::RecordType;

struct ImportOutcome {
    // Taken into the library: their records may be deleted.
    QSet<RecordID> taken;
    // Not taken now (the item could not be saved); the record stays.
    QList<RecordID> failed;
    // Not imports of this library: another type, or from any zone but the user's library zone.
    QList<RecordID> refused;
};

// One record's import values for the inbox.
QVariantMap importValues(const Record& record);

using ImportTaker = std::function<Result<void>(const QVariantMap& import)>;
ImportOutcome takeSharletImports(const QList<Record>& records, const ImportTaker& take);

} // namespace nvl::cloud::imports
