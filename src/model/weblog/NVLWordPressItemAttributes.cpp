/*
 * Keeps one item's tags in two forms, the JSON names and the decoded list, and tells the item form
 * whether to show them. Both setters write the names through the base class and then set or clear
 * the list, so the two forms cannot disagree. The setter with an undo manager wraps the plain one.
 * Visibility is computed from the feed's settings and offered by key, with its dependencies
 * declared alongside.
 */
#include "model/weblog/NVLWordPressItemAttributes.h"

#include "model/StoreUndoSuppression.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedItem.h"
#include "model/feed/NVLItemDefaultValues.h"
#include "model/feed/NVLItemViewSettings.h"
#include "model/publishing/NVLFeedPublishingSettings.h"
#include "model/weblog/NVLWeblog.h"
#include "model/weblog/NVLWeblogNameLists.h"
#include "model/weblog/NVLWordPressItemDefaultValues.h"
#include "model/weblog/NVLWordPressItemViewSettings.h"

#include "platform/foundation/UndoManager.h"
#include "platform/store/ManagedObjectContext.h"

void NVLWordPressItemAttributes::populateWithDefaultValues()
{
    const NVLFeedItem* owner = item();
    // A missing item, feed, defaults object or WordPress companion ends the chain, and the tags
    // stay as they are.
    const NVLFeed* ownerFeed = owner ? owner->feed() : nullptr;
    const NVLItemDefaultValues* defaults = ownerFeed ? ownerFeed->itemDefaultValues() : nullptr;
    if (NVLWordPressItemDefaultValues* wordPressDefaults = defaults ? defaults->wordPressAttributes() : nullptr) {
        populateFromDefaultValuesObject(*wordPressDefaults);
    }
}

void NVLWordPressItemAttributes::setTagList(const QStringList& list)
{
    // The names first: changing them drops the decoded list, which is then set.
    NVLWordPressItemAttributesAccessors::setTagNames(NVLWeblogNameLists::namesStringFromList(list));
    NVLWordPressItemAttributesAccessors::setTags(list);
}

void NVLWordPressItemAttributes::setTagList(const QStringList& list, nvl::UndoManager* undoManager)
{
    // Read before the change, since the undo step has to carry the old list.
    const QStringList current = tagList();
    if (current == list) {
        return;
    }
    if (undoManager) {
        // IDs, not pointers: the object may be refaulted before the undo runs.
        const nvl::ManagedObjectID attributesID = objectID();
        nvl::ManagedObjectContext* context = managedObjectContext();
        undoManager->registerUndo(this, [context, attributesID, current, undoManager] {
            if (auto* attributes =
                    dynamic_cast<NVLWordPressItemAttributes*>(context->objectRegisteredForID(attributesID))) {
                // Running the undo comes through here again and registers the opposite step: after
                // "a" became "b", undo sets "a" and registers "b" for redo.
                attributes->setTagList(current, undoManager);
            }
        });
    }
    // Lives to the end of the scope and so covers the change below.
    const StoreUndoSuppression suppression(managedObjectContext(), undoManager);
    setTagList(list);
}

void NVLWordPressItemAttributes::setTagNames(const QString& value)
{
    NVLWordPressItemAttributesAccessors::setTagNames(value);
    // Clears the decoded list; decodeValueForKey() rebuilds it from the new names.
    NVLWordPressItemAttributesAccessors::setTags(QVariant());
}

bool NVLWordPressItemAttributes::showTagNames() const
{
    const NVLFeedItem* owner = item();
    const NVLFeed* ownerFeed = owner ? owner->feed() : nullptr;
    if (!ownerFeed) {
        return false;
    }
    const NVLFeedPublishingSettings* publishing = ownerFeed->publishingSettings();
    const NVLItemViewSettings* view = ownerFeed->itemViewSettings();
    return publishing && publishing->postToWeblog() && publishing->weblog() &&
           publishing->weblog()->software() == NVLWeblog::WordPressSoftware && view && view->wordPressAttributes() &&
           view->wordPressAttributes()->tagNames();
}

QStringList NVLWordPressItemAttributes::keyPathsForValuesAffectingValueForKey(const QString& key) const
{
    if (key == QLatin1StringView("showTagNames")) {
        // These paths have to match what showTagNames() reads; a condition added there needs its
        // path here.
        return {QStringLiteral("item.feed.publishingSettings.postToWeblog"),
                QStringLiteral("item.feed.publishingSettings.weblog.software"),
                QStringLiteral("item.feed.itemViewSettings.wordPressAttributes.tagNames")};
    }
    return NVLWordPressItemAttributesAccessors::keyPathsForValuesAffectingValueForKey(key);
}

QVariant NVLWordPressItemAttributes::valueForKey(const QString& key) const
{
    // The item form shows the tags row by this key.
    if (key == QLatin1StringView("showTagNames")) {
        return showTagNames();
    }
    return NVLWordPressItemAttributesAccessors::valueForKey(key);
}

QVariant NVLWordPressItemAttributes::decodeValueForKey(const QString& key) const
{
    if (key == QLatin1StringView("tags")) {
        return NVLWeblogNameLists::listFromNamesString(tagNames());
    }
    return NVLWordPressItemAttributesAccessors::decodeValueForKey(key);
}
