#pragma once

#include "useroperations/EditorServices.h"
#include "useroperations/UserInteraction.h"

#include "platform/foundation/Error.h"

#include <QListView>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>

class ItemsListModel;
class ItemRowDelegate;
class NVLFeed;
class NVLFeedItem;
class NVLItemTableCellErrorPopoverController;
class NVLItemWindowManager;
class NVLItemsListStatusBarViewController;
class NVLLibrary;
class NVLPreviewController;
class NVLPreviewItemWindows;
class NVLWeblog;
class QLabel;
class QMimeData;
class QSplitter;

// The table of the items list: a drag of its rows shows each dragged item's icon and title.
class NVLItemsTableView final : public QListView {
    Q_OBJECT

public:
    using QListView::QListView;

protected:
    void startDrag(Qt::DropActions supportedActions) override;
};

// The Items view of the library window: the selected feed's items on the left and the preview of
// the selection on the right, with the search string and the drafts and errors-only filters.
class NVLItemsController final : public QWidget {
    Q_OBJECT

public:
    static inline const QString ShowDraftsKey = QStringLiteral("NVLItemsShowDrafts");
    static QVariantMap defaultPreferences();

    // Where the copy of the item at position goes: just before the item above it, or first.
    static qsizetype duplicateInsertionIndex(qsizetype position);
    // The question before removing items: the one item's title, or the number.
    static QString removeConfirmationMessage(const QList<NVLFeedItem*>& items);
    // Whether the removal question offers to delete the items' weblog posts too: the feed posts to
    // a weblog and not every item is a draft.
    static bool offersWeblogPostDeletion(const NVLFeed* feed, const QList<NVLFeedItem*>& items);
    // The weblog posts of the items, items without one skipped.
    static QStringList weblogPostIDs(const QList<NVLFeedItem*>& items);

    NVLItemsController(NVLLibrary* library, EditorServices services, QWidget* parent = nullptr);
    ~NVLItemsController() override;

    NVLFeed* selectedFeed() const { return m_selectedFeed; }
    void setSelectedFeed(NVLFeed* feed);

    QList<NVLFeedItem*> selectedItems() const;
    void selectItems(const QList<NVLFeedItem*>& items);
    // Before the context menu opens: the row under the pointer (viewport coordinates) alone, unless
    // it is already selected; nothing changes off the rows.
    void selectRowForContextMenu(const QPoint& position);
    // Items to select once the coming change is listed (a new or duplicated item).
    void selectItemsAfterRefresh(const QList<NVLFeedItem*>& items) { m_itemsToSelectAfterReload = items; }

    QString searchString() const { return m_searchString; }
    void setSearchString(const QString& searchString);
    bool showDrafts() const;
    void setShowDrafts(bool showDrafts);
    bool showErrorsOnly() const { return m_showErrorsOnly; }
    void setShowErrorsOnly(bool showErrorsOnly);
    bool canShowErrorsOnly() const;
    bool canDuplicateSelection() const { return selectedItems().size() == 1; }
    bool canRemoveSelection() const { return !selectedItems().isEmpty(); }

    void duplicateSelection();
    // Moves the first selected item one place up (-1) or down (1) in the feed's order, as one
    // undo step.
    void moveSelectedItem(int delta);
    // Asks first; deletes the selected items on confirmation, as one undo step.
    void removeSelection();

    QWidget* firstResponderView() const;
    QSplitter* splitView() const { return m_splitter; }
    ItemsListModel* listModel() const { return m_model; }
    NVLPreviewController* preview() const { return m_preview; }
    QListView* listView() const { return m_listView; }
    NVLItemTableCellErrorPopoverController* errorPopover();
    // Opens the error popover of the item's row.
    void showItemError(NVLFeedItem* item);
    NVLItemsListStatusBarViewController* statusBar() const { return m_statusBar; }
    bool statusBarVisible() const { return m_statusBarVisible; }
    // Runs the list's query again (after the feed's order or filters changed).
    void reloadItems();

    // Deletes posts from a weblog (the weblog manager's job); none deletes nothing.
    std::function<void(NVLWeblog* weblog, const QStringList& postIDs)> deleteWeblogPosts;
    // What a drop of files or web addresses needs: the library saved after each new draft.
    std::function<nvl::Result<void>()> saveLibrary;
    // The item windows that opening, the error popover's Edit Item… and dropped files use.
    void setItemWindowManager(NVLItemWindowManager* manager) { m_itemWindows = manager; }
    // Opens each selected item in its window; from 10 items the user is asked first.
    void openSelectedItems();
    // The question before opening that many items.
    static UserInteraction::Alert openItemsAlert(qsizetype count);

    // Drops onto the list: the list's own items reorder, files and web addresses become drafts.
    bool canDrop(const QMimeData* mimeData) const;
    bool drop(const QMimeData* mimeData, int row);

Q_SIGNALS:
    void selectionChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void runQuery();
    // Once the query's rows are in place: the selection, the preview.
    void finishQuery();
    void updatePreview();
    void rowsRefreshed();
    void selectFirstItemRow();
    int firstItemRow() const;
    void removeItems(const QList<NVLFeedItem*>& items, bool deleteWeblogPosts);
    bool reorder(const QList<NVLFeedItem*>& dragged, int row);
    bool addDraftsForFiles(const QList<QUrl>& urls);
    bool addDraftsForWebAddresses(const QMimeData* mimeData);
    void showDropError(const nvl::Error& error);
    // Follows the feed's number of items with errors: the bar shows while there are some, and the
    // errors-only list is made again when they change.
    void updateStatusBar();

    NVLLibrary* m_library;
    EditorServices m_services;
    NVLFeed* m_selectedFeed = nullptr;
    QString m_searchString;
    bool m_showErrorsOnly = false;
    QList<NVLFeedItem*> m_itemsToSelectAfterReload;
    // The selection a reload keeps once its rows are read.
    QList<NVLFeedItem*> m_itemsToSelectAfterQuery;
    QSplitter* m_splitter;
    NVLItemsTableView* m_listView;
    ItemsListModel* m_model;
    ItemRowDelegate* m_delegate;
    NVLPreviewController* m_preview;
    std::unique_ptr<NVLPreviewItemWindows> m_previewItemWindows;
    NVLItemTableCellErrorPopoverController* m_errorPopover = nullptr;
    NVLItemWindowManager* m_itemWindows = nullptr;
    NVLItemsListStatusBarViewController* m_statusBar;
    bool m_statusBarVisible = false;
    qsizetype m_shownItemErrorCount = 0;
    bool m_statusBarUpdateQueued = false;
};
