/*
 * Lets a library object answer questions about its cloud record by passing itself to the mapping
 * that the caller hands in, so the object stores no mapping. Four hooks only read;
 * updateRecordWithCurrentValues changes the record passed in, and updateFromCloudRecord changes
 * the object. The transient cloudRecord needs no mapping, because it is decoded from data the
 * object holds.
 */
#include "model/NVLLibraryObjectCloudMapping.h"

#include "model/NVLLibraryObject.h"

// The record hooks of NVLLibraryObject live beside the interface they reach.

nvl::cloud::RecordZoneID NVLLibraryObject::recordZoneID(const NVLLibraryObjectCloudMapping& mapping) const
{
    return mapping.recordZoneID(*this);
}

nvl::cloud::RecordID NVLLibraryObject::cloudRecordID(const NVLLibraryObjectCloudMapping& mapping) const
{
    return mapping.cloudRecordID(*this);
}

QString NVLLibraryObject::cloudRecordName(const NVLLibraryObjectCloudMapping& mapping) const
{
    return mapping.cloudRecordName(*this);
}

qint64 NVLLibraryObject::childRecordCount(const NVLLibraryObjectCloudMapping& mapping) const
{
    return mapping.childRecordCount(*this);
}

void NVLLibraryObject::updateRecordWithCurrentValues(const NVLLibraryObjectCloudMapping& mapping,
                                                     nvl::cloud::Record& record) const
{
    mapping.writeModelledFields(*this, record);
}

void NVLLibraryObject::updateFromCloudRecord(const NVLLibraryObjectCloudMapping& mapping,
                                             const nvl::cloud::Record& record)
{
    mapping.applyModelledFields(*this, record);
}

QVariant NVLLibraryObject::decodeValueForKey(const QString& key) const
{
    if (key == QLatin1String("cloudRecord")) {
        // The record is rebuilt from the cloudRecordData bytes at each decode. When they yield no
        // record, the answer is an invalid QVariant rather than an empty record.
        if (auto record =
                nvl::cloud::Record::fromSystemFields(value(QStringLiteral("cloudRecordData")).toByteArray())) {
            return QVariant::fromValue(*record);
        }
        return {};
    }
    return nvl::ManagedObject::decodeValueForKey(key);
}
