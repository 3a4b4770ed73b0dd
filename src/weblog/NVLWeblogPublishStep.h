#pragma once

#include "weblog/NVLWeblogConnection.h"

#include "publishing/NVLPublishStep.h"

#include <QMutex>

#include <atomic>

// The step of a publish that posts the feed's new and changed items to its weblog: it reads the
// recent posts, then posts each item in turn (a new post for an item without an entry, an edit
// otherwise) and copies what the weblog answered (link, guid, categories) back into the item. The
// changes stay in the publish's context, which the publish saves with its record.
class NVLWeblogPublishStep final : public NVLPublishStep, public NVLWeblogConnectionDelegate {
public:
    explicit NVLWeblogPublishStep(
        nvl::HTTPSessionConfiguration sessionConfiguration = NVLWeblogConnection::defaultSessionConfiguration());
    ~NVLWeblogPublishStep() override;

    void start(const NVLPublishStepRequest& request,
               std::function<void(const std::optional<nvl::Error>&)> done) override;
    void cancel() override;

    void weblogConnectionDidGetRecentPosts(NVLWeblogConnection* connection) override;
    void weblogConnectionDidGetPost(NVLWeblogConnection* connection, NVLWeblogEntry* entry) override;
    void weblogConnectionDidUpdatePost(NVLWeblogConnection* connection, NVLWeblogEntry* entry) override;
    void weblogConnectionDidEncounterError(NVLWeblogConnection* connection, const nvl::Error& error) override;

private:
    void startPostingNextItem();
    void postItem(const nvl::ManagedObjectID& itemID);
    void updateCurrentItemFromWeblogEntry(NVLWeblogEntry* entry);
    void finish(const std::optional<nvl::Error>& error);
    void debugLog(const QString& line) const;

    nvl::HTTPSessionConfiguration m_sessionConfiguration;
    NVLPublishStepRequest m_request;
    std::function<void(const std::optional<nvl::Error>&)> m_done;
    std::shared_ptr<NVLWeblogConnection> m_connection;
    QList<nvl::ManagedObjectID> m_pendingItems;
    nvl::ManagedObjectID m_currentItem;
    qsizetype m_completed = 0;
    std::atomic<bool> m_finished{false};
    std::atomic<bool> m_cancelled{false};
};

// Installs the weblog step in publishing: the items a publish posts are those that
// NVLFeedItem::shouldPostToWeblog names.
class NVLWeblogPublishStepProvider final : public NVLPublishStepProvider {
public:
    explicit NVLWeblogPublishStepProvider(
        nvl::HTTPSessionConfiguration sessionConfiguration = NVLWeblogConnection::defaultSessionConfiguration())
        : m_sessionConfiguration(std::move(sessionConfiguration))
    {
    }

    bool shouldRunForItem(const NVLFeedItem* item) const override;
    std::unique_ptr<NVLPublishStep> makeStep() override;

private:
    nvl::HTTPSessionConfiguration m_sessionConfiguration;
};
