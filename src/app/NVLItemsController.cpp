/*
 * Shows one feed's items as a list beside a preview, and turns keys, clicks, drags and drops on
 * the list into item operations. A change of feed, search or filter goes through runQuery;
 * finishQuery then restores a selection, at once or when a background search reports. Moves,
 * removals and drops instead leave the items to select in m_itemsToSelectAfterReload, which
 * rowsRefreshed takes up when the model reports changed rows. Both ends refresh the preview and
 * emit selectionChanged. The status bar follows the feed's error count and can itself start a
 * query while only errors are shown.
 */
#include "app/NVLItemsController.h"
#include "appcore/AppResources.h"
#include "widgets/DragImages.h"

#include "app/ItemRowDelegate.h"
#include "app/NVLItemTableCellErrorPopoverController.h"
#include "app/NVLItemsListStatusBarViewController.h"
#include "appcore/ItemDisplayValues.h"
#include "appcore/ItemsListModel.h"
#include "appcore/ItemsListQuery.h"
#include "appcore/ItemsPasteboard.h"
#include "itemeditor/NVLItemWindowManager.h"
#include "model/NVLLibrary.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedItem.h"
#include "model/feed/NVLItemEnclosure.h"
#include "model/publishing/NVLFeedPublishingSettings.h"
#include "model/weblog/NVLWeblog.h"
#include "model/weblog/NVLWeblogEntry.h"
#include "platform/foundation/FileUtilities.h"
#include "platform/foundation/UndoManager.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/store/ManagedObjectContext.h"
#include "preview/NVLPreviewController.h"
#include "preview/NVLPreviewItemWindows.h"
#include "useroperations/ItemOperations.h"
#include "widgets/Alert.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QLocale>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QSplitter>
#include <QTimer>
#include <QVBoxLayout>

namespace {

constexpr int PreviewMinimumWidth = 300;

// A failed change of the list, told over the window without waiting for the answer.
void showFailure(QWidget* window, const QString& name, const QString& message, const nvl::Error& error)
{
    UserInteraction::Alert alert;
    alert.name = name;
    alert.message = message;
    alert.informativeText = error.localizedDescription();
    Alert::show(alert, window, {});
}

// The preview's way to the list's item windows, which are set after the preview is made.
class ItemWindowsForPreview final : public NVLPreviewItemWindows {
public:
    explicit ItemWindowsForPreview(std::function<NVLItemWindowManager*()> manager) : m_manager(std::move(manager)) {}

    void openWindowForItem(NVLFeedItem* item, const QUrl& enclosureFileURL) override
    {
        // The function is asked at each request, so the manager set at that moment opens the
        // window; with none set the request does nothing.
        if (NVLItemWindowManager* manager = m_manager()) {
            manager->openWindowForItem(item, enclosureFileURL);
        }
    }

private:
    std::function<NVLItemWindowManager*()> m_manager;
};

} // namespace

void NVLItemsTableView::startDrag(Qt::DropActions supportedActions)
{
    const auto* items = qobject_cast<ItemsListModel*>(model());
    QModelIndexList rows = selectedIndexes();
    // selectedIndexes promises no order; sorting puts the dragged items, and so the stacked image,
    // in list order whatever the order of the clicks.
    std::sort(rows.begin(), rows.end());
    QList<NVLFeedItem*> dragged;
    for (const QModelIndex& row : rows) {
        if (NVLFeedItem* item = items ? items->itemAtRow(row.row()) : nullptr) {
            dragged.append(item);
        }
    }
    DragImages::startDrag(this, rows, supportedActions,
                          DragImages::stackedImage(DragImages::entriesForItems(dragged), font(), palette()));
}

QVariantMap NVLItemsController::defaultPreferences()
{
    return {{ShowDraftsKey, true}};
}

qsizetype NVLItemsController::duplicateInsertionIndex(qsizetype position)
{
    return ItemOperations::duplicateInsertionIndex(position);
}

QString NVLItemsController::removeConfirmationMessage(const QList<NVLFeedItem*>& items)
{
    if (items.size() == 1) {
        const QString title = ItemDisplayValues::titleForPreview(items.first());
        return title.isEmpty() ? tr("Are you sure you want to remove this item?")
                               : tr("Are you sure you want to remove “%1”?").arg(title);
    }
    return tr("Are you sure you want to remove these items?");
}

bool NVLItemsController::offersWeblogPostDeletion(const NVLFeed* feed, const QList<NVLFeedItem*>& items)
{
    return ItemOperations::offersWeblogPostDeletion(feed, items);
}

QStringList NVLItemsController::weblogPostIDs(const QList<NVLFeedItem*>& items)
{
    return ItemOperations::weblogPostIDs(items);
}

NVLItemsController::NVLItemsController(NVLLibrary* library, EditorServices services, QWidget* parent)
    : QWidget(parent), m_library(library), m_services(services), m_splitter(new QSplitter(Qt::Horizontal, this)),
      m_listView(new NVLItemsTableView(m_splitter)), m_model(new ItemsListModel(library, this)),
      m_delegate(new ItemRowDelegate(m_listView)), m_preview(nullptr),
      m_statusBar(new NVLItemsListStatusBarViewController(this))
{
    AppResources::ensureLoaded();
    m_splitter->setObjectName(QStringLiteral("NVLDetailSplitView"));
    m_listView->setObjectName(QStringLiteral("itemsList"));
    m_listView->setModel(m_model);
    m_listView->setItemDelegate(m_delegate);
    // Every row laid out at once (a row's height needs no item read): End and the scroll bar reach
    // the last row, where a batched layout ends at the rows laid out so far.
    m_listView->setLayoutMode(QListView::SinglePass);
    m_listView->setResizeMode(QListView::Adjust);
    m_listView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_listView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_listView->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_listView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_listView->setDragDropMode(QAbstractItemView::DragDrop);
    m_listView->setDefaultDropAction(Qt::MoveAction);
    m_listView->setDropIndicatorShown(true);
    m_listView->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_listView->setAccessibleName(tr("Items"));
    // The list's key presses go through eventFilter before the list view handles them itself.
    m_listView->installEventFilter(this);
    // The preview pane: the item windows it opens for dropped media files are the list's.
    m_previewItemWindows = std::make_unique<ItemWindowsForPreview>([this] { return m_itemWindows; });
    // The preview is given a raw pointer to m_previewItemWindows, so that object has to exist
    // first. This is why m_preview starts as null in the initializer list and is made here.
    NVLPreviewServices previewServices;
    previewServices.itemWindows = m_previewItemWindows.get();
    // The lambda reads the saveLibrary member when it is called, so a function assigned after
    // construction is the one used.
    previewServices.saveLibrary = [this] { return ItemOperations::save(saveLibrary); };
    m_preview = new NVLPreviewController(previewServices, m_services, m_splitter);
    m_preview->setObjectName(QStringLiteral("itemsPreview"));
    m_preview->setMinimumWidth(PreviewMinimumWidth);
    // The list with its status bar under it, hidden while no item has errors.
    auto* list = new QWidget(m_splitter);
    list->setObjectName(QStringLiteral("itemsListPane"));
    auto* listLayout = new QVBoxLayout(list);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->setSpacing(0);
    listLayout->addWidget(m_listView, 1);
    listLayout->addWidget(m_statusBar);
    m_statusBar->hide();
    connect(m_statusBar, &NVLItemsListStatusBarViewController::showErrorsOnlyChanged, this,
            &NVLItemsController::setShowErrorsOnly);
    // Many change signals can arrive in one turn of the event loop. The flag lets the first of
    // them queue a zero timer and the others pass, so ten changes in a row cost one
    // updateStatusBar. It is lowered before the update, so changes made by the update itself can
    // queue the next one.
    const auto queueStatusBarUpdate = [this] {
        if (!m_statusBarUpdateQueued) {
            m_statusBarUpdateQueued = true;
            QTimer::singleShot(0, this, [this] {
                m_statusBarUpdateQueued = false;
                updateStatusBar();
            });
        }
    };
    connect(library->managedObjectContext(), &nvl::ManagedObjectContext::objectsDidChange, this, queueStatusBarUpdate);
    connect(library->managedObjectContext(), &nvl::ManagedObjectContext::didSave, this, queueStatusBarUpdate);
    // The list view and the preview were created as children of the splitter and so joined it
    // already. The list view has since moved into the pane's layout; adding the two panes again in
    // this order puts the list at index 0 and the preview at index 1.
    m_splitter->addWidget(list);
    m_splitter->addWidget(m_preview);
    // Index 1 is the preview: it takes the extra width when the window grows.
    m_splitter->setStretchFactor(1, 1);
    m_splitter->setChildrenCollapsible(false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_splitter);
    // The model asks these two back during a drag. canDrop and drop both decide through
    // ItemsPasteboard::listDrop, so what is accepted while hovering matches what is done on
    // release.
    m_model->canDropHandler = [this](const QMimeData* mimeData) { return canDrop(mimeData); };
    m_model->dropHandler = [this](const QMimeData* mimeData, int row) { return drop(mimeData, row); };
    connect(m_model, &ItemsListModel::rowsRefreshed, this, &NVLItemsController::rowsRefreshed);
    connect(m_model, &ItemsListModel::queryFinished, this, &NVLItemsController::finishQuery);
    connect(m_model, &QAbstractItemModel::dataChanged, this, &NVLItemsController::updatePreview);
    connect(m_delegate, &ItemRowDelegate::errorButtonClicked, this, [this](const QModelIndex& index, const QRect&) {
        if (NVLFeedItem* item = m_model->itemAtRow(index.row())) {
            showItemError(item);
        }
    });
    connect(m_listView, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
        // A header row stands for no item, and a double click on it must not open the items
        // selected elsewhere.
        if (index.isValid() && !m_model->isHeaderRow(index.row())) {
            openSelectedItems();
        }
    });
    connect(m_listView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this](const QItemSelection& selected) {
                // Header rows are never part of the selection.
                QItemSelection headers;
                for (const QModelIndex& index : selected.indexes()) {
                    if (m_model->isHeaderRow(index.row())) {
                        headers.select(index, index);
                    }
                }
                if (!headers.isEmpty()) {
                    // Deselecting emits selectionChanged again, which runs this lambda a second
                    // time with nothing newly selected. That inner call updates the preview and
                    // tells the listeners, so the outer one returns. Selecting a header and two
                    // items together thus gives one notice, with the two items.
                    m_listView->selectionModel()->select(headers, QItemSelectionModel::Deselect);
                    return;
                }
                updatePreview();
                Q_EMIT selectionChanged();
            });
    updatePreview();
}

NVLItemsController::~NVLItemsController() = default;

void NVLItemsController::setSelectedFeed(NVLFeed* feed)
{
    if (feed == m_selectedFeed) {
        return;
    }
    m_selectedFeed = feed;
    // The errors filter belongs to the feed that was shown, so a new feed starts without it; the
    // search string stays. The status bar is told directly because setShowErrorsOnly would start a
    // query of its own.
    m_showErrorsOnly = false;
    m_statusBar->showErrorsOnlyDidChange(false);
    runQuery();
}

bool NVLItemsController::showDrafts() const
{
    return m_services.defaults.boolForKey(ShowDraftsKey);
}

void NVLItemsController::setShowDrafts(bool showDrafts)
{
    m_services.defaults.setValue(ShowDraftsKey, showDrafts);
    runQuery();
}

void NVLItemsController::setShowErrorsOnly(bool showErrorsOnly)
{
    if (showErrorsOnly == m_showErrorsOnly) {
        return;
    }
    m_showErrorsOnly = showErrorsOnly;
    m_statusBar->showErrorsOnlyDidChange(showErrorsOnly);
    // Errors only hides drafts too, and says so in the default.
    if (showErrorsOnly && showDrafts()) {
        // setShowDrafts runs the query itself, with m_showErrorsOnly already set; returning here
        // avoids a second one. Turning the errors filter off later doesn't bring the drafts back,
        // as the stored default has changed.
        setShowDrafts(false);
        return;
    }
    runQuery();
}

bool NVLItemsController::canShowErrorsOnly() const
{
    // Stays true while the filter is on, even with no errors left, so that it can still be
    // switched off.
    return m_showErrorsOnly || (m_selectedFeed && m_selectedFeed->numberOfItemErrors() > 0);
}

void NVLItemsController::setSearchString(const QString& searchString)
{
    if (searchString == m_searchString) {
        return;
    }
    m_searchString = searchString;
    runQuery();
}

void NVLItemsController::reloadItems()
{
    // Kept for finishQuery, which would otherwise select the first item. Items that have no row
    // after the query are passed over by selectItems.
    m_itemsToSelectAfterQuery = selectedItems();
    runQuery();
}

void NVLItemsController::runQuery()
{
    ItemsListQuery::Filters filters;
    filters.showDrafts = showDrafts();
    filters.showErrorsOnly = m_showErrorsOnly;
    filters.searchString = m_searchString;
    {
        // Replacing the rows would send out selection changes for a half-made state. The blocker
        // ends with this scope, before finishQuery selects the new rows, and finishQuery emits
        // selectionChanged in place of the signals held back.
        const QSignalBlocker blocker(m_listView->selectionModel());
        m_model->setQuery(m_selectedFeed, filters);
    }
    // A search is read in the background: the rest follows once its rows are there.
    if (!m_model->isQueryRunning()) {
        // With a query still running, queryFinished calls finishQuery later. Calling it here too
        // would select among rows that aren't there yet.
        finishQuery();
    }
}

void NVLItemsController::finishQuery()
{
    // The exchange empties the list as it is read, so the items asked for count for this query
    // only and the next one falls back to the first item.
    if (const QList<NVLFeedItem*> selected = std::exchange(m_itemsToSelectAfterQuery, {}); !selected.isEmpty()) {
        selectItems(selected);
    } else {
        selectFirstItemRow();
    }
    updatePreview();
    updateStatusBar();
    Q_EMIT selectionChanged();
}

void NVLItemsController::updateStatusBar()
{
    // No feed, or a deleted one, counts as zero errors, which hides the bar.
    const qsizetype count = m_selectedFeed && !m_selectedFeed->isDeleted() ? m_selectedFeed->numberOfItemErrors() : 0;
    // The new count is stored before any query below, because that query ends in this method
    // again. If errors drop from 3 to 2 while only errors are shown, the first pass sees 2 against
    // 3 and runs the query; the second sees 2 against 2 and stops.
    const qsizetype shown = std::exchange(m_shownItemErrorCount, count);
    m_statusBarVisible = count > 0;
    m_statusBar->setVisible(m_statusBarVisible);
    m_statusBar->setSelectedFeed(m_selectedFeed, count);
    if (count == 0 && m_showErrorsOnly) {
        // The bar with its switch has just been hidden, so the filter is lifted with it; otherwise
        // the list would stay filtered to items that no longer exist.
        setShowErrorsOnly(false);
    } else if (count != shown && m_showErrorsOnly) {
        // Other items have errors now.
        runQuery();
    }
}

int NVLItemsController::firstItemRow() const
{
    for (int row = 0; row < m_model->rowCount(); ++row) {
        if (!m_model->isHeaderRow(row)) {
            return row;
        }
    }
    return -1;
}

void NVLItemsController::selectFirstItemRow()
{
    const int row = firstItemRow();
    if (row < 0) {
        m_listView->selectionModel()->clearSelection();
        return;
    }
    const QModelIndex index = m_model->index(row);
    m_listView->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // NoUpdate moves the keyboard position without touching the selection made above. Arrow keys
    // then continue from this row.
    m_listView->selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    m_listView->scrollTo(index);
}

// After a change the rows that stayed keep their selection; otherwise the items asked for, else
// the first item.
void NVLItemsController::rowsRefreshed()
{
    // Taken and cleared before anything is selected, so the wish holds for one refresh. Items
    // without a row are dropped from it; if none is left, a selection that survived the change
    // stays as it is.
    QList<NVLFeedItem*> wanted = m_itemsToSelectAfterReload;
    m_itemsToSelectAfterReload.clear();
    if (!wanted.isEmpty()) {
        wanted.erase(std::remove_if(wanted.begin(), wanted.end(),
                                    [this](NVLFeedItem* item) { return m_model->rowForItem(item) < 0; }),
                     wanted.end());
    }
    if (!wanted.isEmpty()) {
        selectItems(wanted);
    } else if (selectedItems().isEmpty()) {
        selectFirstItemRow();
    }
    updatePreview();
    Q_EMIT selectionChanged();
}

QList<NVLFeedItem*> NVLItemsController::selectedItems() const
{
    QList<int> rows;
    for (const QModelIndex& index : m_listView->selectionModel()->selectedRows()) {
        rows.append(index.row());
    }
    // Sorted by row, not by the order of clicking, so the first item in the result is the topmost
    // one. moveSelectedItem relies on this when it picks the item to move.
    std::sort(rows.begin(), rows.end());
    QList<NVLFeedItem*> items;
    for (int row : rows) {
        if (NVLFeedItem* item = m_model->itemAtRow(row)) {
            items.append(item);
        }
    }
    return items;
}

void NVLItemsController::selectItems(const QList<NVLFeedItem*>& items)
{
    QItemSelection selection;
    // Items without a row, such as ones hidden by a filter, are passed over. If none has a row,
    // the empty selection with ClearAndSelect below clears the list's selection.
    for (NVLFeedItem* item : items) {
        const int row = m_model->rowForItem(item);
        if (row >= 0) {
            selection.select(m_model->index(row), m_model->index(row));
        }
    }
    m_listView->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    if (!selection.isEmpty()) {
        m_listView->selectionModel()->setCurrentIndex(selection.first().topLeft(), QItemSelectionModel::NoUpdate);
        m_listView->scrollTo(selection.first().topLeft());
    }
}

void NVLItemsController::selectRowForContextMenu(const QPoint& position)
{
    const QModelIndex index = m_listView->indexAt(position);
    NVLFeedItem* item = index.isValid() ? m_model->itemAtRow(index.row()) : nullptr;
    // A click inside the present selection keeps all of it, so the menu acts on several items; a
    // click on an unselected item selects that one alone. Empty space and rows without an item
    // change nothing.
    if (item && !m_listView->selectionModel()->isSelected(index)) {
        selectItems({item});
    }
}

void NVLItemsController::duplicateSelection()
{
    const QList<NVLFeedItem*> selected = selectedItems();
    if (selected.size() != 1 || !m_selectedFeed) {
        return;
    }
    const nvl::Result<QList<NVLFeedItem*>> copies = ItemOperations::duplicateItems(m_selectedFeed, selected);
    if (!copies) {
        showFailure(window(), QStringLiteral("duplicateItemAlert"), tr("The item couldn't be duplicated."),
                    copies.error());
        return;
    }
    // The copies need rows before they can be selected, since selectItems passes over items
    // without one. Pending changes are therefore processed and the model refreshed here, without
    // waiting for a later refresh.
    m_library->managedObjectContext()->processPendingChanges();
    m_model->refresh();
    selectItems(*copies);
}

void NVLItemsController::moveSelectedItem(int delta)
{
    const QList<NVLFeedItem*> selected = selectedItems();
    if (selected.isEmpty() || !m_selectedFeed) {
        return;
    }
    NVLFeedItem* item = selected.first();
    const qsizetype from = m_selectedFeed->items().indexOf(item);
    // Positions are those in the feed, not rows of the list. With five items, moving the one at 4
    // by 1 gives 5, which is outside 0 to 4 and leaves everything as it is; an item not in the
    // feed gives -1 and is refused as well.
    const qsizetype to = from + delta;
    if (from < 0 || to < 0 || to >= m_selectedFeed->items().size()) {
        return;
    }
    if (const nvl::Result<void> moved = ItemOperations::moveItems(m_selectedFeed, {item}, to); !moved) {
        showFailure(window(), QStringLiteral("moveItemAlert"), tr("The item couldn't be moved."), moved.error());
        return;
    }
    // The whole selection is to be restored, though only its first item moved.
    m_itemsToSelectAfterReload = selected;
}

void NVLItemsController::removeSelection()
{
    const QList<NVLFeedItem*> selected = selectedItems();
    if (selected.isEmpty() || !m_selectedFeed) {
        return;
    }
    UserInteraction::Alert alert = Alert::confirmation(QStringLiteral("removeItemsAlert"), tr("Remove Items"),
                                                       removeConfirmationMessage(selected), tr("Remove"));
    if (offersWeblogPostDeletion(m_selectedFeed, selected)) {
        alert.checkBoxTitle = tr("Delete corresponding blog post");
        alert.checkBoxName = QStringLiteral("deleteCorrespondingBlogPost");
        alert.checkBoxChecked = m_selectedFeed->publishingSettings()->deleteCorrespondingWeblogEntries();
    }
    NVLFeed* feed = m_selectedFeed;
    QPointer<NVLItemsController> self = this;
    Alert::show(alert, window(), [self, selected, feed](const UserInteraction::AlertAnswer& answer) {
        // The answer comes later, so the controller may be gone or show another feed by then; in
        // both cases nothing is removed. The items are those selected when the question was put,
        // which are the ones its text speaks of.
        if (self && answer.button == 0 && self->m_selectedFeed == feed) {
            self->removeItems(selected, answer.checkBoxChecked);
        }
    });
}

void NVLItemsController::removeItems(const QList<NVLFeedItem*>& items, bool deletePosts)
{
    // The next selection: the nearest item above the first removed row, else below it.
    int first = m_model->rowCount();
    for (NVLFeedItem* item : items) {
        first = qMin(first, m_model->rowForItem(item));
    }
    NVLFeedItem* next = nullptr;
    // Rows above the first removed one can't hold a removed item, so they need no check against
    // the list; rows without an item are passed over.
    for (int row = first - 1; row >= 0 && !next; --row) {
        next = m_model->itemAtRow(row);
    }
    // Reached with an empty next when no item stands above. Removing the items at rows 0 and 1 of
    // four leaves nothing above row 0; row 1 is itself being removed, so the item at row 2 is
    // chosen.
    for (int row = first + 1; row < m_model->rowCount() && !next; ++row) {
        if (NVLFeedItem* item = m_model->itemAtRow(row); item && !items.contains(item)) {
            next = item;
        }
    }
    // Set before the removal, so that it is in place whenever the model reports its new rows. With
    // no neighbour left it is empty, and rowsRefreshed looks for a first item instead.
    m_itemsToSelectAfterReload = next ? QList<NVLFeedItem*>{next} : QList<NVLFeedItem*>{};
    if (const nvl::Result<void> removed =
            ItemOperations::removeItems(m_selectedFeed, items, deletePosts, deleteWeblogPosts);
        !removed) {
        showFailure(window(), QStringLiteral("removeItemsErrorAlert"), tr("The items couldn't be removed."),
                    removed.error());
    }
}

QWidget* NVLItemsController::firstResponderView() const
{
    return m_listView;
}

NVLItemTableCellErrorPopoverController* NVLItemsController::errorPopover()
{
    // Made on first use and kept, so the connection is made once; as a child of this widget it is
    // deleted with it.
    if (!m_errorPopover) {
        m_errorPopover = new NVLItemTableCellErrorPopoverController(this);
        connect(m_errorPopover, &NVLItemTableCellErrorPopoverController::editItemRequested, this,
                [this](NVLFeedItem* item) {
                    // Closed first, so the popover doesn't stay over the list while the item's
                    // window opens.
                    m_errorPopover->close();
                    if (m_itemWindows) {
                        m_itemWindows->openWindowForItem(item);
                    }
                });
    }
    return m_errorPopover;
}

void NVLItemsController::showItemError(NVLFeedItem* item)
{
    const int row = m_model->rowForItem(item);
    if (row < 0) {
        return;
    }
    const QModelIndex index = m_model->index(row);
    // Scrolled before the rectangle is taken: visualRect depends on the scroll position, and the
    // popover would otherwise point at the row's old place.
    m_listView->scrollTo(index);
    QStyleOptionViewItem option;
    option.initFrom(m_listView);
    option.rect = m_listView->visualRect(index);
    // The delegate works out the button's place from the row's rectangle, so the popover points at
    // the spot given for the button in that row. The result is in viewport coordinates and is
    // mapped to the screen below.
    const QRect button = ItemRowDelegate::errorButtonRect(option);
    errorPopover()->setItem(item, index.data(ItemsListModel::ErrorMessagesRole).toStringList());
    errorPopover()->showRelativeToRect(QRect(m_listView->viewport()->mapToGlobal(button.topLeft()), button.size()));
}

bool NVLItemsController::eventFilter(QObject* watched, QEvent* event)
{
    // Delete and Forward Delete ask to remove the selection.
    if (watched == m_listView && event->type() == QEvent::KeyPress) {
        // The event type was checked above, which makes the cast valid. Returning true keeps the
        // key from the list view; when nothing can be removed or opened, the key goes on to its
        // usual handling.
        const auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() == Qt::Key_Backspace || key->key() == Qt::Key_Delete) && canRemoveSelection()) {
            removeSelection();
            return true;
        }
        // Return and Enter open the selection.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && !selectedItems().isEmpty()) {
            openSelectedItems();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

bool NVLItemsController::canDrop(const QMimeData* mimeData) const
{
    return ItemsPasteboard::listDrop(*mimeData, m_selectedFeed, ItemsListQuery::canReorderItems(m_selectedFeed),
                                     m_library->managedObjectContext()) != ItemsPasteboard::ListDrop::None;
}

bool NVLItemsController::drop(const QMimeData* mimeData, int row)
{
    nvl::ManagedObjectContext* context = m_library->managedObjectContext();
    // The kind of drop is worked out again from the data, so this doesn't depend on what canDrop
    // answered earlier.
    switch (ItemsPasteboard::listDrop(*mimeData, m_selectedFeed, ItemsListQuery::canReorderItems(m_selectedFeed),
                                      context)) {
    case ItemsPasteboard::ListDrop::None:
        return false;
    case ItemsPasteboard::ListDrop::Reorder:
        return reorder(ItemsPasteboard::readItems(*mimeData, context), row);
    case ItemsPasteboard::ListDrop::Files:
        return addDraftsForFiles(mimeData->urls());
    case ItemsPasteboard::ListDrop::WebAddresses:
        return addDraftsForWebAddresses(mimeData);
    }
    return false;
}

bool NVLItemsController::reorder(const QList<NVLFeedItem*>& dragged, int row)
{
    if (dragged.isEmpty()) {
        return false;
    }
    const QList<NVLFeedItem*> items = m_selectedFeed->items();
    // A drop that names no row goes to the end. Otherwise the row is the gap to insert at, counted
    // while the dragged items are still in the list.
    qsizetype position = row < 0 ? items.size() : row;
    const qsizetype old = items.indexOf(dragged.first());
    // Taking the items out shifts what follows them up, so a move downwards has to subtract them.
    // In A B C D E, dropping B at gap 4 gives 4 - 1 = 3, and the result is A C D B E. Dropping D
    // at gap 1 needs no correction, as D stands below the gap.
    if (old < position) {
        position -= dragged.size();
    }
    // The last possible place is after all the items that stay: with five items and two dragged,
    // 3.
    position = qBound<qsizetype>(0, position, items.size() - dragged.size());
    if (const nvl::Result<void> moved = ItemOperations::moveItems(m_selectedFeed, dragged, position); !moved) {
        showFailure(window(), QStringLiteral("moveItemAlert"), tr("The items couldn't be moved."), moved.error());
        return false;
    }
    m_itemsToSelectAfterReload = dragged;
    return true;
}

UserInteraction::Alert NVLItemsController::openItemsAlert(qsizetype count)
{
    UserInteraction::Alert alert;
    alert.name = QStringLiteral("openItemsAlert");
    alert.message = tr("Are you sure you want to open these %1 items?").arg(QLocale().toString(count));
    // The order matters: openSelectedItems takes button 0 as consent, so Open has to stay first.
    alert.buttons = {{tr("Open"), UserInteraction::ButtonRole::Default},
                     {tr("Cancel"), UserInteraction::ButtonRole::Cancel}};
    return alert;
}

void NVLItemsController::openSelectedItems()
{
    const QList<NVLFeedItem*> selected = selectedItems();
    if (selected.isEmpty() || !m_itemWindows) {
        return;
    }
    QPointer<NVLItemsController> self(this);
    // Used both at once and from the alert's answer, so it holds the selection by value and tests
    // the controller and the item windows again when it runs.
    const auto open = [self, selected] {
        if (!self || !self->m_itemWindows) {
            return;
        }
        for (NVLFeedItem* item : selected) {
            // An item may have been deleted while the question was on screen; such items are
            // passed over and the others still open.
            if (item->managedObjectContext() && !item->isDeleted()) {
                self->m_itemWindows->openWindowForItem(item);
            }
        }
    };
    // Up to nine items open straight away; from ten on the user is asked first.
    if (selected.size() < 10) {
        open();
        return;
    }
    Alert::show(openItemsAlert(selected.size()), window(), [open](const UserInteraction::AlertAnswer& answer) {
        if (answer.button == 0) {
            open();
        }
    });
}

// A dropped file becomes a draft with the file as its enclosure, opened in its window; nothing is
// uploaded until the user publishes.
bool NVLItemsController::addDraftsForFiles(const QList<QUrl>& urls)
{
    QList<NVLFeedItem*> made;
    for (const QUrl& url : urls) {
        // Without item windows the file goes straight into the enclosure; with them, the window's
        // enclosure editor attaches and probes it.
        const nvl::Result<NVLFeedItem*> item =
            ItemOperations::newDraftForFile(m_selectedFeed, url, !m_itemWindows, saveLibrary);
        if (!item) {
            showDropError(item.error());
            return false;
        }
        made.append(*item);
        // A new item: closing its window without saving takes the draft away again.
        if (m_itemWindows) {
            m_itemWindows->openWindowForItem(*item, url);
        }
    }
    // Left for rowsRefreshed, which selects the new drafts that have a row when the model reports
    // its changed rows.
    m_itemsToSelectAfterReload = made;
    return true;
}

// A dropped web address becomes a draft with its title and link; nothing is fetched.
bool NVLItemsController::addDraftsForWebAddresses(const QMimeData* mimeData)
{
    QList<NVLFeedItem*> made;
    for (const ItemsPasteboard::WebAddress& address : ItemsPasteboard::webAddresses(*mimeData)) {
        if (address.title.isEmpty() && address.url.isEmpty()) {
            break;
        }
        const nvl::Result<NVLFeedItem*> item =
            ItemOperations::newDraftForWebAddress(m_selectedFeed, address.title, address.url, saveLibrary);
        if (!item) {
            showDropError(item.error());
            return false;
        }
        made.append(*item);
        if (m_itemWindows) {
            m_itemWindows->openWindowForItem(*item);
        }
    }
    m_itemsToSelectAfterReload = made;
    // False when no address gave a draft, so the drop isn't reported as taken.
    return !made.isEmpty();
}

void NVLItemsController::showDropError(const nvl::Error& error)
{
    showFailure(window(), QStringLiteral("addItemAlert"), tr("The item couldn't be added."), error);
}

void NVLItemsController::updatePreview()
{
    // Everything is read afresh from the feed, the search string and the selection, so this can be
    // called after any change without saying what changed.
    m_preview->setFeed(m_selectedFeed);
    m_preview->setShowingSearchResults(!m_searchString.isEmpty());
    m_preview->setSelectedItems(selectedItems());
}
