#include "connections/NVLSecureFTPConnection.h"

#include "connections/NVLFileListEntry.h"
#include "model/publishing/NVLSFTPServerSettings.h"
#include "model/publishing/NVLServer.h"

#include "platform/foundation/UserDefaults.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTimeZone>

#include <libssh2.h>
#include <libssh2_sftp.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// What one write hands to the SSH library, which keeps it all in flight at once: over a line with
// latency a small buffer leaves the line idle while the server's acknowledgements come back.
constexpr qint64 ChunkSize = 0x200000;
// Long UTF-8 names fit: a name may take 255 bytes on most file systems, a path much more.
constexpr size_t NameBufferSize = 8192;

QString translated(const char* text)
{
    return QCoreApplication::translate("Localizable", text);
}

nvl::Error connectionError(const QString& description, int code = NVLPublishingError::ConnectionFailed)
{
    return nvl::Error(NVLPublishingErrorDomain, code, description);
}

void initializeSSH()
{
    static const int result = libssh2_init(0);
    if (result != 0) {
        qWarning("libssh2_init failed, result = %d", result);
    }
}

QString sshErrorText(int code)
{
    switch (code) {
    case LIBSSH2_ERROR_SOCKET_NONE:
    case LIBSSH2_ERROR_SOCKET_DISCONNECT:
    case LIBSSH2_ERROR_SOCKET_RECV:
    case LIBSSH2_ERROR_SOCKET_SEND:
        return translated("The connection to the server was lost.");
    case LIBSSH2_ERROR_BANNER_RECV:
    case LIBSSH2_ERROR_BANNER_SEND:
        return translated("The server did not answer as an SSH server.");
    case LIBSSH2_ERROR_KEX_FAILURE:
        return translated("No key exchange method was agreed with the server.");
    case LIBSSH2_ERROR_TIMEOUT:
        return translated("The server did not answer in time.");
    case LIBSSH2_ERROR_HOSTKEY_INIT:
    case LIBSSH2_ERROR_HOSTKEY_SIGN:
        return translated("The server's host key could not be used.");
    case LIBSSH2_ERROR_AUTHENTICATION_FAILED:
        return translated("The server refused the user name or password.");
    case LIBSSH2_ERROR_PUBLICKEY_UNVERIFIED:
        return translated("The server refused the key.");
    case LIBSSH2_ERROR_FILE:
        return translated("The key file could not be read.");
    case LIBSSH2_ERROR_CHANNEL_FAILURE:
        return translated("The server refused the SFTP channel.");
    default:
        return {};
    }
}

QString sftpErrorText(unsigned long code)
{
    switch (code) {
    case LIBSSH2_FX_NO_SUCH_FILE:
    case LIBSSH2_FX_NO_SUCH_PATH:
        return translated("No such file or folder.");
    case LIBSSH2_FX_PERMISSION_DENIED:
        return translated("Permission denied.");
    case LIBSSH2_FX_FAILURE:
        return translated("The server could not carry out the operation.");
    case LIBSSH2_FX_FILE_ALREADY_EXISTS:
        return translated("The file already exists.");
    case LIBSSH2_FX_WRITE_PROTECT:
        return translated("The server's disk is write-protected.");
    case LIBSSH2_FX_NO_SPACE_ON_FILESYSTEM:
    case LIBSSH2_FX_QUOTA_EXCEEDED:
        return translated("The server has no space left.");
    case LIBSSH2_FX_NOT_A_DIRECTORY:
        return translated("Not a folder.");
    case LIBSSH2_FX_CONNECTION_LOST:
    case LIBSSH2_FX_NO_CONNECTION:
        return translated("The connection to the server was lost.");
    default:
        return {};
    }
}

QString keyTypeName(int type)
{
    switch (type) {
    case LIBSSH2_HOSTKEY_TYPE_RSA:
        return QStringLiteral("ssh-rsa");
    case LIBSSH2_HOSTKEY_TYPE_DSS:
        return QStringLiteral("ssh-dss");
    case LIBSSH2_HOSTKEY_TYPE_ECDSA_256:
        return QStringLiteral("ecdsa-sha2-nistp256");
    case LIBSSH2_HOSTKEY_TYPE_ECDSA_384:
        return QStringLiteral("ecdsa-sha2-nistp384");
    case LIBSSH2_HOSTKEY_TYPE_ECDSA_521:
        return QStringLiteral("ecdsa-sha2-nistp521");
    case LIBSSH2_HOSTKEY_TYPE_ED25519:
        return QStringLiteral("ssh-ed25519");
    default:
        return QStringLiteral("unknown");
    }
}

int knownHostKeyBits(int type)
{
    switch (type) {
    case LIBSSH2_HOSTKEY_TYPE_RSA:
        return LIBSSH2_KNOWNHOST_KEY_SSHRSA;
    case LIBSSH2_HOSTKEY_TYPE_DSS:
        return LIBSSH2_KNOWNHOST_KEY_SSHDSS;
    case LIBSSH2_HOSTKEY_TYPE_ECDSA_256:
        return LIBSSH2_KNOWNHOST_KEY_ECDSA_256;
    case LIBSSH2_HOSTKEY_TYPE_ECDSA_384:
        return LIBSSH2_KNOWNHOST_KEY_ECDSA_384;
    case LIBSSH2_HOSTKEY_TYPE_ECDSA_521:
        return LIBSSH2_KNOWNHOST_KEY_ECDSA_521;
    case LIBSSH2_HOSTKEY_TYPE_ED25519:
        return LIBSSH2_KNOWNHOST_KEY_ED25519;
    default:
        return LIBSSH2_KNOWNHOST_KEY_UNKNOWN;
    }
}

struct KnownHosts {
    LIBSSH2_KNOWNHOSTS* hosts;
    ~KnownHosts() { libssh2_knownhost_free(hosts); }
};

QString fileTypeForPermissions(unsigned long permissions)
{
    switch (permissions & LIBSSH2_SFTP_S_IFMT) {
    case LIBSSH2_SFTP_S_IFREG:
        return NVLFileType::Regular;
    case LIBSSH2_SFTP_S_IFBLK:
        return NVLFileType::BlockSpecial;
    case LIBSSH2_SFTP_S_IFCHR:
        return NVLFileType::CharacterSpecial;
    case LIBSSH2_SFTP_S_IFDIR:
        return NVLFileType::Directory;
    case LIBSSH2_SFTP_S_IFLNK:
        return NVLFileType::SymbolicLink;
    case LIBSSH2_SFTP_S_IFSOCK:
        return NVLFileType::Socket;
    default:
        return NVLFileType::Unknown;
    }
}

// How long the goodbye to a server may take once the work is done or has failed.
constexpr long TeardownTimeoutMilliseconds = 2000;

// The temporary name a feed file goes up under, in its own folder, before it is renamed over the
// one the feed's readers fetch.
QByteArray temporaryPathForFeed(const QByteArray& remote)
{
    const qsizetype slash = remote.lastIndexOf('/');
    return remote.left(slash + 1) + '.' + remote.mid(slash + 1) + ".nivolo-upload";
}

// Whether the error leaves the session unusable: the server stopped answering or the socket failed.
bool breaksSession(int code)
{
    return code == LIBSSH2_ERROR_TIMEOUT || code == LIBSSH2_ERROR_SOCKET_SEND || code == LIBSSH2_ERROR_SOCKET_RECV ||
           code == LIBSSH2_ERROR_SOCKET_DISCONNECT || code == LIBSSH2_ERROR_SOCKET_TIMEOUT;
}

// Ends a session. A polite one says goodbye under a short time-out; a broken one has its socket shut
// first, so that libssh2's teardown fails at once instead of waiting on a server that is gone.
void tearDownSession(LIBSSH2_SESSION* session, LIBSSH2_SFTP* sftp, int socket, bool polite)
{
    if (!polite && socket >= 0) {
        ::shutdown(socket, SHUT_RDWR);
    }
    if (session != nullptr) {
        libssh2_session_set_timeout(session, TeardownTimeoutMilliseconds);
        if (polite) {
            if (sftp != nullptr) {
                libssh2_sftp_shutdown(sftp);
            }
            libssh2_session_disconnect_ex(session, SSH_DISCONNECT_BY_APPLICATION, "Normal Shutdown", "");
        } else if (sftp != nullptr) {
            libssh2_sftp_shutdown(sftp);
        }
        libssh2_session_free(session);
    }
    if (socket >= 0) {
        ::close(socket);
    }
}

// Where connections dropped by their last owner are ended: never on the thread that dropped them,
// which may be the GUI thread.
nvl::OperationQueue& teardownQueue()
{
    // Left alive at exit: a teardown still pending then has nothing left to wait for.
    static auto* queue = [] {
        auto* made = new nvl::OperationQueue;
        made->setName(QStringLiteral("NVLSecureFTPConnection teardown"));
        return made;
    }();
    return *queue;
}

} // namespace

NVLSecureFTPConnection::NVLSecureFTPConnection(NVLServer* server, NVLPublishLog* log)
    : NVLServerConnection(server, log), m_knownHostsPath(defaultKnownHostsPath())
{
    initializeSSH();
    if (NVLSFTPServerSettings* settings = server->sftpSettings()) {
        m_usePasswordlessSSH = settings->usePasswordlessSSH();
        m_publicKeyFile = settings->publicKeyFileURL().toLocalFile();
        m_privateKeyFile = settings->privateKeyFileURL().toLocalFile();
        if (auto passphrase = settings->readKeysPassphrase()) {
            m_keysPassphrase = *passphrase;
        } else {
            m_keysPassphraseError = passphrase.error();
        }
    }
    m_operationQueue.setName(QStringLiteral("NVLSecureFTPConnection"));
    m_operationQueue.setMaxConcurrentOperationCount(1);
}

NVLSecureFTPConnection::~NVLSecureFTPConnection()
{
    m_cancelOperation.store(true);
    m_operationQueue.cancelAllOperations();
    m_operationQueue.waitUntilAllOperationsAreFinished();
    LIBSSH2_SESSION* session = std::exchange(m_session, nullptr);
    LIBSSH2_SFTP* sftp = std::exchange(m_sftp, nullptr);
    const int socket = m_socket.exchange(-1);
    const bool polite = !m_cancelled.load() && !m_broken;
    if (session != nullptr || socket >= 0) {
        teardownQueue().addOperationWithBlock(
            [session, sftp, socket, polite] { tearDownSession(session, sftp, socket, polite); });
    }
}

QString NVLSecureFTPConnection::defaultKnownHostsPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/known_hosts");
}

void NVLSecureFTPConnection::setTimeouts(std::chrono::milliseconds connectTimeout,
                                         std::chrono::milliseconds stallTimeout)
{
    m_connectTimeout = connectTimeout;
    m_stallTimeout = stallTimeout;
}

QString NVLSecureFTPConnection::homeDirectory() const
{
    std::lock_guard lock(m_stateMutex);
    return m_homeDirectory;
}

QString NVLSecureFTPConnection::fullPath() const
{
    std::lock_guard lock(m_stateMutex);
    return m_fullPath;
}

template <class Fn>
void NVLSecureFTPConnection::enqueue(Fn fn)
{
    auto self = std::static_pointer_cast<NVLSecureFTPConnection>(shared_from_this());
    m_operationQueue.addOperationWithBlock([self, fn] { fn(self.get()); });
}

nvl::Result<bool> NVLSecureFTPConnection::listFilesAtPath(const QString& path)
{
    setPath(path);
    setConnectionMode(ListingFiles);
    writeLineToLog(QStringLiteral("Listing files at path: %1").arg(path));
    enqueue([](NVLSecureFTPConnection* connection) { connection->list(); });
    return true;
}

nvl::Result<bool> NVLSecureFTPConnection::createDirectoryAtPath(const QString& path)
{
    setPath(path);
    writeLineToLog(QStringLiteral("Creating directory at path: %1").arg(path));
    enqueue([](NVLSecureFTPConnection* connection) { connection->makeDirectory(); });
    return true;
}

nvl::Result<bool> NVLSecureFTPConnection::writeFiles(const NVLPublishFileUploads& uploads)
{
    setFilesToWrite(uploads);
    enqueue([](NVLSecureFTPConnection* connection) { connection->m_checkedFolders.clear(); });
    if (uploads.isEmpty()) {
        onMainThread([this] {
            if (NVLServerConnectionDelegate* connectionDelegate = delegate()) {
                connectionDelegate->connectionDidFinishUploading(this);
            }
        });
        return true;
    }
    return writeFile(uploads.first());
}

nvl::Result<bool> NVLSecureFTPConnection::writeFile(const std::shared_ptr<NVLPublishFileUpload>& upload)
{
    setConnectionMode(WritingFiles);
    setCurrentFileUpload(upload);
    setPath(upload->pathOnServer);
    writeLineToLog(QStringLiteral("Writing file: %1").arg(upload->pathOnServer));
    enqueue([upload](NVLSecureFTPConnection* connection) { connection->upload(upload); });
    return true;
}

void NVLSecureFTPConnection::cancel()
{
    m_cancelOperation.store(true);
    m_cancelled.store(true);
    // A blocking call waiting on the server returns at once when its socket is shut down.
    if (const int socket = m_socket.load(); socket >= 0) {
        ::shutdown(socket, SHUT_RDWR);
    }
    if (NVLServerConnectionDelegate* connectionDelegate = delegate()) {
        connectionDelegate->connectionDidCancel(this);
    }
}

nvl::Result<void> NVLSecureFTPConnection::connectSocket()
{
    const QUrl url = URL();
    const QByteArray host = url.host().toUtf8();
    const QByteArray port = QByteArray::number(url.port() > 0 ? url.port() : 22);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* addresses = nullptr;
    if (const int resolved = getaddrinfo(host.constData(), port.constData(), &hints, &addresses); resolved != 0) {
        return nvl::Unexpected(connectionError(QString::fromLocal8Bit(gai_strerror(resolved))));
    }
    int lastError = 0;
    bool socketFailed = false;
    for (addrinfo* address = addresses; address != nullptr && !m_cancelled.load(); address = address->ai_next) {
        const int socket = ::socket(address->ai_family, address->ai_socktype | SOCK_CLOEXEC, address->ai_protocol);
        if (socket < 0) {
            socketFailed = true;
            continue;
        }
        socketFailed = false;
        m_socket.store(socket);
        // Connects without blocking, so that the wait is bounded and a cancel ends it.
        const int flags = fcntl(socket, F_GETFL);
        fcntl(socket, F_SETFL, flags | O_NONBLOCK);
        int error = ::connect(socket, address->ai_addr, address->ai_addrlen) == 0 ? 0 : errno;
        if (error == EINPROGRESS) {
            pollfd waiting{socket, POLLOUT, 0};
            const int ready = ::poll(&waiting, 1, int(m_connectTimeout.count()));
            socklen_t length = sizeof(error);
            error = ready == 0 ? ETIMEDOUT : 0;
            if (ready > 0 && getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &length) != 0) {
                error = errno;
            }
        }
        if (error == 0 && !m_cancelled.load()) {
            fcntl(socket, F_SETFL, flags);
            // SFTP is a talk of small requests and answers: without this each one may wait for the
            // delayed acknowledgement of the last (tens of milliseconds).
            const int noDelay = 1;
            setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof(noDelay));
            freeaddrinfo(addresses);
            return nvl::ok();
        }
        lastError = error;
        m_socket.store(-1);
        ::close(socket);
    }
    freeaddrinfo(addresses);
    const QString reason = socketFailed     ? translated("A socket issue occurred.")
                           : lastError != 0 ? QString::fromLocal8Bit(std::strerror(lastError))
                                            : translated("An unknown error occurred (%1).").arg(lastError);
    return nvl::Unexpected(connectionError(translated("Unable to connect to %1: %2").arg(url.host(), reason)));
}

nvl::Result<void> NVLSecureFTPConnection::checkHostKey()
{
    size_t keyLength = 0;
    int keyType = 0;
    const char* key = libssh2_session_hostkey(m_session, &keyLength, &keyType);
    const char* hash = libssh2_hostkey_hash(m_session, LIBSSH2_HOSTKEY_HASH_SHA256);
    if (key == nullptr || hash == nullptr) {
        return nvl::Unexpected(sessionError());
    }
    const QUrl url = URL();
    const int port = url.port() > 0 ? url.port() : 22;
    const QByteArray host = url.host().toUtf8();
    const QByteArray hostEntry = port == 22 ? host : "[" + host + "]:" + QByteArray::number(port);
    KnownHosts known{libssh2_knownhost_init(m_session)};
    if (known.hosts == nullptr) {
        return nvl::Unexpected(sessionError());
    }
    const QByteArray path = QFile::encodeName(m_knownHostsPath);
    if (QFileInfo::exists(m_knownHostsPath) &&
        libssh2_knownhost_readfile(known.hosts, path.constData(), LIBSSH2_KNOWNHOST_FILE_OPENSSH) < 0) {
        return nvl::Unexpected(
            connectionError(translated("The known-hosts file “%1” cannot be read.").arg(m_knownHostsPath)));
    }
    libssh2_knownhost* found = nullptr;
    const int typeMask = LIBSSH2_KNOWNHOST_TYPE_PLAIN | LIBSSH2_KNOWNHOST_KEYENC_RAW | knownHostKeyBits(keyType);
    const int check = libssh2_knownhost_checkp(known.hosts, host.constData(), port, key, keyLength, typeMask, &found);
    const QString fingerprint =
        QStringLiteral("SHA256:") + QString::fromLatin1(QByteArray(hash, 32).toBase64(QByteArray::OmitTrailingEquals));
    if (check == LIBSSH2_KNOWNHOST_CHECK_MATCH) {
        return nvl::ok();
    }
    if (check == LIBSSH2_KNOWNHOST_CHECK_MISMATCH) {
        return nvl::Unexpected(connectionError(
            translated("The host key of %1 has changed (now %2 %3). The connection was refused, since someone may be "
                       "impersonating the server; if the server's key was replaced, remove its line from “%4”.")
                .arg(QString::fromUtf8(hostEntry), keyTypeName(keyType), fingerprint, m_knownHostsPath)));
    }
    writeLineToLog(
        QStringLiteral("Host key of %1: %2 %3").arg(QString::fromUtf8(hostEntry), keyTypeName(keyType), fingerprint));
    bool accepted = false;
    if (auto* secureDelegate = dynamic_cast<NVLSecureFTPConnectionDelegate*>(delegate())) {
        accepted = secureDelegate->secureFTPConnectionShouldAcceptHostKey(this, QString::fromUtf8(hostEntry),
                                                                          keyTypeName(keyType), fingerprint);
    }
    if (!accepted) {
        return nvl::Unexpected(
            connectionError(translated("The host key of %1 (%2 %3) is not known and was not accepted.")
                                .arg(QString::fromUtf8(hostEntry), keyTypeName(keyType), fingerprint)));
    }
    QDir().mkpath(QFileInfo(m_knownHostsPath).absolutePath());
    if (libssh2_knownhost_addc(known.hosts, hostEntry.constData(), nullptr, key, keyLength, nullptr, 0,
                               LIBSSH2_KNOWNHOST_TYPE_PLAIN | LIBSSH2_KNOWNHOST_KEYENC_RAW | knownHostKeyBits(keyType),
                               nullptr) != 0 ||
        libssh2_knownhost_writefile(known.hosts, path.constData(), LIBSSH2_KNOWNHOST_FILE_OPENSSH) != 0) {
        return nvl::Unexpected(
            connectionError(translated("The host key cannot be saved in “%1”.").arg(m_knownHostsPath)));
    }
    return nvl::ok();
}

void NVLSecureFTPConnection::keyboardInteractiveCallback(const char*, int, const char*, int, int promptCount,
                                                         const LIBSSH2_USERAUTH_KBDINT_PROMPT*,
                                                         LIBSSH2_USERAUTH_KBDINT_RESPONSE* response, void** abstract)
{
    auto* connection = static_cast<NVLSecureFTPConnection*>(*abstract);
    if (promptCount != 1 || connection == nullptr) {
        return;
    }
    const QByteArray& password = connection->m_keyboardInteractivePassword;
    response[0].text = static_cast<char*>(std::malloc(size_t(password.size()) + 1));
    if (response[0].text != nullptr) {
        std::memcpy(response[0].text, password.constData(), size_t(password.size()) + 1);
        response[0].length = unsigned(password.size());
    }
}

QString NVLSecureFTPConnection::refusedRSAKeyReason()
{
    return translated("The server may refuse RSA keys signed with SHA-1; an Ed25519 or ECDSA key works.");
}

bool NVLSecureFTPConnection::isRSAKey(const QString& publicKeyFile, const QString& privateKeyFile)
{
    // The public key names its type first; without one chosen, the one beside the private key does.
    const QStringList publicKeys{publicKeyFile,
                                 privateKeyFile.isEmpty() ? QString() : privateKeyFile + QStringLiteral(".pub")};
    for (const QString& path : publicKeys) {
        QFile file(path);
        if (!path.isEmpty() && file.open(QIODevice::ReadOnly)) {
            return file.read(8) == "ssh-rsa ";
        }
    }
    QFile file(privateKeyFile);
    if (privateKeyFile.isEmpty() || !file.open(QIODevice::ReadOnly)) {
        return false;
    }
    const QByteArray text = file.read(64 * 1024);
    if (text.contains("-----BEGIN RSA PRIVATE KEY-----")) {
        return true;
    }
    // OpenSSH's own format keeps the public key readable, encrypted or not: after the magic, the
    // cipher, the KDF, its options and the key count comes the public key, whose type leads.
    const QByteArray begin("-----BEGIN OPENSSH PRIVATE KEY-----");
    const qsizetype start = text.indexOf(begin);
    const qsizetype end = text.indexOf("-----END", start + 1);
    if (start < 0 || end < 0) {
        return false;
    }
    const QByteArray blob = QByteArray::fromBase64(
        text.mid(start + begin.size(), end - start - begin.size()).simplified().replace(' ', ""));
    return blob.startsWith(QByteArrayLiteral("openssh-key-v1\0")) && blob.left(512).contains("\0\0\0\x07ssh-rsa");
}

nvl::Result<void> NVLSecureFTPConnection::authenticateWithKeys()
{
    QString passphrase = m_keysPassphrase;
    if (passphrase.isEmpty()) {
        if (debugMode()) {
            writeLineToLog(QStringLiteral("Getting keys passphrase"));
        }
        if (auto* secureDelegate = dynamic_cast<NVLSecureFTPConnectionDelegate*>(delegate())) {
            passphrase = secureDelegate->secureFTPConnectionKeysPassphraseForServer(this, serverID());
        }
        if (passphrase.isEmpty() && m_keysPassphraseError) {
            return nvl::Unexpected(
                connectionError(translated("Could not read the SSH key passphrase from the keyring: %1")
                                    .arg(m_keysPassphraseError->localizedDescription()),
                                NVLPublishingError::NoPassword)
                    .setUnderlyingError(*m_keysPassphraseError));
        }
        if (passphrase.isEmpty()) {
            writeLineToLog(QStringLiteral("Using empty SSH key passphrase."));
        }
    }
    const QByteArray user = userName().toUtf8();
    const QByteArray publicKey = QFile::encodeName(m_publicKeyFile);
    const QByteArray privateKey = QFile::encodeName(m_privateKeyFile);
    const QByteArray secret = passphrase.toUtf8();
    if (libssh2_userauth_publickey_fromfile_ex(m_session, user.constData(), unsigned(user.size()),
                                               publicKey.isEmpty() ? nullptr : publicKey.constData(),
                                               privateKey.constData(), secret.constData()) == 0) {
        return nvl::ok();
    }
    nvl::Error error = sessionError();
    // This SSH library may sign RSA keys only with SHA-1, which current servers refuse.
    if (error.code() != LIBSSH2_ERROR_FILE && isRSAKey(m_publicKeyFile, m_privateKeyFile)) {
        error = connectionError(
                    translated("The server refused the RSA key “%1”. %2").arg(m_privateKeyFile, refusedRSAKeyReason()),
                    error.code())
                    .setUnderlyingError(error);
    }
    return nvl::Unexpected(error);
}

nvl::Result<void> NVLSecureFTPConnection::authenticate()
{
    if (m_usePasswordlessSSH) {
        return authenticateWithKeys();
    }
    auto password = passwordForRequest();
    if (!password) {
        return nvl::Unexpected(password.error());
    }
    const QByteArray user = userName().toUtf8();
    if (debugMode()) {
        writeLineToLog(QStringLiteral("Getting authentication methods"));
    }
    const char* methods = libssh2_userauth_list(m_session, user.constData(), unsigned(user.size()));
    if (methods == nullptr) {
        if (libssh2_userauth_authenticated(m_session) != 0) {
            return nvl::ok();
        }
        return nvl::Unexpected(sessionError());
    }
    const QStringList offered = QString::fromUtf8(methods).split(QLatin1Char(','));
    const bool byPassword = offered.contains(QStringLiteral("password"));
    if (!byPassword && !offered.contains(QStringLiteral("keyboard-interactive"))) {
        return nvl::Unexpected(nvl::Error(QStringLiteral("SFTP"), 30001,
                                          translated("Unable to authenticate with any of the following methods: %1")
                                              .arg(QString::fromUtf8(methods))));
    }
    const auto login = [&](const QString& password) {
        const QByteArray secret = password.toUtf8();
        if (byPassword) {
            if (debugMode()) {
                writeLineToLog(QStringLiteral("Authentication Method: password"));
            }
            return libssh2_userauth_password_ex(m_session, user.constData(), unsigned(user.size()), secret.constData(),
                                                unsigned(secret.size()), nullptr);
        }
        if (debugMode()) {
            writeLineToLog(QStringLiteral("Authentication Method: keyboard-interactive"));
        }
        m_keyboardInteractivePassword = secret;
        const int result = libssh2_userauth_keyboard_interactive_ex(m_session, user.constData(), unsigned(user.size()),
                                                                    keyboardInteractiveCallback);
        m_keyboardInteractivePassword.fill('\0');
        m_keyboardInteractivePassword.clear();
        return result;
    };
    int result = login(*password);
    // A wrong password is asked for once more (the server allows a few tries on one session);
    // a second refusal ends the login.
    if (result == LIBSSH2_ERROR_AUTHENTICATION_FAILED) {
        writeLineToLog(QStringLiteral("Authentication failed"));
        if (const std::optional<QString> again = passwordAfterRefusal()) {
            result = login(*again);
        }
    }
    if (result != 0) {
        return nvl::Unexpected(sessionError());
    }
    return nvl::ok();
}

nvl::Result<void> NVLSecureFTPConnection::openSession()
{
    if (auto connected = connectSocket(); !connected) {
        return connected;
    }
    m_session = libssh2_session_init_ex(nullptr, nullptr, nullptr, this);
    if (m_session == nullptr) {
        return nvl::Unexpected(connectionError(translated("The session could not be created.")));
    }
    libssh2_session_set_blocking(m_session, 1);
    libssh2_session_set_timeout(m_session, long(m_stallTimeout.count()));
    if (debugMode()) {
        libssh2_trace(m_session, 478);
    }
    if (const int result = libssh2_session_handshake(m_session, m_socket.load()); result != 0) {
        const QString text = sshErrorText(result);
        return nvl::Unexpected(
            connectionError(translated("Failed to start SSH session. %1")
                                .arg(text.isEmpty() ? translated("An error occurred starting the session.") : text),
                            result));
    }
    return checkHostKey();
}

bool NVLSecureFTPConnection::startSession()
{
    m_cancelOperation.store(false);
    m_cancelled.store(false);
    auto fail = [this](const nvl::Error& error) {
        reportError(error);
        return false;
    };
    if (m_session == nullptr) {
        if (auto opened = openSession(); !opened) {
            closeSession();
            return fail(opened.error());
        }
    }
    if (!m_authenticated) {
        if (auto authenticated = authenticate(); !authenticated) {
            return fail(authenticated.error());
        }
        m_authenticated = true;
    }
    if (m_sftp == nullptr) {
        m_sftp = libssh2_sftp_init(m_session);
        if (m_sftp == nullptr) {
            return fail(sessionError());
        }
        if (homeDirectory().isEmpty()) {
            QByteArray buffer(NameBufferSize, '\0');
            const int length = libssh2_sftp_realpath(m_sftp, "./", buffer.data(), unsigned(buffer.size()));
            std::lock_guard lock(m_stateMutex);
            m_homeDirectory = length > 0 ? QString::fromUtf8(buffer.constData(), length) : QStringLiteral("/");
        }
    }
    onMainThread([this] {
        if (NVLServerConnectionDelegate* connectionDelegate = delegate()) {
            connectionDelegate->connectionDidOpen(this);
        }
    });
    return true;
}

nvl::Error NVLSecureFTPConnection::sessionError()
{
    char* message = nullptr;
    int length = 0;
    int code = m_session != nullptr ? libssh2_session_last_error(m_session, &message, &length, 0) : 0;
    noteFailure(code);
    const QString libraryMessage = message != nullptr ? QString::fromUtf8(message, length) : QString();
    QString table;
    if (code == LIBSSH2_ERROR_SFTP_PROTOCOL && m_sftp != nullptr) {
        const unsigned long status = libssh2_sftp_last_error(m_sftp);
        code = int(status);
        table = sftpErrorText(status);
    } else {
        table = sshErrorText(code);
    }
    QString description = code == LIBSSH2_ERROR_AUTHENTICATION_FAILED ? libraryMessage : table;
    QString reason = code == LIBSSH2_ERROR_AUTHENTICATION_FAILED ? table : libraryMessage;
    if (description.isEmpty()) {
        description = reason.isEmpty() ? translated("An unknown error occurred.") : reason;
        reason.clear();
    }
    nvl::Error error(NVLPublishingErrorDomain, code, description);
    if (!reason.isEmpty() && reason != description) {
        error.setUserInfoValue(QStringLiteral("NSLocalizedFailureReason"), reason);
    }
    return error;
}

void NVLSecureFTPConnection::reportError(const nvl::Error& error)
{
    const bool cancelled = m_cancelled.load();
    m_cancelOperation.store(true);
    if (m_broken) {
        closeSession();
    }
    if (cancelled) {
        // The delegate heard of the cancel already; the socket is gone with it.
        closeSession();
        return;
    }
    QString text = error.localizedDescription();
    if (const QString reason = error.localizedFailureReason(); !reason.isEmpty()) {
        text += QLatin1Char(' ') + reason;
    }
    writeLineToLog(translated("Error: %1").arg(text));
    onMainThread([this, error] {
        if (NVLServerConnectionDelegate* connectionDelegate = delegate()) {
            connectionDelegate->connectionDidEncounterError(this, error);
        }
    });
}

void NVLSecureFTPConnection::dropSFTPChannel()
{
    if (m_sftp != nullptr) {
        libssh2_sftp_shutdown(m_sftp);
        m_sftp = nullptr;
    }
}

void NVLSecureFTPConnection::closeSession()
{
    const bool polite = !m_cancelled.load() && !m_broken;
    tearDownSession(std::exchange(m_session, nullptr), std::exchange(m_sftp, nullptr), m_socket.exchange(-1), polite);
    m_authenticated = false;
    m_broken = false;
}

void NVLSecureFTPConnection::noteFailure(int code)
{
    if (breaksSession(code)) {
        // Nothing more is said on this socket: libssh2's next calls (closing a handle, the channel)
        // then fail at once instead of each waiting out another time-out.
        m_broken = true;
        if (const int socket = m_socket.load(); socket >= 0) {
            ::shutdown(socket, SHUT_RDWR);
        }
    }
}

QVariantMap NVLSecureFTPConnection::entryForName(const QByteArray& name, const void* attributes)
{
    const auto* attrs = static_cast<const LIBSSH2_SFTP_ATTRIBUTES*>(attributes);
    QVariantMap entry{{NVLFileListEntry::FileName, QString::fromUtf8(name)}};
    QString type = NVLFileType::Unknown;
    if ((attrs->flags & LIBSSH2_SFTP_ATTR_PERMISSIONS) != 0) {
        type = fileTypeForPermissions(attrs->permissions);
    }
    entry.insert(NVLFileListEntry::FileType, type);
    if (type == NVLFileType::SymbolicLink) {
        QByteArray folder = path().toUtf8();
        if (folder.isEmpty()) {
            folder = homeDirectory().toUtf8();
        }
        const QByteArray linkPath = folder + (folder.endsWith('/') ? "" : "/") + name;
        QByteArray target(NameBufferSize, '\0');
        const int length = libssh2_sftp_symlink_ex(m_sftp, linkPath.constData(), unsigned(linkPath.size()),
                                                   target.data(), unsigned(target.size()), LIBSSH2_SFTP_READLINK);
        entry.insert(NVLFileListEntry::LinkDestination,
                     length > 0 ? QString::fromUtf8(target.constData(), length) : QString::fromUtf8(name));
    }
    if ((attrs->flags & LIBSSH2_SFTP_ATTR_SIZE) != 0) {
        entry.insert(NVLFileListEntry::FileSize, QVariant::fromValue<quint64>(attrs->filesize));
    }
    if ((attrs->flags & LIBSSH2_SFTP_ATTR_ACMODTIME) != 0) {
        entry.insert(NVLFileListEntry::DateModified,
                     QDateTime::fromSecsSinceEpoch(qint64(attrs->mtime), QTimeZone::utc()));
    }
    return entry;
}

void NVLSecureFTPConnection::list()
{
    if (!startSession()) {
        return;
    }
    QString folder = path();
    if (folder.isEmpty()) {
        folder = homeDirectory();
    }
    const QByteArray folderBytes = folder.toUtf8();
    QByteArray buffer(NameBufferSize, '\0');
    const int resolved = libssh2_sftp_realpath(m_sftp, folderBytes.constData(), buffer.data(), unsigned(buffer.size()));
    {
        std::lock_guard lock(m_stateMutex);
        if (resolved > 0) {
            m_fullPath = QString::fromUtf8(buffer.constData(), resolved);
        } else if (m_fullPath.isEmpty()) {
            m_fullPath = folder;
        }
    }
    LIBSSH2_SFTP_HANDLE* handle = libssh2_sftp_opendir(m_sftp, folderBytes.constData());
    if (handle == nullptr) {
        reportError(sessionError());
        return;
    }
    QList<QVariantMap> entries;
    while (!m_cancelOperation.load()) {
        LIBSSH2_SFTP_ATTRIBUTES attributes{};
        const int length = libssh2_sftp_readdir(handle, buffer.data(), size_t(buffer.size()), &attributes);
        if (length < 0) {
            libssh2_sftp_closedir(handle);
            reportError(sessionError());
            return;
        }
        if (length == 0) {
            break;
        }
        const QByteArray name(buffer.constData(), length);
        if (name == "." || name == "..") {
            continue;
        }
        writeLineToLog(QString::fromUtf8(name));
        entries.append(entryForName(name, &attributes));
    }
    libssh2_sftp_closedir(handle);
    if (m_cancelOperation.load()) {
        if (m_cancelled.load()) {
            closeSession();
        } else {
            dropSFTPChannel();
        }
        return;
    }
    const QString listed = fullPath();
    onMainThread([this, entries, listed] {
        if (NVLServerConnectionDelegate* connectionDelegate = delegate()) {
            connectionDelegate->connectionDidRetrieveFileList(this, entries, listed);
        }
    });
}

void NVLSecureFTPConnection::makeDirectory()
{
    if (!startSession()) {
        return;
    }
    const QByteArray folder = path().toUtf8();
    if (libssh2_sftp_mkdir_ex(m_sftp, folder.constData(), unsigned(folder.size()), 0755) != 0) {
        reportError(sessionError());
        return;
    }
    list();
}

void NVLSecureFTPConnection::upload(const std::shared_ptr<NVLPublishFileUpload>& upload)
{
    onMainThread([this, upload] {
        if (NVLServerConnectionDelegate* connectionDelegate = delegate()) {
            connectionDelegate->connectionWillStartUploadingFile(this, upload);
        }
    });
    if (!startSession()) {
        return;
    }
    if (auto sent = sendFile(upload); !sent) {
        reportError(sent.error());
        return;
    }
    if (m_cancelOperation.load()) {
        closeSession();
        return;
    }
    jobComplete(upload);
}

nvl::Result<void> NVLSecureFTPConnection::sendFile(const std::shared_ptr<NVLPublishFileUpload>& upload)
{
    const QByteArray remote = upload->pathOnServer.toUtf8();
    if (upload->createServerPathIfNeccessary) {
        const qsizetype slash = remote.lastIndexOf('/');
        const QByteArray folder = slash > 0 ? remote.left(slash) : QByteArray();
        // Each folder is looked at once per batch: a look costs round trips per file.
        if (!folder.isEmpty() && !m_checkedFolders.contains(folder)) {
            if (LIBSSH2_SFTP_HANDLE* existing = libssh2_sftp_opendir(m_sftp, folder.constData())) {
                libssh2_sftp_closedir(existing);
            } else if (libssh2_sftp_mkdir_ex(m_sftp, folder.constData(), unsigned(folder.size()), 0755) != 0) {
                return nvl::Unexpected(sessionError());
            }
            m_checkedFolders.insert(folder);
        }
    }
    // The feed file goes up under a temporary name and replaces the old one whole only once all of it
    // is there: a cut mid-way never leaves a torn feed for its readers.
    const QByteArray target = upload->isFeedFile() ? temporaryPathForFeed(remote) : remote;
    LIBSSH2_SFTP_HANDLE* handle =
        libssh2_sftp_open_ex(m_sftp, target.constData(), unsigned(target.size()),
                             LIBSSH2_FXF_WRITE | LIBSSH2_FXF_CREAT | LIBSSH2_FXF_TRUNC, 0644, LIBSSH2_SFTP_OPENFILE);
    if (handle == nullptr) {
        return nvl::Unexpected(sessionError());
    }
    QFile file(upload->fileURL().toLocalFile());
    if (!file.open(QIODevice::ReadOnly)) {
        libssh2_sftp_close_handle(handle);
        return nvl::Unexpected(connectionError(translated("The local file could not be opened for uploading.")));
    }
    QByteArray chunk(ChunkSize, Qt::Uninitialized);
    while (!m_cancelOperation.load()) {
        const qint64 read = file.read(chunk.data(), ChunkSize);
        if (read < 0) {
            libssh2_sftp_close_handle(handle);
            return nvl::Unexpected(connectionError(file.errorString()));
        }
        if (read == 0) {
            break;
        }
        qint64 written = 0;
        while (written < read && !m_cancelOperation.load()) {
            const ssize_t count = libssh2_sftp_write(handle, chunk.constData() + written, size_t(read - written));
            if (count < 0) {
                nvl::Error error = writeError(target);
                libssh2_sftp_close_handle(handle);
                return nvl::Unexpected(error);
            }
            written += count;
            onMainThread([this, count] {
                if (NVLServerConnectionDelegate* connectionDelegate = delegate()) {
                    connectionDelegate->connectionDidProcessDataOfLength(this, quint64(count));
                }
            });
        }
    }
    // Closing the handle is when the server reports a failed write of the last data.
    if (libssh2_sftp_close_handle(handle) != 0 && !m_cancelOperation.load()) {
        return nvl::Unexpected(writeError(target));
    }
    if (upload->isFeedFile() && !m_cancelOperation.load()) {
        return replaceWithUploadedFile(target, remote);
    }
    return nvl::ok();
}

nvl::Error NVLSecureFTPConnection::writeError(const QByteArray& remote)
{
    nvl::Error error = sessionError();
    // Version 3 of the protocol has no code for a full disk, so OpenSSH's server answers a plain
    // failure; its statvfs extension tells whether the disk is full.
    if (error.code() == int(LIBSSH2_FX_FAILURE) && m_sftp != nullptr && !m_broken) {
        const qsizetype slash = remote.lastIndexOf('/');
        const QByteArray folder = slash > 0 ? remote.left(slash) : slash == 0 ? QByteArray("/") : QByteArray(".");
        LIBSSH2_SFTP_STATVFS space{};
        if (libssh2_sftp_statvfs(m_sftp, folder.constData(), size_t(folder.size()), &space) == 0 &&
            space.f_bavail * std::max<libssh2_uint64_t>(space.f_frsize, 1) < 64 * 1024) {
            return nvl::Error(NVLPublishingErrorDomain, int(LIBSSH2_FX_NO_SPACE_ON_FILESYSTEM),
                              sftpErrorText(LIBSSH2_FX_NO_SPACE_ON_FILESYSTEM));
        }
    }
    return error;
}

nvl::Result<void> NVLSecureFTPConnection::replaceWithUploadedFile(const QByteArray& uploaded, const QByteArray& remote)
{
    auto rename = [&] {
        return libssh2_sftp_rename_ex(
            m_sftp, uploaded.constData(), unsigned(uploaded.size()), remote.constData(), unsigned(remote.size()),
            LIBSSH2_SFTP_RENAME_OVERWRITE | LIBSSH2_SFTP_RENAME_ATOMIC | LIBSSH2_SFTP_RENAME_NATIVE);
    };
    if (rename() == 0) {
        return nvl::ok();
    }
    if (breaksSession(libssh2_session_last_errno(m_session))) {
        return nvl::Unexpected(sessionError());
    }
    // Servers of the protocol's version 3 (OpenSSH's among them) refuse to rename over a file: the old
    // one goes first, which leaves the feed missing, never torn, for that moment.
    writeLineToLog(QStringLiteral("Replacing %1").arg(QString::fromUtf8(remote)));
    libssh2_sftp_unlink_ex(m_sftp, remote.constData(), unsigned(remote.size()));
    if (rename() != 0) {
        return nvl::Unexpected(sessionError());
    }
    return nvl::ok();
}

void NVLSecureFTPConnection::jobComplete(const std::shared_ptr<NVLPublishFileUpload>& upload)
{
    writeLineToLog(QStringLiteral("File written successfully"));
    const NVLPublishFileUploads batch = filesToWrite();
    const qsizetype index = batch.indexOf(upload);
    const bool last = index < 0 || index + 1 >= batch.size();
    onMainThread([this, upload, last] {
        if (NVLServerConnectionDelegate* connectionDelegate = delegate()) {
            connectionDelegate->connectionDidFinishUploadingFile(this, upload);
            if (last) {
                connectionDelegate->connectionDidFinishUploading(this);
            }
        }
    });
    if (!last) {
        if (auto started = writeFile(batch.at(index + 1)); !started) {
            reportError(started.error());
        }
    }
}
