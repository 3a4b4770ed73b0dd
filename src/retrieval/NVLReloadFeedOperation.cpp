/*
 * Reloads one feed from the web or from a file and reports the outcome on the main queue. main
 * picks the loader by the kind of address; what either loader reads goes to loadFeedFromData,
 * which merges and saves on the private context's queue, and failures go through reportError. The
 * feed crosses between contexts as an object ID, not as a pointer. Two blocks reach the main queue
 * in order: the caller's, if one is due, then the refresh of the main context's feed.
 */
#include "retrieval/NVLReloadFeedOperation.h"

#include "retrieval/RetrievalLogging.h"

#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedSettings.h"
#include "model/feedxml/NVLFeedXMLReloader.h"

#include "platform/foundation/FileUtilities.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/net/HTTPStatus.h"
#include "platform/store/ManagedObjectContext.h"

#include <QCoreApplication>

std::shared_ptr<NVLReloadFeedOperation>
NVLReloadFeedOperation::reloadOperationForFeed(NVLFeed* feed, const QUrl& url, nvl::ManagedObjectContext* mainContext)
{
    return std::make_shared<NVLReloadFeedOperation>(feed, url, mainContext);
}

NVLReloadFeedOperation::NVLReloadFeedOperation(NVLFeed* feed, QUrl sourceURL, nvl::ManagedObjectContext* mainContext)
    : m_mainContext(mainContext), m_sourceURL(std::move(sourceURL))
{
    setSessionConfiguration(RetrievalSession::configuration(RetrievalSession::MaximumFeedSize));
    // After every end, a cancel before the start included; queued after the caller's block.
    setCompletionBlock([this] { updateFeedInMainContext(); });
    m_privateContext = nvl::ManagedObjectContext::newBackgroundContext(mainContext->persistentStore());
    m_privateContext->setMergePolicy(nvl::MergePolicy::ObjectTrump);
    // Without a feed both m_feedID and m_feed stay null: a loaded document then ends in an error,
    // and the end step does nothing.
    if (!feed) {
        return;
    }
    m_feedID = feed->objectID();
    // Waits, so m_feed is settled before the constructor returns; the object belongs to the
    // private context and is to be used on its queue.
    m_privateContext->performAndWait([this] {
        auto object = m_privateContext->existingObjectWithID(m_feedID);
        m_feed = object ? dynamic_cast<NVLFeed*>(*object) : nullptr;
    });
}

NVLReloadFeedOperation::~NVLReloadFeedOperation()
{
    // The context's objects go with it, on its own queue.
    m_privateContext.reset();
}

QUrl NVLReloadFeedOperation::sourceURL() const
{
    std::lock_guard lock(m_mutex);
    return m_sourceURL;
}

void NVLReloadFeedOperation::setReloadCompletionBlock(CompletionBlock block)
{
    std::lock_guard lock(m_mutex);
    m_completionBlock = std::move(block);
}

void NVLReloadFeedOperation::setSessionConfiguration(const nvl::HTTPSessionConfiguration& configuration)
{
    m_session = std::make_unique<nvl::HTTPSession>(configuration);
    // A new session needs the delegate again, or m_challengeHandler would not be asked for logins.
    // The handler is declared before m_session and therefore outlives it.
    m_session->setDelegate(&m_challengeHandler);
}

void NVLReloadFeedOperation::cancel()
{
    // Marked as cancelled first, so that when the aborted request fails, reportError already sees
    // the cancellation and stays silent.
    Operation::cancel();
    m_session->cancel();
}

void NVLReloadFeedOperation::main()
{
    if (!isCancelled()) {
        if (sourceURL().isLocalFile()) {
            loadFeedFromFile();
        } else {
            loadFeedFromWeb();
        }
    }
}

void NVLReloadFeedOperation::loadFeedFromWeb()
{
    QByteArray data;
    auto response = m_session->dataForRequest(nvl::HTTPRequest(sourceURL()), data);
    if (!response) {
        reportError(response.error());
        return;
    }
    if (nvl::HTTPStatus::isError(response->statusCode)) {
        reportError(nvl::HTTPStatus::error(nvl::ErrorDomain::URL, response->statusCode, response->statusCode));
        return;
    }
    {
        std::lock_guard lock(m_mutex);
        // Must come before loadFeedFromData, which reads sourceURL() and stores it in the feed's
        // settings: a feed redirected from "/old" to "/new" is kept with "/new" once the save
        // succeeds.
        m_sourceURL = response->url;
    }
    loadFeedFromData(data);
}

void NVLReloadFeedOperation::loadFeedFromFile()
{
    auto data = nvl::FileUtilities::readFile(sourceURL().toLocalFile(), RetrievalSession::MaximumFeedSize);
    if (!data) {
        reportError(data.error());
        return;
    }
    loadFeedFromData(*data);
}

void NVLReloadFeedOperation::loadFeedFromData(const QByteArray& data)
{
    const QUrl url = sourceURL();
    nvl::Result<void> merged;
    m_privateContext->performAndWait([&] {
        if (!m_feed || !m_feed->settings()) {
            merged = nvl::Unexpected(
                nvl::Error(NVLFeedErrorDomain, NVLFeedError::RSSElementNotFound,
                           QCoreApplication::translate("Localizable", "The feed to reload is not in the library.")));
            return;
        }
        m_feed->settings()->setDateLastReloaded(QDateTime::currentDateTimeUtc());
        merged = NVLFeedXMLReloader::reloadFromData(*m_feed, data);
        if (!merged) {
            // Nothing of a failed merge reaches the store, the date included.
            m_privateContext->rollback();
            return;
        }
        // A reload from a local file leaves the source address in the settings as it was.
        if (!url.isLocalFile()) {
            m_feed->settings()->setSourceURL(url);
        }
        merged = m_privateContext->save();
        if (!merged) {
            // Drops the unsaved changes, so a later save of this context cannot write them.
            m_privateContext->rollback();
        }
    });
    if (!merged) {
        reportError(merged.error());
        return;
    }
    // Saved: a cancel that came after the document was read does not undo the merge.
    callCompletion(std::nullopt);
}

void NVLReloadFeedOperation::reportError(const nvl::Error& error)
{
    if (isCancelled()) {
        return;
    }
    // The user name and password are kept out of the log.
    qCInfo(lcRetrieval).noquote() << "Feed reload from" << sourceURL().toString(QUrl::RemoveUserInfo)
                                  << "failed:" << error.debugDescription();
    callCompletion(error);
}

void NVLReloadFeedOperation::callCompletion(std::optional<nvl::Error> error)
{
    CompletionBlock block;
    {
        std::lock_guard lock(m_mutex);
        block = std::exchange(m_completionBlock, {});
    }
    if (block) {
        // Nothing waits for this block, so it owns the callback and the error rather than
        // referring to locals.
        nvl::OperationQueue::mainQueue()->addOperationWithBlock(
            [block = std::move(block), error = std::move(error)] { block(error); });
    }
}

// Queued after the completion block, so the caller's block runs first.
void NVLReloadFeedOperation::updateFeedInMainContext()
{
    if (m_feedID.isNull()) {
        return;
    }
    nvl::ManagedObjectContext* mainContext = m_mainContext;
    const nvl::ManagedObjectID feedID = m_feedID;
    // Captures copies instead of this, since the operation may be gone when the block runs. The
    // feed is looked up afresh and skipped if it is no longer found.
    nvl::OperationQueue::mainQueue()->addOperationWithBlock([mainContext, feedID] {
        auto object = mainContext->existingObjectWithID(feedID);
        if (auto* feed = object ? dynamic_cast<NVLFeed*>(*object) : nullptr) {
            feed->updateItemsPublishingStatus();
            (void)feed->validate(); // the errors are kept on the feed for the views
        }
    });
}
