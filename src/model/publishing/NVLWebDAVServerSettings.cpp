/*
 * Changes the address inside the server's keychain helper, so a kept password follows it; an equal
 * address touches nothing.
 */
#include "model/publishing/NVLWebDAVServerSettings.h"

#include "model/publishing/NVLServer.h"

void NVLWebDAVServerSettings::setAddressURL(const QUrl& value)
{
    if (value != addressURL()) {
        NVLServer::changeKeychainItemAttributes(
            server(), [this, &value] { NVLWebDAVServerSettingsAccessors::setAddressURL(value); });
    }
}
