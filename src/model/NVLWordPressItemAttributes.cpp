/*
 * Fills an item's WordPress attributes from the default values of the feed that holds it.
 */
#include "model/NVLWordPressItemAttributes.h"

#include "model/NVLFeed.h"
#include "model/NVLFeedItem.h"
#include "model/NVLItemDefaultValues.h"
#include "model/NVLWordPressItemDefaultValues.h"

void NVLWordPressItemAttributes::populateWithDefaultValues()
{
    const NVLFeedItem* owner = item();
    const NVLFeed* ownerFeed = owner ? owner->feed() : nullptr;
    const NVLItemDefaultValues* defaults = ownerFeed ? ownerFeed->itemDefaultValues() : nullptr;
    // Each link may be null; an item without a feed or defaults keeps its values.
    if (NVLWordPressItemDefaultValues* wordPressDefaults = defaults ? defaults->wordPressAttributes() : nullptr) {
        populateFromDefaultValuesObject(*wordPressDefaults);
    }
}
