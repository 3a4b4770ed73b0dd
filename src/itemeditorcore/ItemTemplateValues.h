#pragma once

#include "platform/store/ObservationHandle.h"

#include <QString>
#include <QVariant>

#include <functional>

class NVLCategory;
class NVLFeed;

namespace nvl {
class ManagedObject;
}

// What the rows of the item template sheet read and write. Each edits the sheet's own copy of the
// feed directly: the sheet is saved or rolled back as a whole, so no row registers undo.
namespace ItemTemplateValues {
// The value at a key path of the object; invalid when a relationship on the way is missing.
QVariant value(const nvl::ManagedObject* object, const QString& keyPath);
// Writes the value at a key path, through the to-one relationships on the way; a missing one
// writes nothing. Only a changed value is written.
void setValue(nvl::ManagedObject* object, const QString& keyPath, const QVariant& value);
// Observes a key path of the feed in its context; an empty handle without either.
nvl::ObservationHandle observe(NVLFeed* feed, const QString& keyPath, std::function<void()> changed);
// New items start with the category, or without it; nothing without the feed's item defaults.
void setDefaultCategory(NVLFeed* feed, NVLCategory* category, bool on);
} // namespace ItemTemplateValues
