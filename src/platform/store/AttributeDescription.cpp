/*
 * Converts a value to the form an attribute's type calls for, or reports an error naming the
 * value's type, the entity and the attribute. Nil passes for every attribute type as an invalid
 * QVariant; whether it is permitted is not decided here. Each case returns a matching value as it
 * is, converts a few related types and refuses the rest, so text is never parsed as a number.
 */
#include "platform/store/AttributeDescription.h"

#include "platform/store/EntityDescription.h"
#include "platform/store/StoreValue.h"

#include <QByteArray>
#include <QDateTime>
#include <QUrl>

namespace nvl {

Result<QVariant> AttributeDescription::coerce(const QVariant& value) const
{
    if (StoreValue::isNil(value)) {
        return QVariant();
    }
    const auto mismatch = [&] {
        return Unexpected(
            storeError(StoreError::InvalidRequest, QStringLiteral("Value of type %1 does not fit attribute %2.%3")
                                                       .arg(QString::fromLatin1(value.typeName()),
                                                            entity() ? entity()->name() : QString(), name())));
    };
    const int typeId = value.metaType().id();
    switch (m_type) {
    case AttributeType::String:
        if (typeId == QMetaType::QString) {
            // Only attributes with this flag turn "" into nil; the others keep it as a text
            // distinct from nil.
            return m_emptyTextAbsent && value.toString().isEmpty() ? QVariant() : value;
        }
        return mismatch();
    case AttributeType::Boolean:
        if (typeId == QMetaType::Bool) {
            return value;
        }
        if (typeId == QMetaType::Int || typeId == QMetaType::LongLong || typeId == QMetaType::UInt ||
            typeId == QMetaType::ULongLong) {
            // Any nonzero integer becomes true, so 2 is stored as true and the number itself is
            // lost.
            return QVariant(value.toLongLong() != 0);
        }
        return mismatch();
    case AttributeType::Integer64:
        if (typeId == QMetaType::LongLong) {
            return value;
        }
        // A bool becomes 1 or 0. Doubles and unsigned 64-bit values are refused.
        if (typeId == QMetaType::Int || typeId == QMetaType::UInt || typeId == QMetaType::Bool ||
            typeId == QMetaType::Long || typeId == QMetaType::Short) {
            return QVariant(value.toLongLong());
        }
        return mismatch();
    case AttributeType::Double:
        if (typeId == QMetaType::Double) {
            return value;
        }
        if (typeId == QMetaType::Float || typeId == QMetaType::Int || typeId == QMetaType::LongLong) {
            return QVariant(value.toDouble());
        }
        return mismatch();
    case AttributeType::Date:
        if (typeId == QMetaType::QDateTime) {
            const QDateTime date = value.toDateTime();
            // An invalid date counts as nil, not as a mismatch.
            if (!date.isValid()) {
                return QVariant();
            }
            // The same instant is kept, expressed in UTC.
            return QVariant(date.toUTC());
        }
        return mismatch();
    case AttributeType::Binary:
        if (typeId == QMetaType::QByteArray) {
            return value;
        }
        return mismatch();
    case AttributeType::URI:
        if (typeId == QMetaType::QUrl) {
            return value.toUrl().isEmpty() ? QVariant() : value;
        }
        if (typeId == QMetaType::QString) {
            const QUrl url(value.toString());
            // Empty text gives an empty URL and so nil, as an empty QUrl does above.
            return url.isEmpty() ? QVariant() : QVariant(url);
        }
        return mismatch();
    case AttributeType::Transformable:
        return value;
    }
    // Reached only if the type holds a value outside the cases above.
    return mismatch();
}

} // namespace nvl
