/*
 * Keeps the list of invalid items in step with the feed's error entries, so that a save can
 * replace a few entries in place. The same position in m_items and in the caller's entries means
 * the same item, and each change is made to both. assign() records a full result, canPatch() tells
 * whether it still holds, removeItems() and replaceItem() edit it, and didPatch() must then note
 * the new storage. The binary search needs the items sorted by itemOrder.
 */
#include "model/feed/FeedItemErrorList.h"

#include "model/feed/NVLFeedItem.h"

#include <algorithm>

namespace {

// The cast is unchecked: the lists may hold NVLFeedItem objects only.
qint64 orderOf(const nvl::ManagedObject* item)
{
    return static_cast<const NVLFeedItem*>(item)->itemOrder();
}

} // namespace

void FeedItemErrorList::assign(QList<const nvl::ManagedObject*> items, const QVariantList& entries, bool inItemOrder)
{
    m_items = std::move(items);
    m_published = entries.constData();
    m_inItemOrder = inItemOrder && m_items.size() == entries.size();
}

QHash<const nvl::ManagedObject*, QVariantMap> FeedItemErrorList::takeEntriesByItem()
{
    QHash<const nvl::ManagedObject*, QVariantMap> taken;
    taken.swap(m_entriesByItem);
    return taken;
}

bool FeedItemErrorList::canPatch(const QVariantList& entries) const
{
    // Comparing the storage address spots a replaced list without comparing thousands of entries.
    // Empty lists need no such match, as there is nothing to misplace.
    return m_inItemOrder && entries.size() == m_items.size() &&
           (entries.isEmpty() || entries.constData() == m_published);
}

bool FeedItemErrorList::removeItems(const QSet<const nvl::ManagedObject*>& items, QVariantList& entries)
{
    bool removed = false;
    // Runs backwards so that a removal shifts only positions already visited.
    for (qsizetype position = m_items.size(); position-- > 0;) {
        if (items.contains(m_items.at(position))) {
            removeAt(position, entries);
            removed = true;
        }
    }
    return removed;
}

bool FeedItemErrorList::replaceItem(const nvl::ManagedObject* item, const QVariantMap& entry, QVariantList& entries)
{
    const qint64 order = orderOf(item);
    bool removed = false;
    for (qsizetype position = firstAtOrAfter(order);
         position < m_items.size() && orderOf(m_items.at(position)) == order; ++position) {
        if (m_items.at(position) != item) {
            continue;
        }
        // An equal entry leaves the list alone and reports no change, so the caller need not treat
        // the errors as edited.
        if (!entry.isEmpty() && entries.at(position).toMap() == entry) {
            return false;
        }
        removeAt(position, entries);
        removed = true;
        break;
    }
    if (entry.isEmpty()) {
        return removed;
    }
    m_entriesByItem.insert(item, entry);
    // Searched again because the removal above may have shifted the positions. With numbers 2, 5
    // and 9 in the list, an item numbered 7 goes in at position 2.
    const qsizetype position = firstAtOrAfter(order);
    m_items.insert(position, item);
    entries.insert(position, entry);
    return true;
}

void FeedItemErrorList::removeAt(qsizetype position, QVariantList& entries)
{
    m_entriesByItem.remove(m_items.at(position));
    m_items.removeAt(position);
    entries.removeAt(position);
}

qsizetype FeedItemErrorList::firstAtOrAfter(qint64 order) const
{
    const auto found =
        std::lower_bound(m_items.cbegin(), m_items.cend(), order,
                         [](const nvl::ManagedObject* item, qint64 wanted) { return orderOf(item) < wanted; });
    return found - m_items.cbegin();
}
