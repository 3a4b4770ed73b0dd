#pragma once

#include "text/ValueTransformer.h"

// Shows the stored text in lower case; what the user types is stored as typed.
class NVLLowercaseStringTransformer final : public nvl::ValueTransformer {
public:
    QMetaType transformedValueClass() const override;
    QVariant transformedValue(const QVariant& value) const override;
};
