/*
 * Stores new or edited errors and tells the object's context when they changed.
 */
#include "model/NVLFeedValidation.h"

#include "platform/store/ManagedObject.h"
#include "platform/store/ManagedObjectContext.h"

void NVLFeedValidation::setErrors(const QVariantMap& errors)
{
    // Set even when nothing differs: a first validation without errors equals the initial empty
    // map but still counts as recorded.
    m_errorsRecorded = true;
    if (errors == m_errors) {
        return;
    }
    m_errors = errors;
    didChangeErrors();
}

void NVLFeedValidation::editErrors(const std::function<bool(QVariantMap&)>& edit)
{
    m_errorsRecorded = true;
    if (edit(m_errors)) {
        didChangeErrors();
    }
}

void NVLFeedValidation::didChangeErrors()
{
    // Outside a context the errors are kept, but no observer hears of them.
    auto* object = dynamic_cast<nvl::ManagedObject*>(this);
    if (nvl::ManagedObjectContext* context = object ? object->managedObjectContext() : nullptr) {
        context->didChangeUnstoredValue(object, NVLFeedValidationErrorsKey);
    }
}
