#pragma once

#include "model/generated/NVLFTPServerSettingsAccessors.h"
#include "model/publishing/NVLServerValidation.h"

// The host of an FTP, SFTP or FTP over TLS server and the FTP connection options.
class NVLFTPServerSettings final : public NVLFTPServerSettingsAccessors, public NVLServerValidation {
public:
    // The validation result, in place of the store's validity of the object.
    using NVLServerValidation::isValid;

    NVLFTPServerSettings() = default;

    // The address names the password's keychain item: a kept password moves with it.
    void setAddress(const QString& value) override;

    // The host as the user may type it, reduced to the host name: trimmed, lowercase, without
    // line feeds, surrounding slashes and a leading "ftp://", "ftps://", "sftp://", "http://"
    // or "https://" (with one slash after it).
    static QString normalizedAddress(const QString& address);
    // Applied when the user edits the address: always accepts, replacing the value by its
    // normalized form.
    [[nodiscard]] nvl::Result<void> validateAddress(QVariant& value) const;

private:
    QVariantMap currentErrors() const override;
};
