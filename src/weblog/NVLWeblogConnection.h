#pragma once

#include "weblog/NVLMetaWeblogRequest.h"
#include "weblog/NVLWeblogConnectionDelegate.h"
#include "weblog/NVLXMLRPCResponse.h"

#include "platform/foundation/Error.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/net/HTTPSession.h"
#include "platform/net/HTTPSessionConfiguration.h"
#include "platform/store/ManagedObjectID.h"

#include <QMutex>
#include <QWaitCondition>

#include <QString>
#include <QUrl>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class NVLPublishLog;
class NVLWeblog;
class NVLWeblogEntry;

namespace nvl {
class ManagedObjectContext;
} // namespace nvl

inline const QString NVLWeblogConnectionErrorDomain = QStringLiteral("WeblogConnection");
inline const QString NVLMetaWeblogErrorDomain = QStringLiteral("MetaWeblog");

namespace NVLWeblogConnectionError {
constexpr int CannotGetTags = 10007;
// A 2xx answer whose body is no XML-RPC response.
constexpr int BadResponse = 10008;
// A redirection to another host, or from https to http, which the credentials in the body must
// not follow.
constexpr int RedirectionRefused = 10009;
// A post ID that is not a decimal number, where the interface sends it as one.
constexpr int InvalidPostID = 10010;
// The base class, which has no interface.
constexpr int Unsupported = 10011;
// The password kept in the keyring could not be read.
constexpr int PasswordUnreadable = 10012;
} // namespace NVLWeblogConnectionError

// The one interface to a weblog: made for one weblog, it takes the endpoint and credentials,
// posts XML-RPC requests over HTTP on a worker thread of its own, keeps the weblog's entries in
// step with the answers and reports every result to its delegate on the delegate queue (the main
// queue when none is set). Each operation starts one request and answers at once; the outcome
// comes only through the delegate. One post-addressed request (get, new, edit, delete) at a time.
class NVLWeblogConnection : public std::enable_shared_from_this<NVLWeblogConnection> {
public:
    struct Environment {
        // The publish log, which sees the opening lines, every request (masked) and every status.
        NVLPublishLog* log = nullptr;
        nvl::HTTPSessionConfiguration sessionConfiguration = defaultSessionConfiguration();
        // A password this run holds, for a weblog (a copy in a context of its own) that has none;
        // the given weblog's own when empty.
        QString heldPassword;
    };

    static nvl::HTTPSessionConfiguration defaultSessionConfiguration();

    // A WordPress client when the weblog's software is WordPress, else a MetaWeblog client. Call on
    // the weblog's context thread.
    static std::shared_ptr<NVLWeblogConnection> connectionForWeblog(NVLWeblog* weblog, Environment environment);

    virtual ~NVLWeblogConnection();
    NVLWeblogConnection(const NVLWeblogConnection&) = delete;
    NVLWeblogConnection& operator=(const NVLWeblogConnection&) = delete;

    [[nodiscard]] virtual nvl::Result<void> getCategories();
    [[nodiscard]] virtual nvl::Result<void> getTags();
    [[nodiscard]] virtual nvl::Result<void> getRecentPosts();
    [[nodiscard]] virtual nvl::Result<void> getPostWithID(const QString& postID);
    // On the connection's context thread: they read the entry.
    [[nodiscard]] virtual nvl::Result<void> newPost(NVLWeblogEntry* entry);
    [[nodiscard]] virtual nvl::Result<void> updatePost(NVLWeblogEntry* entry);
    [[nodiscard]] virtual nvl::Result<void> deletePostWithID(const QString& postID);
    // Ends the request in flight (and every later one) with the cancellation error.
    void cancel();
    // Blocks until no exchange is queued or running, so that the owner of the context may go.
    // Never from a delegate callback of a request still to come.
    void waitUntilIdle();

    // The weblog as an object of the connection's context.
    NVLWeblog* weblog() const { return m_weblog; }
    nvl::ManagedObjectContext* managedObjectContext() const { return m_context; }
    QUrl endpointURL() const { return m_endpointURL; }
    QString userName() const { return m_userName; }
    QString blogID() const { return m_blogID; }
    NVLWeblogConnectionDelegate* delegate() const { return m_delegate.load(); }
    // Not owned; set it to null before the delegate goes.
    void setDelegate(NVLWeblogConnectionDelegate* delegate) { m_delegate.store(delegate); }
    nvl::OperationQueue* delegateQueue() const { return m_delegateQueue; }
    void setDelegateQueue(nvl::OperationQueue* queue) { m_delegateQueue = queue; }
    quint64 requestType() const { return m_requestType.load(); }
    bool isLoggingEnabled() const { return m_loggingEnabled; }

    void writeLineToLog(const QString& line) const;

protected:
    using AnswerStep = std::function<void(const NVLXMLRPCResponse& response)>;

    NVLWeblogConnection(NVLWeblog* weblog, Environment environment);

    // "MetaWeblog" or "WordPress", for the log lines.
    virtual QString clientName() const = 0;

    void setRequestType(quint64 type) { m_requestType.store(type); }
    void systemLog(const QString& line) const;
    // Names the request's method and makes its type the connection's request type too.
    NVLMetaWeblogRequestPtr prepareRequest(NVLMetaWeblogRequestPtr request, const QString& methodName,
                                           quint64 requestType);
    // A request that addresses the weblog by its blog ID, prepared as above.
    NVLMetaWeblogRequestPtr blogRequest(const QString& methodName, quint64 requestType);
    // Posts the request on the worker thread; the answer step runs there with a response that
    // passed the checks.
    void sendRequest(const NVLMetaWeblogRequestPtr& request, AnswerStep answerStep);
    NVLMetaWeblogRequestPtr currentRequest() const;
    void informDelegateOfError(const nvl::Error& error);
    void deliver(std::function<void(NVLWeblogConnectionDelegate*)> callback);
    // Saves the context when it has changes (inside performAndWait); a failure is only logged.
    void saveContext();
    // The weblog's entry with that post ID, or null.
    NVLWeblogEntry* entryWithPostID(const QString& postID) const;
    // Hook for the single-post fetch of the WordPress client, whose failed status is logged.
    virtual void didFailHTTPCheck(const NVLMetaWeblogRequestPtr& request, const QByteArray& body);

    // The answer steps both clients share. Each works inside the context, saves, then tells the
    // delegate.
    // The weblog's categories (or tags) become the nameKey of each record of the answer's list.
    void namesStep(const NVLXMLRPCResponse& response, const QString& nameKey, bool tags);
    // The entries mirror the posts of the answer; entries linked to items are kept, so that a
    // changed older item edits its post rather than posting it again.
    void recentPostsStep(const NVLXMLRPCResponse& response);
    // The post fills the new entry, else the entry with that ID, else a new one.
    void postStep(const QString& postID, const QVariantMap& post);
    void deleteStep(const QString& postID);
    // An error (logged) when the weblog cannot give tags.
    [[nodiscard]] nvl::Result<void> checkCanGetTags() const;
    // Starts the fetch-back of a new or edited post; a failure to start is delivered.
    void fetchBack(const QString& postID, bool afterUpdate);
    // The struct's post ID ("postid", "post_id").
    virtual QString postIDOfPost(const QVariantMap& post) const = 0;
    // Fills the entry from a post of the answer; singlePost tells a fetched post from one of the
    // recent list.
    virtual void fillEntryFromPost(NVLWeblogEntry* entry, const QVariantMap& post, bool singlePost) const = 0;

    // Between newPost and the report of the fetched post, or the first error.
    NVLWeblogEntry* m_entryForNewPost = nullptr;
    bool m_gettingUpdatedPost = false;

private:
    void exchange(const NVLMetaWeblogRequestPtr& request, const AnswerStep& answerStep);
    [[nodiscard]] bool checkResponse(const nvl::HTTPResponse& response, const QByteArray& body);
    std::shared_ptr<NVLXMLRPCResponse> weblogResponseFromData(const QByteArray& body);
    bool shouldFollowRedirection(const QUrl& from, const QUrl& to) const;

    NVLWeblog* m_weblog = nullptr;
    nvl::ManagedObjectContext* m_context = nullptr;
    std::unique_ptr<nvl::ManagedObjectContext> m_ownContext;
    QUrl m_endpointURL;
    QString m_userName;
    QString m_blogID;
    bool m_loggingEnabled = false;
    Environment m_environment;
    std::atomic<NVLWeblogConnectionDelegate*> m_delegate{nullptr};
    nvl::OperationQueue* m_delegateQueue = nullptr;
    std::atomic<quint64> m_requestType{0};
    nvl::HTTPSession m_session;
    // One exchange at a time per connection.
    QMutex m_exchangeMutex;
    QMutex m_idleMutex;
    QWaitCondition m_idle;
    int m_exchangesInFlight = 0;
    mutable QMutex m_requestMutex;
    NVLMetaWeblogRequestPtr m_currentRequest;
    // Why the weblog's kept password could not be read: every exchange fails with it rather than
    // sending no password.
    std::optional<nvl::Error> m_passwordError;

protected:
    // The password, held for the connection's life; only the request body carries it.
    QString m_password;
};
