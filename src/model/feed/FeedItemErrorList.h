#pragma once

#include <QHash>
#include <QList>
#include <QSet>
#include <QVariantList>
#include <QVariantMap>

namespace nvl {
class ManagedObject;
}

// The feed's list of item errors as its last check left it: an entry for each invalid item, with
// the item it belongs to. A save that adds or changes a few items has their entries replaced in
// place, where rebuilding the list of thousands of invalid items at every save made single
// additions with saves quadratic (library_bench add-4000-with-saves).
class FeedItemErrorList final {
public:
    // Replaces the list by the entries of a check, made in this order (inItemOrder: the items'
    // order, which a patch keeps).
    void assign(QList<const nvl::ManagedObject*> items, QVariantList entries, bool inItemOrder);
    // The entries by item, taken out for a check that reuses those of the items it leaves alone.
    QHash<const nvl::ManagedObject*, QVariantMap> takeEntriesByItem();
    // Notes the entry of an item for the next check that leaves it alone.
    void keepEntry(const nvl::ManagedObject* item, const QVariantMap& entry) { m_entriesByItem.insert(item, entry); }
    // Whether the list follows the items' order, so that entries can be put in place.
    bool isInItemOrder() const { return m_inItemOrder; }
    // Drops the entries of the items given.
    void removeItems(const QSet<const nvl::ManagedObject*>& items);
    // Drops the entry of one item (found among those of its number), when it has one.
    void removeItem(const nvl::ManagedObject* item);
    // Puts the entry of an item where its number goes.
    void insertItem(const nvl::ManagedObject* item, const QVariantMap& entry);
    const QVariantList& entries() const { return m_entries; }

private:
    void removeAt(qsizetype position);
    qsizetype firstAtOrAfter(qint64 order) const;

    // The error entry of each item found invalid, reused for an item a check leaves alone.
    QHash<const nvl::ManagedObject*, QVariantMap> m_entriesByItem;
    // The same entries as the feed shows them, with their items.
    QList<const nvl::ManagedObject*> m_items;
    QVariantList m_entries;
    bool m_inItemOrder = false;
};
