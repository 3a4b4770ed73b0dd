#pragma once

#include "model/generated/NVLPodcastTranscriptUploadAccessors.h"

// The file of an episode's transcript, uploaded to the feed's transcript destination, optionally
// into a folder named after the episode's enclosure file.
class NVLPodcastTranscriptUpload final : public NVLPodcastTranscriptUploadAccessors {
public:
    NVLPodcastTranscriptUpload() = default;

    // Always the transcript settings' folder (with the enclosure's subfolder when they ask for
    // it); stores whether the connection must create it.
    QString serverPath() const override;

    QStringList keyPathsForValuesAffectingValueForKey(const QString& key) const override;

protected:
    QString assetPublishingSettingsKeyPath() const override
    {
        return QStringLiteral("transcript.item.feed.publishingSettings.transcriptSettings");
    }
    QString owningFeedKeyPath() const override { return QStringLiteral("transcript.item.feed"); }
};
