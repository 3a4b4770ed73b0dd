#include "model/feed/FeedItemErrorList.h"

#include "model/feed/NVLFeedItem.h"

#include <algorithm>

namespace {

qint64 orderOf(const nvl::ManagedObject* item)
{
    return static_cast<const NVLFeedItem*>(item)->itemOrder();
}

} // namespace

void FeedItemErrorList::assign(QList<const nvl::ManagedObject*> items, QVariantList entries, bool inItemOrder)
{
    m_items = std::move(items);
    m_entries = std::move(entries);
    m_inItemOrder = inItemOrder;
}

QHash<const nvl::ManagedObject*, QVariantMap> FeedItemErrorList::takeEntriesByItem()
{
    QHash<const nvl::ManagedObject*, QVariantMap> taken;
    taken.swap(m_entriesByItem);
    return taken;
}

void FeedItemErrorList::removeItems(const QSet<const nvl::ManagedObject*>& items)
{
    for (qsizetype position = m_items.size(); position-- > 0;) {
        if (items.contains(m_items.at(position))) {
            removeAt(position);
        }
    }
}

void FeedItemErrorList::removeItem(const nvl::ManagedObject* item)
{
    const qint64 order = orderOf(item);
    for (qsizetype position = firstAtOrAfter(order);
         position < m_items.size() && orderOf(m_items.at(position)) == order; ++position) {
        if (m_items.at(position) == item) {
            removeAt(position);
            return;
        }
    }
}

void FeedItemErrorList::insertItem(const nvl::ManagedObject* item, const QVariantMap& entry)
{
    m_entriesByItem.insert(item, entry);
    const qsizetype position = firstAtOrAfter(orderOf(item));
    m_items.insert(position, item);
    m_entries.insert(position, entry);
}

void FeedItemErrorList::removeAt(qsizetype position)
{
    m_entriesByItem.remove(m_items.at(position));
    m_items.removeAt(position);
    m_entries.removeAt(position);
}

qsizetype FeedItemErrorList::firstAtOrAfter(qint64 order) const
{
    const auto found =
        std::lower_bound(m_items.cbegin(), m_items.cend(), order,
                         [](const nvl::ManagedObject* item, qint64 wanted) { return orderOf(item) < wanted; });
    return found - m_items.cbegin();
}
