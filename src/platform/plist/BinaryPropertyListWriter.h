#pragma once

#include "platform/foundation/Error.h"

#include <QByteArray>
#include <QIODevice>
#include <QVariant>

namespace nvl {

// Writes binary property lists ("bplist00") from the QVariant trees PropertyListSerialization
// describes: one pass counts the objects, a second writes them straight to the device, so time and
// memory grow with the number of objects only (libplist's own writer grows about quadratically with
// it, which made a large library's snapshot take minutes). Buys `ratio snapshot-scaling`.
class BinaryPropertyListWriter final {
public:
    // Fails as PropertyListSerialization::dataWithPropertyList does for values a property list
    // cannot hold, and with the device's error when writing fails.
    [[nodiscard]] static Result<void> write(const QVariant& propertyList, QIODevice& device);
    [[nodiscard]] static Result<QByteArray> data(const QVariant& propertyList);
    // NSCocoaErrorDomain 3851 with the reason as its debug description.
    static Error invalidValueError(const QString& reason);
};

} // namespace nvl
