#pragma once

#include "retrieval/RetrievalSession.h"

#include "platform/foundation/Error.h"
#include "platform/foundation/Operation.h"
#include "platform/net/HTTPSession.h"

#include <QUrl>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace nvl {
class OperationQueue;
struct MediaMetadata;
} // namespace nvl

inline const QString NVLFetchEnclosureAttributesErrorDomain = QStringLiteral("NVLFetchEnclosureAttributesErrorDomain");

namespace NVLFetchEnclosureAttributesError {
constexpr int CannotOpenMedia = 10001;
constexpr int HTTPStatus = 10002;
constexpr int MetadataFailed = 10003;
} // namespace NVLFetchEnclosureAttributesError

// Finds out what an item's media file is: its final address, length and MIME type (from the
// answer's head to one GET whose body is never downloaded, or from the file system), and on request
// duration, title, artist and chapters (with links and pictures) from the media itself.
//
// Result keys: "url" (QUrl), "length" (qint64, 0 when the server gives none), "type" (absent when
// none is known), "duration" (double seconds), "trackName", "artistName", "chapters" (list of maps
// with "startTime", "title", optional "link" (QUrl), "imageData" and "imageType").
class NVLFetchEnclosureAttributesOperation final : public nvl::Operation {
    Q_OBJECT

public:
    using CompletionBlock = std::function<void(nvl::Result<QVariantMap> attributes)>;

    static std::shared_ptr<NVLFetchEnclosureAttributesOperation> fetchAttributesOperationForURL(const QUrl& url);
    explicit NVLFetchEnclosureAttributesOperation(QUrl enclosureURL);

    QUrl enclosureURL() const { return m_enclosureURL; }
    // The switches, set before the operation starts.
    void setIncludePodcastAttributes(bool include) { m_includePodcastAttributes = include; }
    void setFetchPreciseDuration(bool precise) { m_fetchPreciseDuration = precise; }
    bool fetchPreciseDuration() const { return m_fetchPreciseDuration; }
    void setFetchChapters(bool fetch) { m_fetchChapters = fetch; }
    void setIncludeChapterImages(bool include) { m_includeChapterImages = include; }
    // Where the completion block runs. Without one it runs on the thread that finishes the probe,
    // which is on the queue running it (never queued behind the probe itself).
    void setCompletionQueue(nvl::OperationQueue* queue) { m_completionQueue = queue; }
    void setFetchCompletionBlock(CompletionBlock block);
    void setSessionConfiguration(const nvl::HTTPSessionConfiguration& configuration);
    // Asks for a login when the server wants one; not owned, set before the operation starts.
    void setAuthenticationPanel(NVLAuthenticationPanel* panel) { m_challengeHandler.setPanel(panel); }

    // The MIME type the enclosure table gives for the address's extension; empty when none.
    QString preferredMIMETypeForEnclosureURL() const;

    void cancel() override;

    // The steps.
    void fetchEnclosureAttributesFromWeb();
    void fetchEnclosureAttributesFromFile();
    void fetchPodcastAttributes();
    void finishWithError(std::optional<nvl::Error> error);

protected:
    void main() override;

private:
    void addChapters(const nvl::MediaMetadata& metadata, bool withPictures);

    const QUrl m_enclosureURL;
    QVariantMap m_attributes;
    bool m_includePodcastAttributes = false;
    bool m_fetchPreciseDuration = false;
    bool m_fetchChapters = false;
    bool m_includeChapterImages = false;
    nvl::OperationQueue* m_completionQueue = nullptr;
    RetrievalSession::ChallengeHandler m_challengeHandler;
    std::unique_ptr<nvl::HTTPSession> m_session;
    std::atomic<bool> m_mediaCancelled{false};
    std::atomic<bool> m_started{false};
    std::mutex m_mutex; // completion block
    CompletionBlock m_completionBlock;
};
