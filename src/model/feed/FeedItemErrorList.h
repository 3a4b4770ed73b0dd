#pragma once

#include <QHash>
#include <QList>
#include <QSet>
#include <QVariantList>
#include <QVariantMap>

namespace nvl {
class ManagedObject;
}

// Which items the feed's list of item errors holds entries of, as its last check left it: an
// entry for each invalid item, with the item it belongs to. A save that adds or changes a few items
// has their entries replaced in place, where rebuilding the list of thousands of invalid items at
// every save made single additions with saves quadratic (library_bench add-4000-with-saves). The
// entries themselves live in the feed's errors alone, so that an edit copies none of them.
class FeedItemErrorList final {
public:
    // After a check made the feed's entries (`entries`, of `items` in this order; inItemOrder: the
    // items' order, which a patch keeps).
    void assign(QList<const nvl::ManagedObject*> items, const QVariantList& entries, bool inItemOrder);
    // The entries by item, taken out for a check that reuses those of the items it leaves alone.
    QHash<const nvl::ManagedObject*, QVariantMap> takeEntriesByItem();
    // Notes the entry of an item for the next check that leaves it alone.
    void keepEntry(const nvl::ManagedObject* item, const QVariantMap& entry) { m_entriesByItem.insert(item, entry); }
    // Whether `entries` are those last assigned or patched, in the items' order, so that entries
    // can be put in place.
    bool canPatch(const QVariantList& entries) const;
    // Drops the entries of the items given; true when there were any.
    bool removeItems(const QSet<const nvl::ManagedObject*>& items, QVariantList& entries);
    // Replaces the entry of one item (found among those of its number) by `entry`, none when
    // empty; true when that changed the entries.
    bool replaceItem(const nvl::ManagedObject* item, const QVariantMap& entry, QVariantList& entries);
    // After the patched entries went back into the feed's errors.
    void didPatch(const QVariantList& entries) { m_published = entries.constData(); }

private:
    void removeAt(qsizetype position, QVariantList& entries);
    qsizetype firstAtOrAfter(qint64 order) const;

    // The error entry of each item found invalid, reused for an item a check leaves alone.
    QHash<const nvl::ManagedObject*, QVariantMap> m_entriesByItem;
    // The items of the feed's entries, in their order.
    QList<const nvl::ManagedObject*> m_items;
    // The entries' storage as last handed to the feed: a list set by anyone else is not patched.
    const QVariant* m_published = nullptr;
    bool m_inItemOrder = false;
};
