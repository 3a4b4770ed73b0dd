#pragma once

#include <QColor>
#include <QImage>
#include <QString>

namespace nvl {

// The text module's named colours and pictures, compiled into the library as Qt resources.
namespace TextAssets {

enum class Appearance { Light, Dark };

// The colour of that name for the appearance; invalid when no colour has the name.
QColor namedColor(const QString& name, Appearance appearance = Appearance::Light);
// The picture of that name; null when none has the name.
QImage namedImage(const QString& name);

} // namespace TextAssets

} // namespace nvl
