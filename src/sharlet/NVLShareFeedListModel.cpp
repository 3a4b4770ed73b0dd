/*
 * Holds the rows of a flat list and replaces them as a whole, with a placeholder row standing in
 * for an empty list.
 */
#include "sharlet/NVLShareFeedListModel.h"

void NVLShareFeedListModel::setFeeds(const QList<Feed>& feeds)
{
    QList<Feed> rows = feeds;
    if (rows.isEmpty()) {
        rows.append(Feed{tr("No Feed Selected"), QString()});
    }
    // A reset makes views drop their current index, so equal rows cause none.
    if (rows == m_rows) {
        return;
    }
    beginResetModel();
    m_rows = rows;
    endResetModel();
}

int NVLShareFeedListModel::rowOfIdentifier(const QString& identifier) const
{
    // The placeholder row's identifier is empty too, so without this check an empty search would
    // find it.
    if (identifier.isEmpty()) {
        return -1;
    }
    for (qsizetype row = 0; row < m_rows.size(); ++row) {
        if (m_rows.at(row).identifier == identifier) {
            return int(row);
        }
    }
    return -1;
}

int NVLShareFeedListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant NVLShareFeedListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size()) {
        return {};
    }
    const Feed& feed = m_rows.at(index.row());
    if (role == Qt::DisplayRole) {
        return feed.name;
    }
    if (role == IdentifierRole) {
        return feed.identifier.isEmpty() ? QVariant() : QVariant(feed.identifier);
    }
    return {};
}
