#pragma once

#include "model/NVLFeedValidation.h"

// Adopted by the server and its protocol settings: validate records currentErrors, and isValid
// answers the recorded result, validating first when there is none yet.
class NVLServerValidation : public NVLFeedValidation {
public:
    bool validate() override
    {
        setErrors(currentErrors());
        return errors().isEmpty();
    }
    virtual bool isValid() const
    {
        // Asking changes no value of the object: the recorded errors are a cache of its checks.
        if (!hasRecordedErrors()) {
            const_cast<NVLServerValidation*>(this)->setErrors(currentErrors());
        }
        return errors().isEmpty();
    }

protected:
    ~NVLServerValidation() = default;
    // The object's checks; settings without checks of their own have none.
    virtual QVariantMap currentErrors() const { return {}; }
};
