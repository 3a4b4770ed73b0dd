#include "model/NVLLibraryObjectCloudMapping.h"

#include "model/NVLLibraryObject.h"

#include <atomic>

namespace {

std::atomic<const NVLLibraryObjectCloudMapping*> installedMapping{nullptr};

const NVLLibraryObjectCloudMapping* mappingOrWarn()
{
    const auto* mapping = installedMapping.load();
    static std::atomic<bool> warned{false};
    if (!mapping && !warned.exchange(true)) {
        qCWarning(lcLibraryObject, "No cloud record mapping is installed.");
    }
    return mapping;
}

} // namespace

void NVLLibraryObjectCloudMapping::install(const NVLLibraryObjectCloudMapping* mapping)
{
    installedMapping = mapping;
}

const NVLLibraryObjectCloudMapping* NVLLibraryObjectCloudMapping::installed()
{
    return installedMapping.load();
}

// The record hooks of NVLLibraryObject live beside the interface they reach.

nvl::cloud::RecordZoneID NVLLibraryObject::recordZoneID() const
{
    const auto* mapping = mappingOrWarn();
    return mapping ? mapping->recordZoneID(*this) : nvl::cloud::RecordZoneID{};
}

nvl::cloud::RecordID NVLLibraryObject::cloudRecordID() const
{
    const auto* mapping = mappingOrWarn();
    return mapping ? mapping->cloudRecordID(*this) : nvl::cloud::RecordID{};
}

QString NVLLibraryObject::cloudRecordName() const
{
    const auto* mapping = mappingOrWarn();
    return mapping ? mapping->cloudRecordName(*this) : QString();
}

qint64 NVLLibraryObject::childRecordCount() const
{
    const auto* mapping = mappingOrWarn();
    return mapping ? mapping->childRecordCount(*this) : 0;
}

void NVLLibraryObject::updateRecordWithCurrentValues(nvl::cloud::Record& record) const
{
    if (const auto* mapping = mappingOrWarn()) {
        mapping->writeModelledFields(*this, record);
    }
}

void NVLLibraryObject::updateFromCloudRecord(const nvl::cloud::Record& record)
{
    if (const auto* mapping = mappingOrWarn()) {
        mapping->applyModelledFields(*this, record);
    }
}

QVariant NVLLibraryObject::decodeValueForKey(const QString& key) const
{
    if (key == QLatin1String("cloudRecord")) {
        if (auto record =
                nvl::cloud::Record::fromSystemFields(value(QStringLiteral("cloudRecordData")).toByteArray())) {
            return QVariant::fromValue(*record);
        }
        return {};
    }
    return nvl::ManagedObject::decodeValueForKey(key);
}
