/*
 * Pairs a key path with a sort direction, ascending unless told otherwise.
 */
#pragma once

#include <QString>

namespace nvl {

struct SortDescriptor {
    QString keyPath;
    bool ascending = true;
};

} // namespace nvl
