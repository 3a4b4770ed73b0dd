/*
 * Reads, writes and observes values by dotted key path on managed objects, and adds or removes a
 * feed's default category. Reading hands the whole path to the object, while writing first
 * resolves what stands before the last dot and then sets a single key there. A null object, feed
 * or category ends in an empty result or in no write.
 */
#include "itemeditorcore/ItemTemplateValues.h"

#include "model/feed/NVLCategory.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLItemDefaultValues.h"
#include "platform/store/ManagedObjectContext.h"

namespace ItemTemplateValues {

QVariant value(const nvl::ManagedObject* object, const QString& keyPath)
{
    return object ? object->value(keyPath) : QVariant();
}

void setValue(nvl::ManagedObject* object, const QString& keyPath, const QVariant& value)
{
    // "podcastAttributes.author" splits into the relationship "podcastAttributes" and the key
    // "author"; a path without a dot is itself the key.
    const qsizetype dot = keyPath.lastIndexOf(QLatin1Char('.'));
    nvl::ManagedObject* target = object;
    if (dot > 0 && object) {
        target = object->value(keyPath.first(dot)).value<nvl::ManagedObject*>();
    }
    const QString key = dot > 0 ? keyPath.sliced(dot + 1) : keyPath;
    if (target && target->value(key) != value) {
        (void)target->setValue(key, value);
    }
}

nvl::ObservationHandle observe(NVLFeed* feed, const QString& keyPath, std::function<void()> changed)
{
    nvl::ManagedObjectContext* context = feed ? feed->managedObjectContext() : nullptr;
    return context ? context->observe(feed, keyPath, std::move(changed)) : nvl::ObservationHandle();
}

void setDefaultCategory(NVLFeed* feed, NVLCategory* category, bool on)
{
    NVLItemDefaultValues* defaults = feed ? feed->itemDefaultValues() : nullptr;
    // Equal means the category is already as wanted, so nothing is written.
    if (!defaults || !category || defaults->categories().contains(category) == on) {
        return;
    }
    if (on) {
        defaults->addCategoriesObject(category);
    } else {
        defaults->removeCategoriesObject(category);
    }
}

} // namespace ItemTemplateValues
