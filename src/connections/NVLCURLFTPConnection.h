#pragma once

#include "connections/NVLServerConnection.h"

#include "platform/foundation/OperationQueue.h"

#include <QByteArray>
#include <QFile>

#include <chrono>
#include <set>

inline const QString NVLCURLErrorDomain = QStringLiteral("NVLCURLErrorDomain");

// The transport of FTP and FTP over TLS (explicit TLS on the normal port) servers, on libcurl's
// easy interface. Requests run one at a time on a worker queue of the connection's own; each makes
// its own handle, and a batch of uploads goes through one handle, so the batch needs one login.
// The first request learns the login folder from the server's answer to PWD.
//
// The protocol dialogue goes to the publish log with the password masked. TLS certificates are
// verified unless the server's settings turn that off (the log then says so); the host name is
// always checked. Cancelling closes the connection's sockets at once.
class NVLCURLFTPConnection final : public NVLServerConnection {
public:
    NVLCURLFTPConnection(NVLServer* server, NVLPublishLog* log);
    ~NVLCURLFTPConnection() override;

    [[nodiscard]] nvl::Result<bool> listFilesAtPath(const QString& path) override;
    [[nodiscard]] nvl::Result<bool> createDirectoryAtPath(const QString& path) override;
    [[nodiscard]] nvl::Result<bool> writeFiles(const NVLPublishFileUploads& uploads) override;
    void cancel() override;

    // How long connecting (TCP and TLS) may take, and how long a connected request may go without
    // moving a byte or hearing from the server.
    void setTimeouts(std::chrono::milliseconds connectTimeout, std::chrono::milliseconds stallTimeout);

    QString homeDirectory() const override;
    bool usePassiveMode() const { return m_usePassiveMode; }
    bool verifyPeerCertificate() const { return m_verifyPeerCertificate; }

    // The URL libcurl gets for a remote path: an absolute path is taken from the server's root
    // (the URL path begins with two slashes), a relative one from the login folder; folders (when
    // listing or creating) end with a slash. Segments are percent-encoded; a path with control
    // characters is refused.
    [[nodiscard]] nvl::Result<QByteArray> URLForPath(const QString& path, quint64 mode) const;
    // The folder named by the last "257 " reply line, between its first two double quotes.
    static QString currentDirectoryInReplies(const QByteArray& replies);
    // The last reply line with a 4xx or 5xx code ("552 Disk full"); empty when there is none.
    static QString lastRefusalInReplies(const QByteArray& replies);
    // A dialogue line as the log shows it: "<", ">" or "*" and the text, a PASS command masked.
    static QString dialogueLineForLog(int type, const QByteArray& data);

private:
    struct Request;

    void startListing(bool createDirectory);
    void startWriting();
    [[nodiscard]] nvl::Result<void> setUpHandle(Request& request);
    [[nodiscard]] nvl::Result<void> createHandle(Request& request);
    [[nodiscard]] nvl::Result<void> perform(Request& request);
    [[nodiscard]] nvl::Result<void> writeFile(Request& request, const std::shared_ptr<NVLPublishFileUpload>& upload);
    // Renames the uploaded file in folder over name, deleting name first where the server refuses.
    [[nodiscard]] nvl::Result<void> replaceWithUploadedFile(Request& request, const QString& folder,
                                                            const QString& uploadedName, const QString& name);
    void handleError(const nvl::Error& error);
    [[nodiscard]] nvl::Error curlError(int code, const char* errorBuffer) const;
    [[nodiscard]] nvl::Result<void> openLocalFile(const std::shared_ptr<NVLPublishFileUpload>& upload);

    static size_t headerCallback(char* data, size_t size, size_t count, void* userData);
    static size_t writeCallback(char* data, size_t size, size_t count, void* userData);
    static size_t readCallback(char* buffer, size_t size, size_t count, void* userData);
    static int progressCallback(void* userData, qint64, qint64, qint64, qint64);
    static int debugCallback(void*, int type, char* data, size_t size, void* userData);
    static int openSocketCallback(void* userData, int purpose, void* address);
    static int closeSocketCallback(void* userData, int socket);

    bool m_usePassiveMode = true;
    bool m_useEPSV = true;
    bool m_useEPRT = false;
    bool m_keepAlive = false;
    bool m_verifyPeerCertificate = true;
    std::atomic<bool> m_cancelled{false};
    std::chrono::milliseconds m_connectTimeout{std::chrono::seconds(30)};
    std::chrono::milliseconds m_stallTimeout{std::chrono::seconds(60)};

    nvl::OperationQueue m_operationQueue;
    QFile m_currentFile;
    QByteArray m_unreadReplies;
    QByteArray m_headerData;
    QByteArray m_resourceData;

    mutable std::mutex m_stateMutex; // home folder, open sockets
    QString m_homeDirectory;
    bool m_knowsHomeDirectory = false;
    std::set<int> m_openSockets;
};
