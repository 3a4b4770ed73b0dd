/*
 * Posts the items of a publish to the feed's weblog, one after the other. start makes the
 * connection in the publish's context and asks for the recent posts; that answer starts the first
 * item, and the answer for each item updates it, reports progress and starts the next.
 * m_currentItem links an answer to the item it belongs to, which works because one post is under
 * way at a time. Every ending goes through finish, which calls the done callback once.
 */
#include "weblog/NVLWeblogPublishStep.h"

#include "weblog/WeblogLogging.h"

#include "connections/NVLPublishLog.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedItem.h"
#include "model/publishing/NVLFeedPublishingSettings.h"
#include "model/weblog/NVLWeblog.h"
#include "model/weblog/NVLWeblogEntry.h"

#include "platform/store/ManagedObjectContext.h"

namespace {

// The queue the connections of publish steps call back on; one post at a time. Never destroyed:
// a step may end, and its publish with it, inside one of its blocks.
nvl::OperationQueue* stepQueue()
{
    static nvl::OperationQueue* const queue = [] {
        auto* created = new nvl::OperationQueue();
        created->setName(QStringLiteral("NVLWeblogPublishStep"));
        created->setMaxConcurrentOperationCount(1);
        return created;
    }();
    return queue;
}

// Gives null both when the object can't be found and when it is of another class. Call it inside
// the context's performAndWait.
template <class T>
T* objectWithID(nvl::ManagedObjectContext& context, const nvl::ManagedObjectID& objectID)
{
    auto object = context.existingObjectWithID(objectID);
    return object ? dynamic_cast<T*>(*object) : nullptr;
}

} // namespace

NVLWeblogPublishStep::NVLWeblogPublishStep(nvl::HTTPSessionConfiguration sessionConfiguration)
    : m_sessionConfiguration(std::move(sessionConfiguration))
{
}

NVLWeblogPublishStep::~NVLWeblogPublishStep()
{
    // The connection is shared and may outlive the step, so it must not keep a pointer to it.
    if (m_connection) {
        m_connection->setDelegate(nullptr);
    }
}

void NVLWeblogPublishStep::debugLog(const QString& line) const
{
    if (m_request.debugMode && m_request.log) {
        m_request.log->writeLineToLog(line);
    }
}

void NVLWeblogPublishStep::start(const NVLPublishStepRequest& request,
                                 std::function<void(const std::optional<nvl::Error>&)> done)
{
    m_request = request;
    m_done = std::move(done);
    m_pendingItems = request.itemObjectIDs;
    if (request.progress) {
        request.progress(0, m_pendingItems.size());
    }
    nvl::ManagedObjectContext* context = request.privateContext;
    context->performAndWait([&] {
        auto* feed = objectWithID<NVLFeed>(*context, request.feedID);
        NVLWeblog* weblog = feed && feed->publishingSettings() ? feed->publishingSettings()->weblog() : nullptr;
        if (!weblog) {
            return;
        }
        NVLWeblogConnection::Environment environment;
        environment.log = request.log;
        environment.sessionConfiguration = m_sessionConfiguration;
        environment.heldPassword = request.passwords.value(weblog->identifier());
        m_connection = NVLWeblogConnection::connectionForWeblog(weblog, environment);
    });
    if (!m_connection) {
        // A feed without a weblog has nothing to post, which ends the step without an error.
        finish(std::nullopt);
        return;
    }
    m_connection->setDelegate(this);
    m_connection->setDelegateQueue(stepQueue());
    // A cancel that came before the connection was made could only set the flag, so the flag is
    // checked again here, before the first request goes out.
    if (m_cancelled.load()) {
        finish(std::nullopt);
        return;
    }
    // Posting waits for this answer, because postItem looks for matching entries among those the
    // weblog has after it.
    if (auto started = m_connection->getRecentPosts(); !started) {
        finish(started.error());
    }
}

void NVLWeblogPublishStep::cancel()
{
    m_cancelled.store(true);
    if (m_connection) {
        m_connection->cancel();
    }
}

void NVLWeblogPublishStep::weblogConnectionDidGetRecentPosts(NVLWeblogConnection*)
{
    startPostingNextItem();
}

void NVLWeblogPublishStep::startPostingNextItem()
{
    // The item just dealt with leaves the list here, whether it was posted or skipped. With items
    // A and B, the first call finds no current item and posts A, the second removes A and posts B,
    // and the third removes B, finds the list empty and finishes.
    if (!m_currentItem.isNull()) {
        m_pendingItems.removeOne(m_currentItem);
        m_currentItem = nvl::ManagedObjectID();
    }
    // Checked between items: a cancel stops the next post, while those already made stay.
    if (m_cancelled.load()) {
        finish(std::nullopt);
        return;
    }
    if (m_pendingItems.isEmpty()) {
        debugLog(QStringLiteral("Finished posting items to blog"));
        finish(std::nullopt);
        return;
    }
    postItem(m_pendingItems.first());
}

void NVLWeblogPublishStep::postItem(const nvl::ManagedObjectID& itemID)
{
    m_currentItem = itemID;
    nvl::ManagedObjectContext* context = m_request.privateContext;
    // These two tell three outcomes apart after the block: a request that could not start, an item
    // that was skipped, and a request under way, whose callback carries on.
    nvl::Result<void> started = nvl::ok();
    bool posted = false;
    context->performAndWait([&] {
        auto* item = objectWithID<NVLFeedItem>(*context, itemID);
        NVLFeed* feed = item ? item->feed() : nullptr;
        NVLWeblog* weblog = feed && feed->publishingSettings() ? feed->publishingSettings()->weblog() : nullptr;
        if (!item || !weblog) {
            return;
        }
        debugLog(QStringLiteral("Preparing to post item “%1” to blog").arg(item->identifier()));
        NVLWeblogEntry* entry = nullptr;
        // An item without a GUID matches no entry. Without the empty check it would take over the
        // first entry that has no GUID either.
        for (NVLWeblogEntry* candidate : weblog->entries()) {
            if (candidate && !item->guid().isEmpty() && candidate->itemGUID() == item->guid()) {
                entry = candidate;
                break;
            }
        }
        // An entry can exist without a post ID, for instance when an earlier post got no answer.
        // There is no post to edit then, so it is sent as a new one.
        const bool isNew = entry == nullptr || entry->postID().isEmpty();
        if (!entry) {
            entry = context->insertNewObject<NVLWeblogEntry>(NVLWeblogEntry::entityName());
        }
        weblog->addEntriesObject(entry);
        entry->setFeedItem(item);
        // The entry must carry the item's present values before the request is made, since the
        // request's content is read from it.
        entry->updateValuesFromItem();
        started = isNew ? m_connection->newPost(entry) : m_connection->updatePost(entry);
        posted = true;
    });
    if (!started) {
        // A skipped item does not raise m_completed, so progress may end below the total: with
        // three items, one of them gone, the last report is 2 of 3.
        finish(started.error());
    } else if (!posted) {
        // The item is gone from the library meanwhile: nothing to post for it.
        startPostingNextItem();
    }
}

void NVLWeblogPublishStep::weblogConnectionDidGetPost(NVLWeblogConnection*, NVLWeblogEntry* entry)
{
    updateCurrentItemFromWeblogEntry(entry);
}

void NVLWeblogPublishStep::weblogConnectionDidUpdatePost(NVLWeblogConnection*, NVLWeblogEntry* entry)
{
    updateCurrentItemFromWeblogEntry(entry);
}

void NVLWeblogPublishStep::updateCurrentItemFromWeblogEntry(NVLWeblogEntry* entry)
{
    debugLog(QStringLiteral("Updating current item from weblog entry"));
    nvl::ManagedObjectContext* context = m_request.privateContext;
    context->performAndWait([&] {
        // If the item was deleted while its post was under way there is nothing to update, but the
        // post was made and still counts as completed.
        if (auto* item = objectWithID<NVLFeedItem>(*context, m_currentItem)) {
            item->setWeblogEntry(entry);
            item->updateValuesFromWeblogEntry();
        }
    });
    ++m_completed;
    if (m_request.progress) {
        m_request.progress(m_completed, m_request.itemObjectIDs.size());
    }
    startPostingNextItem();
}

void NVLWeblogPublishStep::weblogConnectionDidEncounterError(NVLWeblogConnection*, const nvl::Error& error)
{
    // Cancelling makes the connection fail its request; that error is expected and is not passed
    // on.
    finish(m_cancelled.load() ? std::nullopt : std::optional<nvl::Error>(error));
}

void NVLWeblogPublishStep::finish(const std::optional<nvl::Error>& error)
{
    // Later calls return here, so the done callback can't run twice.
    if (m_finished.exchange(true)) {
        return;
    }
    if (m_connection) {
        m_connection->setDelegate(nullptr);
    }
    if (m_done) {
        // Keep this last: the callback may release the step, so no member may be used after it.
        m_done(error);
    }
}

bool NVLWeblogPublishStepProvider::shouldRunForItem(const NVLFeedItem* item) const
{
    return item && item->shouldPostToWeblog();
}

std::unique_ptr<NVLPublishStep> NVLWeblogPublishStepProvider::makeStep()
{
    // A step serves one run, as its finished flag and its count are not reset, so every call makes
    // a new one.
    return std::make_unique<NVLWeblogPublishStep>(m_sessionConfiguration);
}
