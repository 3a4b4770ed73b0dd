#pragma once

#include "cloud/NVLModifyCloudRecordsOperation.h"

#include <QUrl>

// Shares a feed. The layer shares whole zones, so the feed and everything below it move from the
// library zone into a zone of their own ("Feed-" and the feed's identifier): their records are
// saved there, then the share record, then the zone is offered to each participant (read-write),
// and last the feed's records leave the library zone. Should saving into the new zone fail, the
// feed goes back to the library zone and the new zone is removed, so nothing stays half-moved.
// A feed shared already only gets the new participants.
class NVLSaveCloudShareOperation final : public NVLModifyCloudRecordsOperation {
    Q_OBJECT

public:
    using ShareCompletion =
        std::function<void(const std::optional<nvl::cloud::Record>& share, const std::optional<nvl::Error>& error)>;

    NVLSaveCloudShareOperation(nvl::cloud::CloudDatabases databases, nvl::ManagedObjectContext* context,
                               QString feedIdentifier, nvl::Clock& clock = nvl::Clock::system());

    static std::shared_ptr<NVLSaveCloudShareOperation>
    saveCloudShareOperation(nvl::cloud::CloudDatabases databases, nvl::ManagedObjectContext* context,
                            const QString& feedIdentifier, nvl::Clock& clock = nvl::Clock::system());

    // The users the share is offered to (the share sheet's answer).
    void setParticipants(QStringList participants) { m_participants = std::move(participants); }
    // Runs once, on the thread that finishes the job, with the saved share or the error.
    void setSaveCloudShareCompletionBlock(ShareCompletion completion);

    const QString& feedIdentifier() const { return m_feedIdentifier; }
    // The saved share record, after a successful end.
    std::optional<nvl::cloud::Record> share() const;
    // What a participant opens to accept; the owner names themselves as the database knows them.
    QUrl invitationURL(const QString& ownerName) const;

    bool excludeFromProgress() const override { return true; }
    bool allowRetries() const override { return false; }
    QString operationName() const override { return QStringLiteral("NVLSaveCloudShareOperation"); }

protected:
    void run() override;

private:
    struct Move {
        QSet<nvl::cloud::RecordID> oldRecordIDs;
        QSet<nvl::cloud::RecordID> newRecordIDs;
        // Records that stay but referred to moving ones: sent again with the move.
        QSet<nvl::cloud::RecordID> dependents;
        nvl::cloud::Record share;
        bool alreadyShared = false;
    };
    [[nodiscard]] nvl::Result<Move> moveFeedIntoShareZone();
    void moveFeedBack(const Move& move);
    [[nodiscard]] nvl::Result<void> send(nvl::cloud::PendingUpload changes, QList<nvl::cloud::Record> ready);
    [[nodiscard]] nvl::Result<void> offerToParticipants(const nvl::cloud::RecordZoneID& zoneID);

    QString m_feedIdentifier;
    QStringList m_participants;
    mutable std::mutex m_shareMutex;
    std::optional<nvl::cloud::Record> m_share;
};
