/*
 * Refreshes the stored pictures of one feed: the site's icon, the channel image, the podcast
 * artwork and the items' artwork. The constructor loads its own copy of the feed in a private
 * context and decides which kinds to fetch. main() then collects the addresses, takes the icon
 * first and the pictures one by one, and saves after each. Results that the main context needs
 * (errors and updated flags) stay in members until runEndStep() applies them on the main queue and
 * posts the end notification. m_feed belongs to the private context, so it is read and changed
 * inside performAndWait().
 */
#include "retrieval/NVLFetchFeedAssetsOperation.h"

#include "retrieval/RetrievalLogging.h"
#include "retrieval/SiteIconLookup.h"

#include "model/extensions/NVLPodcastChannelAttributes.h"
#include "model/extensions/NVLPodcastItemAttributes.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedChannelAttributes.h"
#include "model/feed/NVLFeedImage.h"
#include "model/feed/NVLFeedItem.h"
#include "model/feed/NVLFeedSettings.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/foundation/UndoManager.h"
#include "platform/net/HTTPStatus.h"
#include "platform/store/ManagedObjectContext.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>

namespace {

// recordPictureResult() files the feed-level errors under these keys, and errors() and
// runEndStep() look them up again.
const QString FeedImageErrorKey = QStringLiteral("channel.image.imageLoadError");
const QString PodcastImageErrorKey = QStringLiteral("podcastAttributes.imageLoadError");

QString translated(const char* text)
{
    return QCoreApplication::translate("Localizable", text);
}

QVariant errorValue(const std::optional<nvl::Error>& error)
{
    return error ? QVariant::fromValue(*error) : QVariant();
}

// The picture re-encoded as PNG; empty when it is not a picture Qt reads.
QByteArray pngData(const QByteArray& data)
{
    const QImage image = QImage::fromData(data);
    if (image.isNull()) {
        return {};
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    // A failed save returns nothing rather than half-written bytes, since the caller takes empty
    // to mean that the next icon should be tried.
    return image.save(&buffer, "PNG") ? png : QByteArray();
}

} // namespace

std::shared_ptr<NVLFetchFeedAssetsOperation>
NVLFetchFeedAssetsOperation::fetchFeedAssetsOperationForFeed(NVLFeed* feed, nvl::ManagedObjectContext* mainContext,
                                                             nvl::Clock& clock)
{
    // runEndStep() calls shared_from_this(), so the operation has to be owned by a shared_ptr.
    return std::make_shared<NVLFetchFeedAssetsOperation>(feed, mainContext, clock);
}

NVLFetchFeedAssetsOperation::NVLFetchFeedAssetsOperation(NVLFeed* feed, nvl::ManagedObjectContext* mainContext,
                                                         nvl::Clock& clock)
    : m_originalFeed(feed), m_mainContext(mainContext), m_clock(clock)
{
    setSessionConfiguration(RetrievalSession::configuration(RetrievalSession::MaximumImageSize));
    m_progress.cancellable = false;
    m_progress.localizedAdditionalDescription = translated("Preparing…");
    m_privateContext = nvl::ManagedObjectContext::newBackgroundContext(mainContext->persistentStore());
    m_privateContext->setMergePolicy(nvl::MergePolicy::ObjectTrump);
    if (feed) {
        // The ID is what crosses contexts: the private one loads its own object from it here, and
        // runEndStep() finds the main one again. With a null feed the ID stays null, and neither
        // main() nor runEndStep() does anything.
        m_feedID = feed->objectID();
        m_privateContext->performAndWait([this] {
            auto object = m_privateContext->existingObjectWithID(m_feedID);
            m_feed = object ? dynamic_cast<NVLFeed*>(*object) : nullptr;
            if (!m_feed) {
                return;
            }
            m_progress.localizedDescription = translated("Fetching image assets for “%1”…").arg(m_feed->name());
            NVLFeedChannelAttributes* channel = m_feed->channel();
            NVLFeedImage* image = channel ? channel->image() : nullptr;
            const bool podcasts = m_feed->settings() && m_feed->settings()->usePodcastsExtension();
            // A picture waiting to be uploaded comes from a local file, not from the web.
            m_fetchFeedImage = !(image && image->upload());
            // Both podcast switches need the extension turned on in the settings. A waiting
            // artwork upload holds back only the channel's artwork; the items' pictures are still
            // fetched.
            m_fetchPodcastImage =
                podcasts && !(m_feed->podcastAttributes() && m_feed->podcastAttributes()->imageUpload());
            m_fetchItemPodcastImages = podcasts;
        });
    }
    m_progress.cancellable = true;
    // After every end, a cancel before the start included.
    setCompletionBlock([this] { runEndStep(); });
}

NVLFetchFeedAssetsOperation::~NVLFetchFeedAssetsOperation()
{
    m_privateContext.reset();
}

void NVLFetchFeedAssetsOperation::setSessionConfiguration(const nvl::HTTPSessionConfiguration& configuration)
{
    m_session = std::make_unique<nvl::HTTPSession>(configuration);
}

NVLProgress NVLFetchFeedAssetsOperation::progress() const
{
    std::lock_guard lock(m_progressMutex);
    return m_progress;
}

QList<nvl::Error> NVLFetchFeedAssetsOperation::errors() const
{
    // The order is site icon, channel image, podcast artwork, items. No lock is taken, so ask once
    // the operation has ended.
    QList<nvl::Error> errors;
    if (m_siteIconError) {
        errors.append(*m_siteIconError);
    }
    for (const QString& key : {FeedImageErrorKey, PodcastImageErrorKey}) {
        if (m_feedLevelErrorsByKeyPath.contains(key)) {
            errors.append(m_feedLevelErrorsByKeyPath.value(key));
        }
    }
    for (const std::optional<nvl::Error>& error : m_itemLevelErrorsByObjectID) {
        // An empty entry marks an item whose picture loaded. Two items sharing one failed picture
        // give two errors.
        if (error) {
            errors.append(*error);
        }
    }
    return errors;
}

void NVLFetchFeedAssetsOperation::updateProgress(const std::function<void(NVLProgress&)>& change)
{
    {
        std::lock_guard lock(m_progressMutex);
        change(m_progress);
    }
    // Emitted after the lock is released, so that a directly connected slot can call progress(),
    // which takes the same lock.
    Q_EMIT progressChanged();
}

void NVLFetchFeedAssetsOperation::countUnitDone()
{
    updateProgress([](NVLProgress& progress) { ++progress.completedUnitCount; });
}

void NVLFetchFeedAssetsOperation::cancel()
{
    Operation::cancel();
    m_session->cancel();
}

void NVLFetchFeedAssetsOperation::main()
{
    // The steps block this thread until done, despite their names. When there is nothing to do,
    // the completion block still calls the end step.
    if (!isCancelled() && m_feed) {
        collectImageURLs();
        if (m_fetchSiteImage) {
            startFetchingSiteImage();
        }
        startFetchingNextImageAsset();
    }
}

void NVLFetchFeedAssetsOperation::collectImageURLs()
{
    m_privateContext->performAndWait([this] {
        const auto add = [this](const QUrl& url) {
            // Each address is fetched once, however many places use it. With channel image A,
            // artwork B and items B, C and C the list is A, B, C and the total is 3, or 4 with the
            // site icon.
            if (!url.isEmpty() && !m_imageURLsToFetch.contains(url)) {
                m_imageURLsToFetch.append(url);
            }
        };
        NVLFeedChannelAttributes* channel = m_feed->channel();
        if (NVLFeedImage* image = channel ? channel->image() : nullptr; m_fetchFeedImage && image) {
            add(image->url());
        }
        if (NVLPodcastChannelAttributes* artwork = m_feed->podcastAttributes(); m_fetchPodcastImage && artwork) {
            add(artwork->imageURL());
        }
        if (m_fetchItemPodcastImages) {
            for (const NVLFeedItem* item : m_feed->items()) {
                if (const NVLPodcastItemAttributes* artwork = item->podcastAttributes()) {
                    add(artwork->imageURL());
                }
            }
        }
    });
    // Each unit is later counted through countUnitDone(); a cancel can leave the count short of
    // the total.
    const qint64 total = m_imageURLsToFetch.size() + (m_fetchSiteImage ? 1 : 0);
    updateProgress([total](NVLProgress& progress) {
        progress.completedUnitCount = 0;
        progress.totalUnitCount = total;
    });
}

void NVLFetchFeedAssetsOperation::startFetchingSiteImage()
{
    // The link is copied out so that the context isn't held during the download.
    QUrl link;
    m_privateContext->performAndWait([this, &link] {
        if (NVLFeedChannelAttributes* channel = m_feed->channel()) {
            link = channel->link();
        }
    });
    // Without a link the unit is counted all the same, or progress would never reach its total.
    if (link.isEmpty() || isCancelled()) {
        countUnitDone();
        return;
    }
    updateProgress(
        [](NVLProgress& progress) { progress.localizedAdditionalDescription = translated("Fetching site image…"); });
    const std::optional<QByteArray> icon = fetchSiteIcon(link);
    countUnitDone();
    if (!icon || isCancelled()) {
        return;
    }
    m_privateContext->performAndWait([this, &icon] {
        if (NVLFeedSettings* settings = m_feed->settings()) {
            settings->setCachedIconData(*icon);
        }
        if (m_privateContext->hasChanges()) {
            if (auto saved = m_privateContext->save(); !saved) {
                qCInfo(lcRetrieval) << "The site icon was not saved; the next refresh tries again:"
                                    << saved.error().debugDescription();
            }
        }
    });
}

// Loads the site's page, takes the icon addresses found for it and returns the first that answers
// without an error and decodes as a picture. If the first gives 404, the second an HTML page and
// the third a picture, the third is returned as PNG.
std::optional<QByteArray> NVLFetchFeedAssetsOperation::fetchSiteIcon(const QUrl& link)
{
    QByteArray page;
    auto response = m_session->dataForRequest(nvl::HTTPRequest(link), page);
    if (!response) {
        m_siteIconError = response.error();
        return std::nullopt; // no page, no icon: the stored one stays
    }
    if (nvl::HTTPStatus::isError(response->statusCode)) {
        m_siteIconError =
            nvl::Error(QStringLiteral("NVLSiteIcon"), int(response->statusCode),
                       translated("The site “%1” answered: %2")
                           .arg(link.host(), nvl::HTTPStatus::localizedReasonPhrase(response->statusCode)));
        return std::nullopt;
    }
    auto icons = SiteIconLookup::iconURLs(page, response->textEncodingName(), response->url);
    if (!icons) {
        return std::nullopt;
    }
    for (const QUrl& icon : *icons) {
        if (isCancelled()) {
            return std::nullopt;
        }
        QByteArray data;
        auto answer = m_session->dataForRequest(nvl::HTTPRequest(icon), data);
        if (const QByteArray png =
                answer && !nvl::HTTPStatus::isError(answer->statusCode) ? pngData(data) : QByteArray();
            !png.isEmpty()) {
            return png;
        }
    }
    // None loaded: the stored icon stays (a failed request says nothing about the old one).
    m_siteIconError = nvl::Error(QStringLiteral("NVLSiteIcon"), 404,
                                 translated("No icon of the site “%1” could be loaded.").arg(link.host()));
    return std::nullopt;
}

// Empties the list in one call, one blocking request at a time. A 404 clears the stored picture
// and records an error, while a 503, or a 200 without a body, just counts the unit.
void NVLFetchFeedAssetsOperation::startFetchingNextImageAsset()
{
    while (!isCancelled() && !m_imageURLsToFetch.isEmpty()) {
        const QUrl url = m_imageURLsToFetch.takeFirst();
        updateProgress([&url](NVLProgress& progress) {
            progress.localizedAdditionalDescription = translated("Fetching “%1”…").arg(url.toString());
        });
        QByteArray data;
        auto response = m_session->dataForRequest(nvl::HTTPRequest(url), data);
        if (isCancelled()) {
            return; // a request cut short records nothing
        }
        if (!response) {
            updateCachedDataForURL({}, url, response.error());
        } else if (response->statusCode < 400 && !data.isEmpty()) {
            updateCachedDataForURL(data, url, std::nullopt);
        } else if (response->statusCode == 404) {
            updateCachedDataForURL(
                {}, url,
                nvl::Error(QStringLiteral("NVLPodcastAttributes"), 404, nvl::HTTPStatus::localizedReasonPhrase(404)));
        } else {
            countUnitDone(); // other failures leave the stored picture and its error alone
        }
    }
}

void NVLFetchFeedAssetsOperation::updateCachedDataForURL(const QByteArray& data, const QUrl& url,
                                                         const std::optional<nvl::Error>& error)
{
    // Saving after each picture keeps what was fetched if a later one is cancelled. The unit is
    // counted outside the block, so slots on progressChanged() don't run inside the context's
    // work.
    m_privateContext->performAndWait([&] {
        recordPictureResult(data, url, error);
        if (m_privateContext->hasChanges()) {
            if (auto saved = m_privateContext->save(); !saved) {
                qCInfo(lcRetrieval) << "A picture was not saved; the next refresh tries again:"
                                    << saved.error().debugDescription();
            }
        }
    });
    countUnitDone();
}

void NVLFetchFeedAssetsOperation::recordPictureResult(const QByteArray& data, const QUrl& url,
                                                      const std::optional<nvl::Error>& error)
{
    // A success removes the error kept under the key, so the end step clears the one on the
    // object.
    const auto recordFeedLevel = [this, &error](const QString& key) {
        if (error) {
            m_feedLevelErrorsByKeyPath.insert(key, *error);
        } else {
            m_feedLevelErrorsByKeyPath.remove(key);
        }
    };
    NVLFeedChannelAttributes* channel = m_feed->channel();
    if (NVLFeedImage* image = channel ? channel->image() : nullptr; m_fetchFeedImage && image && image->url() == url) {
        image->setCachedImageData(data);
        // Set for a failed download too, so that the end step puts its error on the main context's
        // object.
        m_feedImageUpdated = true;
        recordFeedLevel(FeedImageErrorKey);
    }
    NVLPodcastChannelAttributes* artwork = m_feed->podcastAttributes();
    // Without artwork this is an empty address, which collectImageURLs() never queues, so the test
    // below then leaves the items in.
    const QUrl channelArtworkURL = artwork ? artwork->imageURL() : QUrl();
    if (m_fetchPodcastImage && artwork && channelArtworkURL == url) {
        artwork->setCachedImageData(data);
        m_feedPodcastImageUpdated = true;
        recordFeedLevel(PodcastImageErrorKey);
    }
    if (!m_fetchItemPodcastImages || channelArtworkURL == url) {
        return; // items sharing the channel's artwork are left to the channel
    }
    for (NVLFeedItem* item : m_feed->items()) {
        if (NVLPodcastItemAttributes* itemArtwork = item->podcastAttributes();
            itemArtwork && itemArtwork->imageURL() == url) {
            itemArtwork->setCachedImageData(data);
            // Success is stored as an empty entry, which makes the end step visit the item and
            // clear an older error.
            m_itemLevelErrorsByObjectID.insert(item->objectID(), error);
        }
    }
}

void NVLFetchFeedAssetsOperation::runEndStep()
{
    if (m_feedID.isNull()) {
        return;
    }
    // The shared pointer keeps the operation alive until the main queue gets to the block; nothing
    // here waits for it.
    auto self = std::static_pointer_cast<NVLFetchFeedAssetsOperation>(shared_from_this());
    nvl::OperationQueue::mainQueue()->addOperationWithBlock([self] {
        nvl::ManagedObjectContext* context = self->m_mainContext;
        nvl::UndoManager* undoManager = context->undoManager();
        if (undoManager) {
            // A refresh is not an edit by the user, so it must leave no undo step. Registration is
            // turned on again outside the feed test below, so that a deleted feed doesn't leave
            // undo switched off.
            undoManager->disableUndoRegistration();
        }
        auto object = context->existingObjectWithID(self->m_feedID);
        if (auto* feed = object ? dynamic_cast<NVLFeed*>(*object) : nullptr) {
            // The pictures are made again from the new data, which the merge of the background save brings,
            // when next drawn.
            NVLFeedChannelAttributes* channel = feed->channel();
            // The flag is false when the download gave no verdict, such as a 503, and picture and
            // error are then left as they are.
            if (NVLFeedImage* image = channel ? channel->image() : nullptr; self->m_feedImageUpdated && image) {
                image->setCachedImage(QImage());
                image->setImageLoadError(
                    self->m_feedLevelErrorsByKeyPath.contains(FeedImageErrorKey)
                        ? QVariant::fromValue(self->m_feedLevelErrorsByKeyPath.value(FeedImageErrorKey))
                        : QVariant());
            }
            if (NVLPodcastChannelAttributes* artwork = feed->podcastAttributes();
                self->m_feedPodcastImageUpdated && artwork) {
                artwork->setCachedImage(QVariant());
                artwork->setImageLoadError(
                    self->m_feedLevelErrorsByKeyPath.contains(PodcastImageErrorKey)
                        ? QVariant::fromValue(self->m_feedLevelErrorsByKeyPath.value(PodcastImageErrorKey))
                        : QVariant());
            }
            for (auto entry = self->m_itemLevelErrorsByObjectID.cbegin();
                 entry != self->m_itemLevelErrorsByObjectID.cend(); ++entry) {
                auto itemObject = context->existingObjectWithID(entry.key());
                auto* item = itemObject ? dynamic_cast<NVLFeedItem*>(*itemObject) : nullptr;
                if (NVLPodcastItemAttributes* artwork = item ? item->podcastAttributes() : nullptr) {
                    artwork->setCachedImage(QVariant());
                    artwork->setImageLoadError(errorValue(entry.value()));
                }
            }
            if (NVLFeedSettings* settings = feed->settings()) {
                // Set after a cancel or failed downloads too; NVLFeedAssetsManager::isDue()
                // measures the calendar day from this date.
                settings->setLastDateAssetsFetched(self->m_clock.now());
            }
            // Processed while undo registration is still off, or the changes could be registered
            // once it is on again.
            context->processPendingChanges();
        }
        if (undoManager) {
            undoManager->enableUndoRegistration();
        }
        // Posted last, so observers find the feed already updated, and also when the feed is gone.
        nvl::NotificationCenter::defaultCenter().post(NVLFetchFeedAssetsOperationDidEndNotification, self.get());
    });
}
