#pragma once

#include "connections/NVLPublishFileUpload.h"
#include "connections/NVLSecureFTPConnection.h"
#include "connections/NVLServerConnection.h"

#include "platform/foundation/Error.h"
#include "platform/foundation/Operation.h"

#include <QHash>
#include <QMutex>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class NVLLibraryManager;
class NVLPublishLog;

namespace nvl {
class ManagedObjectContext;
} // namespace nvl

// Uploads one file outside a publish (a file chosen in an item editor, to link from a
// description): finds the job's server in a context of its own, makes a connection for it and
// reports bytes sent. The password is the one this run holds for the server (typed in its
// settings or a publish's prompt), else the keyring's, as a publish has them; without either the
// error says where to give one (nothing is asked here). An SSH host key this computer has not seen
// is put to the same question a publish asks (on the GUI thread, while the upload waits); without
// one it is refused.
class NVLFileUploadOperation final : public nvl::Operation,
                                     public NVLServerConnectionDelegate,
                                     public NVLSecureFTPConnectionDelegate {
    Q_OBJECT

public:
    // Made on the GUI thread: the passwords this run holds are read from the main context.
    NVLFileUploadOperation(std::shared_ptr<NVLPublishFileUpload> upload, NVLLibraryManager* libraryManager,
                           NVLPublishLog* log);
    ~NVLFileUploadOperation() override;

    using HostKeyQuestion = NVLHostKeyQuestion;
    // Set before the operation starts.
    void setHostKeyQuestion(HostKeyQuestion question) { m_hostKeyQuestion = std::move(question); }

    bool isAsynchronous() const override { return true; }
    void cancel() override;

    std::shared_ptr<NVLPublishFileUpload> upload() const { return m_upload; }
    // Absent after success and after a cancel.
    std::optional<nvl::Error> operationError() const;
    // The file's size (-1 until known) and the bytes sent.
    qint64 totalByteCount() const { return m_totalBytes.load(); }
    qint64 completedByteCount() const { return m_completedBytes.load(); }
    // "Preparing to upload file…", then the file's name; "x of y" in binary units.
    QString localizedDescription() const;
    QString localizedAdditionalDescription() const;

    void connectionDidEncounterError(NVLServerConnection* connection, const nvl::Error& error) override;
    void connectionDidProcessDataOfLength(NVLServerConnection* connection, quint64 length) override;
    void connectionDidFinishUploading(NVLServerConnection* connection) override;
    void connectionDidCancel(NVLServerConnection* connection) override;
    QString connectionGetPasswordForServer(NVLServerConnection* connection,
                                           const nvl::ManagedObjectID& serverID) override;
    bool secureFTPConnectionShouldAcceptHostKey(NVLSecureFTPConnection* connection, const QString& host,
                                                const QString& keyType, const QString& fingerprint) override;

Q_SIGNALS:
    void progressChanged();

protected:
    void main() override;

private:
    void finishAndReportError(const std::optional<nvl::Error>& error);
    void updateAdditionalDescription();

    std::shared_ptr<NVLPublishFileUpload> m_upload;
    NVLPublishLog* m_log;
    std::unique_ptr<nvl::ManagedObjectContext> m_privateContext;
    // By server identifier; read only after construction.
    QHash<QString, QString> m_passwords;

    mutable QMutex m_mutex;
    std::shared_ptr<NVLServerConnection> m_serverConnection;
    std::optional<nvl::Error> m_operationError;
    QString m_description;
    QString m_additionalDescription;
    std::atomic<qint64> m_totalBytes{-1};
    std::atomic<qint64> m_completedBytes{0};
    std::atomic<bool> m_ended{false};
    HostKeyQuestion m_hostKeyQuestion;
};
