#pragma once

#include "model/generated/NVLWebDAVServerSettingsAccessors.h"
#include "model/publishing/NVLServerValidation.h"

// The address of a WebDAV collection (scheme, host and path). It has no checks of its own.
class NVLWebDAVServerSettings final : public NVLWebDAVServerSettingsAccessors, public NVLServerValidation {
public:
    // The validation result, in place of the store's validity of the object.
    using NVLServerValidation::isValid;

    NVLWebDAVServerSettings() = default;

    // The address names the password's keychain item: a kept password moves with it.
    void setAddressURL(const QUrl& value) override;
};
