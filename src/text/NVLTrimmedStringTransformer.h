#pragma once

#include "text/ValueTransformer.h"

// Shows what the model holds untouched; trims white space and line breaks from what the user typed.
class NVLTrimmedStringTransformer final : public nvl::ValueTransformer {
public:
    QMetaType transformedValueClass() const override;
    QVariant reverseTransformedValue(const QVariant& value) const override;
};
