/*
 * Lists folders, creates folders and uploads batches over WebDAV, one job at a time on a private
 * queue. The public calls store the mode and the path or batch and queue a job; the job fetches
 * the password, sends its requests through send() and hands results to the delegate on the main
 * thread, waiting each time. A listing's answer is parsed while it arrives, and its errors surface
 * only when the body has ended. What the server has shown so far, such as its login scheme and the
 * folders already made, is kept between requests. A cancel may come from another thread: a flag
 * and a mutex around the running session make sure it is not missed by a request about to start,
 * and report() then keeps quiet.
 */
#include "connections/NVLWebDAVConnection.h"

#include "connections/NVLFileListEntry.h"
#include "model/publishing/NVLServer.h"
#include "model/publishing/NVLWebDAVServerSettings.h"

#include "platform/net/HTTPConnectionCache.h"
#include "platform/net/HTTPSession.h"
#include "platform/net/HTTPStatus.h"
#include "platform/net/URLError.h"
#include "text/DateExtensions.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTimeZone>
#include <QXmlStreamReader>

#include <optional>

namespace {

QString translated(const char* text)
{
    return QCoreApplication::translate("Localizable", text);
}

QString headerText(const QList<QPair<QByteArray, QByteArray>>& fields)
{
    QStringList lines;
    for (const auto& [name, value] : fields) {
        lines.append(QString::fromUtf8(name + ": " + value));
    }
    return lines.join(QLatin1Char('\n'));
}

// The decoded path an href names, whether it is a path or an absolute URL.
QString hrefPath(const QString& href)
{
    // Decoding makes the href comparable with m_collectionPath, which is decoded too:
    // "/my%20site/a" becomes "/my site/a". Of an absolute URL only the path is kept.
    const QUrl url(href.trimmed());
    return url.path(QUrl::FullyDecoded);
}

// Reads a multistatus answer as its bytes come in, so that a long listing is read while it
// downloads. An element's role follows from its parent's: only the first href and the first
// propstat holding a prop of each response count, and of a resourcetype only its first child.
// Once the root element ends nothing more is read.
class ListingParser {
public:
    explicit ListingParser(const QUrl& url) : m_collectionPath(url.path(QUrl::FullyDecoded)) {}

    void addData(const char* data, qsizetype size)
    {
        // Running out of input is the one error that more data can mend, so it does not stop the
        // parser. After a real syntax error, or after the root's end, further bytes are ignored.
        if (m_done || (m_reader.hasError() && m_reader.error() != QXmlStreamReader::PrematureEndOfDocumentError)) {
            return;
        }
        m_reader.addData(QByteArray(data, size));
        read();
    }

    nvl::Result<QList<QVariantMap>> finish()
    {
        // Without the root element's end the answer is cut short (the reader's premature end).
        if (!m_done || (m_reader.hasError() && m_reader.error() != QXmlStreamReader::PrematureEndOfDocumentError)) {
            const QString reason =
                m_reader.hasError() ? m_reader.errorString() : QStringLiteral("Premature end of document.");
            return nvl::Unexpected(nvl::Error(NVLPublishingErrorDomain, NVLPublishingError::ConnectionFailed,
                                              translated("The server's listing cannot be read: %1").arg(reason)));
        }
        // One item without properties fails the whole listing, so that the delegate never takes a
        // partial list for the folder's full content.
        if (!m_complete) {
            return nvl::Unexpected(
                nvl::Error(NVLPublishingErrorDomain, NVLPublishingError::ConnectionFailed,
                           translated("The server's listing names an item without its properties.")));
        }
        return std::move(m_entries);
    }

private:
    enum class Role : quint8 { Root, Response, Href, Propstat, Prop, ResourceType, Property, PropertyText, Skip };

    void read()
    {
        while (!m_done) {
            switch (m_reader.readNext()) {
            case QXmlStreamReader::StartElement:
                start();
                break;
            case QXmlStreamReader::EndElement:
                end();
                break;
            case QXmlStreamReader::Characters:
            case QXmlStreamReader::EntityReference:
                // The reader may deliver one text in several pieces, for instance when it is split
                // between two chunks, so the pieces are appended and used only at the element's
                // end.
                if (!m_roles.isEmpty()) {
                    const Role role = m_roles.last();
                    if (role == Role::Href || role == Role::Property || role == Role::PropertyText) {
                        m_text.append(m_reader.text());
                    }
                }
                break;
            case QXmlStreamReader::Invalid:
                // The reader also lands here when the bytes so far are used up. The roles and the
                // half-read entry stay as they are, and the next addData goes on from this point.
                return;
            default:
                break;
            }
        }
    }

    bool isDAV(QStringView name) const { return m_reader.namespaceUri() == u"DAV:" && m_reader.name() == name; }

    // Pushes exactly one role per element, which end() pops again, so the last role is always that
    // of the enclosing element. An element with no meaning here becomes Skip, and so does
    // everything inside it.
    void start()
    {
        if (m_roles.isEmpty()) {
            m_roles.append(Role::Root);
            return;
        }
        Role role = Role::Skip;
        switch (m_roles.last()) {
        case Role::Root:
            if (isDAV(u"response")) {
                role = Role::Response;
                // The state of the previous response is cleared here; otherwise a response without
                // an href or a file size would inherit its neighbour's.
                m_href.clear();
                m_hasHref = false;
                m_entry.clear();
                m_hasProp = false;
            }
            break;
        case Role::Response:
            if (!m_hasHref && isDAV(u"href")) {
                role = Role::Href;
                m_hasHref = true;
                m_text.clear();
            } else if (!m_hasProp && isDAV(u"propstat")) {
                role = Role::Propstat;
            }
            break;
        case Role::Href:
            // An href may hold only text. No role is pushed before returning, because after the
            // raised error the reader yields no matching end element.
            m_reader.raiseError(QStringLiteral("Expected character data."));
            return;
        case Role::Propstat:
            // Later propstats are passed over once a prop was seen. A server that answers
            // getcontenttype for a folder in a second propstat with status 404 thus cannot disturb
            // what the first one said.
            if (!m_hasProp && isDAV(u"prop")) {
                role = Role::Prop;
                m_hasProp = true;
            }
            break;
        case Role::Prop:
            if (m_reader.namespaceUri() == u"DAV:") {
                if (m_reader.name() == u"resourcetype") {
                    role = Role::ResourceType;
                    m_seenResourceType = false;
                } else {
                    role = Role::Property;
                    m_property = m_reader.name().toString();
                    m_text.clear();
                }
            }
            break;
        case Role::ResourceType:
            if (!m_seenResourceType) {
                m_seenResourceType = true;
                if (isDAV(u"collection")) {
                    // This overwrites a type that getcontenttype may have set earlier, and
                    // readProperty does not replace Directory afterwards, so the order of the two
                    // properties does not matter.
                    m_entry.insert(NVLFileListEntry::FileType, NVLFileType::Directory);
                }
            }
            break;
        case Role::Property:
        case Role::PropertyText:
            // Text in elements nested in a property is added to that property's text; m_text is
            // not cleared for them.
            role = Role::PropertyText;
            break;
        case Role::Skip:
            break;
        }
        m_roles.append(role);
    }

    void end()
    {
        const Role role = m_roles.takeLast();
        switch (role) {
        case Role::Root:
            m_done = true;
            break;
        case Role::Response:
            endResponse();
            break;
        case Role::Href:
            // Taking the text leaves m_text empty for the next element that collects some.
            m_href = std::exchange(m_text, {});
            break;
        case Role::Property:
            readProperty(m_text.trimmed());
            break;
        default:
            break;
        }
    }

    void readProperty(const QString& text)
    {
        // A value that cannot be read leaves its key out of the entry instead of storing a false
        // one: an empty getcontentlength gives no FileSize, not a size of 0.
        if (m_property == u"creationdate") {
            const QDateTime date = DateExtensions::dateFromISO8601String(text, QTimeZone::utc());
            if (date.isValid()) {
                m_entry.insert(NVLFileListEntry::DateCreated, date);
            }
        } else if (m_property == u"getlastmodified") {
            const QDateTime date = DateExtensions::dateFromRFC822String(text);
            if (date.isValid()) {
                m_entry.insert(NVLFileListEntry::DateModified, date);
            }
        } else if (m_property == u"getcontenttype") {
            // A collection stays one whatever content type the server gives it (often none).
            if (m_entry.value(NVLFileListEntry::FileType) != NVLFileType::Directory) {
                m_entry.insert(NVLFileListEntry::FileType,
                               text == u"httpd/unix-directory" ? NVLFileType::Directory : NVLFileType::Regular);
            }
        } else if (m_property == u"getcontentlength") {
            bool ok = false;
            const qulonglong size = text.toULongLong(&ok);
            if (ok) {
                m_entry.insert(NVLFileListEntry::FileSize, size);
            }
        }
    }

    // A response without a propstat holding a prop leaves the listing incomplete.
    void endResponse()
    {
        // Turns the href into a name relative to the listed folder. With the folder at
        // "/dav/site/", the href "/dav/site/img/" becomes "img/" and then "img"; with the folder
        // at "/dav/site" it becomes "/img/" first and also ends as "img".
        QString name = hrefPath(m_href);
        if (name.startsWith(m_collectionPath)) {
            name.remove(0, m_collectionPath.size());
        }
        if (name.startsWith(QLatin1Char('/'))) {
            name.remove(0, 1);
        }
        if (name.endsWith(QLatin1Char('/'))) {
            name.chop(1);
        }
        // The listed folder is itself part of a Depth 1 answer and ends up with an empty name. It
        // is dropped before the check for properties, so it cannot make the listing incomplete.
        if (name.isEmpty()) {
            return;
        }
        if (!m_hasProp) {
            m_complete = false;
            return;
        }
        m_entry.insert(NVLFileListEntry::FileName, name);
        m_entries.append(std::exchange(m_entry, {}));
    }

    QXmlStreamReader m_reader;
    const QString m_collectionPath;
    // The open elements' roles from the root down; empty only before the root starts and after it
    // ends.
    QList<Role> m_roles;
    QList<QVariantMap> m_entries;
    QVariantMap m_entry;
    QString m_href;
    QString m_property;
    QString m_text;
    bool m_hasHref = false;
    bool m_hasProp = false;
    bool m_seenResourceType = false;
    bool m_complete = true;
    bool m_done = false;
};

// Hands a listing's body to the parser as it arrives, keeping the bytes only for the log.
class ListingSink final : public nvl::HTTPBodySink {
public:
    ListingSink(const QUrl& url, bool keepData) : m_url(url), m_keepData(keepData), m_parser(url) {}

    bool write(const char* data, qsizetype size) override
    {
        if (m_keepData) {
            m_data.append(data, size);
        }
        m_parser->addData(data, size);
        // Parse errors do not stop the transfer. They are reported by finish(), and the log still
        // gets the whole body.
        return true;
    }
    void reset() override
    {
        m_data.clear();
        // A body that starts over needs a new parser, since the reader and the role stack still
        // stand in the middle of the discarded one. The optional allows it to be rebuilt in place,
        // and m_url is kept for that purpose.
        m_parser.emplace(m_url);
    }
    const QByteArray& data() const { return m_data; }
    nvl::Result<QList<QVariantMap>> finish() { return m_parser->finish(); }

private:
    QUrl m_url;
    bool m_keepData;
    QByteArray m_data;
    std::optional<ListingParser> m_parser;
};

} // namespace

NVLWebDAVConnection::NVLWebDAVConnection(NVLServer* server, NVLPublishLog* log) : NVLServerConnection(server, log)
{
    if (const NVLWebDAVServerSettings* settings = server->webDAVSettings()) {
        m_addressURL = settings->addressURL();
    }
    m_configuration.connectTimeout = std::chrono::seconds(30);
    m_configuration.stallTimeout = std::chrono::seconds(300);
    // A batch goes over one connection while the server keeps it open.
    m_configuration.connectionCache = std::make_shared<nvl::HTTPConnectionCache>();
    m_operationQueue.setName(QStringLiteral("NVLWebDAVConnection"));
    // One operation at a time lets the jobs use m_requestPassword, m_authenticationScheme,
    // m_serverAnswered and m_createdDirectories without a lock.
    m_operationQueue.setMaxConcurrentOperationCount(1);
}

NVLWebDAVConnection::~NVLWebDAVConnection()
{
    m_operationQueue.cancelAllOperations();
    m_operationQueue.waitUntilAllOperationsAreFinished();
}

void NVLWebDAVConnection::setTimeouts(std::chrono::milliseconds connectTimeout, std::chrono::milliseconds stallTimeout)
{
    // The jobs read the configuration without a lock, so set the timeouts before starting work.
    // Each request builds its session from the values of that moment.
    m_configuration.connectTimeout = connectTimeout;
    m_configuration.stallTimeout = stallTimeout;
}

template <class Fn>
void NVLWebDAVConnection::enqueue(Fn fn)
{
    // The job owns a reference, so the connection lives at least until its queued work is done.
    // The connection must already be held by a shared_ptr, or shared_from_this throws.
    auto self = std::static_pointer_cast<NVLWebDAVConnection>(shared_from_this());
    m_operationQueue.addOperationWithBlock([self, fn] {
        // A cancel that ended an earlier job must not silence this one, so the flag is cleared as
        // each job begins.
        self->m_cancelled.store(false);
        fn(self.get());
    });
}

nvl::Result<bool> NVLWebDAVConnection::listFilesAtPath(const QString& path)
{
    setConnectionMode(ListingFiles);
    // The path is set before the job is queued because list() reads it only when it runs.
    setPath(path);
    enqueue([](NVLWebDAVConnection* connection) { connection->list(); });
    return true;
}

nvl::Result<bool> NVLWebDAVConnection::createDirectoryAtPath(const QString& path)
{
    setConnectionMode(CreatingDirectory);
    setPath(path);
    enqueue([](NVLWebDAVConnection* connection) { connection->makeCollection(); });
    return true;
}

nvl::Result<bool> NVLWebDAVConnection::writeFiles(const NVLPublishFileUploads& uploads)
{
    setConnectionMode(WritingFiles);
    setFilesToWrite(uploads);
    enqueue([](NVLWebDAVConnection* connection) { connection->writeAll(); });
    return true;
}

void NVLWebDAVConnection::cancel()
{
    // The flag is set before the lock is taken, and send() checks it under the same lock before
    // registering its session. Either the session is found here and cancelled, or send() sees the
    // flag and does not start.
    m_cancelled.store(true);
    {
        std::lock_guard lock(m_sessionMutex);
        if (m_session) {
            m_session->cancel();
        }
    }
    if (NVLServerConnectionDelegate* connectionDelegate = delegate()) {
        // Called directly on the thread that cancels, without waiting for the job to wind down.
        // The error the stopped request returns is swallowed by report(), so the delegate hears of
        // the cancel alone.
        connectionDelegate->connectionDidCancel(this);
    }
}

// Appends a plain remote path to the server's address. With an address path of "/dav", the path "a
// b/c#1.html" gives "/dav/a%20b/c%231.html". An empty path gives the address itself.
nvl::Result<QUrl> NVLWebDAVConnection::requestURLFromPath(const QString& path) const
{
    if (std::any_of(path.cbegin(), path.cend(), [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7f; })) {
        return nvl::Unexpected(nvl::Error(NVLPublishingErrorDomain, NVLPublishingError::ConnectionFailed,
                                          translated("The remote path contains control characters.")));
    }
    QByteArray address = m_addressURL.toEncoded();
    if (!path.isEmpty()) {
        if (!path.startsWith(QLatin1Char('/')) && !address.endsWith('/')) {
            address.append('/');
        }
        const QStringList segments = path.split(QLatin1Char('/'));
        for (qsizetype index = 0; index < segments.size(); ++index) {
            if (index > 0) {
                address.append('/');
            }
            // Segments are encoded one by one so that the slashes between them stay separators,
            // while a "#", "?" or "%" in a name cannot be read as URL syntax.
            address.append(QUrl::toPercentEncoding(segments.at(index)));
        }
    }
    return QUrl::fromEncoded(address, QUrl::StrictMode);
}

std::optional<nvl::HTTPCredential>
NVLWebDAVConnection::credentialForChallenge(const nvl::HTTPAuthenticationChallenge& challenge)
{
    // The same credential is not tried twice: a wrong password ends in the server's 401.
    if (challenge.previousFailureCount > 0) {
        // Remembered because the session's own error does not say why it stopped; send() turns
        // this flag into a 401.
        m_refusedLogin = true;
        return std::nullopt;
    }
    // The rest of the batch logs in with the scheme the server named, from its first try.
    m_authenticationScheme = challenge.scheme;
    return nvl::HTTPCredential{userName(), m_requestPassword, nvl::HTTPCredential::Persistence::None, challenge.scheme};
}

nvl::Result<nvl::HTTPResponse> NVLWebDAVConnection::send(nvl::HTTPRequest& request, QByteArray& body)
{
    nvl::HTTPDataSink sink;
    auto response = send(request, sink);
    // The body is taken over even when the request failed, so it can hold the server's error page
    // or be empty.
    body = sink.takeData();
    return response;
}

nvl::Result<nvl::HTTPResponse> NVLWebDAVConnection::send(nvl::HTTPRequest& request, nvl::HTTPBodySink& sink)
{
    nvl::HTTPSession session(m_configuration);
    session.setDelegate(this);
    if (!m_authenticationScheme.isEmpty()) {
        // With the scheme known, the session gets the login up front, which spares later requests
        // the refused first try. Before the first challenge the scheme is empty and no credential
        // is offered.
        session.setInitialCredential(nvl::HTTPCredential{
            userName(), m_requestPassword, nvl::HTTPCredential::Persistence::None, m_authenticationScheme});
    }
    // A server that has answered this batch is known: a body goes without waiting for its
    // "100 Continue".
    request.waitForContinue = !m_serverAnswered;
    {
        std::lock_guard lock(m_sessionMutex);
        if (m_cancelled.load()) {
            return nvl::Unexpected(nvl::Error::cancelled());
        }
        m_session = &session;
    }
    m_refusedLogin = false;
    auto response = session.send(request, sink);
    {
        std::lock_guard lock(m_sessionMutex);
        // The session is a local object, so the pointer is cleared under the lock before it goes
        // out of scope; cancel() then finds either a live session or none.
        m_session = nullptr;
    }
    // A refused login arrives as a failed request without a response. It is given the same form as
    // other HTTP failures, code 401 in the URL domain, unless the user cancelled meanwhile.
    if (!response && m_refusedLogin && !m_cancelled.load()) {
        writeLineToLog(QStringLiteral("Response 401 (%1) from %2")
                           .arg(nvl::HTTPStatus::localizedReasonPhrase(401), request.url.toDisplayString()));
        return nvl::Unexpected(nvl::HTTPStatus::error(nvl::ErrorDomain::URL, 401, 401));
    }
    if (!response) {
        return response;
    }
    // A status of 400 or more puts this back to false, so the next request with a body waits for
    // the server's go-ahead again.
    m_serverAnswered = response->statusCode < 400;
    if (auto checked = checkResponse(*response); !checked) {
        return nvl::Unexpected(checked.error());
    }
    return response;
}

nvl::Result<void> NVLWebDAVConnection::checkResponse(const nvl::HTTPResponse& response)
{
    if (debugMode()) {
        qInfo("Status code: %d\nHeaders: %s", response.statusCode, qUtf8Printable(headerText(response.headerFields)));
    }
    // The phrase and the address go into a single arg call, so a "%" followed by digits in one of
    // them is not taken for a placeholder.
    writeLineToLog(
        QStringLiteral("Response %1 (%2) from %3")
            .arg(response.statusCode)
            .arg(nvl::HTTPStatus::localizedReasonPhrase(response.statusCode), response.url.toDisplayString()));
    if (response.statusCode < 400) {
        return nvl::ok();
    }
    writeLineToLog(QStringLiteral("Headers:\n%1").arg(headerText(response.headerFields)));
    // The HTTP status becomes the error's code. createCollection tests it for 405, and the callers
    // that explain a missing folder test it for 409.
    return nvl::Unexpected(nvl::HTTPStatus::error(nvl::ErrorDomain::URL, response.statusCode, response.statusCode));
}

void NVLWebDAVConnection::report(const nvl::Error& error)
{
    // Ends a job that failed, unless it was cancelled: cancel() has told the delegate already, and
    // a second message would show the user an error for their own request.
    if (m_cancelled.load() || error.is(nvl::ErrorDomain::URL, nvl::URLError::Cancelled) || error.isCancellation()) {
        return;
    }
    writeLineToLog(QStringLiteral("Error: %1").arg(error.localizedDescription()));
    onMainThread([this, error] {
        if (NVLServerConnectionDelegate* connectionDelegate = delegate()) {
            connectionDelegate->connectionDidEncounterError(this, error);
        }
    });
}

nvl::Result<QList<QVariantMap>> NVLWebDAVConnection::parseDirectoryListing(const QByteArray& data, const QUrl& url)
{
    // Reads a complete answer in one go through the parser that list() feeds piece by piece. The
    // url must be the one listed, since its path is cut from the front of each name.
    ListingParser parser(url);
    parser.addData(data.constData(), data.size());
    return parser.finish();
}

// Runs on the queue, either as a job of its own or at the end of makeCollection().
void NVLWebDAVConnection::list()
{
    auto url = requestURLFromPath(path());
    if (!url) {
        report(url.error());
        return;
    }
    auto password = passwordForRequest();
    if (!password) {
        report(password.error());
        return;
    }
    m_requestPassword = *password;
    writeLineToLog(QStringLiteral("PROPFIND %1").arg(url->toDisplayString()));
    nvl::HTTPRequest request(*url);
    request.method = "PROPFIND";
    // Depth 1 asks for the folder and its direct children, without descending further.
    request.headerFields = {{"Content-Type", "application/xml"}, {"Depth", "1"}};
    // One prop element: servers read only the first of several.
    // resourcetype tells collections: apache answers getcontenttype for them with 404.
    request.body = "<?xml version=\"1.0\"?><a:propfind xmlns:a=\"DAV:\"><a:prop><a:resourcetype/>"
                   "<a:getcontenttype/><a:getcontentlength/><a:getlastmodified/></a:prop></a:propfind>";
    // A listing's answer can be megabytes: it is read as it arrives and kept only for the log.
    ListingSink sink(*url, log() != nullptr);
    if (auto response = send(request, sink); !response) {
        report(response.error());
        return;
    }
    if (log()) {
        const QByteArray& body = sink.data();
        writeLineToLog(body.isEmpty() ? QStringLiteral("No Data Received.")
                                      : QStringLiteral("Data Received:\n%1").arg(QString::fromUtf8(body)));
    }
    // The outcome is read only after the body was logged, so an answer that cannot be parsed is in
    // the log next to its error.
    auto entries = sink.finish();
    if (!entries) {
        report(entries.error());
        return;
    }
    const QString listed = path();
    onMainThread([this, list = *entries, listed] {
        if (NVLServerConnectionDelegate* connectionDelegate = delegate()) {
            connectionDelegate->connectionDidRetrieveFileList(this, list, listed);
        }
    });
}

nvl::Result<void> NVLWebDAVConnection::createCollection(const QUrl& url, bool existingIsFine)
{
    writeLineToLog(QStringLiteral("MKCOL %1").arg(url.toDisplayString()));
    nvl::HTTPRequest request(url);
    request.method = "MKCOL";
    QByteArray body;
    auto response = send(request, body);
    if (!response) {
        // A collection that is there already answers 405.
        if (existingIsFine && response.error().is(nvl::ErrorDomain::URL, 405)) {
            return nvl::ok();
        }
        return nvl::Unexpected(response.error());
    }
    // send() lets every status below 400 pass, but not all of those mean that the folder was made.
    // A 207 or a redirect that comes through ends here as an error with that status.
    if (response->statusCode != 201 && response->statusCode != 200 && response->statusCode != 204) {
        return nvl::Unexpected(
            nvl::HTTPStatus::error(nvl::ErrorDomain::URL, response->statusCode, response->statusCode));
    }
    return nvl::ok();
}

nvl::Result<void> NVLWebDAVConnection::makeParentCollections(const QUrl& fileURL)
{
    const auto trimmed = [](QString text) {
        while (text.endsWith(QLatin1Char('/'))) {
            text.chop(1);
        }
        return text;
    };
    // The address itself is there; each collection between it and the file may be missing. They
    // are made from the top down, once per batch: a collection that is there answers 405.
    const QString base = trimmed(m_addressURL.path(QUrl::FullyEncoded));
    const QString folderPath = trimmed(fileURL.adjusted(QUrl::RemoveFilename).path(QUrl::FullyEncoded));
    // Nothing is to be made when the file lies directly in the address's folder, or when its path
    // does not begin with the address's path.
    if (folderPath.size() <= base.size() || !folderPath.startsWith(base)) {
        return nvl::ok();
    }
    // With the base "/dav" and the file "/dav/a/b/f.html", the folder path is "/dav/a/b" and the
    // components are "a" and "b", so "/dav/a/" is requested first and "/dav/a/b/" after it.
    const QStringList components = folderPath.mid(base.size()).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString path = base;
    for (const QString& component : components) {
        path += QLatin1Char('/') + component;
        QUrl folder = fileURL;
        folder.setPath(path + QLatin1Char('/'), QUrl::StrictMode);
        if (m_createdDirectories.contains(folder)) {
            continue;
        }
        if (auto created = createCollection(folder, true); !created) {
            if (created.error().is(nvl::ErrorDomain::URL, 409)) {
                // A 409 means that the parent is missing. Without its trailing slash, "/dav/a/b"
                // loses "b" as if it were a file name, and the message names "/dav/a".
                return nvl::Unexpected(missingFolderError(created.error(), folder.adjusted(QUrl::StripTrailingSlash)));
            }
            return created;
        }
        // Recorded only after success, or after a 405 that counts as one, so further files in the
        // same folder need no request for it.
        m_createdDirectories.insert(folder);
    }
    return nvl::ok();
}

nvl::Error NVLWebDAVConnection::missingFolderError(const nvl::Error& error, const QUrl& url) const
{
    // The collection that holds the resource asked for.
    const QString folder =
        url.adjusted(QUrl::RemoveFilename | QUrl::StripTrailingSlash | QUrl::RemoveUserInfo).toDisplayString();
    // Domain and code stay those of the original error, so callers can still test for 409; only
    // the text grows.
    return nvl::Error(error.domain(), error.code(),
                      error.localizedDescription() + u' ' +
                          translated("The folder “%1” is missing on the server.").arg(folder),
                      error.userInfo())
        .setUnderlyingError(error);
}

void NVLWebDAVConnection::makeCollection()
{
    auto url = requestURLFromPath(path());
    if (!url) {
        report(url.error());
        return;
    }
    auto password = passwordForRequest();
    if (!password) {
        report(password.error());
        return;
    }
    m_requestPassword = *password;
    if (auto created = createCollection(*url, false); !created) {
        report(created.error());
        return;
    }
    // The new folder is listed straight away, so success reaches the delegate as a file list for
    // that path. The mode changes first, because the delegate may ask for it while handling the
    // list.
    setConnectionMode(ListingFiles);
    list();
}

void NVLWebDAVConnection::writeAll()
{
    auto password = passwordForRequest();
    if (!password) {
        report(password.error());
        return;
    }
    m_requestPassword = *password;
    // The delegate hears of the opening only once there is a password, though no request has been
    // sent yet. An empty batch is reported as opened and then finished without any traffic.
    onMainThread([this] {
        if (NVLServerConnectionDelegate* connectionDelegate = delegate()) {
            connectionDelegate->connectionDidOpen(this);
        }
    });
    for (const std::shared_ptr<NVLPublishFileUpload>& upload : filesToWrite()) {
        if (auto written = writeFile(upload); !written) {
            report(written.error());
            // The first failure ends the batch: the remaining files are not tried and
            // connectionDidFinishUploading is not sent.
            return;
        }
        // A cancel can arrive after a file's request has succeeded. This check keeps the next file
        // from starting and the batch from being reported as finished.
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

nvl::Result<void> NVLWebDAVConnection::writeFile(const std::shared_ptr<NVLPublishFileUpload>& upload)
{
    setConnectionMode(WritingFiles);
    setCurrentFileUpload(upload);
    setPath(upload->pathOnServer);
    auto url = requestURLFromPath(upload->pathOnServer);
    if (!url) {
        return nvl::Unexpected(url.error());
    }
    if (upload->createServerPathIfNeccessary) {
        if (auto made = makeParentCollections(*url); !made) {
            return made;
        }
    }
    const QString localPath = upload->fileURL().toLocalFile();
    // This also turns away a folder. It comes before connectionWillStartUploadingFile, so a
    // missing local file yields an error without a start.
    if (!QFileInfo(localPath).isFile()) {
        return nvl::Unexpected(nvl::Error(NVLPublishingErrorDomain, NVLPublishingError::ConnectionFailed,
                                          translated("The file ”%1” cannot be found.").arg(localPath)));
    }
    writeLineToLog(translated("Writing file: %1").arg(upload->pathOnServer));
    writeLineToLog(QStringLiteral("PUT %1").arg(url->toDisplayString()));
    nvl::HTTPRequest request(*url);
    request.method = "PUT";
    request.headerFields = {{"Content-Type", "application/octet-stream"}};
    request.bodyFilePath = localPath;
    qint64 reported = 0;
    request.uploadProgressHandler = [this, &reported](qint64 sent) {
        // The count sent is a running total, while the delegate expects increments: totals of
        // 4096, 4096 and 10000 give reports of 4096, none and 5904. If the body is sent again and
        // the total falls back, nothing is reported until it passes the old mark.
        if (sent <= reported) {
            return;
        }
        const quint64 increment = quint64(sent - reported);
        reported = sent;
        onMainThread([this, increment] {
            if (NVLServerConnectionDelegate* connectionDelegate = delegate()) {
                connectionDelegate->connectionDidProcessDataOfLength(this, increment);
            }
        });
    };
    // Waiting here puts the start ahead of any progress report for the file. The handler above may
    // hold reported by reference because send() returns before this method does.
    onMainThread([this, upload] {
        if (NVLServerConnectionDelegate* connectionDelegate = delegate()) {
            connectionDelegate->connectionWillStartUploadingFile(this, upload);
        }
    });
    QByteArray body;
    if (auto response = send(request, body); !response) {
        // The server answers 409 for a PUT into a collection it lacks; the person learns which.
        if (response.error().is(nvl::ErrorDomain::URL, 409)) {
            return nvl::Unexpected(missingFolderError(response.error(), *url));
        }
        return nvl::Unexpected(response.error());
    }
    writeLineToLog(QStringLiteral("File written successfully"));
    onMainThread([this, upload] {
        if (NVLServerConnectionDelegate* connectionDelegate = delegate()) {
            connectionDelegate->connectionDidFinishUploadingFile(this, upload);
        }
    });
    return nvl::ok();
}
