#pragma once

#include "platform/foundation/Error.h"
#include "text/ValueTransformer.h"

#include <QSet>

namespace nvl {

// Keyed-archive data (model) to the archived object (control) and back, decoding securely: only the
// classes of allowedTopLevelClasses() may occur in the archive. Data that does not decode gives nil.
class SecureUnarchiveFromDataTransformer : public ValueTransformer {
public:
    // The platform value classes (arrays, dictionaries, strings, numbers, dates, data).
    virtual QSet<QString> allowedTopLevelClasses() const;

    QVariant transformedValue(const QVariant& value) const override;
    QVariant reverseTransformedValue(const QVariant& value) const override;

    // The forward and reverse transformations with their errors, for callers that report them.
    [[nodiscard]] Result<QVariant> unarchivedValue(const QVariant& value) const;
    [[nodiscard]] Result<QByteArray> archivedData(const QVariant& value) const;
};

} // namespace nvl
