/*
 * Keeps a feed's default tags as JSON names and as a decoded list, where setting the list writes
 * both and setting the names clears the list.
 */
#include "model/weblog/NVLWordPressItemDefaultValues.h"

#include "model/weblog/NVLWeblogNameLists.h"

void NVLWordPressItemDefaultValues::setTagList(const QStringList& list)
{
    NVLWordPressItemDefaultValuesAccessors::setTagNames(NVLWeblogNameLists::namesStringFromList(list));
    NVLWordPressItemDefaultValuesAccessors::setTags(list);
}

void NVLWordPressItemDefaultValues::setTagNames(const QString& value)
{
    NVLWordPressItemDefaultValuesAccessors::setTagNames(value);
    // The stale list goes; decodeValueForKey() parses the new names.
    NVLWordPressItemDefaultValuesAccessors::setTags(QVariant());
}

QVariant NVLWordPressItemDefaultValues::decodeValueForKey(const QString& key) const
{
    if (key == QLatin1StringView("tags")) {
        return NVLWeblogNameLists::listFromNamesString(tagNames());
    }
    return NVLWordPressItemDefaultValuesAccessors::decodeValueForKey(key);
}
