#include "model/publishing/NVLPodcastTranscriptUpload.h"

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
