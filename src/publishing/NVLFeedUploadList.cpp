/*
 * Builds the list of jobs for one publish of a feed. publishFileUploads() runs the steps in a
 * fixed order: flag changed files, read flagged enclosures again, write the feed file, then
 * collect the flagged uploads. forEachFileUpload() is the shared walk over the stored uploads; it
 * serves both the flagging and the collecting, so the two see the same candidates in the same
 * order. The steps pass their results on through the model objects and their context, which is
 * saved along the way.
 */
#include "publishing/NVLFeedUploadList.h"

#include "model/NVLLibraryServices.h"
#include "model/extensions/NVLPodcastChannelAttributes.h"
#include "model/extensions/NVLPodcastChapter.h"
#include "model/extensions/NVLPodcastItemAttributes.h"
#include "model/extensions/NVLPodcastTranscript.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedChannelAttributes.h"
#include "model/feed/NVLFeedImage.h"
#include "model/feed/NVLFeedItem.h"
#include "model/feed/NVLFeedSettings.h"
#include "model/feed/NVLItemEnclosure.h"
#include "model/feedxml/NVLFeedXMLWriter.h"
#include "model/publishing/NVLFeedImageUpload.h"
#include "model/publishing/NVLFeedPublishingSettings.h"
#include "model/publishing/NVLImagePublishingSettings.h"
#include "model/publishing/NVLItemEnclosureUpload.h"
#include "model/publishing/NVLPodcastChannelImageUpload.h"
#include "model/publishing/NVLPodcastChapterImageUpload.h"
#include "model/publishing/NVLPodcastItemImageUpload.h"
#include "model/publishing/NVLPodcastTranscriptUpload.h"
#include "model/publishing/NVLServer.h"
#include "model/publishing/NVLServerPaths.h"
#include "publishing/PublishingLogging.h"
#include "retrieval/EnclosureFileReread.h"

#include "platform/store/ManagedObjectContext.h"

#include <QHash>
#include <QUuid>

namespace {

// Collects the jobs, one per path on the server.
class UploadCollector final {
public:
    // Keeps a reference to the caller's list and appends to it, so the list must outlive the
    // collector.
    UploadCollector(NVLPublishFileUploads& uploads, std::shared_ptr<NVLSecureResourceAccessCounting> accessCounting)
        : m_uploads(uploads), m_accessCounting(std::move(accessCounting))
    {
    }

    // Flagged uploads alone get through. The first one offered for a path supplies the job, and
    // later ones only add their object ID to it. Two items whose pictures both go to /media/a.png
    // thus give one job carrying two IDs, and the second picture's own file is not consulted.
    void offer(NVLFileUpload* fileUpload)
    {
        if (!fileUpload->uploadNextTime()) {
            return;
        }
        const QString path = fileUpload->pathOnServer();
        // The map and the list share the same job objects, so an ID added here shows up in the job
        // already listed. Paths are compared as exact text: a.png and A.png are two jobs.
        if (const auto existing = m_byPath.constFind(path); existing != m_byPath.constEnd()) {
            (*existing)->addOriginalUploadID(fileUpload->objectID());
            return;
        }
        auto upload = NVLPublishFileUpload::uploadWithFileUpload(fileUpload, m_accessCounting);
        m_uploads.append(upload);
        m_byPath.insert(path, upload);
    }

private:
    NVLPublishFileUploads& m_uploads;
    std::shared_ptr<NVLSecureResourceAccessCounting> m_accessCounting;
    QHash<QString, std::shared_ptr<NVLPublishFileUpload>> m_byPath;
};

// Jobs carry identifiers in place of item pointers, which belong to the feed's context.
QList<nvl::ManagedObjectID> objectIDs(const QList<NVLFeedItem*>& items)
{
    QList<nvl::ManagedObjectID> identifiers;
    identifiers.reserve(items.size());
    for (const NVLFeedItem* item : items) {
        identifiers.append(item->objectID());
    }
    return identifiers;
}

} // namespace

nvl::Result<void> NVLFeedUploadList::writeFeedForPublishing(NVLFeed& feed, const QUrl& fileURL, const QDateTime& now)
{
    NVLFeedXMLWriter::Options options;
    options.usePublishPreferences = true;
    // Without publishing settings the writer gets an empty address.
    options.uploadURL = feed.publishingSettings() ? feed.publishingSettings()->feedURL() : QUrl();
    options.date = now;
    return NVLFeedXMLWriter::writeToURL(feed, fileURL, options);
}

QList<NVLFeedItem*> NVLFeedUploadList::itemsToPublishOnDate(const NVLFeed* feed, const QDateTime& date)
{
    QList<NVLFeedItem*> items;
    for (NVLFeedItem* item : feed->items()) {
        if (item->shouldPublishOnDate(date)) {
            items.append(item);
        }
    }
    return items;
}

QString NVLFeedUploadList::pathOnServer(const NVLFeed* feed)
{
    const NVLFeedPublishingSettings* settings = feed->publishingSettings();
    // No settings gives a null string. Settings without a server still give a path, built on an
    // empty root.
    if (!settings) {
        return {};
    }
    const NVLServer* server = settings->server();
    return NVLServerPaths::pathByAppendingComponents(server ? server->path() : QString(), settings->serverPath(),
                                                     settings->serverFilename());
}

bool NVLFeedUploadList::shouldUploadChapterImages(const NVLFeed* feed)
{
    const NVLFeedSettings* settings = feed->settings();
    const NVLFeedPublishingSettings* publishing = feed->publishingSettings();
    // Two switches must both be on, the feed's Podlove extension and the image setting; a missing
    // settings object at either level counts as off.
    return settings && settings->usePodloveExtension() && publishing && publishing->imageSettings() &&
           publishing->imageSettings()->uploadChapterImages();
}

// Always returns a job, even if the feed has no publishing settings or could not be written; what
// could not be filled in keeps its initial value. Callers have to look at preparationError before
// relying on the file.
std::shared_ptr<NVLPublishFileUpload> NVLFeedUploadList::uploadForFeed(NVLFeed* feed, const QDateTime& now,
                                                                       const WeblogPostingRule& shouldPostToWeblog)
{
    auto upload = std::make_shared<NVLPublishFileUpload>();
    const NVLFeedPublishingSettings* settings = feed->publishingSettings();
    // A fresh UUID for each call keeps feed files of different publishes apart in the shared
    // folder. The name is local only; the server sees serverFilename.
    const QString fileName = QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".xml");
    const QUrl fileURL = QUrl::fromLocalFile(NVLPublishFileUpload::temporaryUploadFolderURL().toLocalFile() +
                                             QLatin1Char('/') + fileName);
    // A failure does not return early: the fields below are filled in all the same, so the job can
    // still be matched to its feed and server.
    if (auto written = writeFeedForPublishing(*feed, fileURL, now); !written) {
        qCWarning(lcPublishing).noquote()
            << QStringLiteral("Cannot write feed for publishing: %1").arg(written.error().debugDescription());
        upload->preparationError = written.error();
    }
    upload->dateFeedUploadCreated = now;
    // An empty rule leaves the list untouched. Otherwise the rule is asked about all of the feed's
    // items, not just those due, so a rule that cares about dates has to test them itself.
    if (shouldPostToWeblog) {
        QList<NVLFeedItem*> toPost;
        for (NVLFeedItem* item : feed->items()) {
            if (shouldPostToWeblog(item)) {
                toPost.append(item);
            }
        }
        upload->itemObjectIDsToPostToWeblog = objectIDs(toPost);
    }
    upload->setFileURL(fileURL);
    upload->feedID = feed->objectID();
    if (settings) {
        if (const NVLServer* server = settings->server()) {
            upload->serverID = server->objectID();
        }
        upload->serverFilename = settings->serverFilename();
        upload->serverPath = settings->serverPath();
    }
    upload->pathOnServer = pathOnServer(feed);
    // The feed's folder may be new on the server like any other file's: a WebDAV server answers a
    // PUT into a collection it lacks with 409.
    upload->createServerPathIfNeccessary = true;
    upload->usesPodcastExtensions = feed->settings() && feed->settings()->usePodcastsExtension();
    // The file was written for this job alone and has a name nobody will look for again, so it
    // would otherwise pile up in the uploads folder.
    upload->removeLocalFileWhenOperationEnds = true;
    // The items are asked about a moment 60 seconds ahead: a publish at 12:00:00 lists those that
    // shouldPublishOnDate() accepts for 12:01:00.
    upload->itemObjectIDs = objectIDs(itemsToPublishOnDate(feed, now.addSecs(60)));
    return upload;
}

// Visits uploads whether flagged or not, since markChangedUploads() needs the unflagged ones to
// decide about them; a visitor that wants flagged ones tests uploadNextTime() itself. The order of
// the visits becomes the order of the jobs.
void NVLFeedUploadList::forEachFileUpload(NVLFeed* feed, const QDateTime& now,
                                          const std::function<void(NVLFileUpload*)>& visit)
{
    const bool podcast = feed->settings() && feed->settings()->usePodcastsExtension();
    const bool podcastIndex = feed->settings() && feed->settings()->usePodcastIndexExtension();
    const bool chapterImages = shouldUploadChapterImages(feed);
    // Enclosures and pictures may have no upload, and a deleted one may still be reachable from
    // its owner. Both are dropped here, so visitors can use the pointer without a check.
    const auto offer = [&visit](NVLFileUpload* fileUpload) {
        if (fileUpload && !fileUpload->isDeleted()) {
            visit(fileUpload);
        }
    };
    if (const NVLFeedChannelAttributes* channel = feed->channel(); channel && channel->image()) {
        offer(channel->image()->upload());
    }
    if (podcast && feed->podcastAttributes()) {
        offer(feed->podcastAttributes()->imageUpload());
    }
    // Files of items that are not due stay out even when flagged, and the flag is left as it is.
    for (NVLFeedItem* item : itemsToPublishOnDate(feed, now)) {
        if (NVLItemEnclosure* enclosure = item->enclosure()) {
            offer(enclosure->upload());
        }
        if (podcast && item->podcastAttributes()) {
            offer(item->podcastAttributes()->imageUpload());
        }
        if (chapterImages) {
            for (NVLPodcastChapter* chapter : item->podcastChapters()) {
                offer(chapter->imageUpload());
            }
        }
        if (podcastIndex) {
            for (NVLPodcastTranscript* transcript : item->podcastTranscripts()) {
                offer(transcript->upload());
            }
        }
    }
}

bool NVLFeedUploadList::markChangedUploads(NVLFeed* feed, const QDateTime& now)
{
    bool marked = false;
    forEachFileUpload(feed, now, [&marked](NVLFileUpload* fileUpload) {
        // The call stands on the left of the || on purpose: swapped, the first marked upload would
        // short-circuit the rest and they would never be checked.
        marked = fileUpload->markForUploadWhenChangedSinceUpload() || marked;
    });
    nvl::ManagedObjectContext* context = feed->managedObjectContext();
    // Saved at once: the publish operation reads the uploads from the store.
    if (marked && context && context->hasChanges()) {
        // A failed save is only logged, and the result still says that uploads were marked.
        if (auto saved = context->save(); !saved) {
            qCWarning(lcPublishing).noquote()
                << QStringLiteral("Cannot save the files marked to go up: %1").arg(saved.error().debugDescription());
        }
    }
    return marked;
}

void NVLFeedUploadList::rereadEnclosureFiles(NVLFeed* feed, const QDateTime& now)
{
    for (NVLFeedItem* item : itemsToPublishOnDate(feed, now)) {
        const NVLItemEnclosure* enclosure = item->enclosure();
        const NVLItemEnclosureUpload* upload = enclosure ? enclosure->upload() : nullptr;
        // The feed written next names what was read.
        if (upload && upload->uploadNextTime()) {
            EnclosureFileReread::rereadNow(*item);
        }
    }
    nvl::ManagedObjectContext* context = feed->managedObjectContext();
    // Saves whatever the context has pending, not just what the reading changed.
    if (context && context->hasChanges()) {
        if (auto saved = context->save(); !saved) {
            qCWarning(lcPublishing).noquote() << QStringLiteral("Cannot save the enclosure files read again: %1")
                                                     .arg(saved.error().debugDescription());
        }
    }
}

NVLPublishFileUploads NVLFeedUploadList::publishFileUploads(NVLFeed* feed, const QDateTime& now,
                                                            const WeblogPostingRule& shouldPostToWeblog)
{
    // Before the feed file is written: it names the files where they go now.
    markChangedUploads(feed, now);
    // Has to follow the marking, because it reads again only enclosures whose upload is flagged by
    // then.
    rereadEnclosureFiles(feed, now);
    // The feed's job is put in before the collector starts appending, which keeps it at the front.
    NVLPublishFileUploads uploads{uploadForFeed(feed, now, shouldPostToWeblog)};
    UploadCollector collector(uploads, NVLLibraryServices::forObject(feed)->sharedAccessCounting());
    forEachFileUpload(feed, now, [&collector](NVLFileUpload* fileUpload) { collector.offer(fileUpload); });
    return uploads;
}
