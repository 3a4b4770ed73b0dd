/*
 * Derives the endpoint and the public URL style from the stored S3 settings, and attaches side
 * effects to two setters. Both derived values can also be read by key, and each names the stored
 * keys it depends on.
 */
#include "model/publishing/NVLAmazonS3ServerSettings.h"

#include "model/publishing/NVLServer.h"

QString NVLAmazonS3ServerSettings::defaultEndpoint()
{
    return QStringLiteral("s3.amazonaws.com");
}

QString NVLAmazonS3ServerSettings::endpoint() const
{
    const QString custom = customEndpoint();
    return custom.isEmpty() ? defaultEndpoint() : custom;
}

bool NVLAmazonS3ServerSettings::useVirtualHostedURLStyle() const
{
    return !generateSecureURLs() && !bucket().contains(u'.');
}

void NVLAmazonS3ServerSettings::setBucket(const QString& value)
{
    // Writing the same bucket again must not lose the region already known for it.
    if (value == bucket()) {
        return;
    }
    NVLAmazonS3ServerSettingsAccessors::setBucket(value);
    setBucketRegion(QString());
}

void NVLAmazonS3ServerSettings::setCustomEndpoint(const QString& value)
{
    if (value != customEndpoint()) {
        // The store happens inside the callback, so that the keychain item can be handled around
        // the change. The lambda holds value by reference and must run before this method returns.
        NVLServer::changeKeychainItemAttributes(
            server(), [this, &value] { NVLAmazonS3ServerSettingsAccessors::setCustomEndpoint(value); });
    }
}

QVariant NVLAmazonS3ServerSettings::valueForKey(const QString& key) const
{
    if (key == QLatin1StringView("endpoint")) {
        return endpoint();
    }
    if (key == QLatin1StringView("useVirtualHostedURLStyle")) {
        return useVirtualHostedURLStyle();
    }
    return NVLAmazonS3ServerSettingsAccessors::valueForKey(key);
}

QStringList NVLAmazonS3ServerSettings::keyPathsForValuesAffectingValueForKey(const QString& key) const
{
    if (key == QLatin1StringView("endpoint")) {
        return {QStringLiteral("customEndpoint")};
    }
    if (key == QLatin1StringView("useVirtualHostedURLStyle")) {
        return {QStringLiteral("generateSecureURLs"), QStringLiteral("bucket")};
    }
    return NVLAmazonS3ServerSettingsAccessors::keyPathsForValuesAffectingValueForKey(key);
}
