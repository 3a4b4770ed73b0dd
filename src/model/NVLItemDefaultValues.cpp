/*
 * Gives a newly inserted object its five groups of default values, one per feed extension, each
 * inserted into the object's own context and linked to it straight away.
 */
#include "model/NVLItemDefaultValues.h"

#include "model/NVLDublinCoreItemDefaultValues.h"
#include "model/NVLMediaItemDefaultValues.h"
#include "model/NVLPodcastItemDefaultValues.h"
#include "model/NVLSparkleItemDefaultValues.h"
#include "model/NVLWordPressItemDefaultValues.h"

#include "platform/store/ManagedObjectContext.h"

namespace {

// The entity name is taken from the type itself, so the entity asked for and the pointer type
// returned stay matched.
template <class T>
T* insertInto(nvl::ManagedObjectContext* context)
{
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
