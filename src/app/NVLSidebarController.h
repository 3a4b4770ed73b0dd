#pragma once

#include "platform/foundation/Error.h"
#include "platform/foundation/ObserverToken.h"
#include "useroperations/EditorServices.h"

#include <QHash>
#include <QPointer>
#include <QTreeView>
#include <QWidget>

#include <functional>
#include <memory>

class NVLFeed;
class NVLFolder;
class NVLFolderItem;
class NVLLibrary;
class NVLFeedAssetsManager;
class NVLFetchFeedAssetsOperation;
class NVLSidebarErrorPopoverController;
class QMenu;
class SidebarOutlineModel;
namespace nvl {
class NotificationCenter;
}

class NVLPublishOperation;
class SidebarPublishProgress;

// The outline view of the sidebar: Ctrl+Delete (or Ctrl+Forward Delete) asks to remove the
// selected feed instead of reaching the view.
class NVLSidebarOutlineView final : public QTreeView {
    Q_OBJECT

public:
    using QTreeView::QTreeView;

Q_SIGNALS:
    void removeRequested();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    // The row under the pointer is dragged, folders too (which are never selected), with its
    // icon and name as the picture.
    void startDrag(Qt::DropActions supportedActions) override;

private:
    QPersistentModelIndex m_pressedIndex;
};

// The sidebar of the library window: the library's folders and feeds, the selected feed of the
// whole window, the folder and feed commands of its context menu and the drags within it.
class NVLSidebarController final : public QWidget {
    Q_OBJECT

public:
    static inline const QString ShowSiteIconsKey = QStringLiteral("NVLSidebarShowSiteIcons");
    static inline const QString ShowPodcastIconsKey = QStringLiteral("NVLSidebarShowPodcastIcons");
    static QVariantMap defaultPreferences();

    NVLSidebarController(NVLLibrary* library, EditorServices services, QWidget* parent = nullptr);

    NVLFeed* selectedFeed() const { return m_selectedFeed; }
    // Selects the feed's row, opening the folders around it; the listener hears of it even when
    // the feed has no row yet (the next reload selects it).
    void selectFeed(NVLFeed* feed);
    SidebarOutlineModel* model() const { return m_model; }
    NVLSidebarOutlineView* outlineView() const { return m_outline; }

    // Opens the folders stored as open and selects the feed to show.
    void reloadOutline();

    // The commands; each acts on the clicked row, else on the selected feed.
    void newFolder();
    void renameSelection();
    void duplicateFeed();
    void removeSelection();
    void copyFeedURL();
    // Fetches the feed's site icon and artwork again; what fails is shown once the refresh ends.
    void refreshIcons();
    void toggleShowSiteIcons();
    void toggleShowPodcastIcons();
    // The refreshes of Refresh Icons; none leaves the command without effect.
    void setFeedAssetsManager(NVLFeedAssetsManager* manager) { m_feedAssetsManager = manager; }
    SidebarPublishProgress* publishProgress() const { return m_publishProgress; }
    // The rows follow the publishes the publishing manager announces on its centre.
    void setPublishingNotificationCenter(nvl::NotificationCenter& center);
    NVLSidebarErrorPopoverController* errorPopover();
    // Opens the error popover of the feed's row.
    void showFeedError(NVLFeed* feed);
    // Folders and feeds the commands act on right now.
    NVLFolderItem* commandTarget() const;
    // The folder of the clicked or selected row: a folder itself, or the feed's folder; null when
    // no row is clicked or selected.
    NVLFolder* currentFolder() const;

    // Imports a dropped feed file into the folder at the position; true when a feed was added.
    std::function<bool(const QUrl&, NVLFolder*, int)> importFeedFile;
    // A row's progress ring was clicked: the publish it follows, below the ring (global coordinates).
    std::function<void(const std::shared_ptr<NVLPublishOperation>& operation, const QRect& ring)> showPublishProgress;
    // A row's sharing badge was clicked: that row's feed is shared.
    std::function<void(NVLFeed* feed)> shareFeed;

Q_SIGNALS:
    void selectedFeedChanged(NVLFeed* feed);
    // The error popover's buttons: the feed's details, or its items with errors.
    void showFeedDetailsRequested(NVLFeed* feed);
    void showItemsWithErrorsRequested(NVLFeed* feed);

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void selectionDidChange();
    void confirmRemoveFeed(NVLFeed* feed);
    void confirmRemoveFolder(NVLFolder* folder);
    void removeFeed(NVLFeed* feed);
    void removeFolder(NVLFolder* folder);
    // A user operation that failed, in an alert over the window.
    void showOperationError(const QString& message, const nvl::Error& error);
    void restoreExpandedFolders(const QModelIndex& parent);
    void expandParents(NVLFolderItem* item);
    void rowsChanged();
    NVLFeed* firstFeedOutside(NVLFolder* folder) const;
    QList<NVLFeed*> feedsInRowOrder(const QModelIndex& parent = {}) const;
    void updateIconOptions();
    void refreshDidEnd(const void* operation);

    NVLLibrary* m_library;
    EditorServices m_services;
    SidebarOutlineModel* m_model;
    NVLSidebarOutlineView* m_outline;
    NVLFeed* m_selectedFeed = nullptr;
    NVLFeed* m_feedToSelectAfterRefresh = nullptr;
    NVLFolderItem* m_clickedItem = nullptr;
    SidebarPublishProgress* m_publishProgress;
    NVLFeedAssetsManager* m_feedAssetsManager = nullptr;
    NVLSidebarErrorPopoverController* m_errorPopover = nullptr;
    // Refresh Icons runs whose end is awaited, by operation.
    QHash<const void*, std::shared_ptr<NVLFetchFeedAssetsOperation>> m_iconRefreshes;
    nvl::ObserverToken m_refreshEndToken;
    bool m_reloading = false;
    bool m_restoring = false;
};
