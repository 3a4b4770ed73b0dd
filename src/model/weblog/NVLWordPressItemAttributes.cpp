#include "model/weblog/NVLWordPressItemAttributes.h"

#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedItem.h"
#include "model/feed/NVLItemDefaultValues.h"
#include "model/weblog/NVLWordPressItemDefaultValues.h"

void NVLWordPressItemAttributes::populateWithDefaultValues()
{
    const NVLFeedItem* owner = item();
    const NVLFeed* ownerFeed = owner ? owner->feed() : nullptr;
    const NVLItemDefaultValues* defaults = ownerFeed ? ownerFeed->itemDefaultValues() : nullptr;
    if (NVLWordPressItemDefaultValues* wordPressDefaults = defaults ? defaults->wordPressAttributes() : nullptr) {
        populateFromDefaultValuesObject(*wordPressDefaults);
    }
}
