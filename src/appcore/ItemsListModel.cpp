#include "appcore/ItemsListModel.h"

#include "appcore/ItemDisplayValues.h"
#include "appcore/ItemsPasteboard.h"
#include "model/NVLLibrary.h"
#include "model/NVLPasteboard.h"
#include "model/extensions/NVLPodcastItemAttributes.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedItem.h"
#include "model/feed/NVLFeedSettings.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/PersistentStore.h"

#include <QLoggingCategory>
#include <QMimeData>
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

ItemsListModel::ItemsListModel(NVLLibrary* library, QObject* parent)
    : QAbstractListModel(parent), m_library(library), m_reads(std::make_unique<nvl::OperationQueue>())
{
    m_reads->setName(QStringLiteral("Items list reads"));
    m_reads->setMaxConcurrentOperationCount(1);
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

ItemsListModel::~ItemsListModel()
{
    // A read still queued is not started; the one running ends before the members go.
    m_newestRead->store(0);
    m_reads->cancelAllOperations();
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
    const bool sameFeed = feed && feed == m_feed;
    // Whatever is still being read belongs to the query before.
    m_newestRead->store(++m_generation);
    m_pendingRead.reset();
    m_readsInBackground = false;
    if (!sameFeed) {
        m_unsearchedTotal = -1;
    }
    const bool searches =
        feed && ItemsListQuery::searchPredicate(feed, filters.searchString, now(), m_zone).has_value();
    if (searches) {
        // The store is read from a worker only where this context reads it directly; the words are
        // what makes a read long (every text of the feed compared).
        m_readsInBackground = !context()->parentContext() && context()->persistentStore() &&
                              (m_unsearchedTotal < 0 || m_unsearchedTotal > SearchAtOnceLimit);
    }
    if (m_readsInBackground) {
        if (!sameFeed) {
            beginResetModel();
            m_rows.clear();
            m_rowOfItem.clear();
            m_summaries.clear();
            m_total = 0;
            endResetModel();
        }
        m_feed = feed;
        m_filters = filters;
        m_predicate = ItemsListQuery::predicate(feed, filters, now(), m_zone);
        m_sort = ItemsListQuery::effectiveItemsSortDescriptors(feed);
        m_sectionKeyPath = ItemsListQuery::sectionKeyPath(feed);
        startBackgroundRead(true);
        return;
    }
    beginResetModel();
    m_feed = feed;
    m_filters = filters;
    m_rows.clear();
    m_rowOfItem.clear();
    m_summaries.clear();
    m_total = 0;
    if (feed) {
        m_predicate = ItemsListQuery::predicate(feed, filters, now(), m_zone);
        m_sort = ItemsListQuery::effectiveItemsSortDescriptors(feed);
        m_sectionKeyPath = ItemsListQuery::sectionKeyPath(feed);
        updateUsesSections();
        if (auto rows = fetchRows()) {
            m_rows = std::move(*rows);
        }
        if (!searches) {
            m_unsearchedTotal = m_total;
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
    return m_feed ? m_total : 0;
}

// Every row in one read of IDs (with each item's season when the list shows seasons): no item is
// made, so a feed of 100,000 items costs a list of IDs.
std::optional<QList<ItemsListModel::Row>> ItemsListModel::fetchRows()
{
    const QString keyPath = m_usesSections ? m_sectionKeyPath : QStringLiteral("itemOrder");
    const nvl::Result<QList<nvl::ObjectValue>> fetched = context()->fetchValues(rowsRequest(), keyPath);
    if (!fetched) {
        qCWarning(lcItemsList, "Couldn't perform items fetch: %s",
                  qUtf8Printable(fetched.error().localizedDescription()));
        Q_EMIT fetchFailed(fetched.error().localizedDescription());
        return std::nullopt;
    }
    return rowsOfValues(*fetched, m_usesSections);
}

nvl::FetchRequest ItemsListModel::rowsRequest() const
{
    nvl::FetchRequest request(NVLFeedItem::entityName());
    request.setPredicate(m_predicate);
    request.setSortDescriptors(m_sort);
    return request;
}

// The season of each row where the feed groups by seasons (whether two or more are among the
// rows is seen in the rows), else a value of the row itself.
QString ItemsListModel::backgroundKeyPath() const
{
    return m_sectionKeyPath.isEmpty() ? QStringLiteral("itemOrder") : m_sectionKeyPath;
}

QList<ItemsListModel::Row> ItemsListModel::rowsOfValues(const QList<nvl::ObjectValue>& values, bool withSections)
{
    QList<Row> rows;
    rows.reserve(values.size() + (withSections ? 8 : 0));
    QString section;
    bool first = true;
    for (const nvl::ObjectValue& value : values) {
        if (withSections) {
            const QString name = value.value.toString();
            if (first || name != section) {
                rows.append(Row{{}, name});
                section = name;
            }
        }
        first = false;
        rows.append(Row{value.objectID, QString()});
    }
    m_total = values.size();
    return rows;
}

void ItemsListModel::startBackgroundRead(bool resets)
{
    const quint64 generation = ++m_generation;
    m_newestRead->store(generation);
    // A refresh during a new query's read still owes the list its replacement.
    m_pendingRead = resets || m_pendingRead.value_or(false);
    m_reads->addOperationWithBlock([this, generation, newest = m_newestRead, store = context()->persistentStore(),
                                    request = rowsRequest(), keyPath = backgroundKeyPath()] {
        // Typing on while an earlier read ran: only the newest read is worth starting.
        if (newest->load() != generation) {
            return;
        }
        auto values = std::make_shared<nvl::Result<QList<nvl::ObjectValue>>>(store->fetchValues(request, keyPath));
        // The model is alive: its destructor waits for this read before it lets go of its members.
        QMetaObject::invokeMethod(
            this, [this, generation, values] { backgroundReadArrived(generation, std::move(*values)); },
            Qt::QueuedConnection);
    });
}

void ItemsListModel::backgroundReadArrived(quint64 generation, nvl::Result<QList<nvl::ObjectValue>> values)
{
    if (generation != m_generation || !m_pendingRead) {
        return;
    }
    const bool resets = *m_pendingRead;
    m_pendingRead.reset();
    if (values) {
        // The context's unsaved changes, as its own reads see them.
        values = context()->fetchValues(rowsRequest(), backgroundKeyPath(), std::move(*values));
    }
    if (!values) {
        qCWarning(lcItemsList, "Couldn't perform items fetch: %s",
                  qUtf8Printable(values.error().localizedDescription()));
        Q_EMIT fetchFailed(values.error().localizedDescription());
        if (resets) {
            Q_EMIT queryFinished();
        }
        return;
    }
    bool withSections = false;
    if (!m_sectionKeyPath.isEmpty()) {
        QSet<QString> seasons;
        for (const nvl::ObjectValue& value : std::as_const(*values)) {
            seasons.insert(value.value.toString());
            if (seasons.size() >= 2) {
                withSections = true;
                break;
            }
        }
    }
    m_usesSections = withSections;
    QList<Row> rows = rowsOfValues(*values, withSections);
    if (resets) {
        beginResetModel();
        m_rows = std::move(rows);
        m_rowOfItem.clear();
        endResetModel();
        Q_EMIT queryFinished();
        return;
    }
    applyRows(rows);
    Q_EMIT rowsRefreshed();
}

// The items of a page of rows around the row in one read: the view asks for a screen's rows in
// turn, and each item read alone would be a read of its own.
void ItemsListModel::readItemsAround(int row) const
{
    const int first = qMax(0, row - m_pageSize / 2);
    const int last = qMin(int(m_rows.size()), first + m_pageSize);
    QVariantList unread;
    for (int index = first; index < last; ++index) {
        const nvl::ManagedObjectID& id = m_rows.at(index).item;
        if (id.isNull()) {
            continue;
        }
        const nvl::ManagedObject* object = context()->objectRegisteredForID(id);
        if (!object || object->isFault()) {
            unread.append(QVariant::fromValue(id));
        }
    }
    if (unread.isEmpty()) {
        return;
    }
    nvl::FetchRequest request(NVLFeedItem::entityName());
    request.setPredicate(nvl::Predicate::in(QStringLiteral("self"), unread));
    if (const auto fetched = context()->fetch(request); !fetched) {
        qCWarning(lcItemsList, "Couldn't perform items fetch: %s",
                  qUtf8Printable(fetched.error().localizedDescription()));
    }
}

int ItemsListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

NVLFeedItem* ItemsListModel::itemAtRow(int row) const
{
    if (row < 0 || row >= m_rows.size() || m_rows.at(row).item.isNull()) {
        return nullptr;
    }
    const nvl::ManagedObjectID& id = m_rows.at(row).item;
    nvl::ManagedObject* object = context()->objectRegisteredForID(id);
    if (!object || object->isFault()) {
        readItemsAround(row);
        object = context()->objectRegisteredForID(id);
    }
    // Gone from the store since the rows were read: the refresh it caused drops the row.
    return static_cast<NVLFeedItem*>(object);
}

bool ItemsListModel::isHeaderRow(int row) const
{
    return row >= 0 && row < m_rows.size() && m_rows.at(row).item.isNull();
}

QList<NVLFeedItem*> ItemsListModel::loadedItems() const
{
    QList<NVLFeedItem*> items;
    for (int row = 0; row < m_rows.size(); ++row) {
        if (NVLFeedItem* item = itemAtRow(row)) {
            items.append(item);
        }
    }
    return items;
}

int ItemsListModel::rowForItem(const NVLFeedItem* item) const
{
    if (!item) {
        return -1;
    }
    if (m_rowOfItem.isEmpty()) {
        m_rowOfItem.reserve(m_rows.size());
        for (int row = 0; row < m_rows.size(); ++row) {
            if (!m_rows.at(row).item.isNull()) {
                m_rowOfItem.insert(m_rows.at(row).item, row);
            }
        }
    }
    return m_rowOfItem.value(item->objectID(), -1);
}

QVariant ItemsListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size()) {
        return {};
    }
    const Row& row = m_rows.at(index.row());
    if (row.item.isNull()) {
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
    // Row heights ask every row for this: no item is read for it.
    if (role == IsHeaderRole) {
        return false;
    }
    NVLFeedItem* item = itemAtRow(index.row());
    if (!item || !isLive(item)) {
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
    if (m_readsInBackground) {
        startBackgroundRead(false);
        return;
    }
    updateUsesSections();
    std::optional<QList<Row>> rows = fetchRows();
    if (!rows) {
        return;
    }
    applyRows(*rows);
    Q_EMIT rowsRefreshed();
}

// Removals first, then each position in turn moved into place or inserted: the rows that stay
// keep their identity, so the view keeps their selection.
void ItemsListModel::applyRows(const QList<Row>& target)
{
    m_rowOfItem.clear();
    QSet<QString> sectionsWanted;
    QSet<nvl::ManagedObjectID> itemsWanted;
    for (const Row& row : target) {
        if (!row.item.isNull()) {
            itemsWanted.insert(row.item);
        } else {
            sectionsWanted.insert(row.section);
        }
    }
    for (int i = int(m_rows.size()) - 1; i >= 0; --i) {
        const Row& row = m_rows.at(i);
        const bool wanted = !row.item.isNull() ? itemsWanted.contains(row.item) : sectionsWanted.contains(row.section);
        if (!wanted) {
            int first = i;
            while (first > 0) {
                const Row& above = m_rows.at(first - 1);
                if (!above.item.isNull() ? itemsWanted.contains(above.item) : sectionsWanted.contains(above.section)) {
                    break;
                }
                --first;
            }
            beginRemoveRows({}, first, i);
            m_rows.remove(first, i - first + 1);
            m_rowOfItem.clear();
            endRemoveRows();
            i = first;
        }
    }
    // What stayed, so that a new row (many, after a paste into a long list) is inserted unsearched.
    QSet<nvl::ManagedObjectID> itemsPresent;
    for (const Row& row : std::as_const(m_rows)) {
        itemsPresent.insert(row.item);
    }
    for (int i = 0; i < target.size(); ++i) {
        const Row& wanted = target.at(i);
        if (i < m_rows.size() && m_rows.at(i) == wanted) {
            continue;
        }
        int found = -1;
        const bool present = wanted.item.isNull() || itemsPresent.contains(wanted.item);
        for (int j = i + 1; present && j < m_rows.size(); ++j) {
            if (m_rows.at(j) == wanted) {
                found = j;
                break;
            }
        }
        if (found >= 0) {
            beginMoveRows({}, found, found, {}, i);
            m_rows.move(found, i);
            m_rowOfItem.clear();
            endMoveRows();
        } else {
            beginInsertRows({}, i, i);
            m_rows.insert(i, wanted);
            m_rowOfItem.clear();
            endInsertRows();
        }
    }
    if (m_rows.size() > target.size()) {
        beginRemoveRows({}, int(target.size()), int(m_rows.size()) - 1);
        m_rows.resize(target.size());
        m_rowOfItem.clear();
        endRemoveRows();
    }
    m_rowOfItem.clear();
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
