#pragma once

#include "model/generated/NVLPodcastChannelAttributesAccessors.h"

#include "platform/store/SortDescriptor.h"

// The Apple Podcasts tags of a feed's channel: the shared ones plus owner, keywords, new feed URL,
// complete flag, show type and the category, and the channel artwork as a URL or a local file to
// upload. Made by the reader on the first "itunes" channel element or by the feed's extension
// update, one per feed while the podcasts switch is on.
class NVLPodcastChannelAttributes final : public NVLPodcastChannelAttributesAccessors {
public:
    static inline const QString EpisodicPodcast = QStringLiteral("episodic");
    static inline const QString SerialPodcast = QStringLiteral("serial");
    // Top-level categories kept when reading.
    static constexpr qsizetype MaximumNumberOfCategories = 1;

    void readElementWithName(const QString& name, const QString& value, const nvl::XMLElement& element) override;
    void writeToElement(nvl::XMLElement& element) override;
    // Also deletes the categories.
    void prepareForReload() override;
    bool validate() override;

    bool isEpisodicPodcast() const;
    bool isSerialPodcast() const;
    // A serial show makes its new episodes show type, season, episode and title.
    void setPodcastType(const QString& value) override;

    // Season sections (newest first), trailers first within one, then episode order.
    static QList<nvl::SortDescriptor> serialPodcastItemsSortDescriptors();
    // Newest first.
    static QList<nvl::SortDescriptor> episodicPodcastItemsSortDescriptors();

    [[nodiscard]] nvl::Result<void> updateImageFromFileURL(const QUrl& fileURL) override;

    bool showImageURLError() const;
    bool showImageUploadError() const;

    // Base behaviour, then in a main-queue context the feed validates again.
    void didSave() override;

    QVariant valueForKey(const QString& key) const override;
    QStringList keyPathsForValuesAffectingValueForKey(const QString& key) const override;

protected:
    NVLFileUpload* artworkUpload() const override;
    NVLFileUpload* insertArtworkUpload() override;

private:
    void readOwner(const nvl::XMLElement& element);
    void readCategory(const nvl::XMLElement& element);
    void switchOnLegacyViewSetting();
};
