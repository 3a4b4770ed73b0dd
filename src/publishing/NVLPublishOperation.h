#pragma once

#include "connections/NVLPublishFileUpload.h"
#include "connections/NVLSecureFTPConnection.h"
#include "connections/NVLServerConnection.h"
#include "publishing/NVLPublishStep.h"

#include "platform/foundation/Error.h"
#include "platform/foundation/Operation.h"

#include <QElapsedTimer>
#include <QHash>
#include <QMutex>
#include <QSet>
#include <QString>

#include <atomic>
#include <memory>
#include <optional>

class NVLFeed;
class NVLLibraryManager;
class NVLPingService;
class NVLPublishLog;
class NVLPublishOperation;
class NVLWebSubHub;

namespace nvl {
class Clock;
class ManagedObjectContext;
} // namespace nvl

inline const QString NVLPublishOperationErrorDomain = QStringLiteral("NVLPublishOperationErrorDomain");
inline const QString NVLPublishOperationDidEndNotification = QStringLiteral("NVLPublishOperationDidEndNotification");

namespace NVLPublishOperationError {
constexpr int SettingsIncomplete = 10001;
// The server a run goes to is gone from the library, or no transport serves its protocol.
constexpr int NoConnection = 10002;
} // namespace NVLPublishOperationError

// What a publish asks of the publishing manager that runs it.
class NVLPublishOperationHost {
public:
    // Start notifying, without waiting; called inside the publish's context.
    virtual void sendPingToService(NVLPingService* service) = 0;
    virtual void sendUpdateToHub(NVLWebSubHub* hub) = 0;
    // Starts the user's post-publish script with the feed's URL; does not wait for it.
    virtual void runScriptAfterPublishing(const QString& scriptFilename, const QString& feedURL) = 0;
    // On the GUI thread, after the operation ended; delivered through the host's object, so that
    // nothing reaches a host that is gone.
    virtual void publishOperationDidEnd(NVLPublishOperation* operation) = 0;
    virtual QObject* hostObject() = 0;
    // An SFTP server of the publish showed a host key this computer has not seen: whether the
    // person accepts it. Called on the connection's worker thread, which waits for the answer; a
    // host that asks nobody refuses.
    virtual bool publishOperationShouldAcceptHostKey(NVLPublishOperation* operation, const QString& host,
                                                     const QString& keyType, const QString& fingerprint)
    {
        Q_UNUSED(operation)
        Q_UNUSED(host)
        Q_UNUSED(keyType)
        Q_UNUSED(fingerprint)
        return false;
    }

    // A server of the publish needs a password the publish does not have (refused: the one tried
    // was refused): the one the person types, empty when nobody can be asked or they cancel.
    // Called on the connection's worker thread, which waits for the answer.
    virtual QString publishOperationPasswordForServer(NVLPublishOperation* operation,
                                                      const nvl::ManagedObjectID& serverID, bool refused)
    {
        Q_UNUSED(operation)
        Q_UNUSED(serverID)
        Q_UNUSED(refused)
        return {};
    }

protected:
    ~NVLPublishOperationHost() = default;
};

// Publishes one feed once: uploads the jobs in runs that share a server (one connection per run),
// lets the installed step post items before the feed file, uploads the feed file last, records the
// publish in the library, starts the post-publish script and hands pings and hub updates to the
// manager. The first error ends the whole publish; nothing is recorded as published that did not
// go up. Cancellation is honoured between runs and between files.
class NVLPublishOperation final : public nvl::Operation,
                                  public NVLServerConnectionDelegate,
                                  public NVLSecureFTPConnectionDelegate {
    Q_OBJECT

public:
    struct Environment {
        NVLLibraryManager* libraryManager = nullptr;
        NVLPublishLog* log = nullptr;
        NVLPublishOperationHost* host = nullptr;
        nvl::Clock* clock = nullptr;
        // Null unless a step is installed and items wait for it.
        std::unique_ptr<NVLPublishStep> step;
    };

    // Made on the feed's context thread. Jobs whose shouldUpload is false are dropped; the feed
    // file's job goes last.
    NVLPublishOperation(NVLFeed* feed, const NVLPublishFileUploads& uploads, Environment environment);
    ~NVLPublishOperation() override;

    // Secrets typed for this publish: server identifier -> password, and private key path (the
    // SFTP settings' privateKeyPasswordIdentifier) -> key passphrase.
    void setAdditionalPasswords(const QHash<QString, QString>& passwordsByServerIdentifier);
    // Someone started this publish and can be asked (an unknown SSH host key); false for a
    // publish the schedule started, which refuses such a key and says so.
    bool canAskUser() const { return m_canAskUser.load(); }
    void setCanAskUser(bool canAsk) { m_canAskUser.store(canAsk); }

    bool isAsynchronous() const override { return true; }
    void cancel() override;

    const nvl::ManagedObjectID& feedID() const { return m_feedID; }
    QString feedName() const { return m_feedName; }
    QString feedIdentifier() const { return m_feedIdentifier; }
    NVLPublishFileUploads uploads() const { return m_uploads; }
    std::shared_ptr<NVLPublishFileUpload> feedUpload() const { return m_feedUpload; }
    // Why the operation ended: none after success and after a cancel.
    std::optional<nvl::Error> operationError() const;
    // Bytes of all jobs, and bytes sent so far.
    qint64 uploadTotalByteCount() const { return m_totalBytes.load(); }
    qint64 uploadCompletedByteCount() const { return m_completedBytes.load(); }
    // "Uploading “name” (x of y)", "Cancelling…", ...
    QString additionalDescription() const;

    void connectionWillStartUploadingFile(NVLServerConnection* connection,
                                          const std::shared_ptr<NVLPublishFileUpload>& upload) override;
    void connectionDidProcessDataOfLength(NVLServerConnection* connection, quint64 length) override;
    void connectionDidFinishUploadingFile(NVLServerConnection* connection,
                                          const std::shared_ptr<NVLPublishFileUpload>& upload) override;
    void connectionDidFinishUploading(NVLServerConnection* connection) override;
    void connectionDidEncounterError(NVLServerConnection* connection, const nvl::Error& error) override;
    void connectionDidCancel(NVLServerConnection* connection) override;
    QString connectionGetPasswordForServer(NVLServerConnection* connection,
                                           const nvl::ManagedObjectID& serverID) override;
    QString connectionGetNewPasswordForServer(NVLServerConnection* connection,
                                              const nvl::ManagedObjectID& serverID) override;
    // NVLSecureFTPConnectionDelegate, on the connection's worker thread.
    QString secureFTPConnectionKeysPassphraseForServer(NVLSecureFTPConnection* connection,
                                                       const nvl::ManagedObjectID& serverID) override;
    bool secureFTPConnectionShouldAcceptHostKey(NVLSecureFTPConnection* connection, const QString& host,
                                                const QString& keyType, const QString& fingerprint) override;

Q_SIGNALS:
    // From any thread; read the values through the getters.
    void progressChanged();

protected:
    void main() override;

private:
    // The person's answer for the server, kept for the rest of this publish; empty when nobody is
    // asked (a scheduled publish) or they cancel.
    QString askForPassword(NVLServerConnection* connection, const nvl::ManagedObjectID& serverID, bool refused);
    void startNextUpload();
    [[nodiscard]] nvl::Result<std::shared_ptr<NVLServerConnection>>
    connectionForServerID(const nvl::ManagedObjectID& serverID);
    void startStep();
    void stepDidEnd(const std::optional<nvl::Error>& error);
    [[nodiscard]] nvl::Result<void> rewriteFeedFile();
    void saveUploadMarks(bool now);
    void continueAfterAllFilesUploaded();
    void updateFeed();
    void sendNotifications();
    void finishAndReportError(const std::optional<nvl::Error>& error);
    // After the end, however it came: removes the feed file and tells the host.
    void didEnd();
    void setAdditionalDescription(const QString& description);
    void log(const QString& line) const;
    void debugLog(const QString& line) const;

    Environment m_environment;
    std::unique_ptr<nvl::ManagedObjectContext> m_privateContext;
    nvl::ManagedObjectID m_feedID;
    QString m_feedName;
    QString m_feedIdentifier;
    NVLPublishFileUploads m_uploads;
    std::shared_ptr<NVLPublishFileUpload> m_feedUpload;
    bool m_debugMode = false;

    mutable QMutex m_mutex; // what follows
    NVLPublishFileUploads m_pendingUploads;
    QList<nvl::ManagedObjectID> m_pendingItemsForStep;
    bool m_stepDone = false;
    std::shared_ptr<NVLServerConnection> m_serverConnection;
    std::shared_ptr<NVLPublishFileUpload> m_currentFile;
    QHash<QString, QString> m_passwordsByServerIdentifier;
    std::optional<nvl::Error> m_operationError;
    // Stored uploads whose files went up and are not marked in the library yet.
    QList<nvl::ManagedObjectID> m_uploadedFileUploadIDs;
    QString m_additionalDescription;

    static constexpr qint64 UploadMarksSaveInterval = 1000;
    // Main thread only (the connections' reports).
    QElapsedTimer m_lastUploadMarksSave;

    std::atomic<qint64> m_totalBytes{0};
    std::atomic<qint64> m_completedBytes{0};
    std::atomic<bool> m_ended{false};
    std::atomic<bool> m_canAskUser{false};
    std::atomic<bool> m_refusedUnaskedHostKey{false};
};
