#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>

// Where a kind of feed asset upload (a picture or a transcript) sits in the library, as key paths
// from the upload. Each kind has one, for the life of the program.
struct NVLFeedAssetUploadPlacement {
    // The feed, and the feed's asset settings for the kind.
    QString owningFeedKeyPath{};
    QString assetPublishingSettingsKeyPath{};
    // Pictures: the owner's picture data, uploaded when the file cannot be reached, and whether
    // it also stands in for a missing file when the upload validates.
    QString ownerImageDataKeyPath{};
    bool imageDataStandsInForFile = false;
    // Kinds whose folder may be named after the item's enclosure file: the asset settings' flag
    // that asks for it, and the enclosure's URL.
    QString uniqueToEnclosureKey{};
    QString enclosureURLKeyPath{};
};

// What the uploads of a feed's pictures and transcripts share, from their placement. The
// generator derives each kind's accessors straight from NVLFileUpload (the model has no entity in
// between), so this sits between a kind's accessors and its class:
// `class NVLPodcastTranscriptUpload final : public NVLFeedAssetUpload<NVLPodcastTranscriptUploadAccessors>`.
template <class Accessors>
class NVLFeedAssetUpload : public Accessors {
public:
    // With a placement of the enclosure's folder: always the asset settings' folder (with the
    // enclosure's subfolder when they ask for it); stores whether the connection must create it.
    QString serverPath() const override
    {
        if (m_placement.uniqueToEnclosureKey.isEmpty()) {
            return Accessors::serverPath();
        }
        const bool unique =
            this->value(m_placement.assetPublishingSettingsKeyPath + u'.' + m_placement.uniqueToEnclosureKey).toBool();
        return this->serverPathForEnclosureFolder(unique, this->value(m_placement.enclosureURLKeyPath).toUrl());
    }

    // For pictures: the file when it is reachable, else the owner's data as a temporary file.
    QUrl fallbackUploadFileURL() override
    {
        return m_placement.ownerImageDataKeyPath.isEmpty() ? Accessors::fallbackUploadFileURL()
                                                           : this->fileURLOrTemporaryFileFromCachedImage();
    }

    QStringList keyPathsForValuesAffectingValueForKey(const QString& key) const override
    {
        if (key == u"serverPath" && !m_placement.uniqueToEnclosureKey.isEmpty()) {
            const QString& settings = m_placement.assetPublishingSettingsKeyPath;
            return {settings + QStringLiteral(".serverPath"), settings + u'.' + m_placement.uniqueToEnclosureKey,
                    m_placement.enclosureURLKeyPath};
        }
        return Accessors::keyPathsForValuesAffectingValueForKey(key);
    }

protected:
    explicit NVLFeedAssetUpload(const NVLFeedAssetUploadPlacement& placement) : m_placement(placement) {}

    QString assetPublishingSettingsKeyPath() const override { return m_placement.assetPublishingSettingsKeyPath; }
    QString owningFeedKeyPath() const override { return m_placement.owningFeedKeyPath; }
    bool ownerHoldsCachedImageData() const override
    {
        return m_placement.imageDataStandsInForFile && !ownerCachedImageData().isEmpty();
    }
    QByteArray ownerCachedImageData() const override
    {
        return m_placement.ownerImageDataKeyPath.isEmpty()
                   ? QByteArray()
                   : this->value(m_placement.ownerImageDataKeyPath).toByteArray();
    }

private:
    const NVLFeedAssetUploadPlacement& m_placement;
};
