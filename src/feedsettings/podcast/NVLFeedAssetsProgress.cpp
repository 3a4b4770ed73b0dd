/*
 * Follows at most one fetch operation at a time and mirrors its progress in the well. It finds
 * that operation either by asking the manager, when the feed or manager changes, or through the
 * notification that one was added; both ways lead to show(), which swaps the followed operation
 * and its signal connection. The end notification, or a check that finds nothing to show, leads to
 * show(nullptr), which clears the progress. The manager and feed are plain pointers that this
 * object does not own, and either may be null.
 */
#include "feedsettings/podcast/NVLFeedAssetsProgress.h"

#include "feedsettings/NVLArtworkImageViewController.h"
#include "feedsettingscore/FeedImagePaneRules.h"
#include "feedsettingscore/PodcastOverviewRules.h"
#include "model/extensions/NVLPodcastChannelAttributes.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedChannelAttributes.h"
#include "model/feed/NVLFeedImage.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/OperationQueue.h"
#include "retrieval/NVLFeedAssetsManager.h"
#include "retrieval/NVLFetchFeedAssetsOperation.h"

NVLFeedAssetsProgress::NVLFeedAssetsProgress(NVLArtworkImageViewController* well, Picture picture,
                                             nvl::NotificationCenter& center, QObject* parent)
    : QObject(parent), m_well(well), m_picture(picture)
{
    // Both observers ask for the main queue because their handlers update a widget. They hear of
    // operations for other feeds too, so the handlers compare the announced object first.
    m_didAdd =
        center.addObserver(NVLFeedAssetsManagerDidAddOperationNotification, nullptr, nvl::OperationQueue::mainQueue(),
                           [this](const nvl::Notification& notification) { operationDidStart(notification.object); });
    m_didEnd =
        center.addObserver(NVLFetchFeedAssetsOperationDidEndNotification, nullptr, nvl::OperationQueue::mainQueue(),
                           [this](const nvl::Notification& notification) { operationDidEnd(notification.object); });
}

NVLFeedAssetsProgress::~NVLFeedAssetsProgress() = default;

void NVLFeedAssetsProgress::setManager(NVLFeedAssetsManager* manager)
{
    m_manager = manager;
    checkForFeedAssetsOperation();
}

void NVLFeedAssetsProgress::setFeed(NVLFeed* feed)
{
    m_feed = feed;
    checkForFeedAssetsOperation();
}

bool NVLFeedAssetsProgress::fetchesPicture(const NVLFetchFeedAssetsOperation& operation) const
{
    return m_picture == Picture::FeedImage ? operation.fetchFeedImage() : operation.fetchPodcastImage();
}

bool NVLFeedAssetsProgress::pictureHasData() const
{
    // No feed, no channel or no image object counts as no data, so a fetch for a picture that does
    // not exist yet can still show progress.
    if (!m_feed) {
        return false;
    }
    if (m_picture == Picture::FeedImage) {
        const NVLFeedImage* image = m_feed->channel() ? m_feed->channel()->image() : nullptr;
        return image && !image->cachedImageData().isEmpty();
    }
    const NVLPodcastChannelAttributes* podcast = m_feed->podcastAttributes();
    return podcast && !podcast->cachedImageData().isEmpty();
}

void NVLFeedAssetsProgress::checkForFeedAssetsOperation()
{
    std::shared_ptr<NVLFetchFeedAssetsOperation> operation =
        m_manager && m_feed ? m_manager->existingOperationForFeed(m_feed) : nullptr;
    // The first argument is simply true because the operation was looked up by this very feed.
    // Otherwise the call below clears progress left over from the previous feed.
    if (operation && FeedImagePaneRules::showsFetchProgress(true, fetchesPicture(*operation), pictureHasData())) {
        show(std::move(operation));
    } else {
        show(nullptr);
    }
}

void NVLFeedAssetsProgress::operationDidStart(const void* object)
{
    if (!m_manager || !m_feed || !object) {
        return;
    }
    // The manager holds the operation while it is queued; the one it answers for the feed is the
    // one announced when the pointers agree.
    std::shared_ptr<NVLFetchFeedAssetsOperation> operation = m_manager->existingOperationForFeed(m_feed);
    // The announced pointer is only compared, not dereferenced. A mismatch means the operation
    // belongs to another feed, and the well stays as it is.
    if (!operation || operation.get() != object) {
        return;
    }
    if (FeedImagePaneRules::showsFetchProgress(operation->originalFeed() == m_feed, fetchesPicture(*operation),
                                               pictureHasData())) {
        show(std::move(operation));
    }
}

void NVLFeedAssetsProgress::operationDidEnd(const void* object)
{
    // Ends of other operations are ignored, and so is a second end for the same one, as nothing is
    // shown by then.
    if (!m_shown || m_shown.get() != object) {
        return;
    }
    // With data the well shows the picture through its binding; without, the progress goes and
    // the load error (if any) shows.
    show(nullptr);
}

void NVLFeedAssetsProgress::show(std::shared_ptr<NVLFetchFeedAssetsOperation> operation)
{
    // Without this the previous operation would keep triggering updates after the switch.
    if (m_progressConnection) {
        disconnect(m_progressConnection);
    }
    // Shared ownership keeps the operation alive while the well shows it, even if the manager lets
    // go of it first.
    m_shown = std::move(operation);
    if (m_shown) {
        // The queued connection runs the update in this object's thread, whichever thread emits
        // the signal. Such a call can arrive after the operation was swapped, which is why
        // updateProgress() reads m_shown instead of relying on the sender.
        m_progressConnection = connect(m_shown.get(), &NVLFetchFeedAssetsOperation::progressChanged, this,
                                       &NVLFeedAssetsProgress::updateProgress, Qt::QueuedConnection);
    }
    // Shows the current state at once, as the next signal may be long in coming; with no operation
    // it clears the well.
    updateProgress();
}

void NVLFeedAssetsProgress::updateProgress()
{
    if (!m_shown) {
        m_well->setLoadingProgress(std::nullopt);
        return;
    }
    const NVLProgress progress = m_shown->progress();
    m_well->setLoadingProgress(
        PodcastOverviewRules::wellProgress(progress.completedUnitCount, progress.totalUnitCount));
}

// True means only that a fetch was queued, not that it succeeded. The well is not touched here;
// progress appears once the notification for the added operation arrives.
bool NVLFeedAssetsProgress::retry()
{
    if (!m_manager || !m_feed || !m_feed->managedObjectContext()) {
        return false;
    }
    auto operation =
        NVLFetchFeedAssetsOperation::fetchFeedAssetsOperationForFeed(m_feed, m_feed->managedObjectContext());
    // Only the first two flags depend on the picture: for FeedImage they are true and false, for
    // PodcastArtwork false and true. The item and site images are switched off either way, so that
    // a retry does not load them as well.
    operation->setFetchFeedImage(m_picture == Picture::FeedImage);
    operation->setFetchPodcastImage(m_picture == Picture::PodcastArtwork);
    operation->setFetchItemPodcastImages(false);
    operation->setFetchSiteImage(false);
    m_manager->addOperation(operation);
    return true;
}
