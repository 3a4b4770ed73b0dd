#pragma once

#include <QString>

// A table's sort order kept in the user defaults as archived sort descriptors, through the value
// transformer "NVLSecureUnarchiveSortDescriptorsFromData", so that a column the user sorts by
// stays chosen across sheets. Only the first descriptor decides.
namespace TableSortDefaults {

struct Order {
    QString key;
    bool ascending = true;
};

// The stored order; the default order is stored first when the key holds no data, and answered
// when the stored data cannot be read (or names a key the transformer does not know).
Order read(const QString& defaultsKey, const Order& defaultOrder);
void write(const QString& defaultsKey, const Order& order);

} // namespace TableSortDefaults
