#pragma once

#include "platform/foundation/Error.h"
#include "platform/foundation/Operation.h"
#include "platform/net/HTTPSession.h"

#include <QUrl>

#include <functional>
#include <memory>
#include <mutex>

inline const QString NVLGetApplePodcastFeedErrorDomain = QStringLiteral("NVLGetApplePodcastFeedErrorDomain");

namespace NVLGetApplePodcastFeedError {
constexpr int InvalidApplePodcastsURL = 10001;
constexpr int CannotLookUp = 10002;
constexpr int NoFeedURL = 10003;
constexpr int InvalidFeedURL = 10004;
} // namespace NVLGetApplePodcastFeedError

// Finds a podcast's feed address from its page in the Apple Podcasts directory: the page's last
// path component ("id" and digits) is looked up through the directory's public lookup service
// (GET "/lookup?id=…", answered in JSON), and the single result's "feedUrl" is the answer. The
// completion block runs on the main queue before the operation finishes.
class NVLGetApplePodcastFeedURLOperation final : public nvl::Operation {
    Q_OBJECT

public:
    using CompletionBlock = std::function<void(nvl::Result<QUrl> feedURL)>;

    // The lookup service; its path "/lookup" is added to it.
    static QUrl defaultLookupEndpoint();

    static std::shared_ptr<NVLGetApplePodcastFeedURLOperation> getApplePodcastFeedURLOperationForURL(const QUrl& url);
    explicit NVLGetApplePodcastFeedURLOperation(QUrl applePodcastsURL);

    QUrl applePodcastsURL() const { return m_applePodcastsURL; }
    QUrl feedURL() const;
    std::optional<nvl::Error> operationError() const;
    void setGetURLCompletionBlock(CompletionBlock block);
    // Set before the operation starts.
    void setLookupEndpoint(const QUrl& endpoint) { m_lookupEndpoint = endpoint; }
    void setSessionConfiguration(const nvl::HTTPSessionConfiguration& configuration);

    // The identifier the page address names ("id123" gives "123"); empty when there is none.
    static QString podcastIdentifierFromURL(const QUrl& url);
    // The feed address in a lookup answer.
    [[nodiscard]] static nvl::Result<QUrl> feedURLFromLookupAnswer(const QByteArray& data);

    void cancel() override;

protected:
    void main() override;

private:
    void finishWithFeedURL(nvl::Result<QUrl> result);

    const QUrl m_applePodcastsURL;
    QUrl m_lookupEndpoint;
    std::unique_ptr<nvl::HTTPSession> m_session;
    mutable std::mutex m_mutex;
    QUrl m_feedURL;
    std::optional<nvl::Error> m_operationError;
    CompletionBlock m_completionBlock;
};
