#pragma once

#include "connections/NVLServerConnection.h"

#include "platform/foundation/OperationQueue.h"
#include "platform/net/HTTPAuthenticationChallenge.h"
#include "platform/net/HTTPRequest.h"
#include "platform/net/HTTPSessionConfiguration.h"

#include <QSet>

namespace nvl {
class HTTPBodySink;
class HTTPSession;
} // namespace nvl

// The transport of WebDAV servers over the HTTP layer: PROPFIND at depth 1 lists a collection,
// MKCOL creates one, PUT writes a file streamed from disk (after creating the file's parent
// collection when the job asks). Requests run one at a time on a worker queue of the connection's
// own; the login answers the server's challenge with the connection's user name and password,
// once per request.
class NVLWebDAVConnection final : public NVLServerConnection, private nvl::HTTPSessionDelegate {
public:
    NVLWebDAVConnection(NVLServer* server, NVLPublishLog* log);
    ~NVLWebDAVConnection() override;

    [[nodiscard]] nvl::Result<bool> listFilesAtPath(const QString& path) override;
    [[nodiscard]] nvl::Result<bool> createDirectoryAtPath(const QString& path) override;
    [[nodiscard]] nvl::Result<bool> writeFiles(const NVLPublishFileUploads& uploads) override;
    // Ends the request in flight and reports connectionDidCancel at once on the calling thread.
    void cancel() override;

    void setTimeouts(std::chrono::milliseconds connectTimeout, std::chrono::milliseconds stallTimeout);
    // The collection's paths begin at its root.
    QString homeDirectory() const override { return QStringLiteral("/"); }

    QUrl addressURL() const { return m_addressURL; }
    // The address joined with a remote path, each of its segments percent-encoded; control
    // characters are refused.
    [[nodiscard]] nvl::Result<QUrl> requestURLFromPath(const QString& path) const;
    // The entries of a multistatus answer to a PROPFIND of the collection at url: elements of the
    // "DAV:" namespace under any prefix; hrefs as paths or absolute URLs; the collection itself left out.
    [[nodiscard]] static nvl::Result<QList<QVariantMap>> parseDirectoryListing(const QByteArray& data, const QUrl& url);

private:
    std::optional<nvl::HTTPCredential>
    credentialForChallenge(const nvl::HTTPAuthenticationChallenge& challenge) override;

    void list();
    void makeCollection();
    void writeAll();
    [[nodiscard]] nvl::Result<void> writeFile(const std::shared_ptr<NVLPublishFileUpload>& upload);
    [[nodiscard]] nvl::Result<nvl::HTTPResponse> send(nvl::HTTPRequest& request, QByteArray& body);
    [[nodiscard]] nvl::Result<nvl::HTTPResponse> send(nvl::HTTPRequest& request, nvl::HTTPBodySink& sink);
    [[nodiscard]] nvl::Result<void> checkResponse(const nvl::HTTPResponse& response);
    [[nodiscard]] nvl::Result<void> createCollection(const QUrl& url, bool existingIsFine);
    // Every collection between the server's address and the file, from the top down.
    [[nodiscard]] nvl::Result<void> makeParentCollections(const QUrl& fileURL);
    // The server's 409, with the folder it lacks.
    nvl::Error missingFolderError(const nvl::Error& error, const QUrl& url) const;
    void report(const nvl::Error& error);
    template <class Fn>
    void enqueue(Fn fn);

    QUrl m_addressURL;
    nvl::HTTPSessionConfiguration m_configuration;
    nvl::OperationQueue m_operationQueue;
    std::atomic<bool> m_cancelled{false};
    QString m_requestPassword;
    bool m_refusedLogin = false;
    // What the batch has learnt of the server: the scheme its challenge named, and that it answers.
    QString m_authenticationScheme;
    bool m_serverAnswered = false;
    QSet<QUrl> m_createdDirectories;
    std::mutex m_sessionMutex;
    nvl::HTTPSession* m_session = nullptr; // the request in flight
};
