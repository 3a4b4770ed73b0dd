/*
 * Folds a value's text to lower case for display, answering an invalid QVariant for null or
 * invalid input.
 */
#include "text/NVLLowercaseStringTransformer.h"

QMetaType NVLLowercaseStringTransformer::transformedValueClass() const
{
    return QMetaType::fromType<QString>();
}

QVariant NVLLowercaseStringTransformer::transformedValue(const QVariant& value) const
{
    if (!value.isValid() || value.isNull()) {
        return {};
    }
    return value.toString().toLower();
}
