#pragma once

#include "platform/foundation/Error.h"
#include "platform/foundation/Operation.h"
#include "platform/net/HTTPResponse.h"
#include "platform/net/HTTPSession.h"
#include "retrieval/RetrievalSession.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <mutex>

class NVLFeed;
namespace nvl {
class ManagedObjectContext;
}

inline const QString NVLDownloadFeedOperationErrorDomain = QStringLiteral("NVLDownloadFeedOperationErrorDomain");

namespace NVLDownloadFeedOperationError {
constexpr int NoFeedFound = 10001;
// The pages' feed links led to another page more often than discovery follows.
constexpr int TooManyDiscoverySteps = 10002;
} // namespace NVLDownloadFeedOperationError

// Imports a feed from the web: fetches the address (feed:, pcast: and itpc: read as http:), and
// when the answer is an HTML page, the feed its head links to. The feed is read into a private
// context and saved there without a folder; the completion block gets it as an object of the main
// context, on the main queue. A cancelled download calls no block.
class NVLDownloadFeedOperation final : public nvl::Operation {
    Q_OBJECT

public:
    using CompletionBlock = std::function<void(nvl::Result<NVLFeed*> feed)>;
    // Pages followed by discovery before the download gives up.
    static constexpr int MaximumDiscoverySteps = 5;

    // mainContext: the library's main context, where the saved feed is handed over.
    static std::shared_ptr<NVLDownloadFeedOperation>
    downloadFeedOperationForURL(const QUrl& url, nvl::ManagedObjectContext* mainContext);
    NVLDownloadFeedOperation(QUrl url, nvl::ManagedObjectContext* mainContext);
    ~NVLDownloadFeedOperation() override;

    QUrl originalURL() const { return m_originalURL; }
    QUrl sourceURL() const;
    QString sourceType() const;
    // The imported feed in the main context; null until success.
    NVLFeed* downloadedFeed() const;
    // Called at most once, on the main queue.
    void setDownloadCompletionBlock(CompletionBlock block);
    // Time-outs and limits of the session (set before the operation starts).
    void setSessionConfiguration(const nvl::HTTPSessionConfiguration& configuration);
    // Asks for a login when the server wants one; not owned, set before the operation starts.
    void setAuthenticationPanel(NVLAuthenticationPanel* panel) { m_challengeHandler.setPanel(panel); }

    void cancel() override;

    // The steps, in the order they run.
    void loadFeedOfType(const QString& type, const QUrl& url);
    void autoDiscoverFeedWithData(const QByteArray& data, const nvl::HTTPResponse& response);
    void loadFeedFromData(const QByteArray& data);
    void reportError(const nvl::Error& error);

    // The file name a feed read from the address is published under: its last path component,
    // with "xml" added when it has no extension; empty when the address names no file.
    static QString serverFilenameForSourceURL(const QUrl& sourceURL);
    // The address with the feed, pcast and itpc schemes read as http; anything else unchanged.
    static QUrl urlWithFeedSchemeRewritten(const QUrl& url);
    // The alternate feed link of a page's head (Atom before RSS), resolved against pageURL; empty
    // with the link's type when the page has none.
    [[nodiscard]] static nvl::Result<std::pair<QString, QUrl>>
    discoverFeedLink(const QByteArray& data, const QString& textEncodingName, const QUrl& pageURL);

protected:
    void main() override;

private:
    void callCompletion(nvl::Result<NVLFeed*> result);

    const QUrl m_originalURL;
    nvl::ManagedObjectContext* const m_mainContext;
    RetrievalSession::ChallengeHandler m_challengeHandler;
    std::unique_ptr<nvl::HTTPSession> m_session;
    mutable std::mutex m_mutex; // sourceURL, sourceType, downloadedFeed, completion block
    QUrl m_sourceURL;
    QString m_sourceType;
    NVLFeed* m_downloadedFeed = nullptr;
    CompletionBlock m_completionBlock;
    int m_discoverySteps = 0;
};
