#pragma once

#include "connections/NVLPublishFileUpload.h"

#include "platform/foundation/Error.h"

#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class NVLPublishLog;
class NVLServer;
class NVLServerConnection;

inline const QString NVLPublishingErrorDomain = QStringLiteral("NVLPublishingErrorDomain");

namespace NVLPublishingError {
// A connection, session, folder or local-file failure.
constexpr int ConnectionFailed = 10001;
// The local file of an FTP upload cannot be opened.
constexpr int LocalFileUnreadable = 10002;
constexpr int NoPassword = 10004;
} // namespace NVLPublishingError

// What a connection reports. Every message has a default that ignores it. Messages come on the
// GUI thread unless a transport says otherwise; connectionForServer's password question comes on
// the transport's worker thread while a request starts.
class NVLServerConnectionDelegate {
public:
    virtual void connectionDidOpen(NVLServerConnection*) {}
    virtual void connectionDidEncounterError(NVLServerConnection*, const nvl::Error&) {}
    virtual void connectionDidCancel(NVLServerConnection*) {}
    // So many more bytes of the current job were sent.
    virtual void connectionDidProcessDataOfLength(NVLServerConnection*, quint64) {}
    // A listing finished: one entry per remote item (keys "filename", "fileSize", "fileType", ...),
    // the folder's full remote path.
    virtual void connectionDidRetrieveFileList(NVLServerConnection*, const QList<QVariantMap>&, const QString&) {}
    virtual void connectionWillStartUploadingFile(NVLServerConnection*, const std::shared_ptr<NVLPublishFileUpload>&) {}
    virtual void connectionDidFinishUploadingFile(NVLServerConnection*, const std::shared_ptr<NVLPublishFileUpload>&) {}
    // Every job of the batch was written.
    virtual void connectionDidFinishUploading(NVLServerConnection*) {}
    // The server's password when the connection has none; empty for none.
    virtual QString connectionGetPasswordForServer(NVLServerConnection*, const nvl::ManagedObjectID&) { return {}; }
    // The server refused the password the connection had: another one to try; empty for none. On
    // the transport's worker thread.
    virtual QString connectionGetNewPasswordForServer(NVLServerConnection*, const nvl::ManagedObjectID&) { return {}; }

protected:
    ~NVLServerConnectionDelegate() = default;
};

// One server's transport: lists and creates remote folders and writes batches of upload jobs,
// working off the GUI thread and reporting to its delegate. Everything the transport needs of
// the server is copied when the connection is made (on the server's context thread), so the
// connection never reads library objects afterwards.
//
// Made by connectionForServer; held by std::shared_ptr, since queued work keeps it alive.
class NVLServerConnection : public std::enable_shared_from_this<NVLServerConnection> {
public:
    enum ConnectionMode : quint64 { ListingFiles = 0, WritingFiles = 2, CreatingDirectory = 3 };

    virtual ~NVLServerConnection();
    NVLServerConnection(const NVLServerConnection&) = delete;
    NVLServerConnection& operator=(const NVLServerConnection&) = delete;

    // The transport for the server's protocol; null for a protocol without one (numbers above 5).
    // Call on the server's context
    // thread. The log (may be null) gets the connection's header and dialogue.
    static std::shared_ptr<NVLServerConnection> connectionForServer(NVLServer* server, NVLPublishLog* log);

    // Start work; true means only that it started, the outcome comes through the delegate. False
    // carries an error when the transport could tell at once. The base answers false, no error.
    [[nodiscard]] virtual nvl::Result<bool> listFilesAtPath(const QString& path);
    [[nodiscard]] virtual nvl::Result<bool> writeFiles(const NVLPublishFileUploads& uploads);
    [[nodiscard]] virtual nvl::Result<bool> createDirectoryAtPath(const QString& path);
    [[nodiscard]] virtual nvl::Result<bool> readFileAtPath(const QString& path);
    // Stops the work in progress; the transport reports connectionDidCancel.
    virtual void cancel() {}
    virtual void disconnect() {}
    // The folder the server puts the user in at login: empty before an FTP or SFTP login and always
    // for the transports without one (S3, File Export); "/" for WebDAV.
    virtual QString homeDirectory() const { return {}; }

    void writeLineToLog(const QString& line) const;

    NVLServerConnectionDelegate* delegate() const { return m_delegate.load(); }
    void setDelegate(NVLServerConnectionDelegate* delegate) { m_delegate.store(delegate); }
    const nvl::ManagedObjectID& serverID() const { return m_serverID; }
    const QString& serverIdentifier() const { return m_serverIdentifier; }
    QUrl URL() const { return m_URL; }
    QString userName() const { return m_userName; }
    qint64 protocol() const { return m_protocol; }
    bool debugMode() const { return m_debugMode; }
    quint64 connectionMode() const { return m_connectionMode.load(); }
    QString path() const;
    std::shared_ptr<NVLPublishFileUpload> currentFileUpload() const;
    NVLPublishFileUploads filesToWrite() const;

protected:
    NVLServerConnection(NVLServer* server, NVLPublishLog* log);

    // The password copied from the server, else the delegate's answer; error 10004 when neither
    // gives one, telling why the keychain could not be read when that was the cause. For the
    // transports that log in with a password.
    [[nodiscard]] nvl::Result<QString> passwordForRequest();
    // After the server refused the password: the delegate's new one, which later requests use;
    // none when it has none.
    std::optional<QString> passwordAfterRefusal();

    void setConnectionMode(quint64 mode) { m_connectionMode.store(mode); }
    void setPath(const QString& path);
    void setCurrentFileUpload(const std::shared_ptr<NVLPublishFileUpload>& upload);
    void setFilesToWrite(const NVLPublishFileUploads& uploads);
    // Runs fn on the GUI thread and waits for it (at once when already there).
    static void onMainThread(const std::function<void()>& fn);
    // Hands a report to the delegate on the GUI thread without waiting: a round trip per chunk or per
    // file to a busy GUI thread slows the upload. The main queue delivers it before any report queued
    // after it (onMainThread's too); once the connection is gone, it is dropped.
    void postToDelegate(std::function<void(NVLServerConnectionDelegate*)> report);
    void reportDataProcessed(quint64 length);
    void reportWillStartUploadingFile(const std::shared_ptr<NVLPublishFileUpload>& upload);

    NVLPublishLog* log() const { return m_log; }

private:
    NVLPublishLog* m_log = nullptr;
    nvl::ManagedObjectID m_serverID;
    QString m_serverIdentifier;
    QUrl m_URL;
    QString m_userName;
    QString m_password;
    // Why the server's kept password could not be read; reported in place of trying none.
    std::optional<nvl::Error> m_passwordError;
    qint64 m_protocol = 0;
    bool m_debugMode = false;
    std::atomic<NVLServerConnectionDelegate*> m_delegate{nullptr};
    std::atomic<quint64> m_connectionMode{ListingFiles};

    mutable std::mutex m_mutex; // path, current job, batch, password
    QString m_path;
    std::shared_ptr<NVLPublishFileUpload> m_currentFileUpload;
    NVLPublishFileUploads m_filesToWrite;
};
