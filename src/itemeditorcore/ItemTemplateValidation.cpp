#include "itemeditorcore/ItemTemplateValidation.h"

#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedItem.h"
#include "platform/store/ManagedObjectContext.h"

namespace ItemTemplateValidation {

namespace {

// An item's errors with those of its extension objects under their prefix ("podcastAttributes.author").
void flatten(const QVariantMap& errors, const QString& prefix, QHash<QString, QString>& into)
{
    for (auto error = errors.cbegin(); error != errors.cend(); ++error) {
        if (error.value().typeId() == QMetaType::QVariantMap) {
            flatten(error.value().toMap(), prefix + error.key() + QLatin1Char('.'), into);
        } else if (error.value().typeId() == QMetaType::QString) {
            into.insert(prefix + error.key(), error.value().toString());
        }
    }
}

QHash<QString, QString> errorsOfNewItem(NVLFeed* feed, bool withTemplate)
{
    NVLFeedItem* item = feed->managedObjectContext()->insertNewObject<NVLFeedItem>(NVLFeedItem::entityName());
    item->setFeed(feed);
    item->updateForFeedExtensions();
    if (withTemplate) {
        item->populateWithDefaultValues();
    }
    // Without the feed: a new item's unique ID is its own, and the check across the feed's items
    // would only read them all.
    item->validate(nullptr, feed->settings());
    QHash<QString, QString> errors;
    flatten(item->errors(), QString(), errors);
    return errors;
}

} // namespace

QHash<QString, QString> errors(NVLFeed* feed)
{
    nvl::ManagedObjectContext* context = feed ? feed->managedObjectContext() : nullptr;
    if (!context) {
        return {};
    }
    // The trial items live in a scratch context over the feed's, which is dropped unsaved.
    nvl::ManagedObjectContext scratch(nvl::ManagedObjectContext::ConcurrencyType::MainQueue);
    scratch.setParentContext(context);
    const nvl::Result<nvl::ManagedObject*> copy = scratch.existingObjectWithID(feed->objectID());
    auto* trialFeed = copy ? dynamic_cast<NVLFeed*>(*copy) : nullptr;
    if (!trialFeed) {
        return {};
    }
    const QHash<QString, QString> plain = errorsOfNewItem(trialFeed, false);
    QHash<QString, QString> caused = errorsOfNewItem(trialFeed, true);
    caused.removeIf(
        [&plain](const QHash<QString, QString>::iterator error) { return plain.value(error.key()) == error.value(); });
    return caused;
}

} // namespace ItemTemplateValidation
