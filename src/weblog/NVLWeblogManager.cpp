/*
 * Makes weblog jobs and runs them on one operation queue. The start-up refresh and the deletion of
 * posts each build an operation from a weblog and a copy of the configured environment, then hand
 * it to addOperation, which queues it and announces it through the notification center. After that
 * the operation works by itself, and the queue is the manager's one hold on it until the
 * destructor cancels and waits.
 */
#include "weblog/NVLWeblogManager.h"

#include "weblog/NVLDeleteWeblogPostsOperation.h"
#include "weblog/NVLRefreshWeblogOperation.h"

#include "library/LibraryAccess.h"
#include "model/feed/NVLFeed.h"
#include "model/publishing/NVLFeedPublishingSettings.h"
#include "model/weblog/NVLWeblog.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/Predicate.h"

NVLWeblogManager::NVLWeblogManager(Configuration configuration, QObject* parent)
    : QObject(parent), m_configuration(std::move(configuration))
{
    m_operationQueue.setName(QStringLiteral("NVLWeblogManager"));
}

NVLWeblogManager::~NVLWeblogManager()
{
    // Cancelling first keeps the wait short. The wait itself is needed because jobs run on a queue
    // that is a member and goes away with the manager.
    m_operationQueue.cancelAllOperations();
    m_operationQueue.waitUntilAllOperationsAreFinished();
}

NVLWeblogOperation::Environment NVLWeblogManager::environment() const
{
    NVLWeblogOperation::Environment environment;
    environment.libraryManager = m_configuration.libraryManager;
    environment.log = m_configuration.log;
    environment.sessionConfiguration = m_configuration.sessionConfiguration;
    return environment;
}

void NVLWeblogManager::addOperation(const std::shared_ptr<NVLWeblogOperation>& operation)
{
    m_operationQueue.addOperation(operation);
    nvl::NotificationCenter& center = m_configuration.notificationCenter ? *m_configuration.notificationCenter
                                                                         : nvl::NotificationCenter::defaultCenter();
    // The job may already be running, or be done, when observers hear of it, so they should read
    // its present state rather than expect a fresh one.
    center.post(NVLWeblogManagerDidAddOperationNotification, operation.get());
}

void NVLWeblogManager::refreshBlogCategoriesAtStartup()
{
    nvl::ManagedObjectContext* context = m_configuration.libraryManager->mainContext();
    nvl::FetchRequest request = NVLFeed::fetchRequest();
    request.setPredicate(nvl::Predicate::equal(QStringLiteral("publishingSettings.postToWeblog"), true));
    auto feeds = context->fetch(request);
    // A failed fetch ends the refresh without a report.
    if (!feeds) {
        return;
    }
    for (nvl::ManagedObject* object : *feeds) {
        auto* feed = dynamic_cast<NVLFeed*>(object);
        // Feeds are not grouped by weblog: two feeds that post to the same weblog queue two
        // refreshes.
        NVLWeblog* weblog = feed && feed->publishingSettings() ? feed->publishingSettings()->weblog() : nullptr;
        if (weblog && weblog->validate()) {
            addOperation(std::make_shared<NVLRefreshWeblogOperation>(weblog, environment()));
        }
    }
}

std::shared_ptr<NVLWeblogOperation> NVLWeblogManager::deletePostsFromWeblog(NVLWeblog* weblog,
                                                                            const QStringList& postIDs)
{
    auto operation = std::make_shared<NVLDeleteWeblogPostsOperation>(weblog, postIDs, environment());
    addOperation(operation);
    return operation;
}
