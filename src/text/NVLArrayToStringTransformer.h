#pragma once

#include "text/ValueTransformer.h"

// A list stored as one string, edited as tokens: forward splits the stored string at the separator
// (a comma here) into a QStringList, reverse joins the tokens with nothing but the separator between them.
class NVLArrayToStringTransformer : public nvl::ValueTransformer {
public:
    QMetaType transformedValueClass() const override;
    QVariant transformedValue(const QVariant& value) const override;
    QVariant reverseTransformedValue(const QVariant& value) const override;

    virtual QString separatorString() const;
};
