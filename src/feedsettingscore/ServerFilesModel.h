#pragma once

#include "feedsettingscore/NVLServerFile.h"

#include <QAbstractTableModel>
#include <QCollatorSortKey>
#include <QHash>
#include <QIcon>
#include <QLocale>
#include <QSortFilterProxyModel>

#include <functional>
#include <vector>

// The server browser's list: one row per file of the current folder, columns name (with its
// 16-pixel icon), date modified and size. Each listing is set whole; the sort keys (collated in
// numeric order, "File 2" before "File 10") and the case- and accent-folded names the search
// matches are made once per listing, so that sorting and typing a search never collate or fold
// again. Rows the selection rule refuses are flagged unselectable and shown greyed.
class ServerFilesModel final : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column { NameColumn, DateColumn, SizeColumn, ColumnCount };

    explicit ServerFilesModel(QObject* parent = nullptr);

    // The rule that decides which rows can be selected.
    void setSelectable(std::function<bool(const NVLServerFile&)> rule);
    void setFiles(const QList<NVLServerFile::Pointer>& files);
    const QList<NVLServerFile::Pointer>& files() const { return m_files; }
    NVLServerFile::Pointer fileAt(int row) const;

    // Per-listing data the proxy sorts and filters by.
    const QCollatorSortKey& nameSortKey(int row) const { return m_sortKeys.at(std::size_t(row)); }
    const QString& foldedName(int row) const { return m_foldedNames.at(row); }

    // The column of a sort key stored in the defaults ("displayName", "dateModified", "fileSize").
    static int columnForSortKey(const QString& key);
    static QString sortKeyForColumn(int column);
    // The locale names are collated in: the user's, with numbers by value.
    static QLocale collationLocale();
    // Lower case without accents, for "contains" searches that ignore both.
    static QString folded(const QString& text);
    // The 16-pixel icon of a node: folder, server (the root of a chain), or the type of its name
    // (of its link's destination, with the link badge); one per type, cached.
    QIcon iconFor(const NVLServerFile& file) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    QList<NVLServerFile::Pointer> m_files;
    std::vector<QCollatorSortKey> m_sortKeys;
    QStringList m_foldedNames;
    std::function<bool(const NVLServerFile&)> m_selectable;
    mutable QHash<QString, QIcon> m_icons;
};

// Sorts by the model's keys and keeps the rows whose folded name contains the folded search.
class ServerFilesProxyModel final : public QSortFilterProxyModel {
    Q_OBJECT

public:
    explicit ServerFilesProxyModel(QObject* parent = nullptr);

    void setSearch(const QString& text);
    const QString& search() const { return m_search; }

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

private:
    QString m_search;
    QString m_foldedSearch;
};
