/*
 * Reduces a typed server address to its host, reports a missing one, and stores a changed one
 * together with its keychain item. Normalizing belongs to validateAddress; setAddress stores what
 * it is given.
 */
#include "model/publishing/NVLFTPServerSettings.h"

#include "model/publishing/NVLServer.h"

#include <QCoreApplication>

QString NVLFTPServerSettings::normalizedAddress(const QString& address)
{
    QString result = address.trimmed().toLower();
    result.remove(u'\n');
    while (result.startsWith(u'/')) {
        result.remove(0, 1);
    }
    while (result.endsWith(u'/')) {
        result.chop(1);
    }
    static const QStringList schemes{QStringLiteral("ftp"), QStringLiteral("ftps"), QStringLiteral("sftp"),
                                     QStringLiteral("http"), QStringLiteral("https")};
    for (const QString& scheme : schemes) {
        const QString prefix = scheme + QStringLiteral("://");
        if (result.startsWith(prefix)) {
            result.remove(0, prefix.size());
            if (result.endsWith(u'/')) {
                result.chop(1);
            }
            // One scheme at most is removed; the rest is not searched again.
            break;
        }
    }
    return result;
}

nvl::Result<void> NVLFTPServerSettings::validateAddress(QVariant& value) const
{
    if (value.isValid()) {
        const QString proposed = value.toString();
        // The variant is written only when normalizing changes the text, so a clean address keeps
        // the caller's value. An invalid variant is accepted untouched.
        if (const QString normalized = normalizedAddress(proposed); normalized != proposed) {
            value = normalized;
        }
    }
    return nvl::ok();
}

QVariantMap NVLFTPServerSettings::currentErrors() const
{
    QVariantMap errors;
    if (address().isEmpty()) {
        errors.insert(QStringLiteral("address"),
                      QCoreApplication::translate("Localizable", "FTP Address is required."));
    }
    return errors;
}

void NVLFTPServerSettings::setAddress(const QString& value)
{
    if (value != address()) {
        NVLServer::changeKeychainItemAttributes(server(),
                                                [this, &value] { NVLFTPServerSettingsAccessors::setAddress(value); });
    }
}
