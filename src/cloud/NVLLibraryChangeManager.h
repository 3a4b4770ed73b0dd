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
    // Set in the user defaults, the journal is not compacted when it opens.
    static inline const QString DisableVacuumKey = QStringLiteral("NVLChangeManagerDisableVacuum");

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
    // A record's unsent changed fields: the journal's and those not written to it yet. Callable
    // from any thread (a download merges with them on its worker).
    QSet<QString> pendingChangedKeysForRecordID(const nvl::cloud::RecordID& recordID);
    // The same, for a download that may outlive this manager: empty once it is gone.
    std::function<QSet<QString>(const nvl::cloud::RecordID&)> pendingChangedKeysProvider();
    void processPendingChangeSets(int retryAttemptCount = 0);
    // The library leaves the cloud: the journal goes, with its folder.
    void closeAndRemoveChangesFile();

    nvl::cloud::ChangeJournal* journal() const { return m_journal.get(); }

private:
    NVLLibraryChangeManager(QString journalFolder, nvl::ManagedObjectContext* libraryContext, nvl::Clock& clock,
                            UploadHandler uploadHandler);
    void uploadFinished(const QStringList& changeSetIdentifiers, int retryAttemptCount,
                        const std::optional<nvl::Error>& error);
    // Reads the journal's unsent field changes again (on the main thread, after it changed).
    void refreshJournaledKeys();
    // Publishes the keys collected so far (called with the pending mutex held).
    void collectPendingKeys();

    struct PendingKeys {
        QMutex mutex;
        // By record name: the journal's, and those collected but not written to it yet.
        QHash<QString, QSet<QString>> journaled;
        QHash<QString, QSet<QString>> collected;
    };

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
    std::shared_ptr<PendingKeys> m_pendingKeys = std::make_shared<PendingKeys>();
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
