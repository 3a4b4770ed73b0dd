#pragma once

#include "platform/cloudkit/CloudTypes.h"
#include "platform/store/PropertyDescription.h"

#include <QSet>
#include <QVariantMap>

class NVLLibraryObject;

// Field-level change detection and merging between a library object and versions of its record:
// which fields a local edit touched, and how two writers' versions combine. A field the other
// writer named in "cloudChangedKeyNames" keeps that writer's value; to-many reference lists are
// merged as sets.
namespace nvl::cloud::merging {

// The record fields that the unsaved changes (property name → new value) alter, compared with
// the values last saved.
QSet<QString> changedCloudRecordKeysForChangedValues(const NVLLibraryObject& object, const QVariantMap& changedValues);
// Without changed values every synced attribute given counts as changed.
QSet<QString> changedCloudRecordKeysForUpdatedProperties(const NVLLibraryObject& object,
                                                         const QList<const PropertyDescription*>& properties,
                                                         const std::optional<QVariantMap>& changedValues);

// After an upload conflict (a server-record-changed error carrying the server's and this
// client's records): the record to send again, or none without a server record.
std::optional<Record> mergeChangesForServerRecordChange(const NVLLibraryObject& object, const Error& error,
                                                        const QSet<QString>& changedKeys);
// A downloaded record older than unsent local edits of these fields.
Record mergeChangesForLocalRecordChange(const NVLLibraryObject& object, const Record& downloaded,
                                        const QSet<QString>& changedKeys);
// The fields whose current values differ from the record's, ignoring assets and single
// references; the library leaves its record totals out.
QSet<QString> changedKeysSinceRecord(const NVLLibraryObject& object, const Record& record);
QSet<QString> changedKeysSinceRecord(const NVLLibraryObject& object, const Record& record,
                                     const QSet<QString>& ignoringKeys);

// The base list with the other side's references: those of the base that the other side keeps,
// in the base's order, then the other side's new ones; unordered lists sorted by identifier.
QVariantList mergedReferenceList(const QVariantList& base, const QVariantList& other, bool ordered);

// Equal strings apart from full-width and half-width forms (case counts).
bool stringsEqualIgnoringWidth(const QString& left, const QString& right);

} // namespace nvl::cloud::merging
