#pragma once

#include "platform/foundation/Error.h"

#include <QByteArray>
#include <QString>
#include <QVariant>

namespace nvl {

enum class PropertyListFormat { XML, Binary };

// Reads and writes property lists as QVariant trees:
//   dictionary  <-> QVariantMap (QVariantHash is accepted when writing)
//   array       <-> QVariantList (QStringList is accepted when writing)
//   string      <-> QString
//   integer     <-> qint64, or quint64 for values above the signed range
//   real        <-> double
//   boolean     <-> bool
//   data        <-> QByteArray
//   date        <-> QDateTime (UTC)
//   UID         <-> PropertyListUID
// Binary and XML are detected when reading. Dates are coded here as seconds since 2001-01-01 UTC in a
// double and never go through libplist's date accessors, which hold only 32-bit seconds.
class PropertyListSerialization final {
public:
    static constexpr qint64 DefaultMaximumSize = 64 * 1024 * 1024;
    static constexpr int MaximumDepth = 512;

    // Fails with NSCocoaErrorDomain 3840 for data that is no property list, 263 for data above the cap.
    [[nodiscard]] static Result<QVariant> propertyListWithData(const QByteArray& data,
                                                               PropertyListFormat* format = nullptr,
                                                               qint64 maximumSize = DefaultMaximumSize);
    [[nodiscard]] static Result<QVariant> propertyListWithContentsOfFile(const QString& path,
                                                                         PropertyListFormat* format = nullptr,
                                                                         qint64 maximumSize = DefaultMaximumSize);

    // Fails with NSCocoaErrorDomain 3851 for a value that a property list cannot hold (a null or
    // unsupported QVariant, an invalid date, a string holding NUL characters).
    [[nodiscard]] static Result<QByteArray> dataWithPropertyList(const QVariant& propertyList,
                                                                 PropertyListFormat format);
    // Written atomically.
    [[nodiscard]] static Result<void> writePropertyList(const QVariant& propertyList, const QString& path,
                                                        PropertyListFormat format);

    // The reference date of plist dates, 2001-01-01 00:00:00 UTC.
    static QDateTime referenceDate();
};

} // namespace nvl
