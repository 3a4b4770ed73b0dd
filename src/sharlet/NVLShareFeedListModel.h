#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QString>

// The feed pop-up's rows: each feed's name, with its identifier under IdentifierRole; one row
// "No Feed Selected" without identifier when the library lists no feed.
class NVLShareFeedListModel final : public QAbstractListModel {
    Q_OBJECT

public:
    static constexpr int IdentifierRole = Qt::UserRole + 1;

    struct Feed {
        QString name;
        QString identifier;
        bool operator==(const Feed&) const = default;
    };

    using QAbstractListModel::QAbstractListModel;

    void setFeeds(const QList<Feed>& feeds);
    const QList<Feed>& rows() const { return m_rows; }
    // The row whose identifier it is, or -1.
    int rowOfIdentifier(const QString& identifier) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    QList<Feed> m_rows;
};
