/*
 * Turns the publishing calls for an S3 bucket into signed HTTP requests and hands the outcome to
 * the delegate. A public call notes what is wanted and queues one operation; on the worker that
 * operation fetches the secret, settles the bucket's region where it needs one, builds the address
 * and goes through send. Operations share the path, the secret and the connection cache without
 * locks, so they depend on running one at a time. The mutex covers just the region and the session
 * pointer, which other threads also use. File lists, bucket lists, finished uploads and errors are
 * announced on the main thread.
 */
#include "connections/NVLAmazonS3Connection.h"

#include "connections/NVLFileListEntry.h"
#include "model/publishing/NVLAmazonS3ServerSettings.h"
#include "model/publishing/NVLServer.h"

#include "platform/net/HTTPConnectionCache.h"
#include "platform/net/HTTPSession.h"
#include "platform/net/HTTPStatus.h"
#include "platform/net/URLError.h"
#include "platform/store/ManagedObjectContext.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QMimeDatabase>
#include <QSet>
#include <QTimeZone>
#include <QUrlQuery>

#include <algorithm>
#include <future>

namespace {

const QString FallbackRegion = QStringLiteral("us-east-1");
const QString PublicServiceDomain = QStringLiteral("amazonaws.com");

QString translated(const char* text)
{
    return QCoreApplication::translate("Localizable", text);
}

nvl::Error connectionError(const QString& text)
{
    // Failures found on this side, such as a bad path or unreadable XML, share this domain and
    // code and differ in their text alone. Errors that S3 itself describes carry the S3 domain
    // instead.
    return nvl::Error(NVLPublishingErrorDomain, NVLPublishingError::ConnectionFailed, text);
}

// The first element of the path of tag names below the document element (whose own name is the
// first step), or a null element.
QDomElement elementAtPath(const QDomDocument& document, const QStringList& steps)
{
    // The document element is the first step and is compared by name, so a path that starts with
    // Error finds nothing in a listing. The loop below therefore begins at index 1.
    QDomElement element = document.documentElement();
    if (element.isNull() || steps.isEmpty() || element.tagName() != steps.first()) {
        return {};
    }
    for (qsizetype index = 1; index < steps.size() && !element.isNull(); ++index) {
        element = element.firstChildElement(steps.at(index));
    }
    return element;
}

QString textAtPath(const QDomDocument& document, const QStringList& steps)
{
    // A null element has empty text, so a missing element and an empty one look the same to
    // callers.
    return elementAtPath(document, steps).text();
}

QDateTime dateFromS3String(const QString& text)
{
    // The quoted Z is matched as a plain letter, so the result is first taken as local time.
    // Setting the time zone below keeps the clock reading and relabels it: 03:04:05 in the text
    // becomes 03:04:05 UTC, whatever the zone of this machine.
    QDateTime date = QLocale(QStringLiteral("en_US")).toDateTime(text, QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz'Z'"));
    if (!date.isValid()) {
        // Takes over when the text does not fit the exact pattern, for example when it has no
        // milliseconds. Text that fits neither form gives an invalid date, which callers leave out
        // of their entries.
        date = QDateTime::fromString(text, Qt::ISODateWithMs);
    }
    if (date.isValid()) {
        date.setTimeZone(QTimeZone::utc());
    }
    return date;
}

nvl::Result<QDomDocument> readXML(const QByteArray& data)
{
    QDomDocument document;
    QString message;
    int line = 0;
    int column = 0;
    // Namespace processing is off, so tag names are compared as they are written and the xmlns
    // attribute of an S3 answer plays no part in the lookups.
    if (!document.setContent(data, false, &message, &line, &column)) {
        return nvl::Unexpected(connectionError(translated("The server's answer cannot be read: %1 (line %2, column %3)")
                                                   .arg(message)
                                                   .arg(line)
                                                   .arg(column)));
    }
    return document;
}

bool hasControlCharacters(const QString& text)
{
    return std::any_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7f; });
}

} // namespace

NVLAmazonS3Connection::NVLAmazonS3Connection(NVLServer* server, NVLPublishLog* log) : NVLServerConnection(server, log)
{
    // The settings are read once, here; later changes to them do not reach this connection.
    // Without S3 settings the bucket stays empty, and objectURL then refuses to build an address.
    if (const NVLAmazonS3ServerSettings* settings = server->amazonS3Settings()) {
        m_endpoint = settings->endpoint();
        m_publicEndpoint = settings->customEndpoint().isEmpty();
        // The public endpoint is spoken to over https only; a custom one as its settings say.
        m_useHTTPSForEndpoint = m_publicEndpoint || settings->useHTTPSForEndpoint();
        m_bucket = settings->bucket();
        m_bucketRegion = settings->bucketRegion();
    }
    m_serverContext = server->managedObjectContext();
    m_configuration.connectTimeout = std::chrono::seconds(30);
    m_configuration.stallTimeout = std::chrono::seconds(300);
    // A batch goes over one connection while the server keeps it open.
    m_configuration.connectionCache = std::make_shared<nvl::HTTPConnectionCache>();
    // S3 authenticates by the signature; a redirection would carry it elsewhere.
    m_configuration.maximumRedirects = 0;
    m_operationQueue.setName(QStringLiteral("NVLAmazonS3Connection"));
    // One operation at a time is what lets the request secret, the path and the current upload be
    // plain members shared by the worker's methods.
    m_operationQueue.setMaxConcurrentOperationCount(1);
}

NVLAmazonS3Connection::~NVLAmazonS3Connection()
{
    // Operations not yet started are dropped and a running one is waited for, so no block can
    // touch members that are being destroyed.
    m_operationQueue.cancelAllOperations();
    m_operationQueue.waitUntilAllOperationsAreFinished();
}

void NVLAmazonS3Connection::setTimeouts(std::chrono::milliseconds connectTimeout,
                                        std::chrono::milliseconds stallTimeout)
{
    // Each request makes its session from this configuration without a lock, so the timeouts must
    // be set before any work is queued.
    m_configuration.connectTimeout = connectTimeout;
    m_configuration.stallTimeout = stallTimeout;
}

QString NVLAmazonS3Connection::bucketRegion() const
{
    // The worker stores the region while other threads may ask for it, hence the lock and the
    // returned copy.
    std::lock_guard lock(m_sessionMutex);
    return m_bucketRegion;
}

QString NVLAmazonS3Connection::bucketRegionForRequests() const
{
    const QString region = bucketRegion();
    // Requests need some region to be signed for, so an unknown one counts as us-east-1.
    // bucketRegion, by contrast, returns empty, which is how ensureBucketRegion sees that a lookup
    // is still due.
    return region.isEmpty() ? FallbackRegion : region;
}

QString NVLAmazonS3Connection::endpointForRegion(const QString& region) const
{
    if (!m_publicEndpoint) {
        return m_endpoint;
    }
    // The dotted regional form: every region has it, the older dashed one only the first regions.
    if (region.isEmpty() || region == FallbackRegion) {
        return QStringLiteral("s3.") + PublicServiceDomain;
    }
    // For eu-west-1 the region stands between "s3" and the public domain; us-east-1 and an empty
    // region took the branch above, whose host names no region.
    return QStringLiteral("s3.%1.%2").arg(region, PublicServiceDomain);
}

QString NVLAmazonS3Connection::keyForPath(const QString& path) const
{
    // Skipping empty parts removes leading, trailing and doubled slashes. With the bucket "site",
    // the path "/site/img//a.png" splits into site, img and a.png, and the key becomes
    // "img/a.png". A path of the bucket alone gives an empty key, which writeFile and makeFolder
    // refuse and list takes as the top level.
    QStringList components = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (const qsizetype index = components.indexOf(m_bucket); index >= 0 && !m_bucket.isEmpty()) {
        components.removeAt(index);
    }
    return components.join(QLatin1Char('/'));
}

nvl::Result<QUrl> NVLAmazonS3Connection::objectURL(const QString& key, const QString& region) const
{
    // Checked before encoding, since a percent-encoded control character would pass as an ordinary
    // part of the address.
    if (hasControlCharacters(key)) {
        return nvl::Unexpected(connectionError(translated("The remote path contains control characters.")));
    }
    // In the host form the bucket goes into the address unencoded, where a slash would end the
    // host early and shift the rest into the path.
    if (m_bucket.isEmpty() || hasControlCharacters(m_bucket) || m_bucket.contains(QLatin1Char('/'))) {
        return nvl::Unexpected(connectionError(translated("The server has no valid bucket name.")));
    }
    const QString host = endpointForRegion(region);
    QByteArray address = scheme().toLatin1() + "://";
    // A bucket "photos" becomes the first label of the host, while "my.site" becomes the first
    // component of the path. The key follows in the same way in both forms.
    if (usesPathStyle()) {
        address += host.toUtf8() + '/' + NVLAmazonS3Signer::pathEncoded(m_bucket);
    } else {
        address += m_bucket.toUtf8() + '.' + host.toUtf8();
    }
    address += '/' + NVLAmazonS3Signer::pathEncoded(key);
    // The address is already percent-encoded at this point. Strict parsing rejects a malformed one
    // rather than repairing it into something other than what was built.
    const QUrl url = QUrl::fromEncoded(address, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) {
        return nvl::Unexpected(
            connectionError(translated("The S3 address “%1” is not valid.").arg(QString::fromUtf8(address))));
    }
    return url;
}

NVLAmazonS3Signer::Credentials NVLAmazonS3Connection::credentials()
{
    // The secret is the one enqueue stored for the running operation, so this may be called only
    // from within a queued operation.
    return {userName(), m_requestSecret};
}

template <class Fn>
void NVLAmazonS3Connection::enqueue(Fn fn)
{
    // The block holds a shared pointer, which keeps the connection alive until its work has run.
    // The connection must therefore already be owned by a shared_ptr when work is queued.
    auto self = std::static_pointer_cast<NVLAmazonS3Connection>(shared_from_this());
    // A cancel from now on ends this work too, also before it starts.
    m_cancelled.store(false);
    m_operationQueue.addOperationWithBlock([self, fn] {
        if (self->m_cancelled.load()) {
            return;
        }
        // Fetched on the worker for each operation, before the work itself. If it fails, the error
        // is reported and no request is sent.
        auto secret = self->passwordForRequest();
        if (!secret) {
            self->report(secret.error());
            return;
        }
        self->m_requestSecret = *secret;
        fn(self.get());
    });
}

nvl::Result<bool> NVLAmazonS3Connection::listFilesAtPath(const QString& path)
{
    setConnectionMode(ListingFiles);
    setPath(path);
    enqueue([](NVLAmazonS3Connection* connection) { connection->list(); });
    // True means only that the listing is queued. Its result or its failure arrives later through
    // the delegate.
    return true;
}

nvl::Result<bool> NVLAmazonS3Connection::createDirectoryAtPath(const QString& path)
{
    setConnectionMode(CreatingDirectory);
    // The path is handed over through the connection rather than as an argument: makeFolder reads
    // it to build the key, and the listing that follows reads it again.
    setPath(path);
    enqueue([](NVLAmazonS3Connection* connection) { connection->makeFolder(); });
    return true;
}

nvl::Result<bool> NVLAmazonS3Connection::writeFiles(const NVLPublishFileUploads& uploads)
{
    setConnectionMode(WritingFiles);
    setFilesToWrite(uploads);
    if (NVLServerConnectionDelegate* connectionDelegate = delegate()) {
        // Announced here on the calling thread, because send stays silent about opening when a
        // request takes its body from a file.
        connectionDelegate->connectionDidOpen(this);
    }
    enqueue([](NVLAmazonS3Connection* connection) { connection->writeAll(); });
    return true;
}

void NVLAmazonS3Connection::getBuckets()
{
    // Set before queueing, so that isListingAllBuckets is true as soon as this returns and not
    // only once the worker starts.
    m_listingAllBuckets.store(true);
    enqueue([](NVLAmazonS3Connection* connection) { connection->listBuckets(); });
}

void NVLAmazonS3Connection::cancel()
{
    // The flag goes up before the lock is taken. Either send sees it under the lock and does not
    // start, or the session is already registered and is cancelled below; a request cannot slip
    // between the two.
    m_cancelled.store(true);
    {
        std::lock_guard lock(m_sessionMutex);
        if (m_session) {
            m_session->cancel();
        }
    }
    if (NVLServerConnectionDelegate* connectionDelegate = delegate()) {
        connectionDelegate->connectionDidCancel(this);
    }
}

void NVLAmazonS3Connection::report(const nvl::Error& error)
{
    // Cancelling already told the delegate through connectionDidCancel, so the error that a
    // broken-off request brings back is dropped here and not reported as a second outcome.
    if (m_cancelled.load() || error.is(nvl::ErrorDomain::URL, nvl::URLError::Cancelled) || error.isCancellation()) {
        return;
    }
    onMainThread([this, error] {
        // The delegate is looked up when the block runs, not when it is queued, so one that has
        // been cleared in the meantime is not called.
        if (NVLServerConnectionDelegate* connectionDelegate = delegate()) {
            connectionDelegate->connectionDidEncounterError(this, error);
        }
    });
}

nvl::Result<void> NVLAmazonS3Connection::checkForErrorsInData(const QByteArray& data) const
{
    // A successful PUT normally comes back without a body, so empty data counts as no error.
    if (data.isEmpty()) {
        if (debugMode()) {
            qInfo("No error data.");
        }
        return nvl::ok();
    }
    if (debugMode()) {
        qInfo("Response: %s", data.constData());
    }
    auto document = readXML(data);
    if (!document) {
        if (debugMode()) {
            qInfo("Unable to parse response data as XML: %s", qUtf8Printable(document.error().localizedDescription()));
        }
        return nvl::ok();
    }
    // Only a document whose root is Error counts. Listings and other answers give empty text here
    // and pass, and so does an error document without a message, which leaves the verdict to the
    // status check in checkResponse.
    const QString message = textAtPath(*document, {QStringLiteral("Error"), QStringLiteral("Message")});
    if (message.isEmpty()) {
        return nvl::ok();
    }
    writeLineToLog(QStringLiteral("Error: %1").arg(message));
    return nvl::Unexpected(
        nvl::Error(NVAmazonS3ConnectionErrorDomain, NVAmazonS3ConnectionError::ServerError, message));
}

nvl::Result<void> NVLAmazonS3Connection::checkResponse(const nvl::HTTPResponse& response, const QByteArray& data) const
{
    // The body is looked at before the status, so a 403 with an error document is reported with
    // S3's own message rather than the general phrase for 403.
    if (auto checked = checkForErrorsInData(data); !checked) {
        return checked;
    }
    writeLineToLog(
        QStringLiteral("Response %1 (%2) from %3")
            .arg(response.statusCode)
            .arg(nvl::HTTPStatus::localizedReasonPhrase(response.statusCode), response.url.toDisplayString()));
    // A failing status fails also when its body is empty.
    if (response.statusCode != 200 && response.statusCode != 201) {
        return nvl::Unexpected(nvl::HTTPStatus::error(nvl::ErrorDomain::URL, response.statusCode, response.statusCode));
    }
    return nvl::ok();
}

NVLAmazonS3Connection::FileHeaders NVLAmazonS3Connection::headersForFile(const QString& path,
                                                                         const std::atomic<bool>* cancelled)
{
    FileHeaders headers;
    headers.md5 = generateMD5SumForFile(path, cancelled);
    const QMimeType type = QMimeDatabase().mimeTypeForFile(path);
    // The default type only says that nothing more exact was found. It is left empty, and
    // writeFile then sends no Content-Type field.
    if (type.isValid() && !type.isDefault()) {
        headers.contentType = type.name().toUtf8();
    }
    return headers;
}

QByteArray NVLAmazonS3Connection::generateMD5SumForFile(const QString& path, const std::atomic<bool>* cancelled)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    // In steps, so that a cancel does not wait for the whole of a large file.
    constexpr qint64 Step = 4 << 20;
    QCryptographicHash hash(QCryptographicHash::Md5);
    const qint64 size = file.size();
    // Mapping spares copying the file through a buffer. An empty file or one that cannot be mapped
    // is read in chunks instead; for an empty file that loop does not run, and the result is the
    // MD5 of zero bytes, not an empty array.
    if (const uchar* mapped = size > 0 ? file.map(0, size) : nullptr) {
        for (qint64 offset = 0; offset < size; offset += Step) {
            if (cancelled && cancelled->load()) {
                return {};
            }
            // The last step is cut to what remains: a file of 10 MiB is hashed as 4, 4 and 2 MiB.
            hash.addData(QByteArrayView(reinterpret_cast<const char*>(mapped) + offset, std::min(Step, size - offset)));
        }
    } else {
        while (!file.atEnd()) {
            const QByteArray chunk = file.read(Step);
            // An empty chunk before the end means that reading failed. Returning nothing keeps the
            // digest of half a file from being sent as that of the whole.
            if (chunk.isEmpty() || (cancelled && cancelled->load())) {
                return {};
            }
            hash.addData(chunk);
        }
    }
    // Base64 of the 16 raw bytes, not hex digits, is the form the Content-MD5 header calls for.
    return hash.result().toBase64();
}

nvl::Result<nvl::HTTPResponse> NVLAmazonS3Connection::send(nvl::HTTPRequest& request, const QString& region,
                                                           QByteArray& body)
{
    NVLAmazonS3Signer::HeaderFields headers = request.headerFields;
    // The Host field with its port, as it is sent and signed.
    QByteArray host = request.url.host(QUrl::FullyEncoded).toUtf8();
    // port() is -1 when the address names none, and then the host stands alone; an explicit 9000
    // adds ":9000".
    if (request.url.port() > 0) {
        host += ':' + QByteArray::number(request.url.port());
    }
    headers.prepend({QByteArrayLiteral("Host"), host});
    // Signing takes the fields gathered so far and its result replaces them, so callers must have
    // added all of their own before this point. The current time goes into the signature, which is
    // why each request is signed just before it is sent.
    request.headerFields = NVLAmazonS3Signer::authenticationDetails(headers, request.url, request.method, request.body,
                                                                    region, false, request.bodyFilePath.isEmpty(),
                                                                    credentials(), QDateTime::currentDateTimeUtc());
    writeLineToLog(QStringLiteral("%1 %2").arg(QString::fromLatin1(request.method), request.url.toDisplayString()));
    if (debugMode()) {
        QStringList names;
        // Only the names of the fields are printed, so the signature does not end up in the debug
        // output.
        for (const auto& [name, value] : request.headerFields) {
            names.append(QString::fromUtf8(name));
        }
        qInfo("Starting request: %s Headers: %s", qUtf8Printable(request.url.toDisplayString()),
              qUtf8Printable(names.join(QStringLiteral(", "))));
    }
    nvl::HTTPSession session(m_configuration);
    // A server that has answered this batch is known: a body goes without waiting for its
    // "100 Continue".
    request.waitForContinue = !m_serverAnswered.load();
    {
        std::lock_guard lock(m_sessionMutex);
        // Tested under the same lock that cancel takes, so a cancel that came before the session
        // was registered is still noticed.
        if (m_cancelled.load()) {
            return nvl::Unexpected(nvl::Error::cancelled());
        }
        m_session = &session;
    }
    if (request.bodyFilePath.isEmpty()) {
        onMainThread([this] {
            if (NVLServerConnectionDelegate* connectionDelegate = delegate()) {
                connectionDelegate->connectionDidOpen(this);
            }
        });
    }
    // Blocks the worker until the answer is complete or the request fails. The lock is not held
    // meanwhile, otherwise cancel could not reach the session.
    auto response = session.dataForRequest(request, body);
    {
        std::lock_guard lock(m_sessionMutex);
        // The session lives on this stack frame, so the pointer must be cleared before the method
        // returns or cancel would call into a destroyed object.
        m_session = nullptr;
    }
    if (response) {
        // A status of 400 or above clears the flag again, so the next upload waits for the
        // server's consent before it sends its body.
        m_serverAnswered.store(response->statusCode < 400);
    }
    if (response && debugMode()) {
        qInfo("Response: %d", response->statusCode);
    }
    return response;
}

nvl::Result<QByteArray> NVLAmazonS3Connection::perform(nvl::HTTPRequest& request, const QString& region)
{
    QByteArray body;
    auto response = send(request, region, body);
    if (!response) {
        return nvl::Unexpected(response.error());
    }
    if (auto checked = checkResponse(*response, body); !checked) {
        return nvl::Unexpected(checked.error());
    }
    return body;
}

nvl::Result<QDomDocument> NVLAmazonS3Connection::performForDocument(nvl::HTTPRequest& request, const QString& region)
{
    auto body = perform(request, region);
    if (!body) {
        return nvl::Unexpected(body.error());
    }
    // The status was fine but there is nothing to parse. This gets its own error code, so that it
    // is not taken for malformed XML.
    if (body->isEmpty()) {
        return nvl::Unexpected(nvl::Error(NVAmazonS3ConnectionErrorDomain, NVAmazonS3ConnectionError::NoResponse,
                                          translated("No response received from S3.")));
    }
    return readXML(*body);
}

nvl::Result<QString> NVLAmazonS3Connection::lookUpBucketRegion()
{
    // An empty key addresses the bucket itself. The region is still unknown, so the question is
    // sent to and signed for us-east-1.
    auto url = objectURL(QString(), FallbackRegion);
    if (!url) {
        return nvl::Unexpected(url.error());
    }
    url->setQuery(QStringLiteral("location"));
    nvl::HTTPRequest request(*url);
    QByteArray body;
    auto response = send(request, FallbackRegion, body);
    if (!response) {
        return nvl::Unexpected(response.error());
    }
    if (debugMode()) {
        qInfo("Bucket Location Response: %s", body.constData());
    }
    // The verdict is kept and not returned at once, because an error answer can still name the
    // region; see the AuthorizationHeaderMalformed case below.
    const auto checked = checkResponse(*response, body);
    auto document = readXML(body);
    if (!document) {
        // If the body cannot be read, a failed check is the better explanation, for instance a 503
        // with no body. The XML error is used only when the check had passed.
        return nvl::Unexpected(checked ? document.error() : checked.error());
    }
    const QDomElement constraint = document->documentElement();
    QString region;
    if (constraint.tagName() == u"LocationConstraint") {
        region = constraint.text().trimmed();
        // S3 answers with an empty LocationConstraint for buckets in us-east-1, so empty here is a
        // real result and not a missing one.
        if (region.isEmpty()) {
            region = FallbackRegion;
        }
    } else if (textAtPath(*document, {QStringLiteral("Error"), QStringLiteral("Code")}) ==
                   u"AuthorizationHeaderMalformed" &&
               !textAtPath(*document, {QStringLiteral("Error"), QStringLiteral("Region")}).isEmpty()) {
        // Signed for the wrong region, S3 names the bucket's own.
        region = textAtPath(*document, {QStringLiteral("Error"), QStringLiteral("Region")});
    } else if (!checked) {
        return nvl::Unexpected(checked.error());
    } else {
        return nvl::Unexpected(
            connectionError(translated("S3 did not name the region of the bucket “%1”.").arg(m_bucket)));
    }
    return region;
}

nvl::Result<void> NVLAmazonS3Connection::ensureBucketRegion()
{
    // A region from the settings or from an earlier lookup is kept, so the extra request is made
    // only while none is known.
    if (!bucketRegion().isEmpty()) {
        return nvl::ok();
    }
    auto region = lookUpBucketRegion();
    if (!region) {
        return nvl::Unexpected(region.error());
    }
    {
        std::lock_guard lock(m_sessionMutex);
        m_bucketRegion = *region;
    }
    if (nvl::ManagedObjectContext* context = m_serverContext.data()) {
        // The settings belong to the managed object context, so the change is made through its
        // perform. The block carries the server's ID and a guarded pointer rather than the server
        // object, and looks both up again in case either has gone by the time it runs.
        context->perform([context = m_serverContext, serverID = serverID(), found = *region] {
            if (!context) {
                return;
            }
            auto object = context->existingObjectWithID(serverID);
            auto* server = object ? dynamic_cast<NVLServer*>(*object) : nullptr;
            if (server && server->amazonS3Settings()) {
                server->amazonS3Settings()->setBucketRegion(found);
            }
        });
    }
    if (auto* s3Delegate = dynamic_cast<NVLAmazonS3ConnectionDelegate*>(delegate())) {
        s3Delegate->amazonS3ConnectionDidRetrieveBucketRegion(this, *region);
    }
    return nvl::ok();
}

void NVLAmazonS3Connection::listBuckets()
{
    // The list of buckets belongs to the account, so the address names no bucket and no region
    // lookup comes first.
    QByteArray address = scheme().toLatin1() + "://" + endpointForRegion(FallbackRegion).toUtf8() + '/';
    const QUrl url = QUrl::fromEncoded(address, QUrl::StrictMode);
    nvl::HTTPRequest request(url);
    auto document = performForDocument(request, FallbackRegion);
    if (!document) {
        report(document.error());
        return;
    }
    QList<QVariantMap> buckets;
    const QDomElement list =
        elementAtPath(*document, {QStringLiteral("ListAllMyBucketsResult"), QStringLiteral("Buckets")});
    // If the Buckets element is missing, the list is null and the loop does not run; the delegate
    // then receives an empty list.
    for (QDomElement element = list.firstChildElement(QStringLiteral("Bucket")); !element.isNull();
         element = element.nextSiblingElement(QStringLiteral("Bucket"))) {
        QVariantMap entry;
        entry.insert(QStringLiteral("name"), element.firstChildElement(QStringLiteral("Name")).text());
        const QDateTime created = dateFromS3String(element.firstChildElement(QStringLiteral("CreationDate")).text());
        if (created.isValid()) {
            entry.insert(QStringLiteral("dateCreated"), created);
        }
        buckets.append(entry);
    }
    m_listingAllBuckets.store(false);
    onMainThread([this, buckets] {
        if (auto* s3Delegate = dynamic_cast<NVLAmazonS3ConnectionDelegate*>(delegate())) {
            s3Delegate->amazonS3ConnectionDidGetBuckets(this, buckets);
        }
    });
}

nvl::Result<QList<QVariantMap>> NVLAmazonS3Connection::filesFromBucketContents(const QDomDocument& document)
{
    const QDomElement result = document.documentElement();
    if (result.tagName() != u"ListBucketResult") {
        return nvl::Unexpected(connectionError(translated("The server's answer is not an object listing.")));
    }
    QString prefix = result.firstChildElement(QStringLiteral("Prefix")).text();
    // With the slash added, the prefix "img" cuts keys at "img/", so "img/a.png" yields "a.png"
    // and "img2/a.png" is passed over.
    if (!prefix.isEmpty() && !prefix.endsWith(QLatin1Char('/'))) {
        prefix.append(QLatin1Char('/'));
    }
    QList<QVariantMap> entries;
    QSet<QString> folders;
    for (QDomElement contents = result.firstChildElement(QStringLiteral("Contents")); !contents.isNull();
         contents = contents.nextSiblingElement(QStringLiteral("Contents"))) {
        const QString key = contents.firstChildElement(QStringLiteral("Key")).text();
        if (!key.startsWith(prefix)) {
            continue;
        }
        const QString name = key.mid(prefix.size());
        QVariantMap entry;
        // Under the prefix "img/", the key "img/old/x.png" leaves "old/x.png" and stands for the
        // folder "old". The folder's own object "img/" leaves an empty name, and a name that
        // begins with a slash gives position 0; both end in the last branch and are skipped.
        if (const qsizetype slash = name.indexOf(QLatin1Char('/')); slash > 0) {
            // A folder, by its own empty object or by the keys below it (objects written to a
            // path make no folder object).
            const QString folder = name.left(slash);
            if (folders.contains(folder)) {
                continue;
            }
            folders.insert(folder);
            entry.insert(NVLFileListEntry::FileType, NVLFileType::Directory);
            entry.insert(NVLFileListEntry::FileName, folder);
            // The folder is known only from a deeper key, whose date and size are not the
            // folder's, so the entry goes without them. For the folder's own object, such as
            // "old/", nothing follows the slash and the code goes on to read both.
            if (slash + 1 < name.size()) {
                entries.append(entry);
                continue;
            }
        } else if (!name.isEmpty() && !name.contains(QLatin1Char('/'))) {
            entry.insert(NVLFileListEntry::FileType, NVLFileType::Regular);
            entry.insert(NVLFileListEntry::FileName, name);
        } else {
            continue;
        }
        const QDateTime modified = dateFromS3String(contents.firstChildElement(QStringLiteral("LastModified")).text());
        if (modified.isValid()) {
            entry.insert(NVLFileListEntry::DateModified, modified);
        }
        bool ok = false;
        const qint64 size = contents.firstChildElement(QStringLiteral("Size")).text().toLongLong(&ok);
        // A size that is missing or not a number is entered as 0, so that entries which reach this
        // point have the field in any case.
        entry.insert(NVLFileListEntry::FileSize, ok ? size : qint64(0));
        entries.append(entry);
    }
    return entries;
}

void NVLAmazonS3Connection::list()
{
    setConnectionMode(ListingFiles);
    if (auto region = ensureBucketRegion(); !region) {
        report(region.error());
        return;
    }
    // Copied now and returned with the result, so that the delegate learns which path was listed
    // even if the connection's path changes before the block runs.
    const QString listed = path();
    QString prefix = keyForPath(listed);
    if (!prefix.isEmpty()) {
        // The closing slash confines the listing to the folder: without it "img" would also match
        // "img2/a.png" and "img.html".
        prefix.append(QLatin1Char('/'));
    }
    auto base = objectURL(QString(), bucketRegionForRequests());
    if (!base) {
        report(base.error());
        return;
    }
    QList<QVariantMap> all;
    QSet<QString> folders;
    QString token;
    QSet<QString> tokens;
    for (;;) {
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("list-type"), QStringLiteral("2"));
        if (!prefix.isEmpty()) {
            // Encoded by hand, since QUrlQuery leaves a plus sign as it is and servers may read
            // that as a space. The continuation token, which can hold such characters too, is
            // treated the same way.
            query.addQueryItem(QStringLiteral("prefix"), QString::fromLatin1(QUrl::toPercentEncoding(prefix)));
        }
        if (m_pageSize > 0) {
            query.addQueryItem(QStringLiteral("max-keys"), QString::number(m_pageSize));
        }
        if (!token.isEmpty()) {
            query.addQueryItem(QStringLiteral("continuation-token"),
                               QString::fromLatin1(QUrl::toPercentEncoding(token)));
        }
        QUrl url = *base;
        url.setQuery(query.query(QUrl::FullyEncoded), QUrl::StrictMode);
        nvl::HTTPRequest request(url);
        auto document = performForDocument(request, bucketRegionForRequests());
        if (!document) {
            report(document.error());
            return;
        }
        auto page = filesFromBucketContents(*document);
        if (!page) {
            report(page.error());
            return;
        }
        // A folder seen on an earlier page is listed once.
        for (QVariantMap& entry : *page) {
            // filesFromBucketContents knows only its own page. When the keys of a large folder run
            // over a page boundary, both pages bring an entry for it, and this set, which spans
            // the pages, drops the second.
            if (entry.value(NVLFileListEntry::FileType) == NVLFileType::Directory) {
                const QString folder = entry.value(NVLFileListEntry::FileName).toString();
                if (folders.contains(folder)) {
                    continue;
                }
                folders.insert(folder);
            }
            all.append(std::move(entry));
        }
        const QDomElement result = document->documentElement();
        const bool truncated = result.firstChildElement(QStringLiteral("IsTruncated")).text() == u"true";
        token = result.firstChildElement(QStringLiteral("NextContinuationToken")).text();
        // A page of deeper keys only still leads on; a token seen before would go round for ever.
        if (!truncated || token.isEmpty()) {
            break;
        }
        if (tokens.contains(token)) {
            report(connectionError(translated("The server's object listing does not come to an end.")));
            return;
        }
        tokens.insert(token);
        // A cancel between two pages ends the listing without a word to the delegate, which cancel
        // has already informed.
        if (m_cancelled.load()) {
            return;
        }
    }
    onMainThread([this, all, listed] {
        if (NVLServerConnectionDelegate* connectionDelegate = delegate()) {
            connectionDelegate->connectionDidRetrieveFileList(this, all, listed);
        }
    });
}

void NVLAmazonS3Connection::makeFolder()
{
    if (auto region = ensureBucketRegion(); !region) {
        report(region.error());
        return;
    }
    const QString key = keyForPath(path());
    // An empty key would turn into "/" below, which is no folder name.
    if (key.isEmpty()) {
        report(connectionError(translated("The bucket itself cannot be created as a folder.")));
        return;
    }
    // The path "/img/new" is stored as the empty object "img/new/". filesFromBucketContents relies
    // on that closing slash to tell a folder from a file.
    auto url = objectURL(key + QLatin1Char('/'), bucketRegionForRequests());
    if (!url) {
        report(url.error());
        return;
    }
    nvl::HTTPRequest request(*url);
    request.method = "PUT";
    request.headerFields = {{"Content-Length", "0"}};
    if (auto made = perform(request, bucketRegionForRequests()); !made) {
        report(made.error());
        return;
    }
    // There is no separate message for a created folder. The delegate gets the listing of the new
    // folder, since the path still points to it.
    list();
}

void NVLAmazonS3Connection::writeAll()
{
    if (auto region = ensureBucketRegion(); !region) {
        report(region.error());
        return;
    }
    // Each file's MD5 and content type are worked out while the file before it goes up.
    const NVLPublishFileUploads batch = filesToWrite();
    std::future<FileHeaders> next;
    for (qsizetype index = 0; index < batch.size(); ++index) {
        const FileHeaders headers =
            next.valid() ? next.get() : headersForFile(batch.at(index)->fileURL().toLocalFile(), &m_cancelled);
        if (index + 1 < batch.size()) {
            // The future that std::async returns waits in its destructor, so the early returns
            // below hold until the hashing has ended. Passing the cancel flag keeps that wait
            // short after a cancel.
            next = std::async(std::launch::async, &NVLAmazonS3Connection::headersForFile,
                              batch.at(index + 1)->fileURL().toLocalFile(), &m_cancelled);
        }
        // The first failure ends the batch: later files are not tried, those already written stay
        // on the server, and connectionDidFinishUploading is not sent.
        if (auto written = writeFile(batch.at(index), headers); !written) {
            report(written.error());
            return;
        }
        if (m_cancelled.load()) {
            return;
        }
    }
    onMainThread([this] {
        if (NVLServerConnectionDelegate* connectionDelegate = delegate()) {
            connectionDelegate->connectionDidFinishUploading(this);
        }
    });
}

nvl::Result<void> NVLAmazonS3Connection::writeFile(const std::shared_ptr<NVLPublishFileUpload>& upload,
                                                   const FileHeaders& headers)
{
    setConnectionMode(WritingFiles);
    setCurrentFileUpload(upload);
    QString remotePath = upload->pathOnServer;
    if (!remotePath.startsWith(QLatin1Char('/'))) {
        remotePath.prepend(QLatin1Char('/'));
    }
    setPath(remotePath);
    writeLineToLog(translated("Writing file: %1").arg(remotePath));
    const QString key = keyForPath(remotePath);
    // A path of slashes alone, or of just the bucket's name, leaves no key to store the file
    // under.
    if (key.isEmpty()) {
        return nvl::Unexpected(connectionError(translated("The remote path “%1” names no file.").arg(remotePath)));
    }
    auto url = objectURL(key, bucketRegionForRequests());
    if (!url) {
        return nvl::Unexpected(url.error());
    }
    const QString localPath = upload->fileURL().toLocalFile();
    const QFileInfo info(localPath);
    // A missing file or a directory stops here, before a request is made. Its MD5 was left empty
    // earlier without an error, so this is where the problem comes to light.
    if (!info.isFile()) {
        return nvl::Unexpected(connectionError(translated("The file ”%1” cannot be found.").arg(localPath)));
    }
    nvl::HTTPRequest request(*url);
    request.method = "PUT";
    request.bodyFilePath = localPath;
    // With this field S3 compares what arrived with the digest and refuses a damaged body. If no
    // digest could be made, the file is sent without that comparison.
    if (!headers.md5.isEmpty()) {
        request.headerFields.append({QByteArrayLiteral("Content-Md5"), headers.md5});
    }
    if (!headers.contentType.isEmpty()) {
        request.headerFields.append({QByteArrayLiteral("Content-Type"), headers.contentType});
    }
    request.headerFields.append({QByteArrayLiteral("Content-Length"), QByteArray::number(info.size())});
    request.headerFields.append({QByteArrayLiteral("x-amz-acl"), QByteArrayLiteral("public-read")});
    qint64 reported = 0;
    const qint64 total = info.size();
    // Progress in steps of at least 256 KiB (and the last bytes).
    request.uploadProgressHandler = [this, &reported, total](qint64 sent) {
        // Counts of 100, 300, 500 and 600 KiB in a file of 600 KiB lead to two reports, 300 at the
        // second and 300 at the last. A count that does not grow is ignored, which also keeps the
        // unsigned difference from wrapping around.
        if (sent <= reported || (sent - reported < 256 * 1024 && sent < total)) {
            return;
        }
        // The difference is reported, not the running total, so the receiver has to add the
        // reports up.
        reportDataProcessed(quint64(sent - reported));
        reported = sent;
    };
    reportWillStartUploadingFile(upload);
    // The handler above refers to a local variable, which holds because perform returns only when
    // the request is over.
    if (auto written = perform(request, bucketRegionForRequests()); !written) {
        // Only the log tells a cancel apart here. The error is returned all the same, so that
        // writeAll stops, and report then keeps it from the delegate.
        if (written.error().is(nvl::ErrorDomain::URL, nvl::URLError::Cancelled) || m_cancelled.load()) {
            writeLineToLog(QStringLiteral("Upload cancelled."));
        }
        return nvl::Unexpected(written.error());
    }
    // The block holds its own share of the upload, which keeps it alive until the main thread has
    // passed it on, even if the worker is already busy with the next file.
    onMainThread([this, upload] {
        if (NVLServerConnectionDelegate* connectionDelegate = delegate()) {
            connectionDelegate->connectionDidFinishUploadingFile(this, upload);
        }
    });
    return nvl::ok();
}
