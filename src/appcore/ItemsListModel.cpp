#include "appcore/ItemsListModel.h"

#include "appcore/ItemDisplayValues.h"
#include "appcore/ItemsPasteboard.h"
#include "model/NVLLibrary.h"
#include "model/NVLPasteboard.h"
#include "model/extensions/NVLPodcastItemAttributes.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedItem.h"
#include "model/feed/NVLFeedSettings.h"
#include "platform/store/ManagedObjectContext.h"

#include <QLoggingCategory>
#include <QMimeData>
#include <QScopedValueRollback>
#include <QSet>
#include <QTimer>

Q_LOGGING_CATEGORY(lcItemsList, "nivolo.app.itemslist")

namespace {

// Not deleted and not invalidated by a save (the entities' own isValid() means "no errors").
bool isLive(const nvl::ManagedObject* object)
{
    return !object->isDeleted() && object->nvl::ManagedObject::isValid();
}

} // namespace

ItemsListModel::ItemsListModel(NVLLibrary* library, QObject* parent) : QAbstractListModel(parent), m_library(library)
{
    connect(context(), &nvl::ManagedObjectContext::objectsDidChange, this,
            [this](const nvl::ManagedObjectContext::ObjectsDidChange& changes) {
                QList<nvl::ManagedObject*> touched = changes.inserted + changes.deleted + changes.refreshed;
                touched += changes.updated.keys();
                if (!m_feed || m_refreshQueued || !changesConcernFeed(touched)) {
                    return;
                }
                // One refresh for the changes of this turn, after the context has settled them.
                m_refreshQueued = true;
                QTimer::singleShot(0, this, [this] {
                    m_refreshQueued = false;
                    refresh();
                });
            });
}

nvl::ManagedObjectContext* ItemsListModel::context() const
{
    return m_library->managedObjectContext();
}

bool ItemsListModel::changesConcernFeed(const QList<nvl::ManagedObject*>& objects) const
{
    for (nvl::ManagedObject* object : objects) {
        if (object == m_feed) {
            return true;
        }
        if (auto* item = dynamic_cast<NVLFeedItem*>(object)) {
            // A deleted item no longer names its feed: the list looks again.
            if (!isLive(item) || item->feed() == m_feed) {
                return true;
            }
        } else if (auto* podcast = dynamic_cast<NVLPodcastItemAttributes*>(object)) {
            if (podcast->item() && podcast->item()->feed() == m_feed) {
                return true;
            }
        } else if (auto* settings = dynamic_cast<NVLFeedSettings*>(object); settings && settings->feed() == m_feed) {
            return true;
        }
    }
    return false;
}

void ItemsListModel::setQuery(NVLFeed* feed, const ItemsListQuery::Filters& filters)
{
    // Views that read further pages while told of a change wait for the change to end.
    const QScopedValueRollback changing(m_changing, true);
    beginResetModel();
    m_feed = feed;
    m_filters = filters;
    m_rows.clear();
    m_summaries.clear();
    m_loadedItems = 0;
    m_total = -1;
    m_moreToFetch = false;
    if (feed) {
        m_predicate = ItemsListQuery::predicate(feed, filters, now());
        m_sort = ItemsListQuery::effectiveItemsSortDescriptors(feed);
        m_sectionKeyPath = ItemsListQuery::sectionKeyPath(feed);
        updateUsesSections();
        // No count first: the first page is all the first screen needs.
        if (const auto page = fetchItems(0, m_pageSize)) {
            m_loadedItems = page->size();
            m_moreToFetch = page->size() == m_pageSize;
            m_rows = rowsForItems(*page);
        }
    }
    endResetModel();
}

void ItemsListModel::updateUsesSections()
{
    m_usesSections = false;
    if (!m_sectionKeyPath.isEmpty()) {
        nvl::FetchRequest request(NVLFeedItem::entityName());
        request.setPredicate(m_predicate);
        const auto groups = context()->groupedCount(request, {m_sectionKeyPath});
        m_usesSections = groups && groups->size() >= 2;
    }
}

qint64 ItemsListModel::totalItemCount() const
{
    if (m_total < 0 && m_feed) {
        nvl::FetchRequest request(NVLFeedItem::entityName());
        request.setPredicate(m_predicate);
        const nvl::Result<qint64> count = context()->count(request);
        if (!count) {
            qCWarning(lcItemsList, "Couldn't perform items fetch: %s",
                      qUtf8Printable(count.error().localizedDescription()));
        }
        m_total = count.value_or(0);
    }
    return m_feed ? m_total : 0;
}

std::optional<QList<NVLFeedItem*>> ItemsListModel::fetchItems(qsizetype offset, qsizetype limit)
{
    nvl::FetchRequest request(NVLFeedItem::entityName());
    request.setPredicate(m_predicate);
    request.setSortDescriptors(m_sort);
    request.setFetchOffset(offset);
    request.setFetchLimit(limit);
    const nvl::Result<QList<nvl::ManagedObject*>> fetched = context()->fetch(request);
    if (!fetched) {
        qCWarning(lcItemsList, "Couldn't perform items fetch: %s",
                  qUtf8Printable(fetched.error().localizedDescription()));
        Q_EMIT fetchFailed(fetched.error().localizedDescription());
        return std::nullopt;
    }
    QList<NVLFeedItem*> items;
    items.reserve(fetched->size());
    for (nvl::ManagedObject* object : *fetched) {
        items.append(static_cast<NVLFeedItem*>(object));
    }
    return items;
}

QList<ItemsListModel::Row> ItemsListModel::rowsForItems(const QList<NVLFeedItem*>& items) const
{
    QList<Row> rows;
    rows.reserve(items.size() + (m_usesSections ? 8 : 0));
    QString section;
    bool first = true;
    for (NVLFeedItem* item : items) {
        if (m_usesSections) {
            const QString name = item->podcastAttributes() ? item->podcastAttributes()->sectionInfo() : QString();
            if (first || name != section) {
                rows.append(Row{nullptr, name});
                section = name;
            }
        }
        first = false;
        rows.append(Row{item, QString()});
    }
    return rows;
}

int ItemsListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

NVLFeedItem* ItemsListModel::itemAtRow(int row) const
{
    return row >= 0 && row < m_rows.size() ? m_rows.at(row).item : nullptr;
}

bool ItemsListModel::isHeaderRow(int row) const
{
    return row >= 0 && row < m_rows.size() && m_rows.at(row).item == nullptr;
}

QList<NVLFeedItem*> ItemsListModel::loadedItems() const
{
    QList<NVLFeedItem*> items;
    for (const Row& row : m_rows) {
        if (row.item) {
            items.append(row.item);
        }
    }
    return items;
}

int ItemsListModel::rowForItem(const NVLFeedItem* item)
{
    for (;;) {
        for (int row = 0; row < m_rows.size(); ++row) {
            if (m_rows.at(row).item == item) {
                return row;
            }
        }
        if (!canFetchMore({})) {
            return -1;
        }
        fetchMore({});
    }
}

QVariant ItemsListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size()) {
        return {};
    }
    const Row& row = m_rows.at(index.row());
    if (!row.item) {
        const bool podcast = m_feed && m_feed->settings() && m_feed->settings()->usePodcastsExtension();
        switch (role) {
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole:
            return ItemsListQuery::sectionTitle(row.section, podcast);
        case IsHeaderRole:
            return true;
        default:
            return {};
        }
    }
    NVLFeedItem* item = row.item;
    if (!isLive(item)) {
        return {};
    }
    switch (role) {
    case Qt::DisplayRole:
        return ItemDisplayValues::titleForPreview(item);
    case ObjectRole:
        return QVariant::fromValue(static_cast<nvl::ManagedObject*>(item));
    case IsHeaderRole:
        return false;
    case SummaryRole:
        return summary(item);
    case IsDraftRole:
        return item->isDraft();
    case ErrorMessagesRole:
        return ItemDisplayValues::validationMessages(item->errors());
    case Qt::AccessibleTextRole:
    case DateLabelRole:
    case StatusImageRole:
    case ScheduledTimeRole:
        break;
    default:
        return {};
    }
    // The labels relative to now, in the user's time zone and language.
    // Every member given, so that no default (the system's time zone) is made for each cell.
    const ItemDisplayValues::Context display{now(), m_zone, m_locale};
    switch (role) {
    case Qt::AccessibleTextRole: {
        // A screen reader says what the row's badges and colours show: a draft, an error.
        QStringList parts{ItemDisplayValues::titleForPreview(item),
                          ItemDisplayValues::episodeNumberOrDate(item, display)};
        if (item->isDraft()) {
            parts.append(tr("Draft"));
        }
        if (const QStringList errors = ItemDisplayValues::validationMessages(item->errors()); !errors.isEmpty()) {
            parts.append(tr("Error: %1").arg(errors.join(QStringLiteral("; "))));
        }
        return parts.join(QStringLiteral(", "));
    }
    case DateLabelRole:
        return ItemDisplayValues::episodeNumberOrDate(item, display);
    case StatusImageRole:
        return ItemDisplayValues::statusImageName(item, display);
    case ScheduledTimeRole:
        return ItemDisplayValues::scheduledTimeString(item, display);
    default:
        return {};
    }
}

Qt::ItemFlags ItemsListModel::flags(const QModelIndex& index) const
{
    if (!index.isValid()) {
        return Qt::ItemIsDropEnabled;
    }
    if (isHeaderRow(index.row())) {
        return Qt::ItemIsEnabled;
    }
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemNeverHasChildren;
}

bool ItemsListModel::canFetchMore(const QModelIndex& parent) const
{
    return !parent.isValid() && m_feed && !m_changing && m_moreToFetch;
}

void ItemsListModel::fetchMore(const QModelIndex& parent)
{
    if (!canFetchMore(parent)) {
        return;
    }
    const std::optional<QList<NVLFeedItem*>> page = fetchItems(m_loadedItems, m_pageSize);
    if (!page || page->isEmpty()) {
        m_moreToFetch = false;
        return;
    }
    m_moreToFetch = page->size() == m_pageSize;
    // The page's rows, with a header where its first item starts a new section.
    QList<Row> rows = rowsForItems(*page);
    if (m_usesSections && !rows.isEmpty() && !m_rows.isEmpty()) {
        QString lastSection;
        for (auto it = m_rows.crbegin(); it != m_rows.crend(); ++it) {
            if (!it->item) {
                lastSection = it->section;
                break;
            }
        }
        if (rows.first().section == lastSection) {
            rows.removeFirst();
        }
    }
    const QScopedValueRollback changing(m_changing, true);
    beginInsertRows({}, int(m_rows.size()), int(m_rows.size() + rows.size()) - 1);
    m_rows += rows;
    m_loadedItems += page->size();
    endInsertRows();
}

// Rows are painted again at every scroll and selection; the markup is taken out of a text once
// (preview-html). The cache is checked against the texts, so no change can leave it behind.
QString ItemsListModel::summary(const NVLFeedItem* item) const
{
    const QString source = ItemDisplayValues::summarySourceForList(item);
    const QString title = item->title();
    Summary& cached = m_summaries[item];
    if (!cached.made || cached.source != source || cached.title != title) {
        cached = {source, title, ItemDisplayValues::summaryForList(source, title), true};
    }
    return cached.text;
}

void ItemsListModel::refresh()
{
    if (!m_feed) {
        return;
    }
    if (!isLive(m_feed)) {
        setQuery(nullptr, m_filters);
        return;
    }
    updateUsesSections();
    // The rows read so far are read again (all of them when all were read), so that what the
    // change moved in or out of them is announced.
    const qsizetype limit = m_moreToFetch ? qMax<qsizetype>(m_loadedItems, m_pageSize) : 0;
    const std::optional<QList<NVLFeedItem*>> items = fetchItems(0, limit);
    if (!items) {
        return;
    }
    m_total = -1;
    m_loadedItems = items->size();
    m_moreToFetch = limit > 0 && items->size() == limit;
    {
        const QScopedValueRollback changing(m_changing, true);
        applyRows(rowsForItems(*items));
    }
    Q_EMIT rowsRefreshed();
}

// Removals first, then each position in turn moved into place or inserted: the rows that stay
// keep their identity, so the view keeps their selection.
void ItemsListModel::applyRows(const QList<Row>& target)
{
    QSet<QString> sectionsWanted;
    QSet<const NVLFeedItem*> itemsWanted;
    for (const Row& row : target) {
        if (row.item) {
            itemsWanted.insert(row.item);
        } else {
            sectionsWanted.insert(row.section);
        }
    }
    for (int i = int(m_rows.size()) - 1; i >= 0; --i) {
        const Row& row = m_rows.at(i);
        const bool wanted = row.item ? itemsWanted.contains(row.item) : sectionsWanted.contains(row.section);
        if (!wanted) {
            int first = i;
            while (first > 0) {
                const Row& above = m_rows.at(first - 1);
                if (above.item ? itemsWanted.contains(above.item) : sectionsWanted.contains(above.section)) {
                    break;
                }
                --first;
            }
            beginRemoveRows({}, first, i);
            m_rows.remove(first, i - first + 1);
            endRemoveRows();
            i = first;
        }
    }
    for (int i = 0; i < target.size(); ++i) {
        const Row& wanted = target.at(i);
        if (i < m_rows.size() && m_rows.at(i) == wanted) {
            continue;
        }
        int found = -1;
        for (int j = i + 1; j < m_rows.size(); ++j) {
            if (m_rows.at(j) == wanted) {
                found = j;
                break;
            }
        }
        if (found >= 0) {
            beginMoveRows({}, found, found, {}, i);
            m_rows.move(found, i);
            endMoveRows();
        } else {
            beginInsertRows({}, i, i);
            m_rows.insert(i, wanted);
            endInsertRows();
        }
    }
    if (m_rows.size() > target.size()) {
        beginRemoveRows({}, int(target.size()), int(m_rows.size()) - 1);
        m_rows.resize(target.size());
        endRemoveRows();
    }
    // Rows that stayed show the values of this turn.
    if (!m_rows.isEmpty()) {
        Q_EMIT dataChanged(index(0), index(int(m_rows.size()) - 1));
    }
}

QStringList ItemsListModel::mimeTypes() const
{
    return {NVLPasteboard::ItemType, QStringLiteral("text/uri-list")};
}

QMimeData* ItemsListModel::mimeData(const QModelIndexList& indexes) const
{
    QList<NVLFeedItem*> items;
    QList<int> rows;
    for (const QModelIndex& index : indexes) {
        rows.append(index.row());
    }
    std::sort(rows.begin(), rows.end());
    for (int row : rows) {
        if (NVLFeedItem* item = itemAtRow(row); item && !items.contains(item)) {
            items.append(item);
        }
    }
    if (items.isEmpty()) {
        return nullptr;
    }
    auto* mimeData = new QMimeData;
    ItemsPasteboard::writeItems(*mimeData, items);
    return mimeData;
}

Qt::DropActions ItemsListModel::supportedDragActions() const
{
    return Qt::MoveAction | Qt::CopyAction;
}

Qt::DropActions ItemsListModel::supportedDropActions() const
{
    return Qt::MoveAction | Qt::CopyAction;
}

bool ItemsListModel::canDropMimeData(const QMimeData* data, Qt::DropAction, int, int, const QModelIndex&) const
{
    return data && canDropHandler && canDropHandler(data);
}

bool ItemsListModel::dropMimeData(const QMimeData* data, Qt::DropAction, int row, int, const QModelIndex& parent)
{
    // A drop onto a row goes before it; the rows are positions among the feed's items.
    const int position = parent.isValid() ? parent.row() : row;
    return data && dropHandler && dropHandler(data, position);
}
