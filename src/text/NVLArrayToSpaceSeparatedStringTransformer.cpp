/*
 * Supplies the blank at which the inherited transformer splits and joins.
 */
#include "text/NVLArrayToSpaceSeparatedStringTransformer.h"

QString NVLArrayToSpaceSeparatedStringTransformer::separatorString() const
{
    return QStringLiteral(" ");
}
