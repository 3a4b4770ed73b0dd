#pragma once

#include "platform/store/ManagedObject.h"

#include <QStringList>
#include <QVariantMap>

// The library-object operations the element objects rely on: resetting attributes before a reload,
// filling from the feed's default values and the strict podcast length check.
namespace ElementObjectSupport {

// Every attribute except identity and cloud bookkeeping takes its model default (through the
// accessors); transient ones are left alone.
void setAllAttributesToInitialDefaultValues(nvl::ManagedObject& object);
// Attributes the object has no value for take the default-values object's value of the same name.
void populateFromDefaultValuesObject(nvl::ManagedObject& object, const nvl::ManagedObject& defaultValues);
// Under NVLPodcastsUseStrictValidation: a message per key whose value is longer than 255 characters.
QVariantMap validatePodcastAttributeLengths(const nvl::ManagedObject& object, const QStringList& keys,
                                            const QStringList& names);
// Whether saves of the object's context validate (only main-queue contexts do).
bool validatesAfterSave(const nvl::ManagedObject& object);

} // namespace ElementObjectSupport
