#include "model/publishing/NVLPodcastTranscriptUpload.h"

#include "model/publishing/NVLTranscriptPublishingSettings.h"

QString NVLPodcastTranscriptUpload::serverPath() const
{
    const auto* settings = dynamic_cast<const NVLTranscriptPublishingSettings*>(assetPublishingSettings());
    const bool unique = settings != nullptr && settings->makeTranscriptsUniqueToEnclosure();
    return serverPathForEnclosureFolder(unique, value(QStringLiteral("transcript.item.enclosure.url")).toUrl());
}

QStringList NVLPodcastTranscriptUpload::keyPathsForValuesAffectingValueForKey(const QString& key) const
{
    if (key == u"serverPath") {
        const QString settings = assetPublishingSettingsKeyPath();
        return {settings + QStringLiteral(".serverPath"),
                settings + QStringLiteral(".makeTranscriptsUniqueToEnclosure"),
                QStringLiteral("transcript.item.enclosure.url")};
    }
    return NVLPodcastTranscriptUploadAccessors::keyPathsForValuesAffectingValueForKey(key);
}
