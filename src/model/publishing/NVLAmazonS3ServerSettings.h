#pragma once

#include "model/generated/NVLAmazonS3ServerSettingsAccessors.h"
#include "model/publishing/NVLServerValidation.h"

// Bucket, region, endpoint and the form of the public URLs of an Amazon S3 (or S3-compatible)
// server. It has no checks of its own.
class NVLAmazonS3ServerSettings final : public NVLAmazonS3ServerSettingsAccessors, public NVLServerValidation {
public:
    // The validation result, in place of the store's validity of the object.
    using NVLServerValidation::isValid;

    NVLAmazonS3ServerSettings() = default;

    // The host of the public Amazon S3 endpoint.
    static QString defaultEndpoint();
    // The custom endpoint when one is set, else the public one.
    QString endpoint() const;
    // Public URLs name the bucket in the host only over plain http and only for bucket names
    // without a dot; otherwise the bucket is the first path component.
    bool useVirtualHostedURLStyle() const;

    // A different bucket forgets the region learned for the old one.
    void setBucket(const QString& value) override;
    // The endpoint names the secret key's keychain item: a kept key moves with it.
    void setCustomEndpoint(const QString& value) override;

    QVariant valueForKey(const QString& key) const override;
    QStringList keyPathsForValuesAffectingValueForKey(const QString& key) const override;
};
