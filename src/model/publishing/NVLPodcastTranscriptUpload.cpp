/*
 * Ties a transcript file to the shared asset upload and adds the handling of its cloud copy. That
 * copy comes first as the fallback file, is marked for sending again on fetch when the file has
 * changed, and is trashed before the base prepares the deletion.
 */
#include "model/publishing/NVLPodcastTranscriptUpload.h"

#include "model/publishing/UploadCloudCopies.h"

namespace {

const NVLFeedAssetUploadPlacement Placement{
    .owningFeedKeyPath = QStringLiteral("transcript.item.feed"),
    .assetPublishingSettingsKeyPath = QStringLiteral("transcript.item.feed.publishingSettings.transcriptSettings"),
    .uniqueToEnclosureKey = QStringLiteral("makeTranscriptsUniqueToEnclosure"),
    .enclosureURLKeyPath = QStringLiteral("transcript.item.enclosure.url"),
};

} // namespace

NVLPodcastTranscriptUpload::NVLPodcastTranscriptUpload() : NVLFeedAssetUpload(Placement)
{
}

QUrl NVLPodcastTranscriptUpload::fallbackUploadFileURL()
{
    const QUrl copy = UploadCloudCopies::publishableCopyURL(*this);
    return copy.isEmpty() ? NVLFeedAssetUpload::fallbackUploadFileURL() : copy;
}

void NVLPodcastTranscriptUpload::awakeFromFetch()
{
    // The flag is tested first, so the file is compared only when no copy is due already.
    if (!needsAssetStoredInCloud() && UploadCloudCopies::fileChangedWhileWaiting(*this)) {
        setNeedsAssetStoredInCloud(true);
    }
    NVLFeedAssetUpload::awakeFromFetch();
}

void NVLPodcastTranscriptUpload::prepareForDeletion()
{
    UploadCloudCopies::trashDownloadedCopy(*this);
    NVLFeedAssetUpload::prepareForDeletion();
}
