/*
 * Reads an item's enclosure file again and hands the duration and chapters to the item. The feed's
 * settings decide twice what is wanted: when the read is set up and when its result is taken. One
 * path runs the read on the calling thread; the other queues it and comes back on the main queue,
 * started directly or by the notification that an enclosure file changed. Both end in the same
 * step, which logs a failed read and keeps a good one out of Undo.
 */
#include "retrieval/EnclosureFileReread.h"

#include "retrieval/NVLFetchEnclosureAttributesOperation.h"
#include "retrieval/RetrievalLogging.h"

#include "model/StoreUndoSuppression.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedItem.h"
#include "model/feed/NVLFeedSettings.h"
#include "model/feed/NVLItemEnclosure.h"
#include "model/publishing/NVLFeedPublishingSettings.h"
#include "model/publishing/NVLImagePublishingSettings.h"
#include "model/publishing/NVLItemEnclosureUpload.h"

#include "platform/foundation/OperationQueue.h"
#include "platform/foundation/UndoManager.h"
#include "platform/store/FetchRequest.h"
#include "platform/store/ManagedObjectContext.h"

#include <QPointer>

namespace {

// What the feed's settings want from the file; all false for an item without a feed.
struct Kept {
    bool duration = false;
    bool chapters = false;
    bool chapterImages = false;
};

// The podcast extension asks for the duration and the Podlove extension for the chapters. Chapter
// pictures need the chapters as well as the image setting for uploading them, so with Podlove off
// they stay false whatever that setting says.
Kept keptBy(const NVLFeed* feed)
{
    const NVLFeedSettings* settings = feed ? feed->settings() : nullptr;
    const NVLFeedPublishingSettings* publishing = feed ? feed->publishingSettings() : nullptr;
    Kept kept;
    kept.duration = settings && settings->usePodcastsExtension();
    kept.chapters = settings && settings->usePodloveExtension();
    kept.chapterImages = kept.chapters && publishing && publishing->imageSettings() &&
                         publishing->imageSettings()->uploadChapterImages();
    return kept;
}

} // namespace

namespace EnclosureFileReread {

std::shared_ptr<NVLFetchEnclosureAttributesOperation> operationFor(const NVLFeedItem& item)
{
    const Kept kept = keptBy(item.feed());
    const NVLItemEnclosure* enclosure = item.enclosure();
    const NVLItemEnclosureUpload* upload = enclosure ? enclosure->upload() : nullptr;
    const QUrl file = upload ? upload->localFileURL() : QUrl();
    // Chapter pictures need no test of their own here, since they are never wanted without
    // chapters.
    if ((!kept.duration && !kept.chapters) || !NVLFileUpload::isFileReachable(file)) {
        return nullptr;
    }
    auto operation = NVLFetchEnclosureAttributesOperation::fetchAttributesOperationForURL(file);
    operation->setIncludePodcastAttributes(true);
    operation->setFetchChapters(kept.chapters);
    operation->setIncludeChapterImages(kept.chapterImages);
    return operation;
}

void take(NVLFeedItem& item, const nvl::Result<QVariantMap>& read)
{
    if (!read) {
        qCWarning(lcRetrieval).noquote()
            << QStringLiteral("Cannot read the enclosure file again: %1").arg(read.error().debugDescription());
        return;
    }
    // What the file says, not what the person did: no step in Undo.
    nvl::ManagedObjectContext* context = item.managedObjectContext();
    // Stays in force until the function returns, so it has to be created before the item is
    // changed.
    const StoreUndoSuppression suppression(context, context ? context->undoManager() : nullptr);
    // Asked again rather than carried over from the read: the settings may have changed while a
    // queued read was under way.
    const Kept kept = keptBy(item.feed());
    item.takeRereadEnclosureFile(*read, kept.duration, kept.chapters);
}

void rereadNow(NVLFeedItem& item)
{
    const auto operation = operationFor(item);
    if (!operation) {
        return;
    }
    // A local file reads in a moment.
    std::optional<nvl::Result<QVariantMap>> read;
    // The block writes to a local variable, so it must have run by the time start() returns. No
    // completion queue is set for that reason; an answer delivered later would come after the
    // variable is gone.
    operation->setFetchCompletionBlock([&read](nvl::Result<QVariantMap> attributes) { read = std::move(attributes); });
    operation->start();
    // Still empty when the operation ended without calling its block; the item is then left as it
    // was.
    if (!read) {
        qCWarning(lcRetrieval) << "Cannot read the enclosure file again: no answer";
        return;
    }
    take(item, *read);
}

} // namespace EnclosureFileReread

EnclosureFileRereads::EnclosureFileRereads(nvl::OperationQueue& queue, nvl::NotificationCenter& center, QObject* parent)
    : QObject(parent), m_operations(queue)
{
    // The observer holds a guarded pointer, which turns null once this object is destroyed.
    QPointer<EnclosureFileRereads> self(this);
    // Posted on the main thread, by a main-queue context only.
    m_observer = center.addObserver(
        NVLItemEnclosureFileDidChangeNotification, nullptr, nullptr, [self](const nvl::Notification& notification) {
            // The cast is unchecked: whoever posts this notification must pass the enclosure
            // upload as its object. Either link from there to the item may be null, and then
            // nothing is read.
            const auto* upload = static_cast<const NVLItemEnclosureUpload*>(notification.object);
            NVLItemEnclosure* enclosure = upload ? upload->enclosure() : nullptr;
            NVLFeedItem* item = enclosure ? enclosure->item() : nullptr;
            if (self && item) {
                self->reread(*item);
            }
        });
}

EnclosureFileRereads::~EnclosureFileRereads()
{
    // The observer goes first, so that no notification can queue another read after the queued
    // ones are cancelled.
    m_observer.remove();
    m_operations.cancelAll();
}

// The settings and the file's address are read from the item here, on the caller's thread; the
// queued operation gets no pointer to the item.
void EnclosureFileRereads::reread(NVLFeedItem& item)
{
    const auto operation = EnclosureFileReread::operationFor(item);
    if (!operation) {
        return;
    }
    // The block below touches the context and its objects, so it has to run on the main queue.
    operation->setCompletionQueue(nvl::OperationQueue::mainQueue());
    // The item's context may go (its window closed) while the file is read.
    QPointer<nvl::ManagedObjectContext> context(item.managedObjectContext());
    const nvl::ManagedObjectID itemID = item.objectID();
    operation->setFetchCompletionBlock([context, itemID](const nvl::Result<QVariantMap>& read) {
        // The item is looked up anew by its identifier, as it may be gone or deleted by now. In
        // either case the reading is dropped without a message.
        auto* current = context ? dynamic_cast<NVLFeedItem*>(context->objectRegisteredForID(itemID)) : nullptr;
        if (current && !current->isDeleted()) {
            EnclosureFileReread::take(*current, read);
        }
    });
    m_operations.add(operation);
}

void EnclosureFileRereads::noticeChangedFiles(nvl::ManagedObjectContext& context)
{
    // Starts no read itself: reads of changed files come from the notification that the
    // constructor observes.
    auto uploads = context.fetch(nvl::FetchRequest(NVLItemEnclosureUpload::entityName()));
    if (!uploads) {
        qCWarning(lcRetrieval).noquote()
            << QStringLiteral("Cannot look at the enclosure files: %1").arg(uploads.error().debugDescription());
        return;
    }
    for (nvl::ManagedObject* object : *uploads) {
        if (auto* upload = dynamic_cast<NVLItemEnclosureUpload*>(object); upload && !upload->isDeleted()) {
            upload->checkForFileChange();
        }
    }
}
