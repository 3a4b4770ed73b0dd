/*
 * Trims only in the reverse direction, from view to model; null or invalid input gives an invalid
 * QVariant, while blank text gives an empty string.
 */
#include "text/NVLTrimmedStringTransformer.h"

#include "text/StringExtensions.h"

QMetaType NVLTrimmedStringTransformer::transformedValueClass() const
{
    return QMetaType::fromType<QString>();
}

QVariant NVLTrimmedStringTransformer::reverseTransformedValue(const QVariant& value) const
{
    if (!value.isValid() || value.isNull()) {
        return {};
    }
    return StringExtensions::stringByTrimmingWhitespace(value.toString());
}
