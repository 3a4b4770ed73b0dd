#pragma once

#include "model/generated/NVLLibraryAccessors.h"
#include "platform/cloudkit/CloudTypes.h"

// The change tokens of the zones this device has fetched.
using ChangeTokensByRecordZone = QHash<nvl::cloud::RecordZoneID, nvl::cloud::ServerChangeToken>;
Q_DECLARE_METATYPE(ChangeTokensByRecordZone)

// The Library entity: the one system object of the library, owner of the root folder, and the
// keeper of this device's cloud state (whether the library lives in the cloud, how far the first
// upload and downloads have come, the change tokens, the cloud copy's generation).
class NVLLibrary final : public NVLLibraryAccessors {
public:
    static inline const QString StoreInCloudSettingDidChangeNotification =
        QStringLiteral("NVLLibraryStoreInCloudSettingDidChangeNotification");
    static inline const QString TotalPrivateRecordCountField = QStringLiteral("cloudTotalPrivateRecordCount");
    static inline const QString TotalSharedRecordCountField = QStringLiteral("cloudTotalSharedRecordCount");

    NVLLibrary() = default;

    QString defaultIdentifier() const override;
    // A new library creates its root folder.
    void awakeFromInsert() override;

    // A change posts StoreInCloudSettingDidChangeNotification on the main-thread context's queue
    // with the library object of that context.
    // Turning it on first prepares the feeds for the cloud.
    void setStoreInCloudDatabase(bool value) override;
    // Every feed's enclosure files are marked to travel with the library when they should.
    void prepareFeedsForCloudStore();

    // The token setters take a ServerChangeToken (none clears it) and keep its archive in the
    // matching data attribute; the getters decode that archive.
    void setPrivateDatabaseServerChangeToken(const QVariant& value) override;
    void setSharedDatabaseServerChangeToken(const QVariant& value) override;
    void setCloudNotificationsServerChangeToken(const QVariant& value) override;
    // A ChangeTokensByRecordZone; an empty one or none clears the data.
    void setChangeTokensByRecordZone(const QVariant& value) override;
    void setServerChangeToken(const std::optional<nvl::cloud::ServerChangeToken>& token,
                              const nvl::cloud::RecordZoneID& zoneID);
    std::optional<nvl::cloud::ServerChangeToken>
    serverChangeTokenForRecordZoneID(const nvl::cloud::RecordZoneID& zoneID) const;

    // A downloaded library record never undoes a completed first upload.
    void updateFromCloudRecord(const NVLLibraryObjectCloudMapping& mapping, const nvl::cloud::Record& record) override;
    // The number of records in the user's own zone and in feeds shared by others, for another
    // device's first download.
    void addTotalRecordCountToRecord(const NVLLibraryObjectCloudMapping& mapping, nvl::cloud::Record& record) const;

    // Archives of a token and of a zone dictionary; none for data that is not one.
    static QByteArray archivedToken(const nvl::cloud::ServerChangeToken& token);
    static std::optional<nvl::cloud::ServerChangeToken> unarchivedToken(const QByteArray& data);
    static QByteArray archivedTokensByZone(const ChangeTokensByRecordZone& tokens);
    static std::optional<ChangeTokensByRecordZone> unarchivedTokensByZone(const QByteArray& data);

protected:
    QVariant decodeValueForKey(const QString& key) const override;

private:
    void setTokenData(const QString& dataKey, const QVariant& value);
};
