#pragma once

#include "connections/NVLPublishFileUpload.h"

#include "platform/foundation/Error.h"

#include <QDateTime>
#include <QList>

#include <functional>
#include <memory>

class NVLFeed;
class NVLFeedItem;
class NVLFileUpload;
class NVLSecureResourceAccessCounting;

// What a feed's next publish uploads: the feed file (written now) and every stored upload flagged
// for the next publish, one job per path on the server. Runs on the thread of the feed's context.
class NVLFeedUploadList final {
public:
    NVLFeedUploadList() = delete;

    // Whether an item is posted to the feed's weblog with this publish; none posts nothing.
    using WeblogPostingRule = std::function<bool(const NVLFeedItem*)>;

    // The feed file first, then the channel's pictures, then per item due now its enclosure,
    // episode picture, chapter pictures and transcripts. Uploads that share a path on the server
    // become one job standing for all of them.
    static NVLPublishFileUploads publishFileUploads(NVLFeed* feed, const QDateTime& now,
                                                    const WeblogPostingRule& shouldPostToWeblog = {});
    // Marks every stored upload of the next publish whose file or destination changed since it was
    // sent (another server, protocol, folder or web address; a file written again), and saves the
    // marks; answers whether any was marked. publishFileUploads does this first.
    static bool markChangedUploads(NVLFeed* feed, const QDateTime& now);
    // Reads again the media file of every enclosure about to go up, so that a file written again
    // brings its own duration and chapters where the items still hold the earlier reading's.
    static void rereadEnclosureFiles(NVLFeed* feed, const QDateTime& now);
    // Writes the feed file for publishing into the uploads folder and makes its job. A feed that
    // cannot be written is logged and its error kept on the job (preparationError), which ends the
    // publish with it.
    static std::shared_ptr<NVLPublishFileUpload> uploadForFeed(NVLFeed* feed, const QDateTime& now,
                                                               const WeblogPostingRule& shouldPostToWeblog = {});

    // The feed as published, with the items due a minute after now, linking itself at its
    // published address.
    [[nodiscard]] static nvl::Result<void> writeFeedForPublishing(NVLFeed& feed, const QUrl& fileURL,
                                                                  const QDateTime& now);
    // The feed's items, in order, that go into a feed file written for that moment.
    static QList<NVLFeedItem*> itemsToPublishOnDate(const NVLFeed* feed, const QDateTime& date);
    // The server's root path, the folder's components, the file name.
    static QString pathOnServer(const NVLFeed* feed);
    static bool shouldUploadChapterImages(const NVLFeed* feed);

private:
    // The stored uploads of the next publish, in the list's order, flagged or not.
    static void forEachFileUpload(NVLFeed* feed, const QDateTime& now,
                                  const std::function<void(NVLFileUpload*)>& visit);
};
