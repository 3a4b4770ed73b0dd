/*
 * Lists folders, creates directories and uploads files over FTP with libcurl. The public methods
 * only record the mode and path or files and queue a block; on the queue, startListing() or
 * startWriting() builds a handle with createHandle() and sends requests through perform(), and
 * listings, errors and the end of an upload go to the delegate through onMainThread(). While a
 * request runs, the static callbacks collect replies and data in members that the next perform()
 * clears, so results must be read before then. m_cancelled is the flag through which other threads
 * stop the work, and m_stateMutex guards the home directory and the set of open sockets.
 */
#include "connections/NVLCURLFTPConnection.h"

#include "connections/NVFTPExtensions.h"
#include "connections/NVLPublishLog.h"
#include "model/publishing/NVLFTPServerSettings.h"
#include "model/publishing/NVLServer.h"

#include "platform/net/CurlHandles.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QRegularExpression>

#include <sys/socket.h>
#include <unistd.h>

namespace {

QString translated(const char* text)
{
    return QCoreApplication::translate("Localizable", text);
}

// The static result makes the global initialisation run once, even with several threads here at
// the same time. A failure is kept, not retried, and is logged again for each connection
// constructed.
void initializeCurl()
{
    static const CURLcode result = curl_global_init(CURL_GLOBAL_ALL);
    if (result != CURLE_OK) {
        qWarning("curl_global_init failed, result = %d", int(result));
    }
}

// Covers the range below 0x20 and DEL. In a path, a CR or LF would end the FTP command line early;
// in a reply, such characters show that the bytes are not plain text.
bool hasControlCharacters(const QString& text)
{
    return std::any_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7f; });
}

} // namespace

// What one handle needs while it lives. libcurl keeps the address of errorBuffer and writes into
// it, so a Request must stay where it is until its handle is gone.
struct NVLCURLFTPConnection::Request {
    NVLCURLFTPConnection* connection = nullptr;
    nvl::CurlEasyHandle handle;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    QByteArray userName;
    QByteArray password;
};

NVLCURLFTPConnection::NVLCURLFTPConnection(NVLServer* server, NVLPublishLog* log) : NVLServerConnection(server, log)
{
    initializeCurl();
    // Without FTP settings the members keep their default values.
    if (const NVLFTPServerSettings* settings = server->ftpSettings()) {
        m_usePassiveMode = settings->usePassiveMode();
        m_useEPSV = settings->useEPSV();
        m_useEPRT = settings->useEPRT();
        m_keepAlive = settings->keepAlive();
        m_verifyPeerCertificate = settings->verifyPeerCertificate();
    }
    m_operationQueue.setName(QStringLiteral("NVLCURLFTPConnection"));
    // Blocks must run one at a time: the reply buffers, m_currentFile and the current path are
    // shared between them without a lock.
    m_operationQueue.setMaxConcurrentOperationCount(1);
    if (protocol() == NVLServer::FTPWithTLSProtocol && !m_verifyPeerCertificate) {
        writeLineToLog(
            translated("The server's TLS certificate is not verified (turned off in the server's settings)."));
    }
}

NVLCURLFTPConnection::~NVLCURLFTPConnection()
{
    // The flag is set before the wait, so that a running transfer stops at its next callback and
    // the wait does not last for the whole upload.
    m_cancelled.store(true);
    m_operationQueue.cancelAllOperations();
    m_operationQueue.waitUntilAllOperationsAreFinished();
}

// setUpHandle() reads both values when a handle is built, so a change affects later work and not a
// transfer already running.
void NVLCURLFTPConnection::setTimeouts(std::chrono::milliseconds connectTimeout, std::chrono::milliseconds stallTimeout)
{
    m_connectTimeout = connectTimeout;
    m_stallTimeout = stallTimeout;
}

QString NVLCURLFTPConnection::homeDirectory() const
{
    std::lock_guard lock(m_stateMutex);
    return m_homeDirectory;
}

nvl::Result<bool> NVLCURLFTPConnection::listFilesAtPath(const QString& path)
{
    setPath(path);
    setConnectionMode(ListingFiles);
    writeLineToLog(QStringLiteral("Listing files at path: %1").arg(path));
    // The block holds a shared pointer, which keeps the connection alive while the block waits or
    // runs. The true returned below only says that the work is queued; its outcome reaches the
    // delegate.
    auto self = std::static_pointer_cast<NVLCURLFTPConnection>(shared_from_this());
    m_operationQueue.addOperationWithBlock([self] { self->startListing(false); });
    return true;
}

nvl::Result<bool> NVLCURLFTPConnection::createDirectoryAtPath(const QString& path)
{
    setConnectionMode(CreatingDirectory);
    setPath(path);
    writeLineToLog(QStringLiteral("Creating directory at path: %1").arg(path));
    auto self = std::static_pointer_cast<NVLCURLFTPConnection>(shared_from_this());
    // Creation is a listing of the new folder with libcurl allowed to make missing directories, so
    // success is reported as a file list too.
    m_operationQueue.addOperationWithBlock([self] { self->startListing(true); });
    return true;
}

nvl::Result<bool> NVLCURLFTPConnection::writeFiles(const NVLPublishFileUploads& uploads)
{
    setConnectionMode(WritingFiles);
    setFilesToWrite(uploads);
    auto self = std::static_pointer_cast<NVLCURLFTPConnection>(shared_from_this());
    m_operationQueue.addOperationWithBlock([self] { self->startWriting(); });
    return true;
}

void NVLCURLFTPConnection::cancel()
{
    NVLServerConnection::cancel();
    m_cancelled.store(true);
    // A transfer waiting on the network notices the flag only at its next callback: closing the
    // sockets' traffic ends it at once.
    std::lock_guard lock(m_stateMutex);
    // The sockets are shut down but not closed, because libcurl still owns them.
    // closeSocketCallback() takes a socket out of the set under this same lock before closing it,
    // so a number found here is not yet reused for something else.
    for (const int socket : m_openSockets) {
        ::shutdown(socket, SHUT_RDWR);
    }
}

// Turns a server path into an address for libcurl, which reads the first "/" after the host as a
// separator and takes the rest relative to the login folder. So "www/a b.txt" becomes
// "/www/a%20b.txt", the absolute "/www" becomes "//www", and an empty path becomes "/", the login
// folder itself. Fails only for control characters.
nvl::Result<QByteArray> NVLCURLFTPConnection::URLForPath(const QString& path, quint64 mode) const
{
    if (hasControlCharacters(path)) {
        return nvl::Unexpected(
            nvl::Error(NVLPublishingErrorDomain, NVLPublishingError::ConnectionFailed,
                       translated("The remote path “%1” contains control characters.")
                           .arg(QString(path).replace(QRegularExpression(QStringLiteral("[\\x00-\\x1f\\x7f]")),
                                                      QStringLiteral("?")))));
    }
    QString remote = path;
    const QString home = homeDirectory();
    // The second slash makes the path absolute; with one, "/www" would be looked up inside the
    // login folder.
    if (remote.startsWith(QLatin1Char('/'))) {
        remote.prepend(QLatin1Char('/'));
    } else if (!home.isEmpty() && remote.startsWith(home)) {
        remote.remove(0, home.size());
    }
    if (!remote.startsWith(QLatin1Char('/'))) {
        remote.prepend(QLatin1Char('/'));
    }
    // libcurl takes an address ending in "/" for a directory to list, and would otherwise fetch
    // the last segment as a file.
    if ((mode == ListingFiles || mode == CreatingDirectory) && !remote.endsWith(QLatin1Char('/'))) {
        remote.append(QLatin1Char('/'));
    }
    QByteArray encoded;
    // Encoded segment by segment so that the slashes stay separators. Empty segments survive the
    // split, so a leading "//" comes out unchanged.
    const QStringList segments = remote.split(QLatin1Char('/'));
    for (qsizetype index = 0; index < segments.size(); ++index) {
        if (index > 0) {
            encoded.append('/');
        }
        encoded.append(QUrl::toPercentEncoding(segments.at(index)));
    }
    const QUrl url = URL();
    // A name outside ASCII goes out in its ACE form ("xn--…"); a host for which that gives nothing
    // is taken as QUrl encodes it.
    QByteArray host = QUrl::toAce(url.host());
    if (host.isEmpty()) {
        host = url.host(QUrl::FullyEncoded).toUtf8();
    }
    // QUrl returns an IPv6 address without brackets, and its colons would run into the port: "::1"
    // with port 2121 must read "[::1]:2121".
    if (url.host().contains(QLatin1Char(':'))) {
        host = '[' + host + ']';
    }
    // port() is -1 when the address names none, and libcurl then uses the protocol's default.
    if (url.port() > 0) {
        host += ':' + QByteArray::number(url.port());
    }
    return url.scheme().toUtf8() + "://" + host + encoded;
}

QString NVLCURLFTPConnection::currentDirectoryInReplies(const QByteArray& replies)
{
    const QStringList lines =
        QString::fromUtf8(replies).split(QRegularExpression(QStringLiteral("\r\n|[\n\r\u2028\u2029]")));
    for (auto line = lines.crbegin(); line != lines.crend(); ++line) {
        if (!line->startsWith(QStringLiteral("257 "))) {
            continue;
        }
        const qsizetype first = line->indexOf(QLatin1Char('"'));
        const qsizetype second = first < 0 ? -1 : line->indexOf(QLatin1Char('"'), first + 1);
        return second < 0 ? QString() : line->mid(first + 1, second - first - 1);
    }
    return {};
}

// The type is an index into prefixes, so only CURLINFO_TEXT, CURLINFO_HEADER_IN and
// CURLINFO_HEADER_OUT (0 to 2) may be passed; debugCallback() filters out the others. The whole
// PASS line is replaced, so not even the password's length reaches the log.
QString NVLCURLFTPConnection::dialogueLineForLog(int type, const QByteArray& data)
{
    static const char* const prefixes[] = {"*", "<", ">"};
    QString text = QString::fromUtf8(data);
    if (text.startsWith(QStringLiteral("PASS"))) {
        text = QStringLiteral("PASS ********\n");
    }
    while (text.endsWith(QLatin1Char('\n')) || text.endsWith(QLatin1Char('\r'))) {
        text.chop(1);
    }
    // Both arguments are filled in by one call, so a "%1" inside the server's text is left as it
    // is.
    return QStringLiteral("%1 %2").arg(QLatin1String(prefixes[type]), text);
}

// Sets the options that every request on the handle shares. They stay in force from one perform()
// to the next, so code that changes one for a single request has to set it back or set it anew.
nvl::Result<void> NVLCURLFTPConnection::setUpHandle(Request& request)
{
    auto password = passwordForRequest();
    if (!password) {
        return nvl::Unexpected(password.error());
    }
    request.connection = this;
    request.userName = userName().toUtf8();
    request.password = password->toUtf8();
    CURL* curl = request.handle.get();
    // The transfers run on a queue thread, where libcurl's use of signals for timeouts would
    // affect the whole process.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "ftp");
    // Given apart, so that a ":" in the user name stays in the name.
    curl_easy_setopt(curl, CURLOPT_USERNAME, request.userName.constData());
    curl_easy_setopt(curl, CURLOPT_PASSWORD, request.password.constData());
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, request.errorBuffer);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, headerCallback);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, writeCallback);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(curl, CURLOPT_OPENSOCKETFUNCTION, openSocketCallback);
    curl_easy_setopt(curl, CURLOPT_OPENSOCKETDATA, this);
    curl_easy_setopt(curl, CURLOPT_CLOSESOCKETFUNCTION, closeSocketCallback);
    curl_easy_setopt(curl, CURLOPT_CLOSESOCKETDATA, this);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, long(m_connectTimeout.count()));
    // These options count whole seconds, and the division rounds down: 1500 ms gives 1, and 400 ms
    // would give 0, which does not mean a short timeout to libcurl, hence the minimum of 1.
    curl_easy_setopt(curl, CURLOPT_SERVER_RESPONSE_TIMEOUT, long(std::max<qint64>(1, m_stallTimeout.count() / 1000)));
    // Together with the time below: a transfer slower than 1 byte per second for that long is
    // ended as stalled.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, long(std::max<qint64>(1, m_stallTimeout.count() / 1000)));
    curl_easy_setopt(curl, CURLOPT_UPLOAD_BUFFERSIZE, 0x20000L);
    if (m_keepAlive) {
        curl_easy_setopt(curl, CURLOPT_TCP_KEEPALIVE, 1L);
    }
    if (m_usePassiveMode) {
        // Passive mode is libcurl's default. With EPSV off it goes straight to PASV.
        curl_easy_setopt(curl, CURLOPT_FTP_USE_EPSV, long(m_useEPSV));
        if (debugMode()) {
            qInfo("Using EPSV: %s", m_useEPSV ? "YES" : "NO");
        }
    } else {
        // Setting a port address switches to active mode; "-" stands for the local address of the
        // control connection. With EPRT off, PORT is used.
        curl_easy_setopt(curl, CURLOPT_FTPPORT, "-");
        curl_easy_setopt(curl, CURLOPT_FTP_USE_EPRT, long(m_useEPRT));
        if (debugMode()) {
            qInfo("Using EPRT: %s", m_useEPRT ? "YES" : "NO");
        }
    }
    if (protocol() == NVLServer::FTPWithTLSProtocol) {
        // Requires TLS for both the control and the data connections; a server that does not offer
        // it makes the request fail instead of going on in clear text.
        curl_easy_setopt(curl, CURLOPT_USE_SSL, long(CURLUSESSL_ALL));
        curl_easy_setopt(curl, CURLOPT_FTPSSLAUTH, long(CURLFTPAUTH_DEFAULT));
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, long(m_verifyPeerCertificate));
        // Set independently of m_verifyPeerCertificate, which governs only the option above.
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
        // Each data connection resumes the control connection's TLS session (vsftpd and others
        // insist). A TLS 1.3 server may hand out single-use tickets after the handshake, which an
        // upload's data connection never reads in time; the next data connection then cannot resume
        // (522) and the closing socket resets the transfer (426). TLS 1.2 sessions can be resumed
        // any number of times.
        curl_easy_setopt(curl, CURLOPT_SSLVERSION, long(CURL_SSLVERSION_TLSv1_2) | long(CURL_SSLVERSION_MAX_TLSv1_2));
    }
    // Proxies come from the environment (ftp_proxy, no_proxy), which libcurl reads itself.
    curl_easy_setopt(curl, CURLOPT_VERBOSE, 1L);
    // libcurl calls this only while CURLOPT_VERBOSE is on, so the log of the dialogue depends on
    // both options.
    curl_easy_setopt(curl, CURLOPT_DEBUGFUNCTION, debugCallback);
    curl_easy_setopt(curl, CURLOPT_DEBUGDATA, this);
    if (debugMode()) {
        qInfo("Creating curlHandle with URL: %s user: %s", qUtf8Printable(URL().toString()),
              request.userName.constData());
    }
    return nvl::ok();
}

// Leaves the request with a handle ready for the path and mode, or with no handle and an error.
// The first successful use on a connection object also asks the server for the home directory.
nvl::Result<void> NVLCURLFTPConnection::createHandle(Request& request)
{
    if (debugMode()) {
        qInfo("createCURLHandle:");
    }
    m_cancelled.store(false);
    request.handle.reset(curl_easy_init());
    if (!request.handle) {
        return nvl::Unexpected(curlError(CURLE_OUT_OF_MEMORY, nullptr));
    }
    if (auto setUp = setUpHandle(request); !setUp) {
        request.handle.reset();
        return setUp;
    }
    bool knowsHome = false;
    {
        // The inner scope releases the lock before URLForPath() takes it again through
        // homeDirectory().
        std::lock_guard lock(m_stateMutex);
        knowsHome = m_knowsHomeDirectory;
    }
    if (!knowsHome) {
        if (debugMode()) {
            qInfo("Getting home directory…");
        }
        // The login's own PWD answers it: the first request goes to the root without a transfer,
        // and the work that follows goes on over the same connection.
        CURL* curl = request.handle.get();
        // Used without a check because an empty path has no control characters, the one thing
        // URLForPath() refuses.
        auto rootURL = URLForPath(QString(), ListingFiles);
        curl_easy_setopt(curl, CURLOPT_URL, rootURL->constData());
        curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
        auto performed = perform(request);
        // The option would otherwise stay on the handle, and the listing that follows would bring
        // no data.
        curl_easy_setopt(curl, CURLOPT_NOBODY, 0L);
        if (!performed) {
            request.handle.reset();
            return performed;
        }
        const char* entryPath = nullptr;
        curl_easy_getinfo(curl, CURLINFO_FTP_ENTRY_PATH, &entryPath);
        std::lock_guard lock(m_stateMutex);
        // The entry path belongs to libcurl, so it is copied at once. Without one, the 257 reply
        // gathered by headerCallback() during the login is used.
        m_homeDirectory = entryPath ? QString::fromUtf8(entryPath) : currentDirectoryInReplies(m_headerData);
        // Set even when the directory found is empty, so the question is not asked again.
        m_knowsHomeDirectory = true;
        if (debugMode()) {
            qInfo("Home directory is %s", qUtf8Printable(m_homeDirectory));
        }
    }
    // Built only now, because URLForPath() reads the home directory found above. When writing,
    // writeFile() replaces this address for each file.
    auto url = URLForPath(path(), connectionMode());
    if (!url) {
        request.handle.reset();
        return nvl::Unexpected(url.error());
    }
    if (debugMode()) {
        qInfo("Setting URL: %s", url->constData());
    }
    curl_easy_setopt(request.handle.get(), CURLOPT_URL, url->constData());
    curl_easy_setopt(request.handle.get(), CURLOPT_XFERINFOFUNCTION, progressCallback);
    curl_easy_setopt(request.handle.get(), CURLOPT_XFERINFODATA, this);
    // libcurl calls the progress callback only with this option at 0. It is called even while no
    // data flows, so a cancellation is noticed then too.
    curl_easy_setopt(request.handle.get(), CURLOPT_NOPROGRESS, 0L);
    return nvl::ok();
}

// Runs the handle once with its current options. The replies and data of the previous request are
// dropped first, and the new ones stay in the members until the next call.
nvl::Result<void> NVLCURLFTPConnection::perform(Request& request)
{
    m_headerData = QByteArray();
    m_headerData.reserve(1024);
    m_unreadReplies.clear();
    m_resourceData = QByteArray();
    m_resourceData.reserve(1024);
    // libcurl does not fill the buffer for every failure, and a leftover text would be reported as
    // the cause of this one.
    request.errorBuffer[0] = '\0';
    CURLcode result = CURLE_ABORTED_BY_CALLBACK;
    if (m_cancelled.load()) {
        if (debugMode()) {
            qInfo("CURL operation is cancelled.");
        }
    } else {
        result = curl_easy_perform(request.handle.get());
    }
    if (result == CURLE_OK) {
        return nvl::ok();
    }
    // Checked before the code is looked at: cancelling shows up as an aborted callback, a failed
    // write or a broken socket, and they all have to be reported as a cancellation.
    if (m_cancelled.load()) {
        return nvl::Unexpected(nvl::Error::cancelled());
    }
    nvl::Error error = curlError(result, request.errorBuffer);
    if (result == CURLE_SEND_ERROR || result == CURLE_RECV_ERROR || result == CURLE_PARTIAL_FILE ||
        result == CURLE_UPLOAD_FAILED || result == CURLE_QUOTE_ERROR || result == CURLE_FTP_COULDNT_RETR_FILE) {
        // What libcurl says of a failed transfer ("Send failure: Connection reset by peer") hides the
        // cause the server gave, such as a full disk; its reply is the message, libcurl's the reason.
        const QString reply = lastRefusalInReplies(m_headerData + '\n' + m_unreadReplies);
        const QString cause = reply.isEmpty() ? QString() : translated("The server replied: %1").arg(reply);
        // With the reply "552 Disk full" the message quotes it and libcurl's text becomes the
        // failure reason. Without a reply, only send and receive errors are reworded; the other
        // codes keep libcurl's own text.
        if (!cause.isEmpty() || result == CURLE_SEND_ERROR || result == CURLE_RECV_ERROR) {
            nvl::Error explained(NVLCURLErrorDomain, error.code(),
                                 cause.isEmpty() ? translated("The server closed the connection during the transfer.")
                                                 : cause);
            explained.setUserInfoValue(QStringLiteral("NSLocalizedFailureReason"), error.localizedDescription());
            return nvl::Unexpected(explained);
        }
    }
    return nvl::Unexpected(error);
}

// Finds the last line that ends a 4xx or 5xx reply. A space must follow the three digits, so
// "552-Disk" (a continuation) is passed over and "552 Disk full" is taken. Lines with control or
// undecodable characters are skipped, because the bytes read in closeSocketCallback() are raw and
// may be TLS records.
QString NVLCURLFTPConnection::lastRefusalInReplies(const QByteArray& replies)
{
    const QStringList lines = QString::fromUtf8(replies).split(QRegularExpression(QStringLiteral("\r\n|[\n\r]")));
    for (auto line = lines.crbegin(); line != lines.crend(); ++line) {
        if (line->size() >= 4 && (line->at(0) == QLatin1Char('4') || line->at(0) == QLatin1Char('5')) &&
            line->at(1).isDigit() && line->at(2).isDigit() && line->at(3) == QLatin1Char(' ') &&
            !hasControlCharacters(*line) && !line->contains(QChar::ReplacementCharacter)) {
            return line->trimmed();
        }
    }
    return {};
}

// Prefers the text libcurl wrote for this very failure, then its general text for the code, then a
// fixed sentence, so the description is not empty. A null buffer goes straight to the general
// text.
nvl::Error NVLCURLFTPConnection::curlError(int code, const char* errorBuffer) const
{
    QString description = errorBuffer ? QString::fromUtf8(errorBuffer).trimmed() : QString();
    if (description.isEmpty()) {
        description = QString::fromUtf8(curl_easy_strerror(CURLcode(code)));
    }
    if (description.isEmpty()) {
        description = translated("An unknown error occurred.");
    }
    return nvl::Error(NVLCURLErrorDomain, code, description);
}

void NVLCURLFTPConnection::handleError(const nvl::Error& error)
{
    if (debugMode()) {
        qInfo("Handling error: %s", qUtf8Printable(error.debugDescription()));
    }
    // Decided here and captured by value, because the flag may have been reset for the next
    // operation by the time the main thread runs the block.
    const bool cancelled = m_cancelled.load() || error.isCancellation();
    if (!cancelled) {
        writeLineToLog(QStringLiteral("Error: %1").arg(error.localizedDescription()));
    }
    onMainThread([this, cancelled, error] {
        if (NVLServerConnectionDelegate* connectionDelegate = delegate()) {
            if (cancelled) {
                connectionDelegate->connectionDidCancel(this);
            } else {
                connectionDelegate->connectionDidEncounterError(this, error);
            }
        }
    });
}

// Runs on the queue. Lists the folder at path(), creating it first if asked, and reports either
// the entries with the folder's name or an error.
void NVLCURLFTPConnection::startListing(bool createDirectory)
{
    if (debugMode()) {
        qInfo(createDirectory ? "startCreatingDirectory" : "startListingFiles");
    }
    // Posted before the handle exists, so the delegate hears of the opening even when the setup
    // then fails.
    onMainThread([this] {
        if (NVLServerConnectionDelegate* connectionDelegate = delegate()) {
            connectionDelegate->connectionDidOpen(this);
        }
    });
    Request request;
    if (auto created = createHandle(request); !created) {
        handleError(created.error());
        return;
    }
    // libcurl does not copy the list, so it must live until perform() returns. The PWD after the
    // transfer yields the folder as the server names it.
    nvl::CurlList quote(curl_slist_append(nullptr, "PWD"));
    curl_easy_setopt(request.handle.get(), CURLOPT_POSTQUOTE, quote.get());
    if (createDirectory) {
        // libcurl tries to enter each directory and sends MKD only when that fails, so a folder
        // that already exists is no error.
        curl_easy_setopt(request.handle.get(), CURLOPT_FTP_CREATE_MISSING_DIRS, long(CURLFTP_CREATE_DIR));
    }
    if (auto performed = perform(request); !performed) {
        handleError(performed.error());
        return;
    }
    const QList<QVariantMap> entries = NVFTPExtensions::parseDirectoryListing(m_resourceData);
    if (debugMode()) {
        for (const QVariantMap& entry : entries) {
            qInfo() << entry;
        }
    }
    // Taken out of the reply buffer before posting, since the block may run after another request
    // has cleared it.
    const QString folder = currentDirectoryInReplies(m_headerData);
    onMainThread([this, entries, folder] {
        if (NVLServerConnectionDelegate* connectionDelegate = delegate()) {
            connectionDelegate->connectionDidRetrieveFileList(this, entries, folder);
        }
    });
}

// Uploads the files in order with one handle, so that libcurl can keep the login between them. The
// first failure ends the run: later files are not tried, and those already written stay on the
// server.
void NVLCURLFTPConnection::startWriting()
{
    if (debugMode()) {
        qInfo("startWritingFiles");
    }
    onMainThread([this] {
        if (NVLServerConnectionDelegate* connectionDelegate = delegate()) {
            connectionDelegate->connectionDidOpen(this);
        }
    });
    Request request;
    if (auto created = createHandle(request); !created) {
        handleError(created.error());
        return;
    }
    for (const std::shared_ptr<NVLPublishFileUpload>& upload : filesToWrite()) {
        if (auto written = writeFile(request, upload); !written) {
            m_currentFile.close();
            handleError(written.error());
            return;
        }
    }
    m_currentFile.close();
    // Ends the session before the success is posted; the sockets are closed through
    // closeSocketCallback() at this point.
    request.handle.reset();
    onMainThread([this] {
        if (NVLServerConnectionDelegate* connectionDelegate = delegate()) {
            connectionDelegate->connectionDidFinishUploading(this);
        }
    });
}

// Makes the upload the current one before checking its file, so that a failure is reported with
// that upload and path already set. The file stays open for readCallback() until the next file or
// the end of the run.
nvl::Result<void> NVLCURLFTPConnection::openLocalFile(const std::shared_ptr<NVLPublishFileUpload>& upload)
{
    m_currentFile.close();
    setCurrentFileUpload(upload);
    setPath(upload->pathOnServer);
    const QString localPath = upload->fileURL().toLocalFile();
    m_currentFile.setFileName(localPath);
    if (!QFileInfo::exists(localPath)) {
        qWarning("File to upload does not exist: %s", qUtf8Printable(localPath));
        return nvl::Unexpected(nvl::Error(NVLPublishingErrorDomain, NVLPublishingError::LocalFileUnreadable,
                                          translated("The file ”%1” cannot be found.").arg(localPath)));
    }
    if (!m_currentFile.open(QIODevice::ReadOnly)) {
        qWarning("Unable to open file for uploading %s", qUtf8Printable(localPath));
        return nvl::Unexpected(nvl::Error(NVLPublishingErrorDomain, NVLPublishingError::LocalFileUnreadable,
                                          translated("Cannot open ”%1” for uploading").arg(localPath)));
    }
    return nvl::ok();
}

// Sends one file and, for a feed, puts it in place by renaming. The handle comes from earlier
// requests, so the options that differ between files are all set again here.
nvl::Result<void> NVLCURLFTPConnection::writeFile(Request& request, const std::shared_ptr<NVLPublishFileUpload>& upload)
{
    if (debugMode()) {
        qInfo("writeFile:withCURLHandle:error:");
    }
    if (auto opened = openLocalFile(upload); !opened) {
        return opened;
    }
    writeLineToLog(QStringLiteral("Writing file: %1").arg(upload->pathOnServer));
    // The feed file goes up under a temporary name in its folder and is renamed over the old one
    // once whole, so that a cut mid-way never leaves a torn feed for its readers.
    const bool replacesWhole = upload->isFeedFile();
    // Without a slash this is -1, so folder becomes "" and name the whole path; "www/rss.xml"
    // gives "www/" and "rss.xml".
    const qsizetype slash = upload->pathOnServer.lastIndexOf(QLatin1Char('/'));
    const QString folder = upload->pathOnServer.left(slash + 1); // "" for the login folder, "/" for the root
    const QString name = upload->pathOnServer.mid(slash + 1);
    const QString temporaryName = QLatin1Char('.') + name + QStringLiteral(".nivolo-upload");
    auto url = URLForPath(replacesWhole ? folder + temporaryName : upload->pathOnServer, WritingFiles);
    if (!url) {
        return nvl::Unexpected(url.error());
    }
    if (debugMode()) {
        qInfo("Setting URL: %s", url->constData());
    }
    CURL* curl = request.handle.get();
    curl_easy_setopt(curl, CURLOPT_URL, url->constData());
    curl_easy_setopt(curl, CURLOPT_POSTQUOTE, nullptr);
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    // The size read here tells libcurl how many bytes to expect, and the file's size is compared
    // with the count sent after the transfer.
    curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, curl_off_t(std::max<qint64>(0, m_currentFile.size())));
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, readCallback);
    curl_easy_setopt(curl, CURLOPT_READDATA, this);
    // Chosen per file and kept by the handle, so both cases are written out; otherwise one file's
    // permission would carry over to the next.
    curl_easy_setopt(curl, CURLOPT_FTP_CREATE_MISSING_DIRS,
                     long(upload->createServerPathIfNeccessary ? CURLFTP_CREATE_DIR : CURLFTP_CREATE_DIR_NONE));
    onMainThread([this, upload] {
        if (NVLServerConnectionDelegate* connectionDelegate = delegate()) {
            connectionDelegate->connectionWillStartUploadingFile(this, upload);
        }
    });
    if (auto performed = perform(request); !performed) {
        return performed;
    }
    // A server that closed the data connection early has not got the whole file.
    curl_off_t sent = 0;
    curl_easy_getinfo(curl, CURLINFO_SIZE_UPLOAD_T, &sent);
    if (sent != curl_off_t(m_currentFile.size())) {
        return nvl::Unexpected(curlError(CURLE_SEND_ERROR, nullptr));
    }
    // Comes after the size check, so that an incomplete upload does not replace the old feed.
    if (replacesWhole) {
        if (auto replaced = replaceWithUploadedFile(request, folder, temporaryName, name); !replaced) {
            return replaced;
        }
    }
    writeLineToLog(QStringLiteral("File written successfully"));
    if (NVLServerConnectionDelegate* connectionDelegate = delegate()) {
        connectionDelegate->connectionDidFinishUploadingFile(this, upload);
    }
    return nvl::ok();
}

nvl::Result<void> NVLCURLFTPConnection::replaceWithUploadedFile(Request& request, const QString& folder,
                                                                const QString& uploadedName, const QString& name)
{
    // The commands run in the folder, after the changes of directory of its address.
    auto folderURL = URLForPath(folder, ListingFiles);
    if (!folderURL) {
        return nvl::Unexpected(folderURL.error());
    }
    CURL* curl = request.handle.get();
    // Sends the commands without transferring a file: libcurl logs in if needed, changes to the
    // folder and runs the list. Because of that change of directory the commands carry bare names.
    auto run = [&](const QList<QByteArray>& commands) {
        nvl::CurlList list;
        for (const QByteArray& command : commands) {
            if (curl_slist* appended = curl_slist_append(list.get(), command.constData())) {
                (void)list.release(); // now owned through appended
                list.reset(appended);
            }
        }
        curl_easy_setopt(curl, CURLOPT_URL, folderURL->constData());
        curl_easy_setopt(curl, CURLOPT_UPLOAD, 0L);
        curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
        curl_easy_setopt(curl, CURLOPT_FTP_CREATE_MISSING_DIRS, long(CURLFTP_CREATE_DIR_NONE));
        curl_easy_setopt(curl, CURLOPT_POSTQUOTE, list.get());
        auto performed = perform(request);
        // The list is freed when the lambda returns, so the handle must not keep its address.
        // CURLOPT_NOBODY is set back for the next upload.
        curl_easy_setopt(curl, CURLOPT_POSTQUOTE, nullptr);
        curl_easy_setopt(curl, CURLOPT_NOBODY, 0L);
        return performed;
    };
    const QByteArray from = "RNFR " + uploadedName.toUtf8();
    const QByteArray to = "RNTO " + name.toUtf8();
    auto renamed = run({from, to});
    // A cancelled rename must stop here too, or the old feed would be deleted below after the user
    // gave up.
    if (renamed || m_cancelled.load()) {
        return renamed;
    }
    // A server that refuses to rename over a file gets the old one deleted first: the feed is then
    // missing, never torn, for that moment.
    writeLineToLog(QStringLiteral("Replacing %1").arg(name));
    // A refused command ends the sequence with an error, so if DELE fails no rename is attempted
    // and the old file stays.
    return run({"DELE " + name.toUtf8(), from, to});
}

// Collects each reply line of the server, including those of the login. Returning any count other
// than the one received would make libcurl abort.
size_t NVLCURLFTPConnection::headerCallback(char* data, size_t size, size_t count, void* userData)
{
    static_cast<NVLCURLFTPConnection*>(userData)->m_headerData.append(data, qsizetype(size * count));
    return size * count;
}

size_t NVLCURLFTPConnection::writeCallback(char* data, size_t size, size_t count, void* userData)
{
    auto* connection = static_cast<NVLCURLFTPConnection*>(userData);
    if (connection->m_cancelled.load()) {
        // Fewer bytes than were offered makes libcurl stop with a write error, which perform()
        // then reports as a cancellation.
        return 0;
    }
    connection->m_resourceData.append(data, qsizetype(size * count));
    return size * count;
}

// Feeds the current file to libcurl. A return of 0 means the end of the file, so a cancellation or
// read error must return the abort code; the upload would otherwise look finished.
size_t NVLCURLFTPConnection::readCallback(char* buffer, size_t size, size_t count, void* userData)
{
    auto* connection = static_cast<NVLCURLFTPConnection*>(userData);
    if (connection->m_cancelled.load() || !connection->m_currentFile.isOpen()) {
        if (connection->debugMode()) {
            qInfo(connection->m_cancelled.load() ? "Connection cancelled."
                                                 : "Connection cancelled because no current file.");
        }
        return CURL_READFUNC_ABORT;
    }
    const qint64 read = connection->m_currentFile.read(buffer, qint64(size * count));
    if (read < 0) {
        return CURL_READFUNC_ABORT;
    }
    if (read > 0) {
        // Counts bytes handed to libcurl, which may run ahead of what the server has received.
        connection->reportDataProcessed(quint64(read));
    }
    return size_t(read);
}

// A result other than 0 ends the transfer, even one that is waiting without data.
int NVLCURLFTPConnection::progressCallback(void* userData, qint64, qint64, qint64, qint64)
{
    return static_cast<NVLCURLFTPConnection*>(userData)->m_cancelled.load() ? 1 : 0;
}

int NVLCURLFTPConnection::debugCallback(void*, int type, char* data, size_t size, void* userData)
{
    // Data going in and out is left out, which keeps file contents out of the log and the type
    // within the three prefixes.
    if (type == CURLINFO_TEXT || type == CURLINFO_HEADER_IN || type == CURLINFO_HEADER_OUT) {
        auto* connection = static_cast<NVLCURLFTPConnection*>(userData);
        connection->writeLineToLog(dialogueLineForLog(type, QByteArray(data, qsizetype(size))));
    }
    return 0;
}

int NVLCURLFTPConnection::openSocketCallback(void* userData, int purpose, void* address)
{
    auto* connection = static_cast<NVLCURLFTPConnection*>(userData);
    auto* socketAddress = static_cast<curl_sockaddr*>(address);
    // A refused socket makes the connection attempt fail, so no new connection is opened after a
    // cancellation.
    if (purpose != CURLSOCKTYPE_IPCXN || connection->m_cancelled.load()) {
        return CURL_SOCKET_BAD;
    }
    // SOCK_CLOEXEC keeps child processes from inheriting the connection, which would hold it open
    // after it is closed here.
    const int socket = ::socket(socketAddress->family, socketAddress->socktype | SOCK_CLOEXEC, socketAddress->protocol);
    if (socket >= 0) {
        std::lock_guard lock(connection->m_stateMutex);
        connection->m_openSockets.insert(socket);
    }
    return socket;
}

int NVLCURLFTPConnection::closeSocketCallback(void* userData, int socket)
{
    auto* connection = static_cast<NVLCURLFTPConnection*>(userData);
    {
        std::lock_guard lock(connection->m_stateMutex);
        // Must come before the close below: afterwards the system may give the number to another
        // file, and cancel() would shut that one down.
        connection->m_openSockets.erase(socket);
    }
    // A server that refuses an upload midway (a full disk) answers on the control connection, which
    // libcurl closes unread after the failed send: what is waiting there is the reason.
    char waiting[1024];
    // MSG_DONTWAIT returns at once when nothing is waiting, so closing does not block. What is
    // read stays until the next perform(), where lastRefusalInReplies() searches it after a
    // failure.
    if (const ssize_t length = ::recv(socket, waiting, sizeof waiting, MSG_DONTWAIT); length > 0) {
        connection->m_unreadReplies.append(waiting, qsizetype(length));
    }
    return ::close(socket);
}
