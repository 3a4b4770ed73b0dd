/*
 * Decides from plain values when editing an item's unique ID needs a warning, what the answer to
 * that warning changes, and which feed error belongs to the item.
 */
#include "itemeditorcore/ItemUniqueIDRules.h"

#include <QVariantMap>

namespace ItemUniqueIDRules {

bool warnsBeforeEditing(const EditFacts& facts)
{
    if (facts.warningSuppressed) {
        return false;
    }
    if (facts.itemDateLastPublished.isValid()) {
        return true;
    }
    if (!facts.feedDateLastReloaded.isValid()) {
        return false;
    }
    // In a feed reloaded at 12:00, an item dated 11:00 warns, and one dated 12:00 or later does
    // not.
    return !facts.itemPubDate.isValid() || facts.itemPubDate < facts.feedDateLastReloaded;
}

WarningOutcome outcomeOfWarning(int button, bool checkBoxChecked)
{
    if (button != 0) {
        return {};
    }
    return {true, checkBoxChecked};
}

QString feedMessageForItem(const QVariantList& itemErrors, const nvl::ManagedObjectID& itemID)
{
    for (const QVariant& entry : itemErrors) {
        const QVariantMap map = entry.toMap();
        // The first entry with the item's ID wins; later ones for the same item are not looked at.
        if (map.value(QStringLiteral("objectID")).value<nvl::ManagedObjectID>() == itemID) {
            return map.value(QStringLiteral("guid")).toString();
        }
    }
    return QString();
}

} // namespace ItemUniqueIDRules
