#pragma once

#include <QStringList>
#include <QVariantMap>

namespace nvl {
class ManagedObject;
}

// The generic object operations feeds and items need from the library object base: deep copy,
// attribute values for an equal replacement, filling from default values and the strict length
// check. Kept in one place so that they move onto the base class in one step.
namespace LibraryObjectSeams {

// A new object of the same entity in the same context with the attributes and owned objects
// copied (owned to-many members copied too); references to objects not owned are not copied.
nvl::ManagedObject* deepCopy(nvl::ManagedObject* object);
// The stored attribute values (not identifiers or cloud data) by name.
QVariantMap attributeValues(const nvl::ManagedObject* object);
void setAttributeValues(nvl::ManagedObject* object, const QVariantMap& values);
// Fills the receiver's empty attributes from defaults; companions that fill themselves are told
// to, and empty to-many relationships take the defaults' members.
void populateFromDefaultValuesObject(nvl::ManagedObject* receiver, nvl::ManagedObject* defaults);
// Entries for the keys longer than the strict podcast limit, when strict validation is on.
QVariantMap validatePodcastAttributeLengthsForKeys(const nvl::ManagedObject* object, const QStringList& keys,
                                                   const QStringList& names);

} // namespace LibraryObjectSeams
