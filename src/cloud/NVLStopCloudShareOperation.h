#pragma once

#include "cloud/NVLModifyCloudRecordsOperation.h"

// Ends the sharing of one of the user's own feeds, the reverse of NVLSaveCloudShareOperation: the
// feed and everything below it are saved back into the library zone, the share is ended (its
// participants lose the zone), and the share zone with its old records goes. Should saving into
// the library zone fail, the feed keeps its share and the server is left as it was. A feed
// another user shares with this one is refused: a participant leaves a share by removing the feed.
class NVLStopCloudShareOperation final : public NVLModifyCloudRecordsOperation {
    Q_OBJECT

public:
    NVLStopCloudShareOperation(nvl::cloud::CloudDatabases databases, nvl::ManagedObjectContext* context,
                               QString feedIdentifier, nvl::Clock& clock = nvl::Clock::system());

    const QString& feedIdentifier() const { return m_feedIdentifier; }

    bool excludeFromProgress() const override { return true; }
    bool allowRetries() const override { return false; }
    QString operationName() const override { return QStringLiteral("NVLStopCloudShareOperation"); }

protected:
    void run() override;

private:
    struct Move {
        QByteArray shareData;
        nvl::cloud::RecordZoneID zoneID;
        QSet<nvl::cloud::RecordID> oldRecordIDs;
        QSet<nvl::cloud::RecordID> newRecordIDs;
        QSet<nvl::cloud::RecordID> dependents;
    };
    // None when the feed is not shared (nothing to do).
    [[nodiscard]] nvl::Result<std::optional<Move>> moveFeedIntoLibraryZone();
    void restoreShare(const Move& move);

    QString m_feedIdentifier;
};
