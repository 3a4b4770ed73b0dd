/*
 * Creates the six groups of view settings together with a new item view settings object, and
 * adjusts the enclosure setting to the extensions its feed uses. The second step reads the feed's
 * settings, so it has an effect only once a feed with settings is attached.
 */
#include "model/NVLItemViewSettings.h"

#include "model/NVLDublinCoreItemViewSettings.h"
#include "model/NVLFeed.h"
#include "model/NVLFeedSettings.h"
#include "model/NVLMediaItemViewSettings.h"
#include "model/NVLPodcastIndexItemViewSettings.h"
#include "model/NVLPodcastItemViewSettings.h"
#include "model/NVLSparkleItemViewSettings.h"
#include "model/NVLWordPressItemViewSettings.h"

#include "platform/store/ManagedObjectContext.h"

namespace {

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
    const NVLFeedSettings* feedSettings = viewedFeed ? viewedFeed->settings() : nullptr;
    // Either extension is enough. The setting is only turned on here: with both extensions off, or
    // without feed settings, the current value stays as it is.
    if (feedSettings && (feedSettings->usePodcastsExtension() || feedSettings->useSparkleExtension())) {
        setEnclosure(true);
    }
}
