#pragma once

#include <QAbstractTableModel>
#include <QDateTime>
#include <QList>
#include <QVariantMap>

// The buckets of an S3 account as the bucket chooser lists them: name and creation date, sorted
// in place (names in the locale's numeric order, "bucket2" before "bucket10").
class S3BucketsModel final : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column { NameColumn, DateColumn, ColumnCount };

    struct Bucket {
        QString name;
        QDateTime dateCreated;
    };

    explicit S3BucketsModel(QObject* parent = nullptr);

    // Replaces the list with the connection's entries ("name", "dateCreated"), in the current order.
    void setBuckets(const QList<QVariantMap>& entries);
    const QList<Bucket>& buckets() const { return m_buckets; }
    // The row of the bucket of that name; -1 when there is none.
    int rowOfBucketNamed(const QString& name) const;

    // Buckets with capitals in their names cannot be addressed in a host name: refused.
    static bool isUsableBucketName(const QString& name);
    static int columnForSortKey(const QString& key);
    static QString sortKeyForColumn(int column);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

private:
    void sortBuckets();

    QList<Bucket> m_buckets;
    int m_sortColumn = NameColumn;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
};
