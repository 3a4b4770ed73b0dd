#pragma once

#include "interchange/ImportFile.h"

#include <QString>
#include <QStringList>

// The import the share tool saves as a cloud record when the library lives in the cloud: a record
// of this type in the library's zone, its fields named as the import file's keys.
namespace nvl::interchange::ImportRecord {

inline const QString RecordType = QStringLiteral("SharletImport");
// The library's zone in the user's private database, where the records go.
inline const QString ZoneName = QStringLiteral("Nivolo");

// "SharletImport|<item identifier>".
inline QString recordName(const QString& itemIdentifier)
{
    return RecordType + u'|' + itemIdentifier;
}

inline QStringList fieldNames()
{
    return ImportFile::keys();
}

} // namespace nvl::interchange::ImportRecord
