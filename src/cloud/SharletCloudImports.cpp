/*
 * Sorts downloaded records into taken, failed and refused imports, passing the field values of
 * each accepted record to a callback. Nothing is deleted here: the caller acts on the outcome. A
 * record that is refused or fails does not stop the rest.
 */
#include "cloud/SharletCloudImports.h"

#include "cloud/CloudRecordMapping.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcSharletCloudImports, "nivolo.cloud.imports")

namespace nvl::cloud::imports {

// Fields the record lacks are left out, not inserted empty, and fields outside the list are
// dropped.
QVariantMap importValues(const Record& record)
{
    QVariantMap values;
    for (const QString& name : interchange::ImportRecord::fieldNames()) {
        if (record.contains(name)) {
            values.insert(name, record.value(name));
        }
    }
    return values;
}

ImportOutcome takeSharletImports(const QList<Record>& records, const ImportTaker& take)
{
    ImportOutcome outcome;
    for (const auto& record : records) {
        // Only the user's own machines leave imports; a shared zone never brings one.
        if (record.recordType() != SharletImportRecordType || record.recordID().zoneID != mapping::libraryZoneID()) {
            qCWarning(lcSharletCloudImports, "Ignoring import record %s of zone %s",
                      qUtf8Printable(record.recordID().recordName), qUtf8Printable(record.recordID().zoneID.zoneName));
            outcome.refused.append(record.recordID());
            continue;
        }
        // A record with none of the known fields is still passed on, with an empty map.
        if (auto taken = take(importValues(record)); !taken) {
            qCWarning(lcSharletCloudImports, "Cannot take import %s: %s", qUtf8Printable(record.recordID().recordName),
                      qUtf8Printable(taken.error().debugDescription()));
            outcome.failed.append(record.recordID());
            continue;
        }
        outcome.taken.insert(record.recordID());
    }
    return outcome;
}

} // namespace nvl::cloud::imports
