#pragma once

#include "retrieval/RetrievalSession.h"

#include "platform/foundation/Error.h"
#include "platform/foundation/Operation.h"
#include "platform/net/HTTPSession.h"
#include "platform/store/ManagedObjectID.h"

#include <QByteArray>
#include <QUrl>

#include <functional>
#include <memory>
#include <mutex>

class NVLFeed;
namespace nvl {
class ManagedObjectContext;
}

// Brings a feed of the library up to date from its source (a web address, without discovery, or a
// local file): merges the document (NVLFeedXMLReloader::reloadFromData) in a private context and saves once,
// or not at all when anything fails, so a failed reload leaves the feed as it was. The completion
// block runs on the main queue; a cancelled reload calls none. Whenever the operation ends, the
// feed's items' publishing status is recounted and the feed validated in the main context.
class NVLReloadFeedOperation final : public nvl::Operation {
    Q_OBJECT

public:
    // An empty optional: merged and saved.
    using CompletionBlock = std::function<void(std::optional<nvl::Error> error)>;

    // feed: of any context; mainContext: the library's main context.
    static std::shared_ptr<NVLReloadFeedOperation> reloadOperationForFeed(NVLFeed* feed, const QUrl& url,
                                                                          nvl::ManagedObjectContext* mainContext);
    NVLReloadFeedOperation(NVLFeed* feed, QUrl sourceURL, nvl::ManagedObjectContext* mainContext);
    ~NVLReloadFeedOperation() override;

    // The feed in the operation's private context; null when it could not be found there.
    NVLFeed* feed() const { return m_feed; }
    // Where the document is read from; after redirections the final address.
    QUrl sourceURL() const;
    void setReloadCompletionBlock(CompletionBlock block);
    void setSessionConfiguration(const nvl::HTTPSessionConfiguration& configuration);
    // Asks for a login when the server wants one; not owned, set before the operation starts.
    void setAuthenticationPanel(NVLAuthenticationPanel* panel) { m_challengeHandler.setPanel(panel); }

    void cancel() override;

    // The steps.
    void loadFeedFromWeb();
    void loadFeedFromFile();
    void loadFeedFromData(const QByteArray& data);
    void reportError(const nvl::Error& error);

protected:
    void main() override;

private:
    void callCompletion(std::optional<nvl::Error> error);
    void updateFeedInMainContext();

    nvl::ManagedObjectContext* const m_mainContext;
    std::unique_ptr<nvl::ManagedObjectContext> m_privateContext;
    NVLFeed* m_feed = nullptr;
    nvl::ManagedObjectID m_feedID;
    RetrievalSession::ChallengeHandler m_challengeHandler;
    std::unique_ptr<nvl::HTTPSession> m_session;
    mutable std::mutex m_mutex; // sourceURL, completion block
    QUrl m_sourceURL;
    CompletionBlock m_completionBlock;
};
