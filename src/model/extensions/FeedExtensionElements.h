#pragma once

#include <QVariantMap>

namespace nvl {
class ManagedObject;
}

// How feeds and items reach the behaviour of their element and extension objects. Objects whose
// classes do not validate or fill themselves from default values pass through untouched, so the
// extension vocabularies join in as their classes adopt the interfaces.
namespace FeedExtensionElements {

// True for no object or one that does not validate; otherwise the object's validate, with its
// errors in errors.
bool validate(nvl::ManagedObject* element, QVariantMap& errors);
void populateWithDefaultValues(nvl::ManagedObject* element);

} // namespace FeedExtensionElements
