/*
 * Keeps an enclosure's public URL, its validation state and the cloud storage flag in step with
 * the upload of its media file. Changes arrive through the setters, through publishing or through
 * the presentedItem callbacks, and the inherited version runs before anything is derived from the
 * new values. Validation and the change notification are confined to a main-queue context. The
 * cloud flag is recomputed from the waiting state and the feed's settings whenever the file or
 * that state is set.
 */
#include "model/publishing/NVLItemEnclosureUpload.h"
#include "model/publishing/UploadCloudCopies.h"

#include "model/NVLFeedValidation.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedSettings.h"
#include "model/feed/NVLItemEnclosure.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/store/ManagedObjectContext.h"

#include <QLoggingCategory>

namespace {
Q_LOGGING_CATEGORY(lcEnclosureUpload, "nivolo.model.upload")
}

namespace {

bool isInMainQueueContext(const nvl::ManagedObject* object)
{
    // An object without a context counts as off the main queue, so it neither validates nor posts.
    const nvl::ManagedObjectContext* context = object->managedObjectContext();
    return context != nullptr && context->concurrencyType() == nvl::ManagedObjectContext::ConcurrencyType::MainQueue;
}

} // namespace

void NVLItemEnclosureUpload::setFileURL(const QVariant& value)
{
    if (value.toUrl() == localFileURL()) {
        return;
    }
    // The inherited setter comes first because it sets the server file name, from which
    // serverFileURL() is built.
    NVLItemEnclosureUploadAccessors::setFileURL(value);
    if (NVLItemEnclosure* owner = enclosure()) {
        owner->setUrl(serverFileURL());
    }
    updateNeedsAssetStoredInCloud();
}

QUrl NVLItemEnclosureUpload::fallbackUploadFileURL()
{
    const QUrl copy = UploadCloudCopies::publishableCopyURL(*this);
    return copy.isEmpty() ? NVLItemEnclosureUploadAccessors::fallbackUploadFileURL() : copy;
}

void NVLItemEnclosureUpload::setUploadNextTime(bool value)
{
    NVLItemEnclosureUploadAccessors::setUploadNextTime(value);
    // Reads uploadNextTime() back, so the new value has to be stored by now.
    updateNeedsAssetStoredInCloud();
    if (isInMainQueueContext(this)) {
        validate();
    }
}

void NVLItemEnclosureUpload::updateAfterPublishing()
{
    NVLItemEnclosureUploadAccessors::updateAfterPublishing();
    if (NVLItemEnclosure* owner = enclosure()) {
        owner->setUrl(serverFileURL());
    }
}

void NVLItemEnclosureUpload::presentedItemDidChange()
{
    // The file's length (and, after a rename, its type) may have changed with it. The enclosure
    // looks first, while the file's dates recorded here are still those it was taken with.
    NVLItemEnclosure* owner = enclosure();
    const QUrl url = localFileURL();
    if (owner && isFileReachable(url)) {
        if (auto refreshed = owner->updateEnclosureFromFileURL(url); !refreshed) {
            qCWarning(lcEnclosureUpload).noquote()
                << "Cannot refresh the enclosure from its file:" << refreshed.error().localizedDescription();
        }
    }
    NVLItemEnclosureUploadAccessors::presentedItemDidChange();
    // A context off the main thread (a publish) reads the file again itself.
    if (owner && isInMainQueueContext(this)) {
        // Posted after the dates are read again, and even when the refresh above failed or the
        // file is out of reach.
        nvl::NotificationCenter::defaultCenter().post(NVLItemEnclosureFileDidChangeNotification, this);
    }
}

void NVLItemEnclosureUpload::presentedItemDidMoveToURL(const QUrl& url)
{
    // A rename also gives a new server file name, so the enclosure's public URL changes with it.
    setFileURL(url);
    if (isInMainQueueContext(this)) {
        revalidateEnclosure();
    }
}

void NVLItemEnclosureUpload::accommodatePresentedItemDeletion()
{
    if (isInMainQueueContext(this)) {
        revalidateEnclosure();
    }
}

void NVLItemEnclosureUpload::updateNeedsAssetStoredInCloud()
{
    const NVLFeed* feed = owningFeed();
    const bool storeInCloud =
        feed != nullptr && feed->settings() != nullptr && feed->settings()->storeUnpublishedEnclosures();
    // A missing feed or missing settings count as not asking, which clears the flag.
    setNeedsAssetStoredInCloud(uploadNextTime() && storeInCloud);
}

void NVLItemEnclosureUpload::revalidateEnclosure()
{
    // The cast answers null for a missing enclosure too, so this one test covers both cases.
    if (auto* owner = dynamic_cast<NVLFeedValidation*>(enclosure())) {
        owner->validate();
    }
}

void NVLItemEnclosureUpload::awakeFromFetch()
{
    // The flag is only ever raised here; one that is already set skips the file check.
    if (!needsAssetStoredInCloud() && UploadCloudCopies::fileChangedWhileWaiting(*this)) {
        setNeedsAssetStoredInCloud(true);
    }
    NVLItemEnclosureUploadAccessors::awakeFromFetch();
}

void NVLItemEnclosureUpload::prepareForDeletion()
{
    UploadCloudCopies::trashDownloadedCopy(*this);
    NVLItemEnclosureUploadAccessors::prepareForDeletion();
}
