/*
 * Serves a list of buckets as a flat, two-column table and keeps it sorted. The chosen column and
 * order are kept as state, and both setBuckets and sort go through sortBuckets, so a reloaded list
 * comes up in the order last chosen. Sort keys and columns map to each other, with the name as the
 * fallback.
 */
#include "feedsettingscore/S3BucketsModel.h"

#include "feedsettingscore/ServerFilesModel.h"

#include <QCollator>
#include <QLocale>

S3BucketsModel::S3BucketsModel(QObject* parent) : QAbstractTableModel(parent)
{
}

void S3BucketsModel::setBuckets(const QList<QVariantMap>& entries)
{
    beginResetModel();
    m_buckets.clear();
    for (const QVariantMap& entry : entries) {
        // A missing entry value becomes an empty name or an invalid date; the row is still added.
        m_buckets.append(Bucket{entry.value(QStringLiteral("name")).toString(),
                                entry.value(QStringLiteral("dateCreated")).toDateTime()});
    }
    // Sorting inside the reset means that views never see the unsorted rows.
    sortBuckets();
    endResetModel();
}

int S3BucketsModel::rowOfBucketNamed(const QString& name) const
{
    for (int row = 0; row < m_buckets.size(); ++row) {
        if (m_buckets.at(row).name == name) {
            return row;
        }
    }
    return -1;
}

bool S3BucketsModel::isUsableBucketName(const QString& name)
{
    // The name must equal its own lower-case form: "photos-1" passes, "Photos" does not.
    return !name.isEmpty() && name == name.toLower();
}

int S3BucketsModel::columnForSortKey(const QString& key)
{
    return key == u"dateCreated" ? DateColumn : NameColumn;
}

QString S3BucketsModel::sortKeyForColumn(int column)
{
    return column == DateColumn ? QStringLiteral("dateCreated") : QStringLiteral("name");
}

int S3BucketsModel::rowCount(const QModelIndex& parent) const
{
    // The rows have no children, so a valid parent has none.
    return parent.isValid() ? 0 : int(m_buckets.size());
}

int S3BucketsModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant S3BucketsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_buckets.size() || role != Qt::DisplayRole) {
        return {};
    }
    const Bucket& bucket = m_buckets.at(index.row());
    if (index.column() == NameColumn) {
        return bucket.name;
    }
    // The date is shown in local time; an invalid one leaves the cell empty.
    return bucket.dateCreated.isValid() ? QLocale().toString(bucket.dateCreated.toLocalTime(), QLocale::ShortFormat)
                                        : QString();
}

QVariant S3BucketsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) {
        return {};
    }
    return section == NameColumn ? tr("Bucket") : tr("Created");
}

void S3BucketsModel::sort(int column, Qt::SortOrder order)
{
    Q_EMIT layoutAboutToBeChanged();
    // Stored before sorting, because sortBuckets reads both fields.
    m_sortColumn = column;
    m_sortOrder = order;
    sortBuckets();
    Q_EMIT layoutChanged();
}

void S3BucketsModel::sortBuckets()
{
    QCollator collator(ServerFilesModel::collationLocale());
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    const bool byDate = m_sortColumn == DateColumn;
    // Equal dates fall back to the names. Descending order uses its own "greater" test: negating
    // "less" would report equal buckets as ordered both ways, which std::stable_sort does not
    // allow. Being stable, the sort keeps buckets that compare equal in their previous order.
    std::stable_sort(m_buckets.begin(), m_buckets.end(), [&](const Bucket& a, const Bucket& b) {
        const int names = collator.compare(a.name, b.name);
        const bool less = byDate && a.dateCreated != b.dateCreated ? a.dateCreated < b.dateCreated : names < 0;
        const bool greater = byDate && a.dateCreated != b.dateCreated ? a.dateCreated > b.dateCreated : names > 0;
        return m_sortOrder == Qt::AscendingOrder ? less : greater;
    });
}
