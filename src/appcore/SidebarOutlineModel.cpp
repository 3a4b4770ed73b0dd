/*
 * Shows the library's folder tree as a one-column Qt item model. A tree of nodes mirrors the
 * library, because Qt must be told about rows while the old shape still exists. On a change or a
 * save of the context, synchronize compares the mirror with the live folders, announces the
 * differences and rebuilds the lookup from item to node; data changes are then reported through
 * that lookup. Cell values are read from the live objects on request, apart from cached feed
 * icons. For drag and drop, dropKind makes the decision that both canDropMimeData and dropMimeData
 * follow.
 */
#include "appcore/SidebarOutlineModel.h"

#include "appcore/ItemDisplayValues.h"
#include "appcore/ItemsPasteboard.h"
#include "appcore/SidebarPublishProgress.h"
#include "appcore/SidebarRowValues.h"
#include "model/NVLFolder.h"
#include "model/NVLLibrary.h"
#include "model/NVLPasteboard.h"
#include "model/NVLRootFolder.h"
#include "model/extensions/NVLPodcastChannelAttributes.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedItem.h"
#include "model/feed/NVLFeedSettings.h"
#include "platform/store/ManagedObjectContext.h"
#include "text/ImageExtensions.h"

#include <QIcon>
#include <QMimeData>
#include <QMimeDatabase>
#include <QPixmap>
#include <QSet>

namespace {

// The corner of a feed's artwork in its row, as in the drag pictures.
constexpr qreal IconCornerRadius = 3;

const QString XMLMimeType = QStringLiteral("application/xml");

// The one XML file a drop carries, or an empty URL.
QUrl singleXMLFile(const QMimeData* data)
{
    if (!data->hasUrls()) {
        return {};
    }
    const QList<QUrl> urls = data->urls();
    if (urls.size() != 1 || !urls.first().isLocalFile()) {
        return {};
    }
    const QMimeType type = QMimeDatabase().mimeTypeForFile(urls.first().toLocalFile());
    // Testing by inheritance also accepts types derived from plain XML, such as RSS.
    return type.inherits(XMLMimeType) ? urls.first() : QUrl();
}

} // namespace

// Mirrors one library item. The item is borrowed, the children are owned. Holding them by
// unique_ptr keeps a node's address fixed while the vector shifts, which matters because model
// indexes carry that address as their internal pointer.
struct SidebarOutlineModel::Node {
    NVLFolderItem* item = nullptr;
    Node* parent = nullptr;
    std::vector<std::unique_ptr<Node>> children;

    // Found by a linear search among the siblings, so it stays right after moves without any
    // stored number to maintain. The root counts as row 0.
    int row() const
    {
        if (!parent) {
            return 0;
        }
        for (size_t i = 0; i < parent->children.size(); ++i) {
            if (parent->children[i].get() == this) {
                return int(i);
            }
        }
        return -1;
    }
};

SidebarOutlineModel::SidebarOutlineModel(NVLLibrary* library, QObject* parent)
    : QAbstractItemModel(parent), m_library(library)
{
    m_root = makeNode(rootFolder(), nullptr);
    reindex();
    nvl::ManagedObjectContext* context = library->managedObjectContext();
    connect(context, &nvl::ManagedObjectContext::objectsDidChange, this,
            [this](const nvl::ManagedObjectContext::ObjectsDidChange& changes) {
                // The shape first, so the rows a data change names exist.
                if (!changes.inserted.isEmpty() || !changes.deleted.isEmpty() || !changes.updated.isEmpty() ||
                    !changes.refreshed.isEmpty()) {
                    synchronize();
                }
                // Inserted and deleted objects are not passed on; where they are folders or feeds,
                // synchronize has already announced their rows.
                QList<nvl::ManagedObject*> touched = changes.updated.keys();
                touched += changes.refreshed;
                objectsDidChange(touched);
            });
    // A save compares the tree again; when nothing differs, no row signals are sent.
    connect(context, &nvl::ManagedObjectContext::didSave, this, [this] { synchronize(); });
}

SidebarOutlineModel::~SidebarOutlineModel() = default;

NVLFolder* SidebarOutlineModel::rootFolder() const
{
    return m_library->rootFolder();
}

// Builds the node with its whole subtree and emits nothing, so once the model is in use a caller
// must wrap the result in the matching begin and end calls. The parent pointer given to the
// children stays valid when the node is returned, since only the owning pointer moves.
std::unique_ptr<SidebarOutlineModel::Node> SidebarOutlineModel::makeNode(NVLFolderItem* item, Node* parent)
{
    auto node = std::make_unique<Node>();
    node->item = item;
    node->parent = parent;
    if (auto* folder = dynamic_cast<NVLFolder*>(item)) {
        for (NVLFolderItem* child : folder->orderedChildren()) {
            node->children.push_back(makeNode(child, node.get()));
        }
    }
    return node;
}

// Rebuilds the lookup from scratch. It has to run after every change of the tree's shape and
// before the next lookup by item, because the old map may still point to nodes that are gone.
void SidebarOutlineModel::reindex()
{
    m_nodes.clear();
    std::function<void(Node*)> visit = [&](Node* node) {
        m_nodes.insert(node->item, node);
        for (const auto& child : node->children) {
            visit(child.get());
        }
    };
    if (m_root) {
        visit(m_root.get());
    }
    // The cache is keyed by object address. An entry left behind for a removed feed could be found
    // again by a new object at the same address, so it goes with its row. The iterator advances by
    // itself only when nothing is erased, as erase already returns the next one.
    for (auto it = m_icons.begin(); it != m_icons.end();) {
        it = m_nodes.contains(it.key()) ? std::next(it) : m_icons.erase(it);
    }
}

void SidebarOutlineModel::setIconOptions(bool showSiteIcon, bool showPodcastIcon, int iconSide)
{
    if (showSiteIcon == m_showSiteIcon && showPodcastIcon == m_showPodcastIcon && iconSide == m_iconSide) {
        return;
    }
    m_showSiteIcon = showSiteIcon;
    m_showPodcastIcon = showPodcastIcon;
    m_iconSide = iconSide;
    // Emptied before the signal, so views that ask again at once get icons drawn under the new
    // options. The accessible description is announced as well because it is derived from the icon
    // kind.
    m_icons.clear();
    allFeedRowsChanged({}, {Qt::DecorationRole, IconKindRole, Qt::AccessibleDescriptionRole});
}

// One dataChanged can only span rows under the same parent, so each level gets its own signal and
// the function descends into rows that have children. Folder rows in the range are announced too.
void SidebarOutlineModel::allFeedRowsChanged(const QModelIndex& parent, const QList<int>& roles)
{
    const int rows = rowCount(parent);
    if (rows == 0) {
        return;
    }
    Q_EMIT dataChanged(index(0, 0, parent), index(rows - 1, 0, parent), roles);
    for (int row = 0; row < rows; ++row) {
        if (const QModelIndex child = index(row, 0, parent); rowCount(child) > 0) {
            allFeedRowsChanged(child, roles);
        }
    }
}

void SidebarOutlineModel::setPublishProgress(SidebarPublishProgress* progress)
{
    if (m_publishProgress) {
        // Without this the previous object would go on triggering row updates after being
        // replaced. A null argument just detaches.
        disconnect(m_publishProgress, nullptr, this, nullptr);
    }
    m_publishProgress = progress;
    if (!progress) {
        return;
    }
    connect(progress, &SidebarPublishProgress::feedProgressChanged, this, [this](const nvl::ManagedObjectID& feedID) {
        // The progress object knows feeds by ID only. A feed that is not registered in the
        // context, or has no row, ends in an invalid index and no signal is sent.
        auto* feed = dynamic_cast<NVLFeed*>(m_library->managedObjectContext()->objectRegisteredForID(feedID));
        if (const QModelIndex row = feed ? indexForItem(feed) : QModelIndex(); row.isValid()) {
            // The tooltip and the accessible text are listed because both include the progress
            // description.
            Q_EMIT dataChanged(row, row,
                               {PublishProgressRole, PublishDescriptionRole, Qt::ToolTipRole, Qt::AccessibleTextRole});
        }
    });
}

// Artwork and site icons are scaled and rounded once and then cached; the other kinds come from a
// resource and bypass the cache. iconKind must name Artwork only for a feed with podcast
// attributes and SiteIcon only for one with settings, as both are used here without a check.
QVariant SidebarOutlineModel::feedIcon(const NVLFeed* feed) const
{
    const SidebarRowValues::IconKind kind =
        SidebarRowValues::iconKind(SidebarRowValues::iconInputs(feed, m_showSiteIcon, m_showPodcastIcon, m_iconSide));
    QImage image;
    if (kind == SidebarRowValues::IconKind::Artwork) {
        image = feed->podcastAttributes()->cachedImage().value<QImage>();
    } else if (kind == SidebarRowValues::IconKind::SiteIcon) {
        image = feed->settings()->cachedIconImage();
    } else {
        return QIcon(SidebarRowValues::templateIconResource(kind));
    }
    // A first lookup creates an empty entry whose icon is null, which forces the drawing below.
    // Later calls redraw when the side length or the image's cache key differs, and that key
    // changes when the image is modified or replaced.
    CachedIcon& cached = m_icons[feed];
    if (cached.imageKey != image.cacheKey() || cached.side != m_iconSide || cached.icon.isNull()) {
        cached = {
            image.cacheKey(), m_iconSide,
            QIcon(QPixmap::fromImage(ImageExtensions::roundedSquare(image, m_iconSide, IconCornerRadius, false)))};
    }
    return cached.icon;
}

void SidebarOutlineModel::synchronize()
{
    // A different root folder makes all existing indexes meaningless, so the model is reset
    // instead of compared. Without a root folder the model ends up empty.
    if (!m_root || m_root->item != rootFolder()) {
        beginResetModel();
        m_root = rootFolder() ? makeNode(rootFolder(), nullptr) : nullptr;
        endResetModel();
    } else {
        synchronizeChildren(m_root.get());
    }
    reindex();
}

// Removals first, then each position in turn is moved into place or inserted, then the same
// for every sub-folder: only the rows that changed are announced.
void SidebarOutlineModel::synchronizeChildren(Node* node)
{
    auto* folder = dynamic_cast<NVLFolder*>(node->item);
    // A folder that is deleted or no longer valid counts as empty, so its children are not
    // requested and its rows are removed.
    const QList<NVLFolderItem*> target = folder && !folder->isDeleted() && folder->nvl::ManagedObject::isValid()
                                             ? folder->orderedChildren()
                                             : QList<NVLFolderItem*>();
    const QModelIndex parentIndex = indexForNode(node);
    // Runs backwards so that removing a row does not shift the ones still to be checked.
    for (int i = int(node->children.size()) - 1; i >= 0; --i) {
        if (!target.contains(node->children[size_t(i)]->item)) {
            beginRemoveRows(parentIndex, i, i);
            node->children.erase(node->children.begin() + i);
            endRemoveRows();
        }
    }
    // Invariant: before step i, the positions below i already match the target. Take A, B, C
    // becoming C, A, D. The removal above leaves A, C; at 0, C is found at 1 and moved up; at 1, A
    // already fits; at 2, D is not found and is inserted.
    for (int i = 0; i < int(target.size()); ++i) {
        NVLFolderItem* wanted = target.at(i);
        if (i < int(node->children.size()) && node->children[size_t(i)]->item == wanted) {
            continue;
        }
        int found = -1;
        for (int j = i + 1; j < int(node->children.size()); ++j) {
            if (node->children[size_t(j)]->item == wanted) {
                found = j;
                break;
            }
        }
        if (found >= 0) {
            // The destination is the row before which the moved one lands. As found is greater
            // than i, moves go upwards, so Qt's rule against moving a row onto itself or directly
            // behind itself is kept.
            beginMoveRows(parentIndex, found, found, parentIndex, i);
            // Taken out before the erase, which would otherwise destroy the node and its subtree
            // while persistent indexes still refer to them.
            std::unique_ptr<Node> moving = std::move(node->children[size_t(found)]);
            node->children.erase(node->children.begin() + found);
            node->children.insert(node->children.begin() + i, std::move(moving));
            endMoveRows();
        } else {
            beginInsertRows(parentIndex, i, i);
            // The new node arrives with its descendants, so they need no signals of their own, and
            // the recursion below finds nothing to change in it.
            node->children.insert(node->children.begin() + i, makeNode(wanted, node));
            endInsertRows();
        }
    }
    // What is left beyond the target can only be a repeated item, since items missing from the
    // target were removed first.
    if (node->children.size() > size_t(target.size())) {
        beginRemoveRows(parentIndex, int(target.size()), int(node->children.size()) - 1);
        node->children.resize(size_t(target.size()));
        endRemoveRows();
    }
    for (const auto& child : node->children) {
        // The cast also catches a folder that has no nodes yet but may have gained children.
        if (!child->children.empty() || dynamic_cast<NVLFolder*>(child->item)) {
            synchronizeChildren(child.get());
        }
    }
}

// Translates changed objects into rows: a folder or feed stands for itself, while settings,
// podcast attributes and feed items lead to their feed. Objects without a row are passed over.
void SidebarOutlineModel::objectsDidChange(const QList<nvl::ManagedObject*>& updated)
{
    QSet<const Node*> changed;
    for (nvl::ManagedObject* object : updated) {
        // A feed's row shows its name, counts and errors; its settings decide the icon.
        const NVLFolderItem* item = dynamic_cast<NVLFolderItem*>(object);
        if (!item) {
            if (auto* settings = dynamic_cast<NVLFeedSettings*>(object)) {
                item = settings->feed();
            } else if (auto* podcast = dynamic_cast<NVLPodcastChannelAttributes*>(object)) {
                item = podcast->feed();
            } else if (auto* feedItem = dynamic_cast<NVLFeedItem*>(object)) {
                // An item's edit changes the feed's errors and counts.
                item = feedItem->feed();
            }
        }
        // The set limits this to one signal per row, so fifty edited items of one feed refresh its
        // row once. The root is left out because it has no row.
        if (Node* node = item ? m_nodes.value(item) : nullptr;
            node && node != m_root.get() && !changed.contains(node)) {
            changed.insert(node);
            const QModelIndex index = indexForNode(node);
            // No roles are named, which tells views that any of them may have changed.
            Q_EMIT dataChanged(index, index);
        }
    }
}

SidebarOutlineModel::Node* SidebarOutlineModel::nodeForIndex(const QModelIndex& index) const
{
    // An invalid index means the hidden root, as Qt's convention for top-level parents has it. The
    // result is null when the model has no root.
    return index.isValid() ? static_cast<Node*>(index.internalPointer()) : m_root.get();
}

QModelIndex SidebarOutlineModel::indexForNode(const Node* node) const
{
    if (!node || node == m_root.get() || !node->parent) {
        return {};
    }
    return createIndex(node->row(), 0, const_cast<Node*>(node));
}

// Returns the root folder for an invalid index, so callers that must not act on the root, such as
// setData and mimeData, also test the index.
NVLFolderItem* SidebarOutlineModel::itemForIndex(const QModelIndex& index) const
{
    const Node* node = nodeForIndex(index);
    return node ? node->item : nullptr;
}

QModelIndex SidebarOutlineModel::indexForItem(const NVLFolderItem* item) const
{
    return indexForNode(m_nodes.value(item));
}

QModelIndex SidebarOutlineModel::index(int row, int column, const QModelIndex& parent) const
{
    const Node* node = nodeForIndex(parent);
    if (!node || column != 0 || row < 0 || row >= int(node->children.size())) {
        return {};
    }
    return createIndex(row, 0, node->children[size_t(row)].get());
}

QModelIndex SidebarOutlineModel::parent(const QModelIndex& child) const
{
    if (!child.isValid()) {
        return {};
    }
    // Top-level rows have the root as parent node, for which indexForNode gives the invalid index
    // Qt expects.
    return indexForNode(static_cast<Node*>(child.internalPointer())->parent);
}

int SidebarOutlineModel::rowCount(const QModelIndex& parent) const
{
    // By Qt's convention only the first column has children.
    if (parent.column() > 0) {
        return 0;
    }
    const Node* node = nodeForIndex(parent);
    return node ? int(node->children.size()) : 0;
}

int SidebarOutlineModel::columnCount(const QModelIndex&) const
{
    return 1;
}

bool SidebarOutlineModel::hasChildren(const QModelIndex& parent) const
{
    return rowCount(parent) > 0;
}

QVariant SidebarOutlineModel::data(const QModelIndex& index, int role) const
{
    NVLFolderItem* item = index.isValid() ? itemForIndex(index) : nullptr;
    // A row can outlive its object until the next synchronize, and such a row answers with
    // nothing. The qualified call uses ManagedObject's own isValid, bypassing any version declared
    // further down the hierarchy.
    if (!item || item->isDeleted() || !item->nvl::ManagedObject::isValid()) {
        return {};
    }
    auto* feed = dynamic_cast<NVLFeed*>(item);
    const bool podcast = feed && feed->settings() && feed->settings()->usePodcastsExtension();
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return item->name();
    case Qt::AccessibleTextRole:
        return feed ? feedAccessibleText(feed) : tr("Folder “%1”").arg(item->name());
    case Qt::DecorationRole:
        if (!feed) {
            return QIcon::fromTheme(QStringLiteral("folder"), QIcon(QStringLiteral(":/icons/SidebarFolder.svg")));
        }
        return feedIcon(feed);
    case ObjectRole:
        // Stored as the base pointer, because a variant remembers the static type and readers have
        // to ask for exactly that one.
        return QVariant::fromValue(static_cast<nvl::ManagedObject*>(item));
    case IsFolderRole:
        return feed == nullptr;
    case UnpublishedCountRole:
        return feed ? ItemDisplayValues::unpublishedItemsCountString(feed->unpublishedItemsCount()) : QString();
    case HasErrorsRole:
        return feed && !feed->errors().isEmpty();
    case ScheduledRole:
        return feed && ItemDisplayValues::containsItemsScheduledToBePublished(feed);
    case IsPodcastRole:
        return podcast;
    default:
        break;
    }
    // Roles not handled above exist for feeds only; a folder has no tooltip, sharing state or
    // progress.
    return feed ? feedData(feed, role) : QVariant();
}

QVariant SidebarOutlineModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (section == 0 && orientation == Qt::Horizontal && (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)) {
        return tr("Feeds");
    }
    return QAbstractItemModel::headerData(section, orientation, role);
}

// A feed named News that has errors and is being published without a description reads: Feed
// “News”, has errors, publishing.
QString SidebarOutlineModel::feedAccessibleText(const NVLFeed* feed) const
{
    // What the row's warning sign and progress ring show, for a screen reader.
    QStringList parts{tr("Feed “%1”").arg(feed->name())};
    if (!feed->errors().isEmpty()) {
        parts.append(tr("has errors"));
    }
    if (m_publishProgress) {
        if (const std::optional<SidebarPublishProgress::Progress> progress =
                m_publishProgress->progressForFeed(feed->objectID())) {
            parts.append(progress->description.isEmpty() ? tr("publishing") : progress->description);
        }
    }
    return parts.join(QStringLiteral(", "));
}

QVariant SidebarOutlineModel::feedData(const NVLFeed* feed, int role) const
{
    using namespace SidebarRowValues;
    const std::optional<SidebarPublishProgress::Progress> progress =
        m_publishProgress ? m_publishProgress->progressForFeed(feed->objectID()) : std::nullopt;
    switch (role) {
    case IconKindRole:
    case Qt::AccessibleDescriptionRole: {
        const IconKind kind = iconKind(iconInputs(feed, m_showSiteIcon, m_showPodcastIcon, m_iconSide));
        return role == IconKindRole ? QVariant(int(kind)) : QVariant(iconAccessibilityLabel(kind, feed->name()));
    }
    case SharingRole:
        return int(sharing(feed->cloudShareData()));
    case PublishProgressRole:
        // Three answers are possible: no value when the feed is not being published, -1 when it is
        // but the fraction is unknown, and otherwise the fraction itself. Readers must test for a
        // missing value before converting it to a number.
        return progress ? QVariant(progress->fraction.value_or(-1.0)) : QVariant();
    case PublishDescriptionRole:
        return progress ? QVariant(progress->description) : QVariant();
    case ErrorMessagesRole:
        return feedErrorMessages(feed);
    case Qt::ToolTipRole: {
        QStringList lines{feed->name()};
        if (const QString shared = sharingDescription(sharing(feed->cloudShareData())); !shared.isEmpty()) {
            lines.append(shared);
        }
        if (progress) {
            lines.append(progress->description.isEmpty() ? tr("Publishing…") : progress->description);
        }
        return lines.join(QLatin1Char('\n'));
    }
    default:
        return {};
    }
}

bool SidebarOutlineModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    NVLFolderItem* item = itemForIndex(index);
    // The index test matters although an item was found, since an invalid index yields the root
    // folder, which would then be renamed.
    if (!index.isValid() || !item || role != Qt::EditRole) {
        return false;
    }
    // The name goes through the model's own validation; a refused name leaves the stored one.
    const QString name = value.toString();
    // Trimming serves only to detect a blank name; a name with surrounding spaces is passed on as
    // typed. An unchanged name returns false without writing anything.
    if (name.trimmed().isEmpty() || name == item->name()) {
        return false;
    }
    if (const nvl::Result<void> set = item->setValue(QStringLiteral("name"), name); !set) {
        return false;
    }
    Q_EMIT dataChanged(index, index);
    return true;
}

Qt::ItemFlags SidebarOutlineModel::flags(const QModelIndex& index) const
{
    if (!index.isValid()) {
        // Lets a drop on the empty area below the rows through; it is then treated as a drop on
        // the root folder.
        return Qt::ItemIsDropEnabled;
    }
    const bool folder = dynamic_cast<NVLFolder*>(itemForIndex(index)) != nullptr;
    // Only feeds are selected; folders open and close.
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsEditable | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
    if (!folder) {
        // Feeds are leaves, and this flag spares views from asking them for children.
        flags |= Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    }
    return flags;
}

Qt::DropActions SidebarOutlineModel::supportedDragActions() const
{
    return Qt::MoveAction | Qt::CopyAction;
}

Qt::DropActions SidebarOutlineModel::supportedDropActions() const
{
    return Qt::MoveAction | Qt::CopyAction;
}

QStringList SidebarOutlineModel::mimeTypes() const
{
    return {NVLPasteboard::FolderType, NVLPasteboard::FeedType, QStringLiteral("text/uri-list"),
            NVLPasteboard::ItemType};
}

QMimeData* SidebarOutlineModel::mimeData(const QModelIndexList& indexes) const
{
    for (const QModelIndex& index : indexes) {
        if (NVLFolderItem* item = itemForIndex(index); index.isValid() && item) {
            // Only the first usable row is dragged. Release hands the data to the caller, who has
            // to delete it, as Qt expects from this method.
            return item->pasteboardWriter().release();
        }
    }
    return nullptr;
}

// Decides what a drop would do from the data and the target alone; row and action play no part.
// Folders accept folders, feeds or one XML file, and feeds accept items.
SidebarOutlineModel::DropKind SidebarOutlineModel::dropKind(const QMimeData* data, const QModelIndex& parent) const
{
    NVLFolderItem* target = parent.isValid() ? itemForIndex(parent) : rootFolder();
    nvl::ManagedObjectContext* context = m_library->managedObjectContext();
    if (!data || !target) {
        return DropKind::None;
    }
    if (auto* folder = dynamic_cast<NVLFolder*>(target)) {
        // The formats are tried in this order and the first one present settles the answer: a
        // folder that cannot be resolved is refused and not tried as a feed or a file.
        if (data->hasFormat(NVLPasteboard::FolderType)) {
            NVLFolder* dragged = NVLFolder::fromPasteboardPropertyList(
                QString::fromUtf8(data->data(NVLPasteboard::FolderType)), NVLPasteboard::FolderType, context);
            // A folder may not go into itself or into a folder it contains, as that would close a
            // loop in the tree.
            return dragged && dragged != folder && !dragged->containsFolder(folder) ? DropKind::MoveFolderItem
                                                                                    : DropKind::None;
        }
        if (data->hasFormat(NVLPasteboard::FeedType)) {
            return NVLFeed::fromPasteboardPropertyList(QString::fromUtf8(data->data(NVLPasteboard::FeedType)),
                                                       NVLPasteboard::FeedType, context)
                       ? DropKind::MoveFolderItem
                       : DropKind::None;
        }
        return singleXMLFile(data).isEmpty() ? DropKind::None : DropKind::ImportFile;
    }
    auto* feed = dynamic_cast<NVLFeed*>(target);
    if (!feed || !data->hasFormat(NVLPasteboard::ItemType)) {
        return DropKind::None;
    }
    const QList<NVLFeedItem*> items = ItemsPasteboard::readItems(*data, context);
    if (items.isEmpty()) {
        return DropKind::None;
    }
    // One item that already belongs to the target feed refuses the whole drop, even if the others
    // come from elsewhere.
    const bool fromTarget =
        std::any_of(items.cbegin(), items.cend(), [feed](const NVLFeedItem* item) { return item->feed() == feed; });
    return fromTarget ? DropKind::None : DropKind::CopyItems;
}

bool SidebarOutlineModel::canDropMimeData(const QMimeData* data, Qt::DropAction, int, int,
                                          const QModelIndex& parent) const
{
    return dropKind(data, parent) != DropKind::None;
}

bool SidebarOutlineModel::moveFolderItem(NVLFolderItem* item, NVLFolder* folder, int position)
{
    if (item->parentFolder() == folder) {
        const qsizetype from = folder->orderedChildren().indexOf(item);
        // The position counts gaps in the list with the item still in it, so taking the item out
        // shifts later gaps down by one. In A, B, C, D, dropping A before D gives from 0, position
        // 3 and to 2, hence B, C, A, D. Dropping at either edge of its own place gives from equal
        // to to, which counts as done.
        const qsizetype to = from < position ? position - 1 : position;
        if (from == to) {
            return true;
        }
        if (!folder->moveChildAtIndex(from, to)) {
            return false;
        }
    } else if (!folder->insertChild(item, position)) {
        return false;
    }
    // Brings the rows up to date before returning. If the context reports the same change again,
    // the comparison finds nothing left to announce.
    synchronize();
    return true;
}

bool SidebarOutlineModel::dropMimeData(const QMimeData* data, Qt::DropAction, int row, int, const QModelIndex& parent)
{
    NVLFolderItem* target = parent.isValid() ? itemForIndex(parent) : rootFolder();
    nvl::ManagedObjectContext* context = m_library->managedObjectContext();
    // The decision is made anew here, and the casts below rely on it: the first two kinds are
    // returned only for a folder target, CopyItems only for a feed.
    switch (dropKind(data, parent)) {
    case DropKind::None:
        return false;
    case DropKind::MoveFolderItem: {
        auto* folder = static_cast<NVLFolder*>(target);
        // Qt passes row -1 for a drop onto the entry itself and not between two rows; the item
        // then goes to the end.
        const int position = row < 0 ? int(folder->orderedChildren().size()) : row;
        NVLFolderItem* dragged =
            data->hasFormat(NVLPasteboard::FolderType)
                ? static_cast<NVLFolderItem*>(NVLFolder::fromPasteboardPropertyList(
                      QString::fromUtf8(data->data(NVLPasteboard::FolderType)), NVLPasteboard::FolderType, context))
                : NVLFeed::fromPasteboardPropertyList(QString::fromUtf8(data->data(NVLPasteboard::FeedType)),
                                                      NVLPasteboard::FeedType, context);
        return dragged && moveFolderItem(dragged, folder, position);
    }
    case DropKind::ImportFile: {
        auto* folder = static_cast<NVLFolder*>(target);
        const int position = row < 0 ? int(folder->orderedChildren().size()) : row;
        // Without an importer set, the file drop is refused.
        return m_importer && m_importer(singleXMLFile(data), folder, position);
    }
    case DropKind::CopyItems: {
        auto* feed = static_cast<NVLFeed*>(target);
        QList<NVLFeedItem*> copies;
        for (NVLFeedItem* item : ItemsPasteboard::readItems(*data, context)) {
            // The number of copies made so far is passed along, so a failed copy leaves no gap: if
            // the second of three fails, the others get 0 and 1.
            if (const auto copy = feed->addCopyOfItem(item, copies.size())) {
                copies.append(*copy);
            }
        }
        feed->updateOrderOfAddedItems(copies);
        // A partly successful drop still counts as accepted.
        return !copies.isEmpty();
    }
    }
    return false;
}
