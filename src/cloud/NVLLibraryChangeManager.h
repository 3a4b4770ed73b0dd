#pragma once

#include "cloud/ChangeJournal.h"
#include "library/LibraryManagerSeams.h"
#include "platform/foundation/Clock.h"

#include <QMutex>

#include <functional>
#include <memory>

// Turns local changes of the library into uploads: collects the record IDs that saves and merged
// history touch, writes them to the journal when the library is saved, and one second later hands
// every waiting change set to one upload. A set leaves the journal only when its upload succeeded.
class NVLLibraryChangeManager final : public LibraryChangeManaging {
public:
    // Runs the upload (on the coordinator's queues) and calls completion on the main thread with
    // its error, or none.
    using UploadHandler = std::function<void(const nvl::cloud::PendingUpload& changes, int retryAttemptCount,
                                             std::function<void(std::optional<nvl::Error>)> completion)>;
    // Told of a failed upload; calling retry(true) processes the waiting sets again.
    using FailureHandler =
        std::function<void(const nvl::Error& error, int retryAttemptCount, std::function<void(bool retry)> retry)>;

    // The author name of the download's saves, whose insertions are not sent back.
    static inline const QString FetchRecordChangesAuthor = QStringLiteral("NVLFetchRecordChanges");
    static constexpr std::chrono::milliseconds ProcessingDelay{1000};

    [[nodiscard]] static nvl::Result<std::unique_ptr<NVLLibraryChangeManager>>
    create(const QString& journalFolder, nvl::ManagedObjectContext* libraryContext, nvl::Clock& clock,
           UploadHandler uploadHandler, bool vacuum = true);
    ~NVLLibraryChangeManager() override;

    void setFailureHandler(FailureHandler handler) { m_failureHandler = std::move(handler); }
    bool shouldProcessChanges() const { return m_shouldProcessChanges; }
    void setShouldProcessChanges(bool shouldProcess);

    void
    libraryManagedObjectContextObjectsDidChange(const nvl::ManagedObjectContext::ObjectsDidChange& changes) override;
    void libraryManagedObjectContextDidSave() override;
    void updateForPersistentHistoryTransaction(const nvl::HistoryTransaction& transaction,
                                               nvl::ManagedObjectContext* libraryContext) override;
    void finishProcessingTransactions() override;

    // Records the download left differing from the server's, to be sent.
    void processChangedKeysByRecordID(const QHash<nvl::cloud::RecordID, QSet<QString>>& changedKeys);
    void deleteSharletImportRecordIDs(const QSet<nvl::cloud::RecordID>& recordIDs);
    void deleteCloudShare(const nvl::cloud::RecordID& shareRecordID);
    QSet<QString> pendingChangedKeysForRecordID(const nvl::cloud::RecordID& recordID);
    void processPendingChangeSets(int retryAttemptCount = 0);
    // The library leaves the cloud: the journal goes, with its folder.
    void closeAndRemoveChangesFile();

    nvl::cloud::ChangeJournal* journal() const { return m_journal.get(); }

private:
    NVLLibraryChangeManager(QString journalFolder, nvl::ManagedObjectContext* libraryContext, nvl::Clock& clock,
                            UploadHandler uploadHandler);
    void uploadFinished(const QStringList& changeSetIdentifiers, int retryAttemptCount,
                        const std::optional<nvl::Error>& error);

    QString m_journalFolder;
    nvl::ManagedObjectContext* m_libraryContext;
    nvl::Clock& m_clock;
    UploadHandler m_uploadHandler;
    FailureHandler m_failureHandler;
    std::unique_ptr<nvl::cloud::ChangeJournal> m_journal;
    nvl::TimerHandle m_processTimer;
    bool m_shouldProcessChanges = false;

    QMutex m_pendingMutex;
    QSet<nvl::cloud::RecordID> m_pendingInserted;
    QSet<nvl::cloud::RecordID> m_pendingUpdated;
    QHash<nvl::cloud::RecordID, QSet<QString>> m_changedKeys;
    QSet<nvl::cloud::RecordID> m_pendingDeleted;
    QSet<nvl::cloud::RecordID> m_pendingDeletedShares;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
