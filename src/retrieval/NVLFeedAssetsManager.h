#pragma once

#include "platform/foundation/Clock.h"
#include "platform/foundation/OperationQueue.h"

#include <QObject>
#include <QString>

#include <memory>

class NVLFeed;
class NVLFetchFeedAssetsOperation;
namespace nvl {
class ManagedObjectContext;
}

inline const QString NVLFeedAssetsManagerDidAddOperationNotification =
    QStringLiteral("NVLFeedAssetsManagerDidAddOperationNotification");

// The queue of feed-asset refreshes: fed once at start-up with every feed not refreshed for more
// than a calendar day, and on demand afterwards.
class NVLFeedAssetsManager final : public QObject {
    Q_OBJECT

public:
    // mainContext: the library's main context, where the operations' results arrive.
    explicit NVLFeedAssetsManager(nvl::ManagedObjectContext* mainContext, nvl::Clock& clock = nvl::Clock::system(),
                                  QObject* parent = nullptr);
    ~NVLFeedAssetsManager() override;

    nvl::OperationQueue* operationQueue() const { return m_operationQueue.get(); }

    // Queues a refresh for every feed that is due (the selection reads the feeds on a background
    // context). Called on the main thread.
    void fetchImagesForFeedsAtStartup();
    // Whether a feed last refreshed then is due now: never refreshed, or more than one calendar
    // day (in the user's calendar) ago.
    static bool isDue(const QDateTime& lastDateAssetsFetched, const QDateTime& now);

    void fetchAssetsForFeed(NVLFeed* feed);
    // Queues the operation and posts NVLFeedAssetsManagerDidAddOperationNotification on the main
    // thread, waiting for the posting.
    void addOperation(const std::shared_ptr<NVLFetchFeedAssetsOperation>& operation);
    // The queued or running operation made for that feed; null when there is none.
    std::shared_ptr<NVLFetchFeedAssetsOperation> existingOperationForFeed(const NVLFeed* feed) const;

private:
    nvl::ManagedObjectContext* const m_mainContext;
    nvl::Clock& m_clock;
    std::unique_ptr<nvl::OperationQueue> m_operationQueue;
};
