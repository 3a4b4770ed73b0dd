/*
 * Adds and removes the rows of four object lists through two templates, to which the named
 * functions supply the entity class, the owner and the owner's add or remove method. Categories
 * belong to the feed's channel, the other three lists to the feed itself. Inserting creates an
 * object in the feed's context and links it, while detaching calls just the owner's remove method
 * and leaves deletion to the caller.
 */
#include "feedsettingscore/FeedObjectLists.h"

#include "model/extensions/NVLPodcastIndexFeedTextEntry.h"
#include "model/extensions/NVLPodcastIndexFunding.h"
#include "model/feed/NVLCategory.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedChannelAttributes.h"
#include "model/feed/NVLFeedXMLStylesheet.h"
#include "platform/store/ManagedObjectContext.h"

namespace FeedObjectLists {

namespace {

// A new object of the list's entity at the end of the owner's list.
template <class Object, class Owner, class Add>
nvl::ManagedObject* insertInto(NVLFeed* feed, Owner* owner, Add add)
{
    // Checked before the object is created, so that a feed without a channel leaves no unlinked
    // object behind in the context.
    if (!feed || !owner) {
        return nullptr;
    }
    auto* object = feed->managedObjectContext()->insertNewObject<Object>(Object::entityName());
    (owner->*add)(object);
    return object;
}

// The list's own objects among those given, taken out of the owner's list.
template <class Object, class Owner, class Remove>
void detachFrom(Owner* owner, const QList<nvl::ManagedObject*>& objects, Remove remove)
{
    for (nvl::ManagedObject* object : objects) {
        // A null entry or an object of another entity fails the cast and is skipped; with a null
        // owner the loop does nothing.
        if (auto* member = dynamic_cast<Object*>(object); member && owner) {
            (owner->*remove)(member);
        }
    }
}

} // namespace

nvl::ManagedObject* insertCategory(NVLFeed* feed)
{
    // The conditional keeps the channel's pointer type even when the feed is null, which lets the
    // template deduce Owner.
    return insertInto<NVLCategory>(feed, feed ? feed->channel() : nullptr,
                                   &NVLFeedChannelAttributes::addCategoriesObject);
}

void detachCategories(NVLFeed* feed, const QList<nvl::ManagedObject*>& objects)
{
    detachFrom<NVLCategory>(feed ? feed->channel() : nullptr, objects,
                            &NVLFeedChannelAttributes::removeCategoriesObject);
}

nvl::ManagedObject* insertStylesheet(NVLFeed* feed)
{
    return insertInto<NVLFeedXMLStylesheet>(feed, feed, &NVLFeed::addStylesheetsObject);
}

void detachStylesheets(NVLFeed* feed, const QList<nvl::ManagedObject*>& objects)
{
    detachFrom<NVLFeedXMLStylesheet>(feed, objects, &NVLFeed::removeStylesheetsObject);
}

nvl::ManagedObject* insertFunding(NVLFeed* feed)
{
    return insertInto<NVLPodcastIndexFunding>(feed, feed, &NVLFeed::addPodcastIndexFundingObject);
}

void detachFunding(NVLFeed* feed, const QList<nvl::ManagedObject*>& objects)
{
    detachFrom<NVLPodcastIndexFunding>(feed, objects, &NVLFeed::removePodcastIndexFundingObject);
}

nvl::ManagedObject* insertTextEntry(NVLFeed* feed)
{
    return insertInto<NVLPodcastIndexFeedTextEntry>(feed, feed, &NVLFeed::addPodcastIndexTextEntriesObject);
}

void detachTextEntries(NVLFeed* feed, const QList<nvl::ManagedObject*>& objects)
{
    detachFrom<NVLPodcastIndexFeedTextEntry>(feed, objects, &NVLFeed::removePodcastIndexTextEntriesObject);
}

} // namespace FeedObjectLists
