#pragma once

#include "model/generated/NVLWebDAVServerSettingsAccessors.h"
#include "model/publishing/NVLServerValidation.h"

// The address of a WebDAV collection (scheme, host and path). It has no checks of its own.
class NVLWebDAVServerSettings final : public NVLWebDAVServerSettingsAccessors, public NVLServerValidation {
public:
    NVLWebDAVServerSettings() = default;

    bool validate() override { return true; }
    QVariantMap errors() const override { return m_errors; }
    void setErrors(const QVariantMap& errors) override { m_errors = errors; }
    bool isValid() const override { return true; }

private:
    QVariantMap m_errors;
};
