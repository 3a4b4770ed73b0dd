/*
 * Shows the library's folders and feeds as a tree, holds the window's selected feed and runs the
 * context menu's commands. Adding, duplicating and removing resolve their target, change the
 * library's objects and then call synchronize() on the outline model; the row signals it raises
 * reopen stored folders and settle the selection in rowsChanged(). m_selectedFeed is what
 * listeners follow, while a feed whose row is still to come waits in m_feedToSelectAfterRefresh.
 * Removals move the selection away before the rows go, because neighbours can't be found
 * afterwards.
 */
#include "app/NVLSidebarController.h"
#include "appcore/AppResources.h"
#include "widgets/DragImages.h"

#include "app/NVLSidebarErrorPopoverController.h"
#include "app/SidebarRowDelegate.h"
#include "appcore/SidebarOutlineModel.h"
#include "appcore/SidebarPublishProgress.h"
#include "model/NVLFolder.h"
#include "model/NVLLibrary.h"
#include "model/NVLRootFolder.h"
#include "model/feed/NVLFeed.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/foundation/UndoManager.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/store/ManagedObjectContext.h"
#include "retrieval/NVLFeedAssetsManager.h"
#include "retrieval/NVLFetchFeedAssetsOperation.h"
#include "useroperations/FolderItemOperations.h"
#include "widgets/Alert.h"

#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

void NVLSidebarOutlineView::keyPressEvent(QKeyEvent* event)
{
    const bool deleteKey = event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete;
    // The modifier is tested as a bit, so Ctrl+Shift+Delete counts as well. Without Ctrl the key
    // goes to the tree view like any other.
    if (deleteKey && (event->modifiers() & Qt::ControlModifier)) {
        Q_EMIT removeRequested();
        event->accept();
        return;
    }
    QTreeView::keyPressEvent(event);
}

void NVLSidebarOutlineView::mousePressEvent(QMouseEvent* event)
{
    // Remembered before the base class handles the press, since a folder row never becomes the
    // selection that startDrag() could ask for. The index is persistent, so it follows its row
    // when others come or go and turns invalid if the row is removed. A press on empty space
    // stores an invalid index.
    m_pressedIndex = indexAt(event->position().toPoint());
    QTreeView::mousePressEvent(event);
}

void NVLSidebarOutlineView::startDrag(Qt::DropActions supportedActions)
{
    // With no valid pressed row, the current row is dragged; with neither there is no drag at all.
    const QModelIndex dragged = m_pressedIndex.isValid() ? QModelIndex(m_pressedIndex) : currentIndex();
    if (!dragged.isValid()) {
        return;
    }
    const QIcon icon = dragged.data(Qt::DecorationRole).value<QIcon>();
    const QPixmap picture = DragImages::stackedImage(
        {{icon.pixmap(DragImages::IconSide, DragImages::IconSide).toImage(), dragged.data(Qt::DisplayRole).toString()}},
        font(), palette());
    DragImages::startDrag(this, {dragged}, supportedActions, picture);
}

QVariantMap NVLSidebarController::defaultPreferences()
{
    // Both switches start on, under the same keys that updateIconOptions() reads and the toggles
    // write.
    return {{ShowSiteIconsKey, true}, {ShowPodcastIconsKey, true}};
}

NVLSidebarController::NVLSidebarController(NVLLibrary* library, EditorServices services, QWidget* parent)
    : QWidget(parent), m_library(library), m_services(services), m_model(new SidebarOutlineModel(library, this)),
      m_outline(new NVLSidebarOutlineView(this)),
      m_publishProgress(new SidebarPublishProgress(services.notifications, this))
{
    AppResources::ensureLoaded();
    m_outline->setObjectName(QStringLiteral("sidebarOutline"));
    m_outline->setAccessibleName(tr("Feeds"));
    m_outline->setModel(m_model);
    // The view doesn't take ownership of a delegate set on it, so the outline is made its parent
    // and deletes it.
    auto* delegate = new SidebarRowDelegate(m_outline);
    m_outline->setItemDelegate(delegate);
    m_outline->setHeaderHidden(true);
    m_outline->setSelectionMode(QAbstractItemView::SingleSelection);
    // The view itself starts an edit only on the platform's edit key; newFolder() and
    // renameSelection() call edit() directly.
    m_outline->setEditTriggers(QAbstractItemView::EditKeyPressed);
    m_outline->setDragDropMode(QAbstractItemView::DragDrop);
    m_outline->setDefaultDropAction(Qt::MoveAction);
    m_outline->setDropIndicatorShown(true);
    m_outline->setAnimated(true);
    m_outline->setFrameShape(QFrame::NoFrame);
    // Icons scale with the font: a font height of 16 gives 18 by 18 icons. This has to come before
    // updateIconOptions(), which passes the width on to the model.
    m_outline->setIconSize(QSize(fontMetrics().height() + 2, fontMetrics().height() + 2));
    m_model->setPublishProgress(m_publishProgress);
    updateIconOptions();
    connect(delegate, &SidebarRowDelegate::errorButtonClicked, this, [this](const QModelIndex& index, const QRect&) {
        if (auto* feed = dynamic_cast<NVLFeed*>(m_model->itemForIndex(index))) {
            showFeedError(feed);
        }
    });
    connect(delegate, &SidebarRowDelegate::progressClicked, this, [this](const QModelIndex& index, const QRect& ring) {
        auto* feed = dynamic_cast<NVLFeed*>(m_model->itemForIndex(index));
        // The publish may have ended between painting and click, or the row may be no feed; then
        // there is no operation and the click does nothing.
        const auto operation = feed ? m_publishProgress->operationForFeed(feed->objectID()) : nullptr;
        if (operation && showPublishProgress) {
            // The ring arrives in viewport coordinates, so its corner is mapped to the screen
            // while its size stays the same.
            showPublishProgress(operation, QRect(m_outline->viewport()->mapToGlobal(ring.topLeft()), ring.size()));
        }
    });
    connect(delegate, &SidebarRowDelegate::sharingButtonClicked, this, [this](const QModelIndex& index, const QRect&) {
        if (auto* feed = dynamic_cast<NVLFeed*>(m_model->itemForIndex(index)); feed && shareFeed) {
            shareFeed(feed);
        }
    });
    // The end of a refresh is delivered on the main queue because the handler touches the model
    // and may open an alert. No sender is named here; refreshDidEnd() picks out the refreshes that
    // this controller waits for.
    m_refreshEndToken = m_services.notifications.addObserver(
        NVLFetchFeedAssetsOperationDidEndNotification, nullptr, nvl::OperationQueue::mainQueue(),
        [this](const nvl::Notification& notification) { refreshDidEnd(notification.object); });
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_outline);

    // The public callback is looked up at each drop, not copied here, so the owner can set it
    // after construction. While it is unset a drop reports false, meaning no feed was added.
    m_model->setFeedFileImporter([this](const QUrl& url, NVLFolder* folder, int index) {
        return importFeedFile && importFeedFile(url, folder, index);
    });
    // Connected after setModel(), which gives the view a new selection model; a connection made
    // earlier would listen to the wrong one.
    connect(m_outline->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &NVLSidebarController::selectionDidChange);
    connect(m_outline, &NVLSidebarOutlineView::removeRequested, this, [this] {
        if (m_selectedFeed) {
            confirmRemoveFeed(m_selectedFeed);
        }
    });
    connect(m_outline, &QTreeView::doubleClicked, this, [this](const QModelIndex& index) {
        if (index.data(SidebarOutlineModel::IsFolderRole).toBool()) {
            m_outline->setExpanded(index, !m_outline->isExpanded(index));
        }
    });
    // Shared by the expanded and collapsed signals, so that each change of a folder row, by hand
    // or from code, reaches the stored state. A row that is no folder yields a null folder here.
    auto storeExpanded = [this](const QModelIndex& index, bool expanded) {
        // Opening folders while the outline is restored is no edit of the user's.
        FolderItemOperations::setFolderExpanded(dynamic_cast<NVLFolder*>(m_model->itemForIndex(index)), expanded,
                                                !m_restoring);
    };
    connect(m_outline, &QTreeView::expanded, this,
            [storeExpanded](const QModelIndex& index) { storeExpanded(index, true); });
    connect(m_outline, &QTreeView::collapsed, this,
            [storeExpanded](const QModelIndex& index) { storeExpanded(index, false); });
    // Folders that arrive (a drop, an undo, a sync) open as they were stored.
    connect(m_model, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex& parent, int first, int last) {
        // Each new row is visited with everything below it, so a folder that returns with open
        // subfolders shows them open too. Only then does rowsChanged() look for a feed waiting to
        // be selected.
        for (int row = first; row <= last; ++row) {
            restoreExpandedFolders(m_model->index(row, 0, parent));
        }
        rowsChanged();
    });
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, &NVLSidebarController::rowsChanged);
    connect(m_model, &QAbstractItemModel::rowsMoved, this, &NVLSidebarController::rowsChanged);
}

void NVLSidebarController::reloadOutline()
{
    // Synchronizing and selecting both raise signals whose listeners may ask for a reload again;
    // the flag makes such a nested call return at once.
    if (m_reloading) {
        return;
    }
    m_reloading = true;
    m_model->synchronize();
    restoreExpandedFolders({});
    // A waiting feed wins over the present selection and is used up here, whether or not its row
    // is found. Otherwise the selected feed gets its row back as current.
    NVLFeed* feed = m_feedToSelectAfterRefresh ? m_feedToSelectAfterRefresh : m_selectedFeed;
    m_feedToSelectAfterRefresh = nullptr;
    if (feed && m_model->rowCount() > 0) {
        expandParents(feed);
        const QModelIndex index = m_model->indexForItem(feed);
        if (index.isValid()) {
            m_outline->setCurrentIndex(index);
        }
    }
    m_reloading = false;
}

void NVLSidebarController::restoreExpandedFolders(const QModelIndex& parent)
{
    // The earlier value is put back at the end instead of false, so a call made while another
    // restore is running doesn't end that one's protection early.
    const bool wasRestoring = m_restoring;
    m_restoring = true;
    // The lambda receives itself as a parameter so that it can recurse. An invalid index stands
    // for the top of the tree: it is not expanded itself, but its rows are visited. Rows below a
    // closed folder are visited as well, so its subfolders are already right when the user opens
    // it.
    auto visit = [this](const QModelIndex& index, auto& self) -> void {
        if (auto* folder = dynamic_cast<NVLFolder*>(m_model->itemForIndex(index)); folder && index.isValid()) {
            if (folder->expanded()) {
                m_outline->expand(index);
            }
        }
        for (int row = 0; row < m_model->rowCount(index); ++row) {
            self(m_model->index(row, 0, index), self);
        }
    };
    visit(parent, visit);
    m_restoring = wasRestoring;
}

void NVLSidebarController::expandParents(NVLFolderItem* item)
{
    QList<NVLFolder*> parents;
    // The walk goes from the item upwards and prepends, which leaves the outermost folder first.
    // For a feed in B, itself inside A, it meets B and then A, and the list becomes A, B. The root
    // folder is left out because it has no row to open.
    for (NVLFolder* folder = item->parentFolder(); folder && !folder->isRootFolder(); folder = folder->parentFolder()) {
        parents.prepend(folder);
    }
    for (NVLFolder* folder : parents) {
        m_outline->expand(m_model->indexForItem(folder));
    }
}

void NVLSidebarController::selectFeed(NVLFeed* feed)
{
    if (feed) {
        expandParents(feed);
    }
    // A null feed and a feed without a row both end in a cleared selection, but only the second is
    // still recorded as selected below.
    const QModelIndex index = feed ? m_model->indexForItem(feed) : QModelIndex();
    if (index.isValid()) {
        m_outline->setCurrentIndex(index);
        m_outline->scrollTo(index);
    } else {
        m_outline->selectionModel()->clearSelection();
    }
    // Changing the view's selection usually runs selectionDidChange() first, which already stores
    // the feed and emits; the comparison then prevents a second signal. For a feed without a row,
    // clearing an earlier selection announces null, and this branch then announces the feed.
    if (m_selectedFeed != feed) {
        m_selectedFeed = feed;
        Q_EMIT selectedFeedChanged(feed);
    }
}

void NVLSidebarController::selectionDidChange()
{
    const QModelIndexList rows = m_outline->selectionModel()->selectedRows();
    // An empty selection or a row that is no feed counts as no selected feed.
    auto* feed = rows.isEmpty() ? nullptr : dynamic_cast<NVLFeed*>(m_model->itemForIndex(rows.first()));
    if (feed == m_selectedFeed) {
        return;
    }
    m_selectedFeed = feed;
    Q_EMIT selectedFeedChanged(feed);
}

// After rows went away (a removal, an undo), the selection follows what the outline shows.
void NVLSidebarController::rowsChanged()
{
    // A deleted feed is dropped without asking the model for its row. Listeners hear null so that
    // they stop showing a feed the outline no longer has.
    if (m_selectedFeed && (m_selectedFeed->isDeleted() || !m_model->indexForItem(m_selectedFeed).isValid())) {
        m_selectedFeed = nullptr;
        Q_EMIT selectedFeedChanged(nullptr);
    }
    if (m_feedToSelectAfterRefresh && m_model->indexForItem(m_feedToSelectAfterRefresh).isValid()) {
        NVLFeed* feed = m_feedToSelectAfterRefresh;
        // Cleared before the selection is queued, so another row signal in the meantime doesn't
        // queue it twice.
        m_feedToSelectAfterRefresh = nullptr;
        // This can run inside the model's own row signal, so the selection waits for the next turn
        // of the event loop, when model and view have finished with the change.
        QTimer::singleShot(0, this, [this, feed] { selectFeed(feed); });
    }
}

NVLFolderItem* NVLSidebarController::commandTarget() const
{
    // The clicked item is set only around a context menu. At other times, and after a click on
    // empty space, the selected feed is the target, and the result is null when there is none.
    return m_clickedItem ? m_clickedItem : m_selectedFeed;
}

NVLFolder* NVLSidebarController::currentFolder() const
{
    NVLFolderItem* item = commandTarget();
    if (auto* folder = dynamic_cast<NVLFolder*>(item)) {
        return folder;
    }
    return item ? item->parentFolder() : nullptr;
}

void NVLSidebarController::contextMenuEvent(QContextMenuEvent* event)
{
    // The event's position is relative to this widget, while indexAt() expects viewport
    // coordinates.
    const QModelIndex clicked = m_outline->indexAt(m_outline->viewport()->mapFrom(this, event->pos()));
    m_clickedItem = clicked.isValid() ? m_model->itemForIndex(clicked) : nullptr;
    NVLFolderItem* target = commandTarget();
    const bool isFeed = dynamic_cast<NVLFeed*>(target) != nullptr;
    // The menu's commands act on the clicked row until the menu is gone: it is deleted once hidden,
    // after the chosen command has run.
    auto* menu = new QMenu(this);
    connect(menu, &QMenu::aboutToHide, this, [this, menu] {
        menu->deleteLater();
        // Qt emits aboutToHide before it triggers the chosen action. Clearing the clicked item
        // right here would send the command to the selected feed instead of the clicked row.
        QTimer::singleShot(0, this, [this] { m_clickedItem = nullptr; });
    });
    menu->addAction(tr("New &Folder"), this, &NVLSidebarController::newFolder);
    menu->addSeparator();
    menu->addAction(tr("Re&name"), this, &NVLSidebarController::renameSelection)->setEnabled(target != nullptr);
    menu->addAction(tr("&Duplicate"), this, &NVLSidebarController::duplicateFeed)->setEnabled(isFeed);
    menu->addAction(tr("&Remove…"), this, &NVLSidebarController::removeSelection)->setEnabled(target != nullptr);
    menu->addSeparator();
    menu->addAction(tr("&Copy Feed URL"), this, &NVLSidebarController::copyFeedURL)->setEnabled(isFeed);
    menu->addAction(tr("Refresh &Icons"), this, &NVLSidebarController::refreshIcons)
        ->setEnabled(isFeed && m_feedAssetsManager);
    menu->addSeparator();
    nvl::UserDefaults& defaults = m_services.defaults;
    QAction* siteIcons = menu->addAction(tr("Show &Site Icons"), this, &NVLSidebarController::toggleShowSiteIcons);
    siteIcons->setCheckable(true);
    siteIcons->setChecked(defaults.boolForKey(ShowSiteIconsKey));
    // The site-icon switch stays in the menu's definition but is not offered.
    siteIcons->setVisible(false);
    QAction* podcastIcons =
        menu->addAction(tr("Show &Podcast Icons"), this, &NVLSidebarController::toggleShowPodcastIcons);
    podcastIcons->setCheckable(true);
    podcastIcons->setChecked(defaults.boolForKey(ShowPodcastIconsKey));
    menu->popup(event->globalPos());
}

void NVLSidebarController::updateIconOptions()
{
    const nvl::UserDefaults& defaults = m_services.defaults;
    // The icons are square, so the width alone tells the model their size. Call this after each
    // change of the two switches, or the rows keep the old setting.
    m_model->setIconOptions(defaults.boolForKey(ShowSiteIconsKey), defaults.boolForKey(ShowPodcastIconsKey),
                            m_outline->iconSize().width());
}

void NVLSidebarController::toggleShowSiteIcons()
{
    nvl::UserDefaults& defaults = m_services.defaults;
    defaults.setValue(ShowSiteIconsKey, !defaults.boolForKey(ShowSiteIconsKey));
    updateIconOptions();
}

void NVLSidebarController::toggleShowPodcastIcons()
{
    nvl::UserDefaults& defaults = m_services.defaults;
    defaults.setValue(ShowPodcastIconsKey, !defaults.boolForKey(ShowPodcastIconsKey));
    updateIconOptions();
}

void NVLSidebarController::refreshIcons()
{
    auto* feed = dynamic_cast<NVLFeed*>(commandTarget());
    if (!feed || !m_feedAssetsManager) {
        return;
    }
    // A refresh already waiting for the feed does the work; its end is reported like this one's.
    std::shared_ptr<NVLFetchFeedAssetsOperation> operation = m_feedAssetsManager->existingOperationForFeed(feed);
    // A finished operation can't report its end again, so it is replaced by a new one.
    if (!operation || operation->isFinished()) {
        operation =
            NVLFetchFeedAssetsOperation::fetchFeedAssetsOperationForFeed(feed, m_library->managedObjectContext());
        // Entered before the operation is queued, so that its end finds the entry however soon it
        // comes. The shared pointer also keeps the operation alive until its errors are read.
        // Asking twice for one waiting operation keeps a single entry and so gives a single
        // report.
        m_iconRefreshes.insert(operation.get(), operation);
        m_feedAssetsManager->addOperation(operation);
    } else {
        m_iconRefreshes.insert(operation.get(), operation);
    }
}

void NVLSidebarController::refreshDidEnd(const void* operation)
{
    // Taking the entry out makes each awaited refresh report once. Operations that were not asked
    // for through Refresh Icons have no entry and end here.
    const std::shared_ptr<NVLFetchFeedAssetsOperation> refresh = m_iconRefreshes.take(operation);
    if (!refresh) {
        return;
    }
    const QList<nvl::Error> errors = refresh->errors();
    // The rows are brought up to date before the errors are looked at, so icons that did arrive
    // show even when others failed.
    m_model->synchronize();
    if (errors.isEmpty()) {
        return;
    }
    QStringList messages;
    for (const nvl::Error& error : errors) {
        // Equal messages are listed once: three errors of which two read the same give two lines.
        if (const QString message = error.localizedDescription(); !messages.contains(message)) {
            messages.append(message);
        }
    }
    NVLFeed* feed = refresh->originalFeed();
    UserInteraction::Alert alert;
    alert.name = QStringLiteral("refreshIconsAlert");
    alert.title = tr("Refresh Icons");
    // The feed may have been deleted while its icons were being fetched; the message then goes
    // without its name.
    alert.message = feed && !feed->isDeleted() ? tr("Some icons of “%1” couldn't be refreshed.").arg(feed->name())
                                               : tr("Some icons couldn't be refreshed.");
    alert.informativeText = messages.join(QLatin1Char('\n'));
    Alert::show(alert, window(), {});
}

void NVLSidebarController::setPublishingNotificationCenter(nvl::NotificationCenter& center)
{
    // The model is given the new progress object before the old one is deleted, so it never points
    // to a deleted one.
    SidebarPublishProgress* previous = std::exchange(m_publishProgress, new SidebarPublishProgress(center, this));
    m_model->setPublishProgress(m_publishProgress);
    delete previous;
}

NVLSidebarErrorPopoverController* NVLSidebarController::errorPopover()
{
    // Created on first use and then kept, which also means its signals are connected only once.
    if (!m_errorPopover) {
        m_errorPopover = new NVLSidebarErrorPopoverController(this);
        connect(m_errorPopover, &NVLSidebarErrorPopoverController::showFeedDetailsRequested, this,
                &NVLSidebarController::showFeedDetailsRequested);
        connect(m_errorPopover, &NVLSidebarErrorPopoverController::showItemsRequested, this,
                &NVLSidebarController::showItemsWithErrorsRequested);
    }
    return m_errorPopover;
}

void NVLSidebarController::showFeedError(NVLFeed* feed)
{
    const QModelIndex index = m_model->indexForItem(feed);
    if (!index.isValid()) {
        return;
    }
    // The row must be visible before its rectangle is asked for: rows in closed folders have none,
    // and scrolling moves the others.
    expandParents(feed);
    m_outline->scrollTo(index);
    QStyleOptionViewItem option;
    option.initFrom(m_outline);
    option.rect = m_outline->visualRect(index);
    // The delegate's own layout gives the button's place, so the popover points at the button as
    // it is drawn.
    const QRect button = SidebarRowDelegate::layout(option, index).error;
    errorPopover()->setFeed(feed, index.data(SidebarOutlineModel::ErrorMessagesRole).toStringList());
    errorPopover()->showRelativeToRect(QRect(m_outline->viewport()->mapToGlobal(button.topLeft()), button.size()));
}

void NVLSidebarController::newFolder()
{
    NVLFolder* parent = m_model->rootFolder();
    qsizetype position = 0;
    // A clicked folder receives the new folder as its first child. A clicked or selected feed gets
    // it as the next sibling: for a feed at index 2 the folder goes to 3. With no target it
    // becomes the first row of the root folder.
    if (auto* folder = dynamic_cast<NVLFolder*>(m_clickedItem)) {
        parent = folder;
    } else if (NVLFolderItem* item = commandTarget(); item && item->parentFolder()) {
        parent = item->parentFolder();
        position = item->index() + 1;
    }
    nvl::ManagedObjectContext* context = m_library->managedObjectContext();
    auto* folder = context->insertNewObject<NVLFolder>(NVLFolder::entityName());
    if (!folder || !parent->insertChild(folder, position)) {
        return;
    }
    // The row exists only after this call; without it neither opening the parents nor the later
    // edit would find the folder.
    m_model->synchronize();
    expandParents(folder);
    // The name is typed at once, once the row exists.
    QTimer::singleShot(0, this, [this, folder] {
        const QModelIndex index = m_model->indexForItem(folder);
        if (index.isValid()) {
            m_outline->scrollTo(index);
            m_outline->edit(index);
        }
    });
}

void NVLSidebarController::renameSelection()
{
    if (NVLFolderItem* item = commandTarget()) {
        const QModelIndex index = m_model->indexForItem(item);
        if (index.isValid()) {
            m_outline->edit(index);
        }
    }
}

void NVLSidebarController::duplicateFeed()
{
    auto* feed = dynamic_cast<NVLFeed*>(commandTarget());
    if (!feed || !feed->parentFolder()) {
        return;
    }
    const nvl::Result<NVLFeed*> copy = FolderItemOperations::duplicateFeed(feed);
    if (!copy) {
        showOperationError(tr("The feed couldn't be duplicated."), copy.error());
        return;
    }
    // Set before synchronize(), because the row it inserts already runs rowsChanged(), which
    // selects the waiting copy.
    m_feedToSelectAfterRefresh = *copy;
    m_model->synchronize();
    // Covers a copy whose row was there before synchronize() and so raised no signal. If the copy
    // has been handled already, nothing is waiting and this call changes nothing.
    rowsChanged();
}

void NVLSidebarController::removeSelection()
{
    NVLFolderItem* target = commandTarget();
    if (auto* feed = dynamic_cast<NVLFeed*>(target)) {
        confirmRemoveFeed(feed);
    } else if (auto* folder = dynamic_cast<NVLFolder*>(target)) {
        confirmRemoveFolder(folder);
    }
}

void NVLSidebarController::copyFeedURL()
{
    if (auto* feed = dynamic_cast<NVLFeed*>(commandTarget())) {
        auto mimeData = std::make_unique<QMimeData>();
        if (feed->copyFeedURLToPasteboard(*mimeData)) {
            // The clipboard takes ownership of the data, hence the release. If the feed has no URL
            // to give, the clipboard keeps what it held.
            QGuiApplication::clipboard()->setMimeData(mimeData.release());
        }
    }
}

void NVLSidebarController::confirmRemoveFeed(NVLFeed* feed)
{
    UserInteraction::Alert alert =
        Alert::confirmation(QStringLiteral("removeFeedAlert"), tr("Remove Feed"),
                            tr("Are you sure you want to delete “%1”?").arg(feed->name()), tr("Remove"));
    const QString trash = tr("The feed's XML file will be moved to the Trash.");
    alert.informativeText = !feed->cloudShareData().isEmpty()
                                ? QStringLiteral("%1 %2").arg(tr("The feed will no longer be shared."), trash)
                                : trash;
    // The answer may come after the sidebar is gone or the feed was deleted some other way, so
    // both are checked again before anything is removed. Button 0 is the one that confirms.
    QPointer<NVLSidebarController> self = this;
    Alert::show(alert, window(), [self, feed](const UserInteraction::AlertAnswer& answer) {
        if (self && answer.button == 0 && !feed->isDeleted()) {
            self->removeFeed(feed);
        }
    });
}

// Walks the tree from top to bottom as the user sees it. Feeds inside a closed folder are left
// out: with F1, closed folder A holding F2, and F3, the result is F1, F3.
QList<NVLFeed*> NVLSidebarController::feedsInRowOrder(const QModelIndex& parent) const
{
    QList<NVLFeed*> feeds;
    for (int row = 0; row < m_model->rowCount(parent); ++row) {
        const QModelIndex index = m_model->index(row, 0, parent);
        if (auto* feed = dynamic_cast<NVLFeed*>(m_model->itemForIndex(index))) {
            feeds.append(feed);
        } else if (m_outline->isExpanded(index)) {
            feeds += feedsInRowOrder(index);
        }
    }
    return feeds;
}

void NVLSidebarController::removeFeed(NVLFeed* feed)
{
    // The row above takes the selection; the first row gives it to the one below.
    if (feed == m_selectedFeed) {
        // The neighbour is found while the row still exists. If it is a folder, the selection
        // becomes empty, because only feeds can be selected.
        const QModelIndex index = m_model->indexForItem(feed);
        QModelIndex neighbour = m_outline->indexAbove(index);
        if (!neighbour.isValid()) {
            neighbour = m_outline->indexBelow(index);
        }
        auto* next = neighbour.isValid() ? dynamic_cast<NVLFeed*>(m_model->itemForIndex(neighbour)) : nullptr;
        selectFeed(next);
    }
    if (const nvl::Result<void> removed = FolderItemOperations::removeFolderItems({feed}); !removed) {
        showOperationError(tr("The feed couldn't be removed."), removed.error());
    }
    // Runs after a failure too, so the outline shows whatever the library now holds.
    m_model->synchronize();
}

NVLFeed* NVLSidebarController::firstFeedOutside(NVLFolder* folder) const
{
    // Skips feeds at any depth below the folder. Null means that no visible feed would remain, and
    // the selection is then cleared.
    for (NVLFeed* feed : feedsInRowOrder()) {
        if (!feed->isDescendentOfFolder(folder)) {
            return feed;
        }
    }
    return nullptr;
}

void NVLSidebarController::confirmRemoveFolder(NVLFolder* folder)
{
    if (folder->isRootFolder()) {
        return;
    }
    // A folder without feeds is removed without asking, since no feed would go to the Trash.
    if (folder->totalNumberOfFeeds() == 0) {
        removeFolder(folder);
        return;
    }
    UserInteraction::Alert alert =
        Alert::confirmation(QStringLiteral("removeFolderAlert"), tr("Remove Folder"),
                            tr("Are you sure you want to delete “%1”?").arg(folder->name()), tr("Remove"));
    alert.informativeText = tr("The feeds the folder contains will be moved to the Trash.");
    QPointer<NVLSidebarController> self = this;
    Alert::show(alert, window(), [self, folder](const UserInteraction::AlertAnswer& answer) {
        if (self && answer.button == 0 && !folder->isDeleted()) {
            self->removeFolder(folder);
        }
    });
}

void NVLSidebarController::removeFolder(NVLFolder* folder)
{
    if (m_selectedFeed && m_selectedFeed->isDescendentOfFolder(folder)) {
        // The choice is made before the removal and also kept for reloadOutline() below, which
        // makes that feed's row current again once the rows have changed.
        m_feedToSelectAfterRefresh = firstFeedOutside(folder);
        selectFeed(m_feedToSelectAfterRefresh);
    }
    if (const nvl::Result<void> removed = FolderItemOperations::removeFolderItems({folder}); !removed) {
        showOperationError(tr("The folder couldn't be removed."), removed.error());
    }
    reloadOutline();
}

void NVLSidebarController::showOperationError(const QString& message, const nvl::Error& error)
{
    UserInteraction::Alert alert;
    alert.name = QStringLiteral("sidebarOperationAlert");
    alert.message = message;
    alert.informativeText = error.localizedDescription();
    Alert::show(alert, window(), {});
}
