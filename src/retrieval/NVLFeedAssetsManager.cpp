/*
 * Chooses which feeds need their pictures refreshed and queues one operation for each. At start-up
 * the choice is made on a background context, and just the object IDs of the due feeds leave it;
 * each ID is then looked up in the main context, whose feed object goes to the operation.
 * Operations made here enter through addOperation(), which announces them after queueing them. No
 * separate list is kept: the queue itself tells which feeds are being worked on.
 */
#include "retrieval/NVLFeedAssetsManager.h"

#include "retrieval/NVLFetchFeedAssetsOperation.h"
#include "retrieval/RetrievalLogging.h"

#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedSettings.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/store/FetchRequest.h"
#include "platform/store/ManagedObjectContext.h"

#include <QTimeZone>

NVLFeedAssetsManager::NVLFeedAssetsManager(nvl::ManagedObjectContext* mainContext, nvl::Clock& clock, QObject* parent)
    : QObject(parent), m_mainContext(mainContext), m_clock(clock),
      m_operationQueue(std::make_unique<nvl::OperationQueue>())
{
    m_operationQueue->setName(QStringLiteral("NVLFeedAssetsManager"));
}

NVLFeedAssetsManager::~NVLFeedAssetsManager() = default;

bool NVLFeedAssetsManager::isDue(const QDateTime& lastDateAssetsFetched, const QDateTime& now)
{
    // A feed without a valid date counts as never refreshed, which also covers a feed that has no
    // settings.
    if (!lastDateAssetsFetched.isValid()) {
        return true;
    }
    // A calendar day in the user's time zone, so that its length follows daylight-saving changes.
    const QDateTime local = lastDateAssetsFetched.toTimeZone(QTimeZone::systemTimeZone());
    // The comparison is strict: after a refresh on Monday at 10:00, Tuesday 10:00 is not due yet
    // and 10:01 is.
    return now > local.addDays(1);
}

void NVLFeedAssetsManager::fetchImagesForFeedsAtStartup()
{
    // The selection reads every feed's settings on a background context; the operations are made
    // for the main context's feeds.
    std::unique_ptr<nvl::ManagedObjectContext> context =
        nvl::ManagedObjectContext::newBackgroundContext(m_mainContext->persistentStore());
    // One instant for the whole selection, so all feeds are judged alike.
    const QDateTime now = m_clock.now();
    QList<nvl::ManagedObjectID> due;
    context->performAndWait([&context, &due, now] {
        auto feeds = context->fetch(nvl::FetchRequest(NVLFeed::entityName()));
        if (!feeds) {
            qCInfo(lcRetrieval) << "No feeds to refresh the pictures of:" << feeds.error().debugDescription();
            return;
        }
        for (nvl::ManagedObject* object : *feeds) {
            const auto* feed = dynamic_cast<NVLFeed*>(object);
            const NVLFeedSettings* settings = feed ? feed->settings() : nullptr;
            if (feed && isDue(settings ? settings->lastDateAssetsFetched() : QDateTime(), now)) {
                due.append(feed->objectID());
            }
        }
    });
    // Feed objects belong to their context, so only IDs outlive it.
    context.reset();
    for (const nvl::ManagedObjectID& feedID : due) {
        NVLFeed* feed = nullptr;
        m_mainContext->performAndWait([this, &feed, &feedID] {
            auto object = m_mainContext->existingObjectWithID(feedID);
            feed = object ? dynamic_cast<NVLFeed*>(*object) : nullptr;
        });
        // A feed deleted since the selection gives null and is skipped.
        if (feed) {
            fetchAssetsForFeed(feed);
        }
    }
}

void NVLFeedAssetsManager::fetchAssetsForFeed(NVLFeed* feed)
{
    addOperation(NVLFetchFeedAssetsOperation::fetchFeedAssetsOperationForFeed(feed, m_mainContext, m_clock));
}

void NVLFeedAssetsManager::addOperation(const std::shared_ptr<NVLFetchFeedAssetsOperation>& operation)
{
    // Queued first, so the operation may already be running, or done, when observers hear of it.
    m_operationQueue->addOperation(operation);
    nvl::OperationQueue::mainQueue()->addOperationWithBlockAndWaitUntilFinished([&operation] {
        nvl::NotificationCenter::defaultCenter().post(NVLFeedAssetsManagerDidAddOperationNotification, operation.get());
    });
}

std::shared_ptr<NVLFetchFeedAssetsOperation> NVLFeedAssetsManager::existingOperationForFeed(const NVLFeed* feed) const
{
    for (const std::shared_ptr<nvl::Operation>& operation : m_operationQueue->operations()) {
        auto assets = std::dynamic_pointer_cast<NVLFetchFeedAssetsOperation>(operation);
        // Compared by pointer: the same feed loaded in another context does not match.
        if (assets && assets->originalFeed() == feed) {
            return assets;
        }
    }
    return nullptr;
}
