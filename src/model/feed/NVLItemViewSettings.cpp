/*
 * Gives a newly inserted object its six companions, created in the object's own context, and later
 * switches the enclosure field on when the feed uses podcasts or Sparkle. The second step reads
 * the feed's settings, so it has an effect only once a feed is attached.
 */
#include "model/feed/NVLItemViewSettings.h"

#include "model/extensions/NVLDublinCoreItemViewSettings.h"
#include "model/extensions/NVLMediaItemViewSettings.h"
#include "model/extensions/NVLPodcastIndexItemViewSettings.h"
#include "model/extensions/NVLPodcastItemViewSettings.h"
#include "model/extensions/NVLSparkleItemViewSettings.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedSettings.h"
#include "model/weblog/NVLWordPressItemViewSettings.h"

#include "platform/store/ManagedObjectContext.h"

namespace {

// The entity name comes from T itself, so the object's type and its entity cannot drift apart.
template <class T>
T* insertInto(nvl::ManagedObjectContext* context)
{
    return context->insertNewObject<T>(T::entityName());
}

} // namespace

void NVLItemViewSettings::awakeFromInsert()
{
    NVLItemViewSettingsAccessors::awakeFromInsert();
    nvl::ManagedObjectContext* context = managedObjectContext();
    setDublinCoreAttributes(insertInto<NVLDublinCoreItemViewSettings>(context));
    setPodcastAttributes(insertInto<NVLPodcastItemViewSettings>(context));
    setSparkleAttributes(insertInto<NVLSparkleItemViewSettings>(context));
    setMediaAttributes(insertInto<NVLMediaItemViewSettings>(context));
    setWordPressAttributes(insertInto<NVLWordPressItemViewSettings>(context));
    setPodcastIndexAttributes(insertInto<NVLPodcastIndexItemViewSettings>(context));
}

void NVLItemViewSettings::updateForFeedExtensions()
{
    const NVLFeed* viewedFeed = feed();
    // No feed, or a feed without settings, counts as no extension in use and leaves the enclosure
    // field alone.
    const NVLFeedSettings* feedSettings = viewedFeed ? viewedFeed->settings() : nullptr;
    if (feedSettings && (feedSettings->usePodcastsExtension() || feedSettings->useSparkleExtension())) {
        setEnclosure(true);
    }
}
