#pragma once

#include "model/generated/NVLItemEnclosureUploadAccessors.h"

// Posted (object: the upload) when a main-queue context notices that the enclosure's file changed
// on disk: what only the media tells (duration, chapters) is read again above the model.
inline const QString NVLItemEnclosureFileDidChangeNotification =
    QStringLiteral("NVLItemEnclosureFileDidChangeNotification");

// The media file of an item's enclosure, uploaded to the feed's enclosure destination. The
// enclosure's url follows the upload's public URL.
class NVLItemEnclosureUpload final : public NVLItemEnclosureUploadAccessors {
public:
    NVLItemEnclosureUpload() = default;

    // Nothing for the same file; otherwise also points the enclosure at the new public URL.
    void setFileURL(const QVariant& value) override;
    // Also keeps the cloud flag in step and, in the main-queue context, revalidates.
    void setUploadNextTime(bool value) override;

    void updateAfterPublishing() override;
    // The copy cloud sync keeps of a file chosen on another machine, when there is one.
    QUrl fallbackUploadFileURL() override;
    // A waiting file changed on disk since it was recorded: its cloud copy is sent again.
    void awakeFromFetch() override;
    // The downloaded copy goes to the Trash.
    void prepareForDeletion() override;

    // Also refreshes the enclosure's length and type from the file and, in a main-queue context,
    // posts NVLItemEnclosureFileDidChangeNotification.
    void presentedItemDidChange() override;

    // The file was moved (or renamed) on disk.
    void presentedItemDidMoveToURL(const QUrl& url);
    // The file is about to be deleted on disk: the enclosure shows it at once.
    void accommodatePresentedItemDeletion();

    // Cloud sync sends the file with the library while it waits for a publish and the feed asks
    // for it.
    void updateNeedsAssetStoredInCloud();

protected:
    QString assetPublishingSettingsKeyPath() const override
    {
        return QStringLiteral("enclosure.item.feed.publishingSettings.enclosureSettings");
    }
    QString owningFeedKeyPath() const override { return QStringLiteral("enclosure.item.feed"); }

private:
    void revalidateEnclosure();
};
