#pragma once

#include <QAbstractItemModel>
#include <QHash>
#include <QIcon>
#include <QUrl>

#include <functional>
#include <memory>
#include <vector>

class NVLFeed;
class NVLFolder;
class NVLFolderItem;
class NVLLibrary;
class SidebarPublishProgress;

namespace nvl {
class ManagedObject;
}

// The library's folder tree as an outline: folders with their feeds, in the folders' order. It
// mirrors the tree and follows the main context's changes with precise row inserts, removals and
// moves (a rename or a new count is a data change, never a reset). Dragging feeds and folders
// moves them; items dropped on a feed are copied to its top; one XML file dropped on a folder is
// handed to the importer.
class SidebarOutlineModel final : public QAbstractItemModel {
    Q_OBJECT

public:
    enum Role {
        ObjectRole = Qt::UserRole + 1, // the NVLFolderItem*, as a ManagedObject*
        IsFolderRole,
        UnpublishedCountRole, // the feed's unpublished-items badge text, empty for none
        HasErrorsRole,
        ScheduledRole, // the feed publishes by itself when an item's date comes
        IsPodcastRole,
        IconKindRole,        // a SidebarRowValues::IconKind
        SharingRole,         // a SidebarRowValues::Sharing
        PublishProgressRole, // 0 to 1, -1 while the size is unknown; none without a running publish
        PublishDescriptionRole,
        ErrorMessagesRole, // the feed's validation messages
    };

    // Imports the feed file into the folder at the position; true when a feed was added.
    using FeedFileImporter = std::function<bool(const QUrl& url, NVLFolder* folder, int index)>;

    explicit SidebarOutlineModel(NVLLibrary* library, QObject* parent = nullptr);
    ~SidebarOutlineModel() override;

    void setFeedFileImporter(FeedFileImporter importer) { m_importer = std::move(importer); }
    // Which icons the feed rows may show, and how wide the icon view is.
    void setIconOptions(bool showSiteIcon, bool showPodcastIcon, int iconSide);
    // The running publishes the feed rows follow; none shows no progress.
    void setPublishProgress(SidebarPublishProgress* progress);

    // Brings the rows in line with the library's tree.
    void synchronize();

    NVLFolderItem* itemForIndex(const QModelIndex& index) const;
    QModelIndex indexForItem(const NVLFolderItem* item) const;
    NVLFolder* rootFolder() const;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    bool hasChildren(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    // The view hides its header, but the accessibility tree still lists it: it says "Feeds", not "1".
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    Qt::DropActions supportedDragActions() const override;
    Qt::DropActions supportedDropActions() const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                         const QModelIndex& parent) const override;
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override;

    // What a drop would do, from the pasteboard and the target alone.
    enum class DropKind { None, MoveFolderItem, ImportFile, CopyItems };
    DropKind dropKind(const QMimeData* data, const QModelIndex& parent) const;

private:
    struct Node;
    Node* nodeForIndex(const QModelIndex& index) const;
    QModelIndex indexForNode(const Node* node) const;
    void synchronizeChildren(Node* node);
    std::unique_ptr<Node> makeNode(NVLFolderItem* item, Node* parent);
    void reindex();
    void objectsDidChange(const QList<nvl::ManagedObject*>& updated);
    bool moveFolderItem(NVLFolderItem* item, NVLFolder* folder, int position);
    QVariant feedIcon(const NVLFeed* feed) const;
    QVariant feedData(const NVLFeed* feed, int role) const;
    QString feedAccessibleText(const NVLFeed* feed) const;
    void allFeedRowsChanged(const QModelIndex& parent, const QList<int>& roles);

    NVLLibrary* m_library;
    std::unique_ptr<Node> m_root;
    QHash<const NVLFolderItem*, Node*> m_nodes;
    FeedFileImporter m_importer;
    bool m_showSiteIcon = true;
    bool m_showPodcastIcon = true;
    int m_iconSide = 16;
    SidebarPublishProgress* m_publishProgress = nullptr;
    // The rounded pictures made from artwork and site icons, by the image they were made from.
    struct CachedIcon {
        qint64 imageKey = 0;
        int side = 0;
        QIcon icon;
    };
    mutable QHash<const NVLFolderItem*, CachedIcon> m_icons;
};
