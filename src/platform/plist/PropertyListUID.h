#pragma once

#include <QMetaType>
#include <QtGlobal>

namespace nvl {

// A keyed archive's object reference, the plist "UID" type; carried in QVariant trees.
struct PropertyListUID {
    quint64 value = 0;

    bool operator==(const PropertyListUID& other) const = default;
};

} // namespace nvl

Q_DECLARE_METATYPE(nvl::PropertyListUID)
