#pragma once

#include "appcore/ItemsListQuery.h"
#include "platform/store/FetchRequest.h"
#include "platform/store/ManagedObjectID.h"
#include "platform/store/ObjectSource.h"

#include <QAbstractListModel>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QLocale>
#include <QPointer>
#include <QTimeZone>

#include <atomic>
#include <memory>
#include <optional>

class NVLFeed;
class NVLFeedItem;
class NVLLibrary;
class QMimeData;

namespace nvl {
class ManagedObject;
class ManagedObjectContext;
class OperationQueue;
} // namespace nvl

// The rows of the items list: the selected feed's items that the filters let through, in the
// feed's order, with a header row before each season when the feed's items fall into two or more
// seasons. The list knows every row from one read of the items' IDs (and seasons), so that End and
// the scroll bar reach the whole feed; the items themselves are read a page around the rows shown.
// The context's changes reach the view as precise inserts, removals and moves, never as a reset.
// A search reads its rows on a worker thread, so that the window goes on painting; the rows shown
// meanwhile are the earlier ones, and only the newest query's rows are ever put in place.
class ItemsListModel final : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role {
        ObjectRole = Qt::UserRole + 1, // the item as a ManagedObject*, null for a header
        IsHeaderRole,
        SummaryRole,
        DateLabelRole,
        StatusImageRole, // "ItemUnpublished", "ItemScheduled" or empty
        ScheduledTimeRole,
        IsDraftRole,
        ErrorMessagesRole, // the item's validation messages
    };

    static constexpr int DefaultPageSize = 200;
    // A feed listed with no more items is searched at once: its read costs less than the extra
    // frame that waiting for a worker's answer paints.
    static constexpr qint64 SearchAtOnceLimit = 2000;

    explicit ItemsListModel(NVLLibrary* library, QObject* parent = nullptr);
    ~ItemsListModel() override;

    // Runs the query again: another feed, filters or order. A query with search words is read in
    // the background (queryFinished tells when its rows are in place); the rows of another feed
    // are gone meanwhile, those of the same feed stay until then.
    void setQuery(NVLFeed* feed, const ItemsListQuery::Filters& filters);
    // Whether the rows of the last query asked for are still being read.
    bool isQueryRunning() const { return m_pendingRead.has_value(); }
    NVLFeed* feed() const { return m_feed; }
    const ItemsListQuery::Filters& filters() const { return m_filters; }
    // The clock of the search's date term and the date labels (tests give a fixed one).
    void setClock(std::function<QDateTime()> clock) { m_clock = std::move(clock); }
    void setPageSize(int pageSize) { m_pageSize = qMax(1, pageSize); }

    // Every item the query matches.
    qint64 totalItemCount() const;
    // Rows of items and headers, all of them.
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // The item of the row, read with the page around it when it was not read yet.
    NVLFeedItem* itemAtRow(int row) const;
    bool isHeaderRow(int row) const;
    // -1 when the query lacks the item.
    int rowForItem(const NVLFeedItem* item) const;
    // The items of every row (each read); for small lists.
    QList<NVLFeedItem*> loadedItems() const;

    // Drags carry the items of the rows; the list's own drops are the controller's.
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDragActions() const override;
    Qt::DropActions supportedDropActions() const override;
    bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                         const QModelIndex& parent) const override;
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override;
    // Who decides and performs drops (the list's controller); row -1 is a drop on the list.
    std::function<bool(const QMimeData*)> canDropHandler;
    std::function<bool(const QMimeData*, int row)> dropHandler;

    // Re-reads the rows and announces the difference (also run after changes).
    void refresh();

Q_SIGNALS:
    void fetchFailed(const QString& message);
    // The rows of a query that was still being read when setQuery returned are in place.
    void queryFinished();
    // After a refresh changed rows, so that the list can keep or choose its selection.
    void rowsRefreshed();

private:
    // Rows hold IDs: a row's item is an object only once it is shown or asked for.
    struct Row {
        nvl::ManagedObjectID item; // null for a header
        QString section;           // header rows: the section's name
        bool operator==(const Row& other) const { return item == other.item && section == other.section; }
    };

    struct Summary {
        QString source;
        QString title;
        QString text;
        bool made = false;
    };

    nvl::ManagedObjectContext* context() const;
    QString summary(const NVLFeedItem* item) const;
    std::optional<QList<Row>> fetchRows();
    // The request of a background read, its key path, and the rows its values make.
    nvl::FetchRequest rowsRequest() const;
    QString backgroundKeyPath() const;
    QList<Row> rowsOfValues(const QList<nvl::ObjectValue>& values, bool withSections);
    void startBackgroundRead(bool resets);
    void backgroundReadArrived(quint64 generation, nvl::Result<QList<nvl::ObjectValue>> values);
    void readItemsAround(int row) const;
    void updateUsesSections();
    void applyRows(const QList<Row>& target);
    bool changesConcernFeed(const QList<nvl::ManagedObject*>& objects) const;
    QDateTime now() const { return m_clock ? m_clock() : QDateTime::currentDateTimeUtc(); }

    NVLLibrary* m_library;
    NVLFeed* m_feed = nullptr;
    ItemsListQuery::Filters m_filters;
    nvl::Predicate m_predicate;
    QList<nvl::SortDescriptor> m_sort;
    QString m_sectionKeyPath;
    bool m_usesSections = false;
    qint64 m_total = 0;
    QList<Row> m_rows;
    mutable QHash<nvl::ManagedObjectID, int> m_rowOfItem; // made when asked for, dropped at each change
    mutable QHash<const NVLFeedItem*, Summary> m_summaries;
    int m_pageSize = DefaultPageSize;
    bool m_refreshQueued = false;
    std::function<QDateTime()> m_clock;
    QTimeZone m_zone = QTimeZone::systemTimeZone();
    QLocale m_locale;
    // Searches read in the background; each read carries its generation, and one that is not the
    // newest is skipped before it starts and dropped when it arrives.
    bool m_readsInBackground = false;
    // The feed's rows when it was last listed without search words; -1 before that.
    qint64 m_unsearchedTotal = -1;
    quint64 m_generation = 0;
    std::shared_ptr<std::atomic<quint64>> m_newestRead = std::make_shared<std::atomic<quint64>>(0);
    // The read under way: whether its rows replace the list (a new query) or are diffed in (a refresh).
    std::optional<bool> m_pendingRead;
    // Last, so that it is gone (its running read finished) before the members the read reports to.
    std::unique_ptr<nvl::OperationQueue> m_reads;
};
