#pragma once

#include "platform/foundation/ObserverToken.h"

#include <QMetaObject>
#include <QObject>

#include <functional>
#include <memory>
#include <optional>

class NVLArtworkImageViewController;
class NVLFeed;
class NVLFeedAssetsManager;
class NVLFetchFeedAssetsOperation;

namespace nvl {
class NotificationCenter;
} // namespace nvl

// Shows in a well the progress of the feed-assets fetch of one picture of the pane's feed (the
// channel image or the podcast artwork) while that picture has no data yet: when the pane shows
// a feed whose fetch is queued, when one is queued for it, and until it ends. Retry queues a
// fetch of that picture alone. Shared by the feed image pane and the Apple Podcasts overview.
class NVLFeedAssetsProgress final : public QObject {
    Q_OBJECT

public:
    enum class Picture { FeedImage, PodcastArtwork };

    // The fetches' starts and ends are posted to `center` (the run's).
    NVLFeedAssetsProgress(NVLArtworkImageViewController* well, Picture picture, nvl::NotificationCenter& center,
                          QObject* parent = nullptr);
    ~NVLFeedAssetsProgress() override;

    NVLFeedAssetsManager* manager() const { return m_manager; }
    void setManager(NVLFeedAssetsManager* manager);
    // The pane's feed (re-checks the queue).
    void setFeed(NVLFeed* feed);

    // The queued or running fetch for the feed, when it fetches the picture and the picture has no
    // data: its progress in the well; else none.
    void checkForFeedAssetsOperation();
    // Queues a fetch of the picture alone for the feed; false without a feed or a manager.
    bool retry();

    // The operation whose progress the well shows; none when it shows none.
    NVLFetchFeedAssetsOperation* shownOperation() const { return m_shown.get(); }

private:
    bool fetchesPicture(const NVLFetchFeedAssetsOperation& operation) const;
    bool pictureHasData() const;
    void show(std::shared_ptr<NVLFetchFeedAssetsOperation> operation);
    void operationDidStart(const void* object);
    void operationDidEnd(const void* object);
    void updateProgress();

    NVLArtworkImageViewController* m_well;
    Picture m_picture;
    NVLFeedAssetsManager* m_manager = nullptr;
    NVLFeed* m_feed = nullptr;
    std::shared_ptr<NVLFetchFeedAssetsOperation> m_shown;
    QMetaObject::Connection m_progressConnection;
    nvl::ObserverToken m_didAdd;
    nvl::ObserverToken m_didEnd;
};
