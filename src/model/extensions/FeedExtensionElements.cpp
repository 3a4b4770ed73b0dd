/*
 * Looks up optional behaviour of an element with a runtime cast.
 */
#include "model/extensions/FeedExtensionElements.h"

#include "model/NVLDefaultValuesHandling.h"
#include "model/NVLFeedValidation.h"

#include "platform/store/ManagedObject.h"

namespace FeedExtensionElements {

bool validate(nvl::ManagedObject* element, QVariantMap& errors)
{
    // Cleared first, so an element that passes leaves no errors from an earlier call.
    errors.clear();
    // A null element fails the cast as well.
    auto* validating = dynamic_cast<NVLFeedValidation*>(element);
    if (!validating) {
        return true;
    }
    const bool valid = validating->validate();
    errors = validating->errors();
    return valid;
}

void populateWithDefaultValues(nvl::ManagedObject* element)
{
    if (auto* populating = dynamic_cast<NVLDefaultValuesHandling*>(element)) {
        populating->populateWithDefaultValues();
    }
}

} // namespace FeedExtensionElements
