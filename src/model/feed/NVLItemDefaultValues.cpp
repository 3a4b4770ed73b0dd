/*
 * Gives each newly inserted template its five extension companions, created in the template's own
 * context and attached through its setters. The base class's insertion work runs first, and no
 * feed setting is consulted on the way.
 */
#include "model/feed/NVLItemDefaultValues.h"

#include "model/extensions/NVLDublinCoreItemDefaultValues.h"
#include "model/extensions/NVLMediaItemDefaultValues.h"
#include "model/extensions/NVLPodcastItemDefaultValues.h"
#include "model/extensions/NVLSparkleItemDefaultValues.h"
#include "model/weblog/NVLWordPressItemDefaultValues.h"

#include "platform/store/ManagedObjectContext.h"

namespace {

template <class T>
T* insertInto(nvl::ManagedObjectContext* context)
{
    // The entity name and the returned type both come from T, so the two cannot name different
    // classes.
    return context->insertNewObject<T>(T::entityName());
}

} // namespace

void NVLItemDefaultValues::awakeFromInsert()
{
    NVLItemDefaultValuesAccessors::awakeFromInsert();
    nvl::ManagedObjectContext* context = managedObjectContext();
    setPodcastAttributes(insertInto<NVLPodcastItemDefaultValues>(context));
    setSparkleAttributes(insertInto<NVLSparkleItemDefaultValues>(context));
    setMediaAttributes(insertInto<NVLMediaItemDefaultValues>(context));
    setDublinCoreAttributes(insertInto<NVLDublinCoreItemDefaultValues>(context));
    setWordPressAttributes(insertInto<NVLWordPressItemDefaultValues>(context));
}
