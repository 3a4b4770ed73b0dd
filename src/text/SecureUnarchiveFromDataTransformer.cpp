/*
 * Converts keyed-archive bytes to the value they hold and back. The two transforming methods
 * delegate to unarchivedValue and archivedData, which return a Result. They log its error and
 * answer an invalid QVariant, so a caller that needs the reason calls the inner methods.
 */
#include "text/SecureUnarchiveFromDataTransformer.h"

#include "platform/plist/KeyedArchiver.h"
#include "platform/plist/KeyedUnarchiver.h"
#include "text/TextLogging.h"

namespace nvl {

QSet<QString> SecureUnarchiveFromDataTransformer::allowedTopLevelClasses() const
{
    return KeyedUnarchiver::valueClasses();
}

Result<QVariant> SecureUnarchiveFromDataTransformer::unarchivedValue(const QVariant& value) const
{
    // The type must match exactly: a QString is refused here, though toByteArray() would convert
    // it.
    if (value.metaType().id() != QMetaType::QByteArray) {
        return Unexpected(
            Error(ErrorDomain::Cocoa, CocoaError::Coder, QStringLiteral("The value to unarchive is not data.")));
    }
    // The class set comes from a virtual call, so a subclass's override decides what may be
    // decoded.
    return KeyedUnarchiver::unarchivedObjectOfClasses(allowedTopLevelClasses(), value.toByteArray());
}

Result<QByteArray> SecureUnarchiveFromDataTransformer::archivedData(const QVariant& value) const
{
    return KeyedArchiver::archivedDataWithRootObject(value);
}

QVariant SecureUnarchiveFromDataTransformer::transformedValue(const QVariant& value) const
{
    // An invalid value passes through without a warning.
    if (!value.isValid()) {
        return {};
    }
    Result<QVariant> result = unarchivedValue(value);
    if (!result) {
        qCWarning(textLog) << "Could not unarchive a value:" << result.error().debugDescription();
        return {};
    }
    return *result;
}

QVariant SecureUnarchiveFromDataTransformer::reverseTransformedValue(const QVariant& value) const
{
    if (!value.isValid()) {
        return {};
    }
    Result<QByteArray> result = archivedData(value);
    if (!result) {
        qCWarning(textLog) << "Could not archive a value:" << result.error().debugDescription();
        return {};
    }
    return *result;
}

} // namespace nvl
