/*
 * Turns a picture into the episode's artwork upload and makes that one step of the undo manager of
 * the item's context. Both take methods run through takeArtwork, which silences the model's own
 * undo records during the change and registers a single step once the model accepts it. That step
 * calls useFeedImage and then emits artworkUndone. The undo manager is looked up at each use and
 * may be null, in which case the changes still happen but no step is registered.
 */
#include "itemeditorcore/EpisodeArtworkEditor.h"

#include "model/extensions/NVLPodcastItemAttributes.h"
#include "model/feed/NVLFeedItem.h"
#include "model/publishing/NVLPodcastItemImageUpload.h"
#include "platform/foundation/UndoManager.h"
#include "platform/store/ManagedObjectContext.h"

EpisodeArtworkEditor::EpisodeArtworkEditor(NVLFeedItem* item, QObject* parent) : QObject(parent), m_item(item)
{
}

EpisodeArtworkEditor::~EpisodeArtworkEditor()
{
    // The registered steps capture this editor, so they must leave the undo manager before it is
    // destroyed; a later undo would otherwise call into a dead object.
    if (nvl::UndoManager* undo = undoManager()) {
        undo->removeAllActionsWithTarget(this);
    }
}

nvl::UndoManager* EpisodeArtworkEditor::undoManager() const
{
    nvl::ManagedObjectContext* context = m_item->managedObjectContext();
    return context ? context->undoManager() : nullptr;
}

template <class Change>
std::optional<nvl::Result<void>> EpisodeArtworkEditor::takeArtwork(const Change& change)
{
    NVLPodcastItemAttributes* podcast = m_item->podcastAttributes();
    if (!podcast) {
        return std::nullopt;
    }
    nvl::UndoManager* undo = undoManager();
    if (undo) {
        undo->disableUndoRegistration();
    }
    // The result is held rather than returned at once, so that registration is enabled again after
    // a refusal as well.
    const nvl::Result<void> taken = change(podcast);
    if (undo) {
        undo->enableUndoRegistration();
    }
    // This has to follow enableUndoRegistration, since a step registered while registration is
    // disabled is dropped.
    if (taken) {
        registerArtworkStep();
    }
    return taken;
}

std::optional<nvl::Result<void>> EpisodeArtworkEditor::takeImageFile(const QUrl& fileURL)
{
    return takeArtwork(
        [&fileURL](NVLPodcastItemAttributes* podcast) { return podcast->updateImageFromFileURL(fileURL); });
}

std::optional<nvl::Result<void>> EpisodeArtworkEditor::takeImageFromURL(const QUrl& url, const QByteArray& data)
{
    return takeArtwork([&](NVLPodcastItemAttributes* podcast) { return podcast->updateImageFromURL(url, data); });
}

void EpisodeArtworkEditor::useFeedImage()
{
    if (NVLPodcastItemAttributes* podcast = m_item->podcastAttributes()) {
        podcast->removeImageUploadWithUndoManager(undoManager());
    }
}

void EpisodeArtworkEditor::uploadSettingsSaved()
{
    NVLPodcastItemAttributes* podcast = m_item->podcastAttributes();
    // Without podcast attributes or without an upload there is no new address to write, and
    // nothing changes.
    if (const NVLPodcastItemImageUpload* upload = podcast ? podcast->imageUpload() : nullptr) {
        podcast->setValue(upload->serverFileURL(), QStringLiteral("imageURL"), podcast->storedImageURL(),
                          undoManager());
    }
}

void EpisodeArtworkEditor::registerArtworkStep()
{
    nvl::UndoManager* undo = undoManager();
    if (!undo) {
        return;
    }
    undo->registerUndo(this, tr("Set Episode Artwork"), [this] {
        useFeedImage();
        Q_EMIT artworkUndone();
    });
}
