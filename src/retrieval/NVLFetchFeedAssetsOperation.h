#pragma once

#include "retrieval/RetrievalSession.h"

#include "platform/foundation/Clock.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Operation.h"
#include "platform/net/HTTPSession.h"
#include "platform/store/ManagedObjectID.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QUrl>

#include <memory>
#include <mutex>

class NVLFeed;
namespace nvl {
class ManagedObjectContext;
}

inline const QString NVLFetchFeedAssetsOperationDidEndNotification =
    QStringLiteral("NVLFetchFeedAssetsOperationDidEndNotification");

// The state of a running operation for the activity window.
struct NVLProgress {
    qint64 totalUnitCount = -1; // unknown
    qint64 completedUnitCount = 0;
    QString localizedDescription;
    QString localizedAdditionalDescription;
    bool cancellable = true;
};

// Refreshes the copies the library keeps of one feed's web pictures: the channel image, the
// Apple Podcasts artwork of the channel and of each item, and the icon of the site the channel
// links to (read from the page's icon links, else the site's /favicon.ico, kept as PNG). One
// request at a time; a picture URL used twice is fetched once. The pictures are saved from a
// private context; the end step on the main queue resets the pictures made from the old data,
// stores the errors and the date of the refresh, without undo, and posts
// NVLFetchFeedAssetsOperationDidEndNotification.
class NVLFetchFeedAssetsOperation final : public nvl::Operation {
    Q_OBJECT

public:
    static std::shared_ptr<NVLFetchFeedAssetsOperation>
    fetchFeedAssetsOperationForFeed(NVLFeed* feed, nvl::ManagedObjectContext* mainContext,
                                    nvl::Clock& clock = nvl::Clock::system());
    NVLFetchFeedAssetsOperation(NVLFeed* feed, nvl::ManagedObjectContext* mainContext, nvl::Clock& clock);
    ~NVLFetchFeedAssetsOperation() override;

    // The feed as the caller gave it.
    NVLFeed* originalFeed() const { return m_originalFeed; }
    nvl::ManagedObjectID feedID() const { return m_feedID; }

    // Which pictures to refresh; callers may narrow them before the operation starts.
    bool fetchSiteImage() const { return m_fetchSiteImage; }
    void setFetchSiteImage(bool fetch) { m_fetchSiteImage = fetch; }
    bool fetchFeedImage() const { return m_fetchFeedImage; }
    void setFetchFeedImage(bool fetch) { m_fetchFeedImage = fetch; }
    bool fetchPodcastImage() const { return m_fetchPodcastImage; }
    void setFetchPodcastImage(bool fetch) { m_fetchPodcastImage = fetch; }
    bool fetchItemPodcastImages() const { return m_fetchItemPodcastImages; }
    void setFetchItemPodcastImages(bool fetch) { m_fetchItemPodcastImages = fetch; }
    void setSessionConfiguration(const nvl::HTTPSessionConfiguration& configuration);

    NVLProgress progress() const;
    // What went wrong in the run, once it has ended: the site icon, then the channel's pictures,
    // then the items' artwork. The pictures stored before stay where a fetch failed.
    QList<nvl::Error> errors() const;

    void cancel() override;

    // The steps.
    void startFetchingSiteImage();
    void startFetchingNextImageAsset();
    void updateCachedDataForURL(const QByteArray& data, const QUrl& url, const std::optional<nvl::Error>& error);

Q_SIGNALS:
    void progressChanged();

protected:
    void main() override;

private:
    void collectImageURLs();
    void updateProgress(const std::function<void(NVLProgress&)>& change);
    void countUnitDone();
    // The site icon as PNG: a value to store (possibly empty, which clears it), or none to keep it.
    std::optional<QByteArray> fetchSiteIcon(const QUrl& link);
    void recordPictureResult(const QByteArray& data, const QUrl& url, const std::optional<nvl::Error>& error);
    void runEndStep();

    NVLFeed* const m_originalFeed;
    nvl::ManagedObjectContext* const m_mainContext;
    nvl::Clock& m_clock;
    std::unique_ptr<nvl::ManagedObjectContext> m_privateContext;
    NVLFeed* m_feed = nullptr;
    nvl::ManagedObjectID m_feedID;
    std::unique_ptr<nvl::HTTPSession> m_session;

    bool m_fetchSiteImage = true;
    bool m_fetchFeedImage = true;
    bool m_fetchPodcastImage = true;
    bool m_fetchItemPodcastImages = true;

    QList<QUrl> m_imageURLsToFetch;
    bool m_feedImageUpdated = false;
    bool m_feedPodcastImageUpdated = false;
    QHash<QString, nvl::Error> m_feedLevelErrorsByKeyPath;
    QHash<nvl::ManagedObjectID, std::optional<nvl::Error>> m_itemLevelErrorsByObjectID;
    std::optional<nvl::Error> m_siteIconError;

    mutable std::mutex m_progressMutex;
    NVLProgress m_progress;
};
