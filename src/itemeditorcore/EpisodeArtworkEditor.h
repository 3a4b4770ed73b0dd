#pragma once

#include "platform/foundation/Error.h"

#include <QByteArray>
#include <QObject>
#include <QUrl>

#include <optional>

class NVLFeedItem;

namespace nvl {
class UndoManager;
} // namespace nvl

// The episode's own artwork as the podcast enclosure row changes it: a chosen, dropped or fetched
// picture becomes the artwork upload as one undo step ("Set Episode Artwork", whose undo takes the
// upload off again; the model's own records would undo half of it), and the feed's picture is used
// by taking the upload off.
class EpisodeArtworkEditor final : public QObject {
    Q_OBJECT

public:
    // item: in the window's editing context, whose undo manager takes the steps.
    explicit EpisodeArtworkEditor(NVLFeedItem* item, QObject* parent = nullptr);
    ~EpisodeArtworkEditor() override;

    // The picture in the file, checked against the artwork rules before anything is decoded; the
    // refusal registers no step (a fix-up that converts the picture calls artworkFixedUp). Nothing
    // for an item without podcast attributes.
    std::optional<nvl::Result<void>> takeImageFile(const QUrl& fileURL);
    // The picture fetched from the address.
    std::optional<nvl::Result<void>> takeImageFromURL(const QUrl& url, const QByteArray& data);
    // The step of a refused picture the fix-up converted and took.
    void artworkFixedUp() { registerArtworkStep(); }
    void useFeedImage();
    // The upload settings sheet kept new settings: the episode's image address is the upload's
    // new address, undone on its own.
    void uploadSettingsSaved();

Q_SIGNALS:
    // The artwork's undo took the upload off.
    void artworkUndone();

private:
    template <class Change>
    std::optional<nvl::Result<void>> takeArtwork(const Change& change);
    void registerArtworkStep();
    nvl::UndoManager* undoManager() const;

    NVLFeedItem* m_item;
};
