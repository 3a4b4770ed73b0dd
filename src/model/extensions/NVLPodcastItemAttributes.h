#pragma once

#include "model/NVLDefaultValuesHandling.h"
#include "model/generated/NVLPodcastItemAttributesAccessors.h"

namespace nvl {
class UndoManager;
}

// The Apple Podcasts tags of one episode: the shared ones plus duration, season, episode number,
// episode type, the closed-caption flag and the episode artwork as a URL or a local file to
// upload. New episodes are numbered after the feed's latest; sectionInfo is the key a serial
// show's items are sorted and grouped by.
class NVLPodcastItemAttributes final : public NVLPodcastItemAttributesAccessors, public NVLDefaultValuesHandling {
public:
    static inline const QString FullEpisode = QStringLiteral("full");
    static inline const QString TrailerEpisode = QStringLiteral("trailer");
    static inline const QString BonusEpisode = QStringLiteral("bonus");

    void readElementWithName(const QString& name, const QString& value, const nvl::XMLElement& element) override;
    void writeToElement(nvl::XMLElement& element) override;
    bool validate() override;
    // The feed's default values, then the next season and episode number of an episodic show.
    void populateWithDefaultValues() override;

    // "SSSS-TT": the season (9999 without one), then 99 for a serial show's trailer, else 49.
    void updateSectionInfo();
    void setEpisodeType(const QString& value) override;
    void setSeason(qint64 value) override;
    void setEpisode(qint64 value) override;
    void awakeFromInsert() override;

    bool isFullEpisode() const;
    bool isTrailer() const;
    bool isBonus() const;

    [[nodiscard]] nvl::Result<void> updateImageFromFileURL(const QUrl& fileURL) override;

    // Setters for the item editor: one undo step each, nothing for an equal value.
    void setDuration(qint64 value, nvl::UndoManager* undoManager);
    void setEpisodeType(const QString& value, nvl::UndoManager* undoManager);
    void setAdvisory(const QString& value, nvl::UndoManager* undoManager);
    void setIsCloseCaptioned(bool value, nvl::UndoManager* undoManager);
    // Deletes the artwork upload and clears the artwork; undo brings back an equal upload and the
    // artwork as it was.
    void removeImageUploadWithUndoManager(nvl::UndoManager* undoManager);

    // Which fields the item editor shows: with the feed's podcasts switch on, those the feed's
    // view settings ask for and those with an error.
    bool showAdvisory() const;
    bool showAuthor() const;
    bool showDuration() const;
    bool showEpisodeType() const;
    bool showIsCloseCaptioned() const;
    bool showSubtitle() const;
    bool showSummary() const;
    bool showTitle() const;
    bool showTextSwitcher() const;

    QVariant valueForKey(const QString& key) const override;
    QStringList keyPathsForValuesAffectingValueForKey(const QString& key) const override;

    // Pull in the generated single-argument setters beside the undoable ones.
    using NVLPodcastItemAttributesAccessors::setAdvisory;
    using NVLPodcastItemAttributesAccessors::setDuration;
    using NVLPodcastItemAttributesAccessors::setIsCloseCaptioned;

protected:
    NVLFileUpload* artworkUpload() const override;
    NVLFileUpload* insertArtworkUpload() override;

private:
    void switchOnViewSetting(const char* key);
    bool showField(const char* field) const;
    void numberAfterLatestEpisode();
};
