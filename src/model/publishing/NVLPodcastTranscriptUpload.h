#pragma once

#include "model/generated/NVLPodcastTranscriptUploadAccessors.h"
#include "model/publishing/NVLFeedAssetUpload.h"

// The file of an episode's transcript, uploaded to the feed's transcript destination, optionally
// into a folder named after the episode's enclosure file.
class NVLPodcastTranscriptUpload final : public NVLFeedAssetUpload<NVLPodcastTranscriptUploadAccessors> {
public:
    NVLPodcastTranscriptUpload();

    // The copy cloud sync keeps of a file chosen on another machine, when there is one; the
    // publish finds a file only through the bookmark and this.
    QUrl fallbackUploadFileURL() override;
    // A waiting file changed on disk since it was recorded: its cloud copy is sent again.
    void awakeFromFetch() override;
    // The downloaded copy goes to the Trash.
    void prepareForDeletion() override;
};
