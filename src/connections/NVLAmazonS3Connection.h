#pragma once

#include "connections/NVLAmazonS3Signer.h"
#include "connections/NVLServerConnection.h"

#include "platform/foundation/OperationQueue.h"
#include "platform/net/HTTPRequest.h"
#include "platform/net/HTTPResponse.h"
#include "platform/net/HTTPSessionConfiguration.h"

#include <QDomDocument>
#include <QPointer>

namespace nvl {
class HTTPSession;
class ManagedObjectContext;
} // namespace nvl

class NVLAmazonS3Connection;

inline const QString NVAmazonS3ConnectionErrorDomain = QStringLiteral("NVAmazonS3ConnectionErrorDomain");

namespace NVAmazonS3ConnectionError {
// S3 answered with an error document; its message is the description.
constexpr int ServerError = 10001;
constexpr int NoResponse = 10002;
} // namespace NVAmazonS3ConnectionError

// What only an S3 connection reports; a connection's delegate may also be one of these.
class NVLAmazonS3ConnectionDelegate {
public:
    // Entries with "name" and, when it reads, "dateCreated". GUI thread.
    virtual void amazonS3ConnectionDidGetBuckets(NVLAmazonS3Connection*, const QList<QVariantMap>&) {}
    // On the connection's worker thread.
    virtual void amazonS3ConnectionDidRetrieveBucketRegion(NVLAmazonS3Connection*, const QString&) {}

protected:
    ~NVLAmazonS3ConnectionDelegate() = default;
};

// The transport of Amazon S3 and S3-compatible servers over the HTTP layer, every request signed
// with Signature Version 4. It lists buckets, finds the bucket's region (and keeps it in the
// server's settings), lists a folder's objects page by page, creates folders as empty objects whose
// key ends in "/", and writes files with PUT as publicly readable objects streamed from disk.
//
// The public endpoint is always spoken to over https; a custom endpoint over what its settings say.
// The bucket goes in the host name, except for names with a dot, which no wildcard certificate
// covers: those are addressed path-style. Requests run one at a time on a worker queue of the
// connection's own.
class NVLAmazonS3Connection final : public NVLServerConnection {
public:
    NVLAmazonS3Connection(NVLServer* server, NVLPublishLog* log);
    ~NVLAmazonS3Connection() override;

    [[nodiscard]] nvl::Result<bool> listFilesAtPath(const QString& path) override;
    [[nodiscard]] nvl::Result<bool> createDirectoryAtPath(const QString& path) override;
    [[nodiscard]] nvl::Result<bool> writeFiles(const NVLPublishFileUploads& uploads) override;
    // Ends the request in flight and reports connectionDidCancel at once on the calling thread.
    void cancel() override;
    // Lists the account's buckets; the answer comes through amazonS3ConnectionDidGetBuckets.
    void getBuckets();

    void setTimeouts(std::chrono::milliseconds connectTimeout, std::chrono::milliseconds stallTimeout);
    // Objects asked for per listing page; 0 leaves it to the server (1000 for S3).
    void setPageSize(int keys) { m_pageSize = keys; }

    bool isListingAllBuckets() const { return m_listingAllBuckets.load(); }
    QString endpoint() const { return m_endpoint; }
    QString bucket() const { return m_bucket; }
    QString bucketRegion() const;
    bool useHTTPSForEndpoint() const { return m_useHTTPSForEndpoint; }
    QString scheme() const { return m_useHTTPSForEndpoint ? QStringLiteral("https") : QStringLiteral("http"); }
    // The host of the bucket's region: the regional host of the public endpoint, else the custom
    // endpoint whatever the region.
    QString endpointForRegion(const QString& region) const;
    QString bucketRegionForRequests() const;
    // Whether the bucket is named in the path rather than the host.
    bool usesPathStyle() const { return m_bucket.contains(QLatin1Char('.')); }

    // The address of an object (key as stored, no leading "/"; empty for the bucket itself) at the
    // host of the given region.
    [[nodiscard]] nvl::Result<QUrl> objectURL(const QString& key, const QString& region) const;
    // The key of a remote path: the bucket's own component left out, no leading "/".
    QString keyForPath(const QString& path) const;

    // The entries of a listing page directly under the page's prefix.
    [[nodiscard]] static nvl::Result<QList<QVariantMap>> filesFromBucketContents(const QDomDocument& document);
    // An S3 error document's message as error 10001; empty data and data that is not XML pass.
    [[nodiscard]] nvl::Result<void> checkForErrorsInData(const QByteArray& data) const;
    // The same, then any status but 200 and 201 as an error of the URL domain.
    [[nodiscard]] nvl::Result<void> checkResponse(const nvl::HTTPResponse& response, const QByteArray& data) const;
    // The base64 MD5 of the file; empty when it cannot be read or `cancelled` turns true.
    static QByteArray generateMD5SumForFile(const QString& path, const std::atomic<bool>* cancelled = nullptr);

private:
    template <class Fn>
    void enqueue(Fn fn);
    [[nodiscard]] nvl::Result<void> ensureBucketRegion();
    [[nodiscard]] nvl::Result<QString> lookUpBucketRegion();
    [[nodiscard]] nvl::Result<nvl::HTTPResponse> send(nvl::HTTPRequest& request, const QString& region,
                                                      QByteArray& body);
    // Sends the request and checks its answer (checkResponse): the body, or the error.
    [[nodiscard]] nvl::Result<QByteArray> perform(nvl::HTTPRequest& request, const QString& region);
    // The same for an answer that must be an XML document; an empty one is error 10002.
    [[nodiscard]] nvl::Result<QDomDocument> performForDocument(nvl::HTTPRequest& request, const QString& region);
    void list();
    void makeFolder();
    void writeAll();
    void listBuckets();
    // What a PUT says of its file: the base64 MD5 and the content type, each empty when not known.
    struct FileHeaders {
        QByteArray md5;
        QByteArray contentType;
    };
    static FileHeaders headersForFile(const QString& path, const std::atomic<bool>* cancelled);
    [[nodiscard]] nvl::Result<void> writeFile(const std::shared_ptr<NVLPublishFileUpload>& upload,
                                              const FileHeaders& headers);
    void report(const nvl::Error& error);
    NVLAmazonS3Signer::Credentials credentials();

    QString m_endpoint;
    QString m_bucket;
    bool m_useHTTPSForEndpoint = true;
    bool m_publicEndpoint = false;
    int m_pageSize = 0;
    std::atomic<bool> m_listingAllBuckets{false};
    QPointer<nvl::ManagedObjectContext> m_serverContext;

    nvl::HTTPSessionConfiguration m_configuration;
    nvl::OperationQueue m_operationQueue;
    std::atomic<bool> m_cancelled{false};
    mutable std::mutex m_sessionMutex; // also the region
    QString m_bucketRegion;
    nvl::HTTPSession* m_session = nullptr; // the request in flight
    std::atomic<bool> m_serverAnswered{false};
    QString m_requestSecret;
};
