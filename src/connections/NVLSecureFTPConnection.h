#pragma once

#include "connections/NVLServerConnection.h"

#include "platform/foundation/OperationQueue.h"

#include <QSet>

#include <chrono>
#include <functional>

struct _LIBSSH2_SESSION;
struct _LIBSSH2_SFTP;
struct _LIBSSH2_USERAUTH_KBDINT_PROMPT;
struct _LIBSSH2_USERAUTH_KBDINT_RESPONSE;

class NVLSecureFTPConnection;

// Whether a host key this computer has not seen for the host is to be trusted: asked on the GUI
// thread, answered once through the completion (false refuses the key).
using NVLHostKeyAnswer = std::function<void(bool trusted)>;
using NVLHostKeyQuestion = std::function<void(const QString& host, const QString& keyType, const QString& fingerprint,
                                              NVLHostKeyAnswer answer)>;

// What an SFTP connection asks beyond the common messages; a delegate of an SFTP connection may
// adopt it too. Both messages come on the connection's worker thread.
class NVLSecureFTPConnectionDelegate {
public:
    // The private key's passphrase; empty for none.
    virtual QString secureFTPConnectionKeysPassphraseForServer(NVLSecureFTPConnection*, const nvl::ManagedObjectID&)
    {
        return {};
    }
    // The server showed a host key this computer has not seen for it: accept it (it is then kept)
    // or not. The fingerprint reads "SHA256:" and the key's SHA-256 in unpadded Base64.
    virtual bool secureFTPConnectionShouldAcceptHostKey(NVLSecureFTPConnection*, const QString& host,
                                                        const QString& keyType, const QString& fingerprint)
    {
        Q_UNUSED(host)
        Q_UNUSED(keyType)
        Q_UNUSED(fingerprint)
        return false;
    }

protected:
    ~NVLSecureFTPConnectionDelegate() = default;
};

// The transport of SFTP servers: its own TCP socket and a blocking libssh2 session on a worker
// queue of the connection's own; one session and SFTP channel serve every request of the
// connection, so a batch needs one login. Logs in with the password, keyboard-interactive answers
// or a key pair from files. The server's host key is checked against Nivolo's own known-hosts
// file: an unknown key is accepted only through the delegate, a changed one is refused.
class NVLSecureFTPConnection final : public NVLServerConnection {
public:
    NVLSecureFTPConnection(NVLServer* server, NVLPublishLog* log);
    ~NVLSecureFTPConnection() override;

    [[nodiscard]] nvl::Result<bool> listFilesAtPath(const QString& path) override;
    [[nodiscard]] nvl::Result<bool> createDirectoryAtPath(const QString& path) override;
    [[nodiscard]] nvl::Result<bool> writeFiles(const NVLPublishFileUploads& uploads) override;
    [[nodiscard]] nvl::Result<bool> writeFile(const std::shared_ptr<NVLPublishFileUpload>& upload);
    // Closes the connection's socket at once and reports connectionDidCancel on the calling thread;
    // the next request connects anew.
    void cancel() override;

    // How long connecting may take, and how long the server may leave a request unanswered.
    void setTimeouts(std::chrono::milliseconds connectTimeout, std::chrono::milliseconds stallTimeout);
    // Where host keys are kept; by default "known_hosts" in the application's data folder.
    static QString defaultKnownHostsPath();
    // Why a server refuses an RSA key at login, as the login error and the key chooser say it.
    static QString refusedRSAKeyReason();
    // Whether the key is an RSA key: its public key file, the one beside the private key, or the
    // private key file itself (PEM or OpenSSH format) says so.
    static bool isRSAKey(const QString& publicKeyFile, const QString& privateKeyFile);
    void setKnownHostsPath(const QString& path) { m_knownHostsPath = path; }

    QString homeDirectory() const override;
    QString fullPath() const;

private:
    [[nodiscard]] bool startSession();
    [[nodiscard]] nvl::Result<void> openSession();
    [[nodiscard]] nvl::Result<void> connectSocket();
    [[nodiscard]] nvl::Result<void> checkHostKey();
    [[nodiscard]] nvl::Result<void> authenticate();
    [[nodiscard]] nvl::Result<void> authenticateWithKeys();
    void list();
    void makeDirectory();
    void upload(const std::shared_ptr<NVLPublishFileUpload>& upload);
    [[nodiscard]] nvl::Result<void> sendFile(const std::shared_ptr<NVLPublishFileUpload>& upload);
    void jobComplete(const std::shared_ptr<NVLPublishFileUpload>& upload);
    [[nodiscard]] nvl::Result<void> replaceWithUploadedFile(const QByteArray& uploaded, const QByteArray& remote);
    // The session's last error; one that leaves the session unusable shuts its socket (noteFailure).
    [[nodiscard]] nvl::Error sessionError();
    void noteFailure(int code);
    // The error of a failed write, naming a full disk where the server's answer does not.
    [[nodiscard]] nvl::Error writeError(const QByteArray& remote);
    void reportError(const nvl::Error& error);
    void closeSession();
    void dropSFTPChannel();
    QVariantMap entryForName(const QByteArray& name, const void* attributes);
    template <class Fn>
    void enqueue(Fn fn);
    static void keyboardInteractiveCallback(const char* name, int nameLength, const char* instruction,
                                            int instructionLength, int promptCount,
                                            const _LIBSSH2_USERAUTH_KBDINT_PROMPT* prompts,
                                            _LIBSSH2_USERAUTH_KBDINT_RESPONSE* responses, void** abstract);

    nvl::OperationQueue m_operationQueue;
    _LIBSSH2_SESSION* m_session = nullptr;
    _LIBSSH2_SFTP* m_sftp = nullptr;
    std::atomic<int> m_socket{-1};
    std::atomic<bool> m_cancelOperation{false};
    std::atomic<bool> m_cancelled{false};
    bool m_authenticated = false;
    // The server stopped answering or the socket failed: the session is ended without a goodbye.
    bool m_broken = false;
    QString m_fullPath;
    QString m_homeDirectory;
    QByteArray m_keyboardInteractivePassword;
    // The folders of this batch's files that are there (seen or made); the worker's alone.
    QSet<QByteArray> m_checkedFolders;

    bool m_usePasswordlessSSH = false;
    QString m_publicKeyFile;
    QString m_privateKeyFile;
    QString m_keysPassphrase;
    // Why the kept key passphrase could not be read; reported in place of trying none.
    std::optional<nvl::Error> m_keysPassphraseError;
    QString m_knownHostsPath;
    std::chrono::milliseconds m_connectTimeout{std::chrono::seconds(30)};
    std::chrono::milliseconds m_stallTimeout{std::chrono::seconds(60)};
    mutable std::mutex m_stateMutex;
};
