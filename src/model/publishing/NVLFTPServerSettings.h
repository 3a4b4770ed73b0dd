#pragma once

#include "model/generated/NVLFTPServerSettingsAccessors.h"
#include "model/publishing/NVLServerValidation.h"

#include <optional>

// The host of an FTP, SFTP or FTP over TLS server and the FTP connection options.
class NVLFTPServerSettings final : public NVLFTPServerSettingsAccessors, public NVLServerValidation {
public:
    NVLFTPServerSettings() = default;

    // The host as the user may type it, reduced to the host name: trimmed, lowercase, without
    // line feeds, surrounding slashes and a leading "ftp://", "ftps://", "sftp://", "http://"
    // or "https://" (with one slash after it).
    static QString normalizedAddress(const QString& address);
    // Applied when the user edits the address: always accepts, replacing the value by its
    // normalized form.
    nvl::Result<void> validateAddress(QVariant& value) const;

    bool validate() override;
    QVariantMap errors() const override { return m_errors.value_or(QVariantMap()); }
    void setErrors(const QVariantMap& errors) override { m_errors = errors; }
    bool isValid() const override;

private:
    QVariantMap currentErrors() const;

    mutable std::optional<QVariantMap> m_errors;
};
