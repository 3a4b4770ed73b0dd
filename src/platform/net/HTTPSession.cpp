/*
 * Runs blocking HTTP requests over libcurl and turns their outcome into a response or an error.
 * send() calls perform() in a loop, once per login tried, and each perform() builds a fresh easy
 * handle and a Transfer. During the transfer libcurl calls back into that Transfer, which parses
 * heads, passes the final body to the sink and checks limits and cancellation. A callback that
 * stops the transfer first sets a flag, and perform() reads the flags afterwards to tell why it
 * ended.
 */
#include "platform/net/HTTPSession.h"

#include "platform/net/CurlHandles.h"
#include "platform/net/HTTPConnectionCache.h"
#include "platform/net/NetLogging.h"
#include "platform/net/URLError.h"

#include <QCoreApplication>
#include <QFile>

#include <algorithm>
#include <chrono>

namespace nvl {

namespace {

using Clock = std::chrono::steady_clock;

// The libcurl mask of a scheme a challenge named; any scheme libcurl knows for none or another.
unsigned long authenticationMask(const QString& scheme)
{
    if (scheme.compare(QLatin1StringView("Basic"), Qt::CaseInsensitive) == 0) {
        return CURLAUTH_BASIC;
    }
    if (scheme.compare(QLatin1StringView("Digest"), Qt::CaseInsensitive) == 0) {
        return CURLAUTH_DIGEST;
    }
    if (scheme.compare(QLatin1StringView("Negotiate"), Qt::CaseInsensitive) == 0) {
        return CURLAUTH_NEGOTIATE;
    }
    if (scheme.compare(QLatin1StringView("NTLM"), Qt::CaseInsensitive) == 0) {
        return CURLAUTH_NTLM;
    }
    // An empty name lands here as well; libcurl then picks among the schemes the server offers.
    return CURLAUTH_ANY;
}

// Without a translation the text itself comes back, so placeholders such as %1 remain for the
// caller's arg().
QString translated(const char* text)
{
    return QCoreApplication::translate("HTTPSession", text);
}

void initializeCurlOnce()
{
    // A static local is initialised once even when several threads construct sessions together. A
    // failure is logged and not tried again.
    static const CURLcode initialized = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (initialized != CURLE_OK) {
        qCCritical(lcNet) << "libcurl did not initialise:" << curl_easy_strerror(initialized);
    }
}

// Aborts by the callbacks have no case of their own: perform() looks at the Transfer's flags
// before it falls back to this mapping.
int urlErrorCode(CURLcode code)
{
    switch (code) {
    case CURLE_UNSUPPORTED_PROTOCOL:
        return URLError::UnsupportedURL;
    case CURLE_URL_MALFORMAT:
        return URLError::BadURL;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return URLError::CannotFindHost;
    case CURLE_COULDNT_CONNECT:
        return URLError::CannotConnectToHost;
    case CURLE_OPERATION_TIMEDOUT:
        return URLError::TimedOut;
    case CURLE_TOO_MANY_REDIRECTS:
        return URLError::HTTPTooManyRedirects;
    case CURLE_PEER_FAILED_VERIFICATION:
        return URLError::ServerCertificateUntrusted;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
        return URLError::SecureConnectionFailed;
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_BAD_CONTENT_ENCODING:
        return URLError::BadServerResponse;
    case CURLE_FILESIZE_EXCEEDED:
        return URLError::DataLengthExceedsMaximum;
    default:
        return URLError::NetworkConnectionLost;
    }
}

// The address handed to libcurl: never with a login in it, which is offered only when the host asks.
QUrl withoutUserInfo(QUrl url)
{
    url.setUserInfo({});
    return url;
}

} // namespace

// The state libcurl's callbacks share during one perform.
struct HTTPSession::Transfer {
    // All borrowed: they belong to perform() or its caller and outlive the transfer.
    HTTPSession* session = nullptr;
    const HTTPRequest* request = nullptr;
    HTTPBodySink* sink = nullptr;
    CURL* handle = nullptr;

    HTTPResponse current;  // the head being received
    HTTPResponse response; // the last head that ended a hop
    // Set for the final head only, not for a redirection or an interim one; progress reports wait
    // for it.
    bool headComplete = false;
    bool discardBody = false; // the body of a redirection or of a challenge
    // libcurl reports a stop by a callback with a general code, so these flags keep the actual
    // reason.
    bool stoppedByHandler = false;
    bool tooLarge = false;
    bool stalled = false;
    bool overran = false; // the overall time-out
    bool tooSlow = false; // below the minimum rate
    bool sinkFailed = false;
    // Counted as delivered to the body callback, which is after libcurl has decoded any
    // compression.
    qint64 received = 0;
    // No real count is -1, so the first progress call, even with 0 bytes, registers as movement
    // and starts the stall clock.
    qint64 lastMoved = -1;
    Clock::time_point startedAt = Clock::now();
    Clock::time_point lastMovedAt = startedAt;
    Clock::time_point rateWindowStart = startedAt;
    qint64 rateWindowMoved = 0;

    bool following(const HTTPResponse& head) const
    {
        // A 3xx without a Location, such as a 304, is not followed and counts as the final answer.
        return head.statusCode >= 300 && head.statusCode < 400 && !head.headerValue("Location").isEmpty();
    }

    // A head is complete: decides whether its body is the answer's.
    bool headDidComplete()
    {
        // The string belongs to libcurl, so it is copied at once. After a redirection it is the
        // address of the present hop.
        char* effective = nullptr;
        if (curl_easy_getinfo(handle, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective) {
            current.url = QUrl(QString::fromUtf8(effective));
        }
        // Saved before any of the returns below, because perform() returns this head even when a
        // handler stops the transfer, and send() builds the challenge from it.
        response = current;
        if (current.statusCode < 200) {
            discardBody = true; // 100 Continue and friends: the real head follows
            return true;
        }
        if (following(current) && request->redirectionHandler) {
            const QUrl target = current.url.resolved(QUrl::fromEncoded(current.headerValue("Location")));
            if (!request->redirectionHandler(current.url, target)) {
                stoppedByHandler = true;
                return false;
            }
        }
        // With a delegate, send() answers a 401 with a new try or an error, so its body must not
        // reach the sink. Without one, the 401 falls through and is delivered like any other
        // answer.
        if (following(current) || (current.statusCode == 401 && session->m_delegate)) {
            discardBody = true;
            return true;
        }
        // An earlier head of the same transfer may have set this: after a 302 and then a 200, the
        // second body has to be let through.
        discardBody = false;
        headComplete = true;
        const qint64 cap = session->m_configuration.maximumBodySize;
        // Refuses by the announced length before any body arrives and before responseHandler is
        // asked. An unknown length is -1 and passes here; body() then enforces the limit. A cap of
        // 0 or less means no limit.
        if (cap > 0 && current.expectedContentLength() > cap) {
            tooLarge = true;
            return false;
        }
        if (request->responseHandler && !request->responseHandler(current)) {
            stoppedByHandler = true;
            return false;
        }
        return true;
    }

    bool headerLine(QByteArray line)
    {
        while (line.endsWith('\n') || line.endsWith('\r')) {
            line.chop(1);
        }
        // Each hop and each interim answer begins with a status line, so the fields of the head
        // before it are dropped here. "HTTP/1.1 404 Not Found" gives 404; a line without a code
        // gives 0.
        if (line.startsWith("HTTP/")) {
            current = HTTPResponse();
            const QList<QByteArray> parts = line.split(' ');
            current.statusCode = parts.size() > 1 ? parts[1].toInt() : 0;
            return true;
        }
        if (line.isEmpty()) {
            return headDidComplete();
        }
        if (const qsizetype colon = line.indexOf(':'); colon > 0) {
            current.headerFields.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
        }
        return true;
    }

    bool body(const char* data, size_t size)
    {
        // Reports the bytes as consumed, since anything else would make libcurl abort the
        // transfer.
        if (discardBody) {
            return true;
        }
        received += qint64(size);
        // Checked before the write, so the sink never gets more than the cap. With a cap of 100
        // and 60 bytes received, a chunk of 50 makes 110 and is refused whole. This also catches
        // answers that announce no length or grow when decoded.
        const qint64 cap = session->m_configuration.maximumBodySize;
        if (cap > 0 && received > cap) {
            tooLarge = true;
            return false;
        }
        if (!sink->write(data, qsizetype(size))) {
            sinkFailed = true;
            return false;
        }
        return true;
    }

    // Whether the request is past connecting: on a connection reused from the cache the connect time
    // stays 0, so the time to the first byte sent counts too.
    bool connected() const
    {
        curl_off_t connectTime = 0;
        curl_off_t pretransferTime = 0;
        return (curl_easy_getinfo(handle, CURLINFO_CONNECT_TIME_T, &connectTime) == CURLE_OK && connectTime > 0) ||
               (curl_easy_getinfo(handle, CURLINFO_PRETRANSFER_TIME_T, &pretransferTime) == CURLE_OK &&
                pretransferTime > 0);
    }

    // False aborts the transfer. A stall is judged by the bytes moved either way; while connecting the
    // connect time-out may be the longer allowance.
    bool progress(qint64 moved)
    {
        // cancel() only raises a flag; a running transfer notices it here, as libcurl makes this
        // call regularly even while no data moves.
        if (session->isCancelled()) {
            return false;
        }
        const HTTPSessionConfiguration& configuration = session->m_configuration;
        const auto now = Clock::now();
        // A limit of 0 turns this off. The clock starts with the Transfer, so a new try after a
        // login gets the full time again.
        if (configuration.overallTimeout.count() > 0 && now - startedAt > configuration.overallTimeout) {
            overran = true;
            return false;
        }
        if (moved != lastMoved) {
            lastMoved = moved;
            lastMovedAt = now;
        } else if (now - lastMovedAt > (connected()
                                            ? configuration.stallTimeout
                                            : std::max(configuration.stallTimeout, configuration.connectTimeout))) {
            stalled = true;
            return false;
        }
        // The average since the window began must reach the minimum. At 1000 bytes a second, a
        // window checked after 12 seconds needs 12000 bytes: 11000 fails, while 13000 passes and
        // starts a new window.
        if (configuration.minimumRate > 0 && now - rateWindowStart >= configuration.minimumRateWindow) {
            const double seconds = std::chrono::duration<double>(now - rateWindowStart).count();
            if (double(moved - rateWindowMoved) < double(configuration.minimumRate) * seconds) {
                tooSlow = true;
                return false;
            }
            rateWindowStart = now;
            rateWindowMoved = moved;
        }
        // Waiting for the final head ensures that response holds the final answer's length and not
        // a redirection's.
        if (request->progressHandler && headComplete) {
            request->progressHandler(received, response.expectedContentLength());
        }
        return true;
    }

    // Returning any number other than the bytes offered makes libcurl abort, so 0 signals a stop
    // for a header line.
    static size_t headerCallback(char* data, size_t size, size_t count, void* context)
    {
        auto* transfer = static_cast<Transfer*>(context);
        return transfer->headerLine(QByteArray(data, qsizetype(size * count))) ? size * count : 0;
    }

    static size_t writeCallback(char* data, size_t size, size_t count, void* context)
    {
        auto* transfer = static_cast<Transfer*>(context);
        return transfer->body(data, size * count) ? size * count : 0;
    }

    // A nonzero return aborts the transfer. Both directions are summed, so a long upload with no
    // answer yet does not count as a stall.
    static int progressCallback(void* context, curl_off_t downloadTotal, curl_off_t downloaded, curl_off_t uploadTotal,
                                curl_off_t uploaded)
    {
        Q_UNUSED(downloadTotal);
        Q_UNUSED(uploadTotal);
        auto* transfer = static_cast<Transfer*>(context);
        if (transfer->request->uploadProgressHandler && uploaded > 0) {
            transfer->request->uploadProgressHandler(qint64(uploaded));
        }
        return transfer->progress(qint64(downloaded) + qint64(uploaded)) ? 0 : 1;
    }

    static size_t readFileCallback(char* buffer, size_t size, size_t count, void* context)
    {
        // A read of 0 bytes tells libcurl that the body has ended, so a failed read must abort
        // instead of looking like the end of the file.
        const qint64 read = static_cast<QFile*>(context)->read(buffer, qint64(size * count));
        return read < 0 ? CURL_READFUNC_ABORT : size_t(read);
    }

    // libcurl uses this to rewind the file when it must send the body again within one transfer.
    // Only offsets from the start are supported.
    static int seekFileCallback(void* context, curl_off_t offset, int origin)
    {
        auto* file = static_cast<QFile*>(context);
        return origin == SEEK_SET && file->seek(qint64(offset)) ? CURL_SEEKFUNC_OK : CURL_SEEKFUNC_FAIL;
    }
};

HTTPSession::HTTPSession(HTTPSessionConfiguration configuration) : m_configuration(std::move(configuration))
{
    initializeCurlOnce();
}

HTTPSession::~HTTPSession() = default;

void HTTPSession::cancel()
{
    // Returns at once without waiting for the request to end. Nothing in this class lowers the
    // flag again, so a cancelled session stays cancelled.
    m_cancelled.store(true);
}

Result<HTTPResponse> HTTPSession::dataForRequest(const HTTPRequest& request, QByteArray& body)
{
    HTTPDataSink sink;
    auto response = send(request, sink);
    // Runs on failure too, so body is replaced in either case and may then hold a part of the
    // answer.
    body = sink.takeData();
    return response;
}

Result<HTTPResponse> HTTPSession::downloadToFile(const HTTPRequest& request, const QString& path)
{
    // The early returns below destroy the sink without a commit, which removes the temporary file.
    // The status is not looked at: the body of a 404 is committed to path like that of a 200.
    HTTPFileSink sink(path);
    if (auto opened = sink.open(); !opened) {
        return Unexpected(opened.error());
    }
    auto response = send(request, sink);
    if (!response) {
        return response;
    }
    if (auto committed = sink.commit(); !committed) {
        return Unexpected(committed.error());
    }
    return response;
}

Result<HTTPResponse> HTTPSession::send(const HTTPRequest& request, HTTPBodySink& sink)
{
    QUrl url = request.url;
    std::optional<HTTPCredential> credential = m_initialCredential;
    // A login written in the address is not sent by itself. It goes to the delegate as a proposal
    // with the first challenge.
    HTTPCredential proposed{url.userName(), url.password()};
    int failures = 0;
    // There is no limit on tries: while the server keeps answering 401, the loop ends only when
    // the delegate gives no credential or a transfer fails.
    for (;;) {
        auto response = perform(request, url, credential, sink);
        if (!response || response->statusCode != 401 || !m_delegate) {
            return response;
        }
        // Only a 401 to a credential that was sent is a failure. With an initial credential the
        // first challenge reports 1; without one it reports 0, and 1 after the first wrong login.
        if (credential) {
            ++failures;
            proposed = *credential;
        }
        HTTPAuthenticationChallenge challenge;
        challenge.protocol = response->url.scheme().toLower();
        challenge.host = response->url.host();
        challenge.port = response->url.port(response->url.scheme() == QLatin1StringView("https") ? 443 : 80);
        challenge.scheme = response->authenticationScheme();
        challenge.realm = response->authenticationRealm();
        challenge.previousFailureCount = failures;
        challenge.proposedCredential = proposed;
        credential = m_delegate->credentialForChallenge(challenge);
        if (!credential) {
            return Unexpected(URLError::error(URLError::Cancelled, translated("cancelled"), response->url));
        }
        // The login goes to the host that asked, at the address that asked.
        url = response->url;
        sink.reset();
    }
}

Result<HTTPResponse> HTTPSession::perform(const HTTPRequest& request, const QUrl& url,
                                          const std::optional<HTTPCredential>& credential, HTTPBodySink& sink)
{
    // Also catches a cancel that came while the delegate was being asked for a login.
    if (isCancelled()) {
        return Unexpected(URLError::error(URLError::Cancelled, translated("cancelled"), url));
    }
    if (const QString scheme = url.scheme().toLower();
        scheme != QLatin1StringView("http") && scheme != QLatin1StringView("https")) {
        return Unexpected(URLError::error(URLError::UnsupportedURL, translated("unsupported URL"), url));
    }
    CurlEasyHandle handle(curl_easy_init());
    if (!handle) {
        return Unexpected(
            URLError::error(URLError::NetworkConnectionLost, translated("Cannot start a transfer."), url));
    }
    // libcurl's own words for what failed (the certificate's problem, say), beyond its code's.
    char errorDetail[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(handle.get(), CURLOPT_ERRORBUFFER, errorDetail);
    Transfer transfer;
    transfer.session = this;
    transfer.request = &request;
    transfer.sink = &sink;
    transfer.handle = handle.get();

    CURL* curl = handle.get();
    // The login is stripped here because libcurl would otherwise take it from the address and use
    // it unasked.
    const QByteArray address = withoutUserInfo(url).toEncoded();
    CurlList headers;
    for (const auto& [name, value] : request.headerFields) {
        curl_slist* appended = curl_slist_append(headers.get(), QByteArray(name + ": " + value).constData());
        // On failure the append returns null and leaves the old list with its owner. Ownership
        // moves only on success; resetting without the release would free the list that appended
        // points to.
        if (appended) {
            (void)headers.release(); // now owned through appended
            headers.reset(appended);
        }
    }
    const QByteArray user = credential ? credential->user.toUtf8() : QByteArray();
    const QByteArray password = credential ? credential->password.toUtf8() : QByteArray();
    curl_easy_setopt(curl, CURLOPT_URL, address.constData());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    // To libcurl -1 means no limit, so negative settings are raised to 0, which refuses every
    // redirection.
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, long(std::max(0, m_configuration.maximumRedirects)));
    // Keeps libcurl from sending the login on to another host that a redirection leads to.
    curl_easy_setopt(curl, CURLOPT_UNRESTRICTED_AUTH, 0L);
    // Keeps libcurl from using signals for its time-outs, which would be unsuitable with requests
    // on several threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, long(m_configuration.connectTimeout.count()));
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, m_configuration.verifyTLSCertificates ? 1L : 0L);
    // The host name check is switched on with 2, not 1.
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, m_configuration.verifyTLSCertificates ? 2L : 0L);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, m_configuration.userAgent.constData());
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, ""); // whatever libcurl can decode
    curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, 256L * 1024L);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, Transfer::headerCallback);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Transfer::writeCallback);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, Transfer::progressCallback);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
    // Progress calls are off by default; without this line neither cancel() nor the stall, overall
    // and rate limits would take effect.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    if (m_configuration.connectionCache && m_configuration.connectionCache->handle()) {
        curl_easy_setopt(curl, CURLOPT_SHARE, m_configuration.connectionCache->handle());
    }
    // Declared outside the branch because libcurl reads through its address until the transfer
    // ends.
    QFile bodyFile(request.bodyFilePath);
    if (!request.bodyFilePath.isEmpty()) {
        if (!bodyFile.open(QIODevice::ReadOnly)) {
            return Unexpected(URLError::error(URLError::FileDoesNotExist,
                                              translated("The file “%1” cannot be read.").arg(request.bodyFilePath),
                                              url));
        }
        curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
        // CURLOPT_UPLOAD alone would send a PUT; this puts the request's own method in its place.
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.constData());
        curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, curl_off_t(bodyFile.size()));
        curl_easy_setopt(curl, CURLOPT_READFUNCTION, Transfer::readFileCallback);
        curl_easy_setopt(curl, CURLOPT_READDATA, &bodyFile);
        curl_easy_setopt(curl, CURLOPT_SEEKFUNCTION, Transfer::seekFileCallback);
        curl_easy_setopt(curl, CURLOPT_SEEKDATA, &bodyFile);
        curl_easy_setopt(curl, CURLOPT_UPLOAD_BUFFERSIZE, 256L * 1024L);
    } else if (request.method == "HEAD") {
        // Tells libcurl to expect no body; merely naming the method HEAD would leave it waiting
        // for one.
        curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    } else if (request.method != "GET" || !request.body.isEmpty()) {
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.constData());
        // libcurl does not copy this data; it stays valid because the caller's request outlives
        // the call.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.constData());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.body.size()));
        if (request.redirectionHandler) {
            // By default libcurl goes on without the body after a 301, 302 or 303 to a POST; this
            // keeps it.
            curl_easy_setopt(curl, CURLOPT_POSTREDIR, long(CURL_REDIR_POST_ALL));
        }
    }
    if (!request.waitForContinue && (!request.bodyFilePath.isEmpty() || !request.body.isEmpty())) {
        // A field name with nothing after the colon removes the header libcurl would add itself.
        curl_slist* appended = curl_slist_append(headers.get(), "Expect:");
        if (appended) {
            (void)headers.release();
            headers.reset(appended);
            // Set again because the list was null until now if the request had no header fields.
            curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
        }
    }
    if (credential) {
        // A scheme the server named is used at once; any other is found by asking the server first,
        // which costs a round trip and, for a body sent meanwhile, a new connection.
        curl_easy_setopt(curl, CURLOPT_HTTPAUTH, authenticationMask(credential->scheme));
        curl_easy_setopt(curl, CURLOPT_USERNAME, user.constData());
        curl_easy_setopt(curl, CURLOPT_PASSWORD, password.constData());
    }

    // Blocks until the transfer ends; the Transfer's callbacks and the request's handlers run on
    // this thread meanwhile.
    const CURLcode code = curl_easy_perform(curl);
    // Comes before the code is checked: a handler's stop shows up as an error in libcurl, yet the
    // request succeeds with the head saved so far.
    if (transfer.stoppedByHandler) {
        return transfer.response;
    }
    if (code == CURLE_OK) {
        return transfer.response;
    }
    // Checked after success, so an answer that was complete before a late cancel is still
    // returned.
    if (isCancelled()) {
        return Unexpected(URLError::error(URLError::Cancelled, translated("cancelled"), url));
    }
    if (transfer.tooLarge) {
        return Unexpected(URLError::error(
            URLError::DataLengthExceedsMaximum,
            translated("The answer is larger than the limit of %1 bytes.").arg(m_configuration.maximumBodySize), url));
    }
    if (transfer.stalled) {
        return Unexpected(URLError::error(
            URLError::TimedOut,
            translated("The server sent nothing for %1 ms.").arg(m_configuration.stallTimeout.count()), url));
    }
    if (transfer.overran) {
        return Unexpected(URLError::error(
            URLError::TimedOut,
            translated("The request took longer than %1 ms.").arg(m_configuration.overallTimeout.count()), url));
    }
    if (transfer.tooSlow) {
        return Unexpected(URLError::error(URLError::TimedOut,
                                          translated("The server sent less than %1 bytes a second for %2 ms.")
                                              .arg(m_configuration.minimumRate)
                                              .arg(m_configuration.minimumRateWindow.count()),
                                          url));
    }
    // Passes on the sink's own reason in place of libcurl's general write error.
    if (transfer.sinkFailed) {
        return Unexpected(sink.error());
    }
    QString description = QString::fromUtf8(curl_easy_strerror(code));
    // The detail is added only when it says more than the code's text, for example "Timeout was
    // reached: Connection timed out after 5000 milliseconds".
    if (const QString detail = QString::fromUtf8(errorDetail).trimmed();
        !detail.isEmpty() && detail.compare(description, Qt::CaseInsensitive) != 0) {
        description += QStringLiteral(": ") + detail;
    }
    qCDebug(lcNet) << "Transfer of" << withoutUserInfo(url) << "failed:" << description;
    return Unexpected(URLError::error(urlErrorCode(code), description, url));
}

} // namespace nvl
