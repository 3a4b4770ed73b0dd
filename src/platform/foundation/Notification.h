#pragma once

#include <QString>
#include <QVariantMap>

namespace nvl {

// A named notification. The object is the poster's identity, compared by address and never
// dereferenced by the center.
struct Notification {
    QString name;
    const void* object = nullptr;
    QVariantMap userInfo;
};

} // namespace nvl
