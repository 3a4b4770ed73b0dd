#include "model/NVLFeedValidation.h"

#include "platform/store/ManagedObject.h"
#include "platform/store/ManagedObjectContext.h"

void NVLFeedValidation::setErrors(const QVariantMap& errors)
{
    m_errorsRecorded = true;
    if (errors == m_errors) {
        return;
    }
    m_errors = errors;
    auto* object = dynamic_cast<nvl::ManagedObject*>(this);
    if (nvl::ManagedObjectContext* context = object ? object->managedObjectContext() : nullptr) {
        context->didChangeUnstoredValue(object, NVLFeedValidationErrorsKey);
    }
}
