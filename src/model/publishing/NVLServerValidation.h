#pragma once

#include "model/NVLFeedValidation.h"

// Adopted by the server and its protocol settings: besides validate/errors/setErrors, isValid
// answers the stored result, validating first when there is none yet.
class NVLServerValidation : public NVLFeedValidation {
public:
    virtual bool isValid() const = 0;

protected:
    ~NVLServerValidation() = default;
};
