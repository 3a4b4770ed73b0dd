/*
 * Carries requests to a weblog and brings the answers into the store and to a delegate. The
 * constructor copies the endpoint and login out of the weblog; a client then prepares a request
 * and hands it to sendRequest(), which runs exchange() on a shared pool of workers. An answer that
 * passes the HTTP and XML-RPC checks goes to an answer step, which changes entries or lists inside
 * performAndWait, saves, and queues the delegate's callback through deliver(). m_entryForNewPost
 * and m_gettingUpdatedPost tie a sent post to the fetch that reads it back. A shared_ptr must own
 * the connection before it sends or reports anything.
 */
#include "weblog/NVLWeblogConnection.h"

#include "weblog/NVLMetaWeblogConnection.h"
#include "weblog/NVLWordPressConnection.h"
#include "weblog/WeblogLogging.h"

#include "connections/NVLPublishLog.h"
#include "model/weblog/NVLWeblog.h"
#include "model/weblog/NVLWeblogEntry.h"

#include "platform/foundation/UserDefaults.h"
#include "platform/net/HTTPStatus.h"
#include "platform/store/ManagedObjectContext.h"

#include <QCoreApplication>
#include <QSet>

namespace {

QString translated(const char* text)
{
    return QCoreApplication::translate("Localizable", text);
}

// The workers of every connection's exchanges. Never destroyed: a connection may be released by
// the last block that holds it, on one of these threads.
nvl::OperationQueue* exchangeQueue()
{
    static nvl::OperationQueue* const queue = [] {
        auto* created = new nvl::OperationQueue();
        created->setName(QStringLiteral("NVLWeblogConnection"));
        // Up to eight exchanges run side by side across connections. A second request of the same
        // connection also takes a worker and waits there for m_exchangeMutex.
        created->setMaxConcurrentOperationCount(8);
        return created;
    }();
    return queue;
}

} // namespace

nvl::HTTPSessionConfiguration NVLWeblogConnection::defaultSessionConfiguration()
{
    nvl::HTTPSessionConfiguration configuration;
    // The HTTP layer stops at the same size as the response parser, so the two limits move
    // together.
    configuration.maximumBodySize = NVLXMLRPCResponse::MaximumSize;
    configuration.verifyTLSCertificates = true;
    return configuration;
}

std::shared_ptr<NVLWeblogConnection> NVLWeblogConnection::connectionForWeblog(NVLWeblog* weblog,
                                                                              Environment environment)
{
    // Without a weblog there is no connection, so the caller has to check the result for null.
    if (!weblog) {
        return nullptr;
    }
    if (weblog->software() == NVLWeblog::WordPressSoftware) {
        return std::shared_ptr<NVLWeblogConnection>(new NVLWordPressConnection(weblog, std::move(environment)));
    }
    return std::shared_ptr<NVLWeblogConnection>(new NVLMetaWeblogConnection(weblog, std::move(environment)));
}

// The session is built from m_environment, not from the parameter, which has been moved from by
// then. This works because the header declares m_environment before m_session; swapping the two
// would configure the session from an unset member.
NVLWeblogConnection::NVLWeblogConnection(NVLWeblog* weblog, Environment environment)
    : m_environment(std::move(environment)), m_session(m_environment.sessionConfiguration)
{
    // The copy the connection reads below, in a context of its own, holds no typed password.
    if (m_environment.heldPassword.isEmpty()) {
        m_environment.heldPassword = weblog->passwordInMemory();
    }
    nvl::ManagedObjectContext* weblogContext = weblog->managedObjectContext();
    // The workers enter the context through performAndWait, so it must have a private queue. A
    // weblog's context of that kind is used as it is; for another kind the connection makes a
    // private child and owns it.
    if (weblogContext->concurrencyType() == nvl::ManagedObjectContext::ConcurrencyType::PrivateQueue) {
        m_context = weblogContext;
    } else {
        m_ownContext =
            std::make_unique<nvl::ManagedObjectContext>(nvl::ManagedObjectContext::ConcurrencyType::PrivateQueue);
        m_ownContext->setParentContext(weblogContext);
        m_ownContext->setAutomaticallyMergesChangesFromParent(true);
        m_context = m_ownContext.get();
    }
    m_loggingEnabled = nvl::UserDefaults::standardUserDefaults().boolForKey(QStringLiteral("NVLWeblogLoggingEnabled"));
    // A managed object belongs to its own context, so the ID crosses over and the weblog is looked
    // up again in m_context. If it is not found there, m_weblog stays null, which the answer steps
    // allow for.
    const nvl::ManagedObjectID weblogID = weblog->objectID();
    QString name;
    QString description;
    m_context->performAndWait([&] {
        auto object = m_context->existingObjectWithID(weblogID);
        m_weblog = object ? dynamic_cast<NVLWeblog*>(*object) : nullptr;
        if (!m_weblog) {
            return;
        }
        m_endpointURL = m_weblog->endpointURL();
        m_userName = m_weblog->userName();
        if (auto password = m_weblog->readPassword()) {
            m_password = *password;
        } else {
            m_passwordError = password.error();
        }
        // A password that could be read and is not empty wins. The held one steps in when the
        // keyring gave none or failed, and then the error is dropped too: with an unreadable
        // keyring and a held password the exchanges go ahead, without a held one they all end in
        // PasswordUnreadable.
        if (m_password.isEmpty() && !m_environment.heldPassword.isEmpty()) {
            m_password = m_environment.heldPassword;
            m_passwordError.reset();
        }
        m_blogID = m_weblog->blogID();
        name = m_weblog->name();
        description = m_weblog->logDescriptionString();
    });
    // The class name is worked out from the software because clientName() is pure virtual and
    // cannot be called while the base class is still being constructed.
    systemLog(QStringLiteral("Creating weblog connection of class: %1")
                  .arg(weblog->software() == NVLWeblog::WordPressSoftware ? QStringLiteral("NVLWordPressConnection")
                                                                          : QStringLiteral("NVLMetaWeblogConnection")));
    writeLineToLog(QStringLiteral("**********"));
    writeLineToLog(QStringLiteral("Opening connection to blog: %1\n%2").arg(name, description));
}

NVLWeblogConnection::~NVLWeblogConnection() = default;

void NVLWeblogConnection::writeLineToLog(const QString& line) const
{
    if (m_environment.log) {
        m_environment.log->writeLineToLog(line);
    }
}

void NVLWeblogConnection::systemLog(const QString& line) const
{
    // The switch is read once, in the constructor, so a change to the default reaches connections
    // made afterwards.
    if (m_loggingEnabled) {
        qCInfo(lcWeblog).noquote() << line;
    }
}

// The refusal is the return value: no request is queued and the delegate hears nothing.
nvl::Result<void> NVLWeblogConnection::getCategories()
{
    return nvl::Unexpected(nvl::Error(NVLWeblogConnectionErrorDomain, NVLWeblogConnectionError::Unsupported));
}

nvl::Result<void> NVLWeblogConnection::getTags()
{
    return getCategories();
}

nvl::Result<void> NVLWeblogConnection::getRecentPosts()
{
    return getCategories();
}

nvl::Result<void> NVLWeblogConnection::getPostWithID(const QString&)
{
    return getCategories();
}

nvl::Result<void> NVLWeblogConnection::newPost(NVLWeblogEntry*)
{
    return getCategories();
}

nvl::Result<void> NVLWeblogConnection::updatePost(NVLWeblogEntry*)
{
    return getCategories();
}

nvl::Result<void> NVLWeblogConnection::deletePostWithID(const QString&)
{
    return getCategories();
}

void NVLWeblogConnection::cancel()
{
    m_session.cancel();
}

// Counts exchanges, not callbacks: those already queued by deliver() may still run after this
// returns. The condition is tested again after each wake-up, since a wait can end early and
// another request may have been sent meanwhile.
void NVLWeblogConnection::waitUntilIdle()
{
    QMutexLocker locker(&m_idleMutex);
    while (m_exchangesInFlight > 0) {
        m_idle.wait(&m_idleMutex);
    }
}

NVLMetaWeblogRequestPtr NVLWeblogConnection::currentRequest() const
{
    // A request can be replaced from one thread while another reads it, and the shared_ptr itself
    // is not protected against that. The last request stays here after its exchange has ended.
    QMutexLocker locker(&m_requestMutex);
    return m_currentRequest;
}

NVLMetaWeblogRequestPtr NVLWeblogConnection::prepareRequest(NVLMetaWeblogRequestPtr request, const QString& methodName,
                                                            quint64 requestType)
{
    // A later request overwrites the type on the connection, while the request keeps its own.
    setRequestType(requestType);
    request->setMethodName(methodName);
    request->setRequestType(requestType);
    return request;
}

NVLMetaWeblogRequestPtr NVLWeblogConnection::blogRequest(const QString& methodName, quint64 requestType)
{
    return prepareRequest(NVLMetaWeblogRequest::metaWeblogRequestWithBlogID(blogID(), userName(), m_password),
                          methodName, requestType);
}

void NVLWeblogConnection::sendRequest(const NVLMetaWeblogRequestPtr& request, AnswerStep answerStep)
{
    const QString description = request->description();
    writeLineToLog(QStringLiteral("Sending %1 Request:\n%2\n").arg(clientName(), description));
    systemLog(QStringLiteral("sendMetaWeblogRequest: %1").arg(description));
    {
        QMutexLocker locker(&m_requestMutex);
        m_currentRequest = request;
    }
    // The block holds the connection, so the caller may let go of it while the exchange is queued
    // or running.
    std::shared_ptr<NVLWeblogConnection> self = shared_from_this();
    {
        // Counted before the block is queued, so a waitUntilIdle() right after this call cannot
        // slip through. When an answer step sends a further request, the count goes from 1 to 2
        // before the first exchange takes its own off, and the wait covers both.
        QMutexLocker locker(&m_idleMutex);
        ++m_exchangesInFlight;
    }
    exchangeQueue()->addOperationWithBlock([self, request, answerStep = std::move(answerStep)] {
        {
            // Requests of one connection take turns. A request sent from an answer step is queued
            // to another worker and starts when the current exchange has let go of the mutex;
            // running it in place would lock the mutex twice.
            QMutexLocker locker(&self->m_exchangeMutex);
            self->exchange(request, answerStep);
        }
        // The locker ends with the block's body, before the captured self is released, so the
        // mutex outlives its lock even when this block holds the last reference.
        QMutexLocker locker(&self->m_idleMutex);
        if (--self->m_exchangesInFlight == 0) {
            self->m_idle.wakeAll();
        }
    });
}

bool NVLWeblogConnection::shouldFollowRedirection(const QUrl& from, const QUrl& to) const
{
    // The body carries the password: it goes on only to the same host, and never from https to http.
    const bool sameHost = from.host().compare(to.host(), Qt::CaseInsensitive) == 0;
    // True just for a step from https to something else. On the same host, http to https and http
    // to http are followed and https to http is not; another host is refused whatever the scheme.
    const bool leavesHTTPS = from.scheme().compare(QLatin1StringView("https"), Qt::CaseInsensitive) == 0 &&
                             to.scheme().compare(QLatin1StringView("https"), Qt::CaseInsensitive) != 0;
    return sameHost && !leavesHTTPS;
}

// Runs on a worker with m_exchangeMutex held. A failure on the way is reported to the delegate and
// ends the exchange; otherwise the parsed response goes to the answer step.
void NVLWeblogConnection::exchange(const NVLMetaWeblogRequestPtr& request, const AnswerStep& answerStep)
{
    if (m_passwordError) {
        informDelegateOfError(nvl::Error(NVLWeblogConnectionErrorDomain, NVLWeblogConnectionError::PasswordUnreadable,
                                         translated("Could not read the password from the keyring: %1")
                                             .arg(m_passwordError->localizedDescription()))
                                  .setUnderlyingError(*m_passwordError));
        return;
    }
    nvl::HTTPRequest http(m_endpointURL);
    http.method = QByteArrayLiteral("POST");
    http.headerFields.append({QByteArrayLiteral("Content-Type"), QByteArrayLiteral("text/xml")});
    http.body = request->xmlData();
    http.redirectionHandler = [this](const QUrl& from, const QUrl& to) { return shouldFollowRedirection(from, to); };
    // Queued before the blocking HTTP call, so the start is in the delegate's queue ahead of the
    // outcome.
    deliver([this](NVLWeblogConnectionDelegate* delegate) { delegate->weblogConnectionDidStart(this); });
    QByteArray body;
    auto response = m_session.dataForRequest(http, body);
    if (!response) {
        informDelegateOfError(response.error());
        return;
    }
    // A 3xx answer that still has a Location is one the session did not follow. A 3xx without
    // Location goes on to the ordinary checks.
    if (response->statusCode >= 300 && response->statusCode < 400 && !response->headerValue("Location").isEmpty()) {
        // Location may be relative, so it is resolved against the URL that answered: "/rpc"
        // becomes a full URL on that host. The message leaves out any user name and password in
        // the target.
        const QUrl target = response->url.resolved(QUrl::fromEncoded(response->headerValue("Location")));
        writeLineToLog(QStringLiteral("HTTP Response: %1 (%2)")
                           .arg(response->statusCode)
                           .arg(nvl::HTTPStatus::localizedReasonPhrase(response->statusCode)));
        informDelegateOfError(nvl::Error(
            NVLWeblogConnectionErrorDomain, NVLWeblogConnectionError::RedirectionRefused,
            translated("The blog sent the request on to “%1”, which is another server or not secure; the request was "
                       "not sent there. Check the blog’s API URL.")
                .arg(target.toDisplayString(QUrl::RemoveUserInfo))));
        return;
    }
    // checkResponse() has already queued the error; the hook gives a client the chance to look at
    // the failed answer as well.
    if (!checkResponse(*response, body)) {
        didFailHTTPCheck(request, body);
        return;
    }
    std::shared_ptr<NVLXMLRPCResponse> parsed = weblogResponseFromData(body);
    // Null means that weblogResponseFromData() has already reported the error.
    if (parsed) {
        answerStep(*parsed);
    }
}

void NVLWeblogConnection::didFailHTTPCheck(const NVLMetaWeblogRequestPtr&, const QByteArray&)
{
}

bool NVLWeblogConnection::checkResponse(const nvl::HTTPResponse& response, const QByteArray& body)
{
    const int status = response.statusCode;
    // The headers are gathered just for the system log, so the work is skipped when logging is
    // off.
    if (m_loggingEnabled) {
        QStringList headers;
        for (const auto& [name, value] : response.headerFields) {
            headers.append(QString::fromUtf8(name + ": " + value));
        }
        systemLog(QStringLiteral("Status code: %1\nHeaders: %2").arg(status).arg(headers.join(QStringLiteral(", "))));
    }
    writeLineToLog(
        QStringLiteral("HTTP Response: %1 (%2)").arg(status).arg(nvl::HTTPStatus::localizedReasonPhrase(status)));
    if (!nvl::HTTPStatus::isError(status)) {
        return true;
    }
    QString text;
    if (!body.isEmpty()) {
        writeLineToLog(QStringLiteral("XMLRPC Response: %1").arg(QString::fromUtf8(body)));
        // Some servers send an XML-RPC fault along with an error status. Its text says more than
        // the status: a 403 with the fault "Bad login" is reported as "Bad login", a 500 with an
        // empty body as the general message with its reason phrase and 500.
        auto parsed = NVLXMLRPCResponse::responseWithXMLData(body);
        if (parsed && parsed->isFault() && !parsed->faultString().isEmpty()) {
            text = parsed->faultString();
        }
    }
    if (text.isEmpty()) {
        text = translated("The blog request failed with the error: %1 (%2)")
                   .arg(nvl::HTTPStatus::localizedReasonPhrase(status))
                   .arg(status);
    }
    // The code is the HTTP status itself. It shares the domain with the connection's own codes,
    // which start at 10007 and so stay clear of the three-digit statuses.
    informDelegateOfError(nvl::Error(NVLWeblogConnectionErrorDomain, status, text));
    return false;
}

std::shared_ptr<NVLXMLRPCResponse> NVLWeblogConnection::weblogResponseFromData(const QByteArray& body)
{
    if (m_loggingEnabled) {
        systemLog(body.isEmpty() ? QStringLiteral("No response data")
                                 : QStringLiteral("Response data: %1").arg(QString::fromUtf8(body)));
    }
    std::shared_ptr<NVLXMLRPCResponse> response = NVLXMLRPCResponse::responseWithXMLData(body);
    // A null response and one without a method response are treated alike.
    if (!response || !response->hasMethodResponse()) {
        // An HTML page or an empty body with a passing status: the caller still needs an answer.
        informDelegateOfError(nvl::Error(NVLWeblogConnectionErrorDomain, NVLWeblogConnectionError::BadResponse,
                                         translated("The blog’s answer is not an XML-RPC response. Check the "
                                                    "blog’s API URL.")));
        return nullptr;
    }
    if (response->isFault()) {
        const QString text = response->faultString().isEmpty()
                                 ? translated("The blog reported an error (%1).").arg(response->faultCode())
                                 : response->faultString();
        // A fault under a passing status goes into the other error domain, with the server's fault
        // code. So code 403 in NVLMetaWeblogErrorDomain is the blog's own fault, and 403 in
        // NVLWeblogConnectionErrorDomain is an HTTP status.
        informDelegateOfError(nvl::Error(NVLMetaWeblogErrorDomain, int(response->faultCode()), text));
        return nullptr;
    }
    return response;
}

// Ends whatever the connection was doing: the state of a new or edited post is cleared first, then
// the delegate is told. Errors of an exchange and of a failed fetch-back both come through here.
void NVLWeblogConnection::informDelegateOfError(const nvl::Error& error)
{
    systemLog(QStringLiteral("Returning error: %1").arg(error.debugDescription()));
    m_context->performAndWait([&] {
        if (m_entryForNewPost) {
            // A post the client could not confirm leaves no entry behind.
            (void)m_context->deleteObject(m_entryForNewPost);
            m_entryForNewPost = nullptr;
        }
    });
    // Left set, it would make the next plain fetch of a post report itself as an update.
    m_gettingUpdatedPost = false;
    // The error is captured by value because the callback runs later, after the caller's error may
    // be gone.
    deliver([this, error](NVLWeblogConnectionDelegate* delegate) {
        delegate->weblogConnectionDidEncounterError(this, error);
    });
}

// The callbacks capture a bare this, and the self held by the queued block keeps it valid until
// they have run. The delegate is read when the block runs, not when it is queued, so setting it to
// null also drops callbacks still waiting.
void NVLWeblogConnection::deliver(std::function<void(NVLWeblogConnectionDelegate*)> callback)
{
    nvl::OperationQueue* queue = m_delegateQueue ? m_delegateQueue : nvl::OperationQueue::mainQueue();
    std::shared_ptr<NVLWeblogConnection> self = shared_from_this();
    queue->addOperationWithBlock([self, callback = std::move(callback)] {
        if (NVLWeblogConnectionDelegate* delegate = self->delegate()) {
            callback(delegate);
        }
    });
}

void NVLWeblogConnection::saveContext()
{
    if (!m_context->hasChanges()) {
        return;
    }
    if (auto saved = m_context->save(); !saved) {
        qCWarning(lcWeblog).noquote() << QStringLiteral("%1 connection cannot save context: %2")
                                             .arg(clientName(), saved.error().debugDescription());
    }
}

NVLWeblogEntry* NVLWeblogConnection::entryWithPostID(const QString& postID) const
{
    // An empty ID matches nothing; otherwise it would pick an entry that has no post ID yet.
    if (!m_weblog || postID.isEmpty()) {
        return nullptr;
    }
    for (NVLWeblogEntry* entry : m_weblog->entries()) {
        if (entry && entry->postID() == postID) {
            return entry;
        }
    }
    return nullptr;
}

// The answer replaces the whole stored list, so an answer without records empties it. With nameKey
// "name", the records {name: News} and {id: 4} give the one name "News", as a record without the
// key is passed over. Tags reach the delegate as these names, categories as the raw records.
void NVLWeblogConnection::namesStep(const NVLXMLRPCResponse& response, const QString& nameKey, bool tags)
{
    const QVariantList records = response.paramsObjectValue().toList();
    QStringList names;
    for (const QVariant& record : records) {
        const QVariant name = record.toMap().value(nameKey);
        if (name.isValid()) {
            names.append(name.toString());
        }
    }
    m_context->performAndWait([&] {
        if (m_weblog) {
            if (tags) {
                m_weblog->setTagList(names);
            } else {
                m_weblog->setCategoryList(names);
            }
        }
        saveContext();
    });
    if (tags) {
        deliver([this, names](NVLWeblogConnectionDelegate* delegate) {
            delegate->weblogConnectionDidGetTags(this, names);
        });
    } else {
        deliver([this, records](NVLWeblogConnectionDelegate* delegate) {
            delegate->weblogConnectionDidGetCategories(this, records);
        });
    }
}

void NVLWeblogConnection::recentPostsStep(const NVLXMLRPCResponse& response)
{
    const QVariantList posts = response.paramsObjectValue().toList();
    m_context->performAndWait([&] {
        if (!m_weblog) {
            return;
        }
        // Collects the IDs of the answer for the clean-up below. With 7 and 8 in the answer and 5,
        // 6 and 7 stored, 7 is refilled and 8 inserted; 6 is deleted if no item is linked to it,
        // and 5 stays if one is.
        QSet<QString> seen;
        for (const QVariant& value : posts) {
            const QVariantMap post = value.toMap();
            const QString postID = postIDOfPost(post);
            // Without an ID the post could not be matched to an entry on the next refresh, so it
            // is skipped.
            if (postID.isEmpty()) {
                continue;
            }
            NVLWeblogEntry* entry = entryWithPostID(postID);
            if (!entry) {
                entry = m_context->insertNewObject<NVLWeblogEntry>(NVLWeblogEntry::entityName());
                entry->setPostID(postID);
                m_weblog->addEntriesObject(entry);
            }
            seen.insert(postID);
            fillEntryFromPost(entry, post, false);
        }
        for (NVLWeblogEntry* entry : m_weblog->entries()) {
            if (entry && !seen.contains(entry->postID()) && !entry->feedItem()) {
                (void)m_context->deleteObject(entry);
            }
        }
        saveContext();
    });
    deliver([this](NVLWeblogConnectionDelegate* delegate) { delegate->weblogConnectionDidGetRecentPosts(this); });
}

void NVLWeblogConnection::postStep(const QString& postID, const QVariantMap& post)
{
    // Stays null when the connection found no weblog, and the delegate is then handed null.
    // Otherwise the entry belongs to the connection's context and should be used there.
    NVLWeblogEntry* entry = nullptr;
    m_context->performAndWait([&] {
        if (!m_weblog) {
            return;
        }
        // The entry being posted comes before the lookup by ID, so that a new post fills the entry
        // it was sent from instead of a second one.
        entry = m_entryForNewPost ? m_entryForNewPost : entryWithPostID(postID);
        if (!entry) {
            entry = m_context->insertNewObject<NVLWeblogEntry>(NVLWeblogEntry::entityName());
            m_weblog->addEntriesObject(entry);
        }
        entry->setPostID(postID);
        fillEntryFromPost(entry, post, true);
        saveContext();
    });
    // The flag picks the callback: a fetch after an edit reports an update, while a plain fetch
    // and one after a new post both report a fetched post.
    if (m_gettingUpdatedPost) {
        m_gettingUpdatedPost = false;
        deliver([this, entry](NVLWeblogConnectionDelegate* delegate) {
            delegate->weblogConnectionDidUpdatePost(this, entry);
        });
        return;
    }
    // From here on the entry is confirmed. If the pointer stayed set, the next error would make
    // informDelegateOfError() delete it.
    m_entryForNewPost = nullptr;
    deliver(
        [this, entry](NVLWeblogConnectionDelegate* delegate) { delegate->weblogConnectionDidGetPost(this, entry); });
}

void NVLWeblogConnection::deleteStep(const QString& postID)
{
    m_context->performAndWait([&] {
        // The entry goes with its post; its item keeps no link to a post that is gone.
        if (NVLWeblogEntry* entry = entryWithPostID(postID)) {
            // m_weblog needs no check of its own, because entryWithPostID() finds nothing without
            // a weblog. When no entry has the ID, nothing is deleted and the delegate is still
            // told that the post is gone.
            m_weblog->removeEntriesObject(entry);
            (void)m_context->deleteObject(entry);
        }
        saveContext();
    });
    deliver([this, postID](NVLWeblogConnectionDelegate* delegate) {
        delegate->weblogConnectionDidDeletePostWithID(this, postID);
    });
}

void NVLWeblogConnection::fetchBack(const QString& postID, bool afterUpdate)
{
    // Set before the fetch starts, because postStep() reads it when the answer arrives on a
    // worker.
    m_gettingUpdatedPost = afterUpdate;
    if (auto started = getPostWithID(postID); !started) {
        // A fetch that cannot start has no exchange to report it, so the error is delivered here,
        // which also clears the state of the new or edited post.
        informDelegateOfError(started.error());
    }
}

nvl::Result<void> NVLWeblogConnection::checkCanGetTags() const
{
    bool canGetTags = false;
    // A weblog that was not found counts as one without tags. The error goes back to the caller as
    // the result, not to the delegate.
    m_context->performAndWait([&] { canGetTags = m_weblog && m_weblog->canGetTags(); });
    if (canGetTags) {
        return nvl::ok();
    }
    const nvl::Error error(NVLWeblogConnectionErrorDomain, NVLWeblogConnectionError::CannotGetTags,
                           translated("Cannot get tags from this blog."));
    systemLog(QStringLiteral("Returning Error: %1").arg(error.debugDescription()));
    return nvl::Unexpected(error);
}
