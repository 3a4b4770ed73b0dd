#pragma once

#include "text/NVLArrayToStringTransformer.h"

// The token list of NVLArrayToStringTransformer separated by single blanks.
class NVLArrayToSpaceSeparatedStringTransformer final : public NVLArrayToStringTransformer {
public:
    QString separatorString() const override;
};
