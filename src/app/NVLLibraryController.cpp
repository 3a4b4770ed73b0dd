/*
 * Builds the library window, a sidebar beside a stack of feed, items and settings views, and runs
 * its commands. The sidebar owns the feed selection, which sidebarDidChangeSelectedFeed() passes
 * to the views and the toolbar. A triggered menu command goes through routeCommand() along the
 * focused widget's chain and arrives in perform() when this window is its target;
 * validateCommands() then refreshes the actions from a commandState() snapshot. Sheets and file
 * dialogs answer later, so insertions remember a folder's ID and reloads a feed's ID, and look the
 * object up again.
 */
#include "app/NVLLibraryController.h"

#include "app/NVLAppCommands.h"
#include "app/NVLCloudSharingCommands.h"
#include "app/NVLItemsController.h"
#include "app/NVLPublishCommands.h"
#include "app/NVLReorderItemsController.h"
#include "app/NVLReplaceLinksController.h"
#include "app/NVLShareMenu.h"
#include "app/NVLSidebarController.h"
#include "app/NVLWebPageLinksController.h"
#include "app/activity/NVLPublishToolbarButton.h"
#include "app/activity/NVLPublishingProgressPopoverController.h"
#include "app/legacyimport/NVLLegacyImportCommands.h"
#include "appcore/FeedSharingRules.h"
#include "appcore/ItemsListQuery.h"
#include "appcore/LibraryToolbarItems.h"
#include "appcore/LibraryWindowRestoration.h"
#include "appcore/NVLFirstRunSheet.h"
#include "appcore/PublishCommandRules.h"
#include "appcore/ShareServices.h"
#include "feedsettings/content/NVLFeedController.h"
#include "feedsettings/newfeed/NVLDownloadFeedPanel.h"
#include "feedsettings/newfeed/NVLNewFeedWindowController.h"
#include "feedsettings/newfeed/NVLReloadFeedPanel.h"
#include "feedsettings/publishing/NVLPublishSetupController.h"
#include "feedsettings/settings/NVLSettingsController.h"
#include "itemeditor/NVLItemWindowManager.h"
#include "library/NVLLibraryManager.h"
#include "model/NVLFolder.h"
#include "model/NVLLibrary.h"
#include "model/NVLLibraryObject.h"
#include "model/NVLRootFolder.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedItem.h"
#include "model/feed/NVLFeedSettings.h"
#include "model/feed/NVLItemEnclosure.h"
#include "model/feedxml/NVLFeedXMLWriter.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/foundation/UndoManager.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/store/ManagedObjectContext.h"
#include "preview/NVLPreviewController.h"
#include "publishing/NVLPublishingManager.h"
#include "retrieval/NVLFeedAssetsManager.h"
#include "retrieval/NVLReloadFeedOperation.h"
#include "useroperations/FolderItemOperations.h"
#include "useroperations/ItemOperations.h"
#include "widgets/Alert.h"
#include "widgets/FormWheelFilter.h"
#include "widgets/NVLIcons.h"
#include "widgets/NVLToolbar.h"
#include "widgets/WindowExtensions.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QScreen>
#include <QSplitter>
#include <QStackedWidget>
#include <QVBoxLayout>

using LibraryWindowCommands::Command;
namespace Restoration = LibraryWindowRestoration;

namespace {

// These sizes apply when no usable saved arrangement exists. Of the 1100 pixels the sidebar takes
// 220 and the items list 290, which leaves 590 for the preview.
constexpr int DefaultWidth = 1100;
constexpr int DefaultHeight = 700;
constexpr int SidebarWidth = 220;
constexpr int ItemsListWidth = 290;

// exportFeed() compares this whole string with the dialog's selected filter to choose the format,
// so the dialog and the comparison must use the same constant.
const QString FeedDocumentFilter = QStringLiteral("Nivolo feed document (*.nvlfeed)");
// Every kind of feed file the import reads (as the desktop file offers them).
const QString FeedXMLFilter = QStringLiteral("RSS, Atom and RDF feeds (*.xml *.rss *.atom *.rdf)");

// A library without a root folder counts as empty too. The root's direct children decide, so one
// folder without feeds already makes the library not empty and keeps the first-run sheet away.
bool libraryIsEmpty(NVLLibrary* library)
{
    return library->rootFolder() == nullptr || library->rootFolder()->orderedChildren().isEmpty();
}

// Keeps the order of the identifiers and leaves out those that find nothing or find something
// other than a feed (the cast gives null), so the result can be shorter than the list passed in.
QList<NVLFeed*> feedsWithIdentifiers(NVLLibrary* library, const QStringList& identifiers)
{
    QList<NVLFeed*> feeds;
    for (const QString& identifier : identifiers) {
        if (auto* feed = dynamic_cast<NVLFeed*>(NVLLibraryObject::libraryObjectForEntityName(
                NVLFeed::entityName(), library->managedObjectContext(), identifier))) {
            feeds.append(feed);
        }
    }
    return feeds;
}

} // namespace

// Inserting a map overwrites equal keys, so a default of the sidebar would win over one of the
// items view, and both over the window's own.
QVariantMap NVLLibraryController::defaultPreferences()
{
    QVariantMap defaults{{Restoration::ViewModeKey, int(ItemsViewMode)}};
    defaults.insert(NVLItemsController::defaultPreferences());
    defaults.insert(NVLSidebarController::defaultPreferences());
    return defaults;
}

NVLLibraryController::NVLLibraryController(NVLLibrary* library, LibraryAccess& libraryManager,
                                           const EditorServices& services, QWidget* parent)
    : QMainWindow(parent), m_library(library), m_libraryManager(libraryManager), m_services(services)
{
    setObjectName(Restoration::LibraryWindowName);
    setWindowTitle(QStringLiteral("Nivolo"));
    m_splitter = new QSplitter(Qt::Horizontal, this);
    m_splitter->setObjectName(QStringLiteral("NVLLibrarySplitView"));
    // Toggle Sidebar sets the sidebar's size to 0. Although the sidebar has a minimum width, that
    // hides it because the splitter's children may collapse.
    m_splitter->setChildrenCollapsible(true);
    m_sidebarArea = new QWidget(m_splitter);
    m_sidebarArea->setObjectName(QStringLiteral("sidebar"));
    m_sidebarArea->setAccessibleName(tr("Sidebar"));
    m_sidebarArea->setLayout(new QVBoxLayout);
    m_sidebarArea->layout()->setContentsMargins(0, 0, 0, 0);
    // The minimum follows the font: 16 average characters make 112 pixels at an average width of
    // 7.
    m_sidebarArea->setMinimumWidth(fontMetrics().averageCharWidth() * 16);
    m_sidebarController = new NVLSidebarController(library, m_services, m_sidebarArea);
    m_sidebarArea->layout()->addWidget(m_sidebarController);
    connect(m_sidebarController, &NVLSidebarController::selectedFeedChanged, this,
            &NVLLibraryController::sidebarDidChangeSelectedFeed);
    // The result tells the sidebar whether the file became a feed; importFileAtURL() has then
    // already shown any error.
    m_sidebarController->importFeedFile = [this](const QUrl& url, NVLFolder* folder, int index) {
        return importFileAtURL(url, folder, index);
    };
    // The feed error popover's buttons: the feed's details, or only its items with errors.
    m_sidebarController->showPublishProgress = [this](const std::shared_ptr<NVLPublishOperation>& operation,
                                                      const QRect& ring) { showPublishProgress(operation, ring); };
    // A request from the sidebar does not pass through validateCommands(), so the sharing rule is
    // checked here before anything starts. Without a cloud coordinator there are no sharing
    // commands and the request does nothing.
    m_sidebarController->shareFeed = [this](NVLFeed* feed) {
        if (m_sharingCommands && FeedSharingRules::commandEnabled(true, m_library->storeInCloudDatabase(),
                                                                  m_library->firstCloudStoreCompleted())) {
            m_sharingCommands->performCloudSharing(feed);
        }
    };
    connect(m_sidebarController, &NVLSidebarController::showFeedDetailsRequested, this, [this](NVLFeed* feed) {
        m_sidebarController->selectFeed(feed);
        setCurrentViewMode(FeedViewMode);
    });
    // The feed is selected before the filter is switched on, so that errors-only applies to the
    // list of this feed and not to that of the feed shown before.
    connect(m_sidebarController, &NVLSidebarController::showItemsWithErrorsRequested, this, [this](NVLFeed* feed) {
        m_sidebarController->selectFeed(feed);
        setCurrentViewMode(ItemsViewMode);
        m_itemsController->setShowErrorsOnly(true);
        validateCommands();
    });
    m_detail = new QStackedWidget(m_splitter);
    m_detail->setObjectName(QStringLiteral("detail"));
    m_itemsController = new NVLItemsController(library, m_services, m_detail);
    m_itemsController->saveLibrary = ItemOperations::savingLibrary(m_libraryManager);
    m_feedController = new NVLFeedController(library, services, m_detail);
    // The order of the pages is part of the view modes: setCurrentViewMode() uses the mode as the
    // index into this stack. A page inserted between these would shift the ones after it.
    m_detail->addWidget(m_feedController);
    m_detail->addWidget(m_itemsController);
    m_settingsController = new NVLSettingsController(library, services, m_detail);
    m_detail->addWidget(m_settingsController);
    // The sidebar must be the splitter's first pane and the detail its second:
    // isSidebarCollapsed() and the saved sizes go by position. The stretch factor below gives
    // extra window width to the detail.
    m_splitter->addWidget(m_sidebarArea);
    m_splitter->addWidget(m_detail);
    m_splitter->setStretchFactor(1, 1);
    setCentralWidget(m_splitter);

    m_toolbar = new NVLToolbar(LibraryToolbarItems::rules(), m_services.defaults, this);
    m_toolbar->searchField()->setAccessibleName(tr("Search items"));
    addToolBar(m_toolbar);
    // Needs the items controller, whose list gets the context menu, and the toolbar, which gets
    // the actions. It also makes m_editorMenuAction, which setFeedEditorMenu() on the next line
    // uses.
    buildMenus();
    setFeedEditorMenu(m_feedController->editorMenu());
    connect(m_toolbar, &NVLToolbar::searchRequested, this, [this](const QString& text) {
        // Typing a search brings up the items it filters. Clearing the field changes the filter
        // alone and leaves the user in the current view.
        if (!text.isEmpty()) {
            setCurrentViewMode(ItemsViewMode);
        }
        m_itemsController->setSearchString(text);
    });
    connect(m_itemsController, &NVLItemsController::selectionChanged, this, &NVLLibraryController::validateCommands);
    // The command chain starts at the focused widget.
    connect(qApp, &QApplication::focusChanged, this, [this] {
        // The signal belongs to the whole application, so focus moving in another window arrives
        // here as well. Such changes are passed over, and changeEvent() validates once this window
        // becomes active again.
        if (isActiveWindow()) {
            validateCommands();
        }
    });
    connect(m_splitter, &QSplitter::splitterMoved, this, &NVLLibraryController::validateCommands);
    connect(m_splitter, &QSplitter::splitterMoved, this, &NVLLibraryController::updateToolbarTracking);
    connect(m_itemsController->splitView(), &QSplitter::splitterMoved, this,
            &NVLLibraryController::updateToolbarTracking);

    // Whether the library is empty has a say here, so the mode used can differ from the stored
    // one.
    const int mode =
        Restoration::restorableViewMode(m_services.defaults.value(Restoration::ViewModeKey), libraryIsEmpty(library));
    // No mode has this value, so the call below cannot return early as unchanged, and the page,
    // the editor menu and the commands all get their first update.
    m_currentViewMode = -1;
    setCurrentViewMode(mode);
    updateFeedTitles();
    // A wheel turned over a pop-up of the tabs or of a sheet on the window changes no setting
    // while the pop-up does not have the focus.
    FormWheelFilter::install(this);
    // Nothing done while building the window can be undone.
    if (nvl::UndoManager* undo = library->managedObjectContext()->undoManager()) {
        // Changes still pending are processed before the clearing, so that they cannot add an undo
        // step after it.
        library->managedObjectContext()->processPendingChanges();
        undo->removeAllActions();
        updateUndoItems();
    }
}

NVLLibraryController::~NVLLibraryController()
{
    // The children go next, and the focus leaving one of them must not validate half a window.
    disconnect(qApp, &QApplication::focusChanged, this, nullptr);
}

// May come after the window is built: downloads and reloads read the member when they finish and
// skip fetching assets while it is null.
void NVLLibraryController::setFeedAssetsManager(NVLFeedAssetsManager* manager)
{
    m_feedAssetsManager = manager;
    m_feedController->setFeedAssetsManager(manager);
}

// Works in a fixed order. The table's commands fill m_actions first, the share menu follows, and
// then the context menu, toolbar and Edit menu take their actions from there. The editor menu
// comes last because it is placed relative to Help.
void NVLLibraryController::buildMenus()
{
    QHash<QString, QMenu*> menus;
    for (const LibraryWindowCommands::Menu& menu : LibraryWindowCommands::menuBarMenus()) {
        QMenu* added = menuBar()->addMenu(menu.title);
        added->setObjectName(menu.name.toLower() + QStringLiteral("Menu"));
        // A disabled command's tooltip says why it cannot run yet.
        added->setToolTipsVisible(true);
        menus.insert(menu.name, added);
    }
    auto* viewModes = new QActionGroup(this);
    // Each table entry becomes one action, shared by the menu bar, the context menu and the
    // toolbar. That is why validateCommands() can set a title or an enabled state once and have it
    // show in every place.
    for (const LibraryWindowCommands::Description& entry : LibraryWindowCommands::commandTable()) {
        auto* action = new QAction(entry.title, this);
        action->setObjectName(entry.identifier);
        action->setData(entry.tag);
        if (!entry.shortcut.isEmpty()) {
            action->setShortcut(QKeySequence(entry.shortcut, QKeySequence::PortableText));
        }
        // The identifier alone is not enough to name a command: view commands carry their mode in
        // the tag, which perform() reads back from the table. The ID is copied into the
        // connection, as the loop variable is gone by the time the action fires.
        const CommandID id{entry.identifier, entry.tag};
        connect(action, &QAction::triggered, this, [this, id] { routeCommand(id); });
        // The entry's menu must be one that menuBarMenus() lists. An unknown name gives a null
        // menu, which is used here without a check.
        if (entry.separatorBefore) {
            menus.value(entry.menu)->addSeparator();
        }
        menus.value(entry.menu)->addAction(action);
        m_actions.insert(entry.command, action);
        if (entry.identifier == QLatin1String("changeViewMode")) {
            // An action group is exclusive by default, so checking one view mode unchecks the
            // others.
            viewModes->addAction(action);
        }
    }
    menus.value(QStringLiteral("File"))->addSeparator();
    QAction* quit = menus.value(QStringLiteral("File"))->addAction(tr("&Quit Nivolo"));
    // Ctrl+Q also where the desktop's key scheme names no Quit key.
    QList<QKeySequence> quitKeys = QKeySequence::keyBindings(QKeySequence::Quit);
    if (!quitKeys.contains(QKeySequence(Qt::CTRL | Qt::Key_Q))) {
        quitKeys.append(QKeySequence(Qt::CTRL | Qt::Key_Q));
    }
    quit->setShortcuts(quitKeys);
    connect(quit, &QAction::triggered, this, &NVLLibraryController::closeRequested);
    // Ctrl+Q quits also while a sheet is up (the first-run sheet on an empty library).
    WindowExtensions::carryIntoDialogs(this, quit);
    // The function reads the selection when it is called, not now, so one menu serves every later
    // selection. An item without an enclosure contributes an empty address in its place.
    m_shareMenu = new NVLShareMenu(
        [this] {
            QVariantList contents;
            for (NVLFeedItem* item : m_itemsController->selectedItems()) {
                const NVLItemEnclosure* enclosure = item->enclosure();
                contents.append(
                    ShareServices::sharingItems(item->title(), item->link(), enclosure ? enclosure->url() : QUrl()));
            }
            return contents;
        },
        this);
    m_shareMenu->setIcon(NVLIcons::icon(QStringLiteral("send-to")));
    menus.value(QStringLiteral("Item"))->addSeparator();
    menus.value(QStringLiteral("Item"))->addMenu(m_shareMenu);
    // The application's windows and help, as every window's menu bar ends.
    m_applicationActions.append(addCommandMenus(menuBar(), NVLAppCommands::applicationMenus(),
                                                [this](const CommandID& command) { routeCommand(command); }));
    const QHash<Command, QString> iconNames{
        {Command::ShowFeedView, QStringLiteral("text-x-generic")},
        {Command::ShowItemsView, QStringLiteral("view-list")},
        {Command::ShowSettingsView, QStringLiteral("emblem-system")},
        {Command::NewItem, QStringLiteral("document-new")},
        {Command::ReloadFeed, QStringLiteral("view-refresh")},
        {Command::PublishFeed, QStringLiteral("document-send")},
        {Command::ToggleSidebar, QStringLiteral("sidebar-show")},
        {Command::NewFeed, QStringLiteral("list-add")},
        {Command::ShowWebPageLinksPanel, QStringLiteral("insert-link")},
    };
    for (auto it = iconNames.cbegin(); it != iconNames.cend(); ++it) {
        // Each command listed above needs an entry in the command table, as a missing one would
        // give a null action here.
        m_actions.value(it.key())->setIcon(NVLIcons::icon(it.value()));
    }
    buildItemsListMenu();
    buildToolbar(menus.value(QStringLiteral("View")));
    buildUndoItems(menus.value(QStringLiteral("Edit")));
    // Shown only while the Feed view offers an editor menu; item windows have a menu of their own.
    const QMenu* help = menuBar()->findChild<QMenu*>(QStringLiteral("helpMenu"));
    // Goes just before Help, which is found by its object name and so must already be in the bar.
    // The empty menu given here is replaced in updateEditorMenu() when there is an editor menu to
    // show.
    m_editorMenuAction = menuBar()->insertMenu(help->menuAction(), new QMenu(tr("Edi&tor"), this));
    m_editorMenuAction->setObjectName(QStringLiteral("editorMenu"));
    m_editorMenuAction->setVisible(false);
}

void NVLLibraryController::buildItemsListMenu()
{
    m_itemsListMenu = new QMenu(this);
    m_itemsListMenu->setObjectName(QStringLiteral("itemsListMenu"));
    m_itemsListMenu->setToolTipsVisible(true);
    m_itemsListMenu->addActions(
        {m_actions.value(Command::DuplicateItem), m_actions.value(Command::RemoveSelectedItems)});
    m_itemsListMenu->addSeparator();
    m_itemsListMenu->addActions({m_actions.value(Command::MoveItemUp), m_actions.value(Command::MoveItemDown)});
    m_itemsListMenu->addSeparator();
    m_itemsListMenu->addMenu(m_shareMenu);
    QListView* list = m_itemsController->listView();
    list->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(list, &QWidget::customContextMenuRequested, this, [this, list](const QPoint& position) {
        // The row is selected first and the commands are validated next, so that the menu opens
        // with states that fit the row under the pointer. The position is in the list's viewport
        // coordinates, hence the mapping through the viewport.
        m_itemsController->selectRowForContextMenu(position);
        validateCommands();
        m_itemsListMenu->popup(list->viewport()->mapToGlobal(position));
    });
}

// Makes a toolbar item that runs nothing itself and opens a menu of existing command actions.
// Recording it in m_menuItemActions lets validateCommands() disable the item when none of its
// commands can run.
QAction* NVLLibraryController::makeMenuItem(const QString& identifier, const QString& iconName,
                                            const QList<Command>& commands)
{
    auto* action = new QAction(NVLIcons::icon(iconName), LibraryToolbarItems::label(identifier), this);
    action->setObjectName(identifier);
    auto* menu = new QMenu(this);
    for (Command command : commands) {
        menu->addAction(m_actions.value(command));
    }
    action->setMenu(menu);
    m_menuItemActions.insert(action, commands);
    return action;
}

// Registers the button factory and the actions before restoreConfiguration() runs, so that the
// saved arrangement finds them. The table's actions must exist by now, because the items below are
// put together from them.
void NVLLibraryController::buildToolbar(QMenu* viewMenu)
{
    namespace Items = LibraryToolbarItems;
    auto* share = new QAction(NVLIcons::icon(QStringLiteral("send-to")), Items::label(Items::Share), this);
    share->setMenu(m_shareMenu);
    m_toolbarPublishAction =
        new QAction(NVLIcons::icon(QStringLiteral("document-send")), Items::label(Items::Publish), this);
    m_toolbarPublishAction->setObjectName(QStringLiteral("toolbarPublish"));
    connect(m_toolbarPublishAction, &QAction::triggered, this, [this] {
        // The toolbar publishes with true where the Publish menu command passes false. Without a
        // publishing manager the click does nothing.
        if (m_publishCommands) {
            m_publishCommands->publish(true);
        }
        validateCommands();
    });
    // The Publish button draws the selected feed's publish; the toolbar may make it again.
    m_toolbar->setButtonFactory(Items::Publish, [this](QWidget* parent) {
        // A button made later starts with the manager and feed of that moment. Changes after that
        // are pushed to it by setPublishingManager() and sidebarDidChangeSelectedFeed().
        auto* button = new NVLPublishToolbarButton(parent);
        button->setPublishingManager(m_publishingManager);
        button->setFeed(m_selectedFeed);
        return button;
    });
    m_toolbar->setItemActions(
        {{Items::Compose, makeMenuItem(Items::Compose, QStringLiteral("document-new"),
                                       {Command::NewItem, Command::NewItemWithEnclosure})},
         {Items::Add, makeMenuItem(Items::Add, QStringLiteral("list-add"),
                                   {Command::NewFeed, Command::NewFolder, Command::DownloadFeed, Command::ImportFile})},
         {Items::Links, makeMenuItem(Items::Links, QStringLiteral("insert-link"),
                                     {Command::ShowWebPageLinksPanel, Command::ReplaceLinks, Command::CopyFeedURL,
                                      Command::CopyOriginalFeedURL})},
         {Items::Publish, m_toolbarPublishAction},
         {Items::Reload, m_actions.value(Command::ReloadFeed)},
         {Items::ToggleSidebar, m_actions.value(Command::ToggleSidebar)},
         {Items::Share, share}},
        {{Items::ViewMode,
          {m_actions.value(Command::ShowFeedView), m_actions.value(Command::ShowItemsView),
           m_actions.value(Command::ShowSettingsView)}}});
    m_toolbar->restoreConfiguration();
    viewMenu->addSeparator();
    QAction* customize = viewMenu->addAction(tr("Customi&ze Toolbar…"));
    connect(customize, &QAction::triggered, m_toolbar, &NVLToolbar::runCustomizationPalette);
}

void NVLLibraryController::buildUndoItems(QMenu* editMenu)
{
    m_undoAction = new QAction(LibraryWindowCommands::undoMenuTitle(false, {}), this);
    m_undoAction->setObjectName(QStringLiteral("undo"));
    m_undoAction->setShortcut(QKeySequence::Undo);
    m_redoAction = new QAction(LibraryWindowCommands::undoMenuTitle(true, {}), this);
    m_redoAction->setObjectName(QStringLiteral("redo"));
    m_redoAction->setShortcut(QKeySequence::Redo);
    const QList<QAction*> existing = editMenu->actions();
    // Both go before the menu's first action, with a separator after them. For an empty menu
    // value(0) is null, and Qt then adds them at the end.
    editMenu->insertActions(existing.value(0), {m_undoAction, m_redoAction});
    editMenu->insertSeparator(existing.value(0));
    // The window's undo is the library's: every edit of its objects is one step.
    if (nvl::UndoManager* undo = m_library->managedObjectContext()->undoManager()) {
        connect(m_undoAction, &QAction::triggered, undo, [undo] { undo->undo(); });
        connect(m_redoAction, &QAction::triggered, undo, [undo] { undo->redo(); });
        // Undoing, redoing, a closed group and a checkpoint can each change what comes next, so
        // the titles and states are read again after every one of them.
        for (auto signal : {&nvl::UndoManager::didUndo, &nvl::UndoManager::didRedo,
                            &nvl::UndoManager::didCloseUndoGroup, &nvl::UndoManager::checkpoint}) {
            connect(undo, signal, this, &NVLLibraryController::updateUndoItems);
        }
    }
    connect(editMenu, &QMenu::aboutToShow, this, &NVLLibraryController::updateUndoItems);
    updateUndoItems();
}

// Safe to call without an undo manager: both items are then disabled and carry their plain titles,
// with no action name.
void NVLLibraryController::updateUndoItems()
{
    const nvl::UndoManager* undo = m_library->managedObjectContext()->undoManager();
    m_undoAction->setEnabled(undo && undo->canUndo());
    m_redoAction->setEnabled(undo && undo->canRedo());
    m_undoAction->setText(LibraryWindowCommands::undoMenuTitle(false, undo ? undo->undoActionName() : QString()));
    m_redoAction->setText(LibraryWindowCommands::undoMenuTitle(true, undo ? undo->redoActionName() : QString()));
}

// Takes the Feed view's editor menu, or null for none. The pointer also turns null when the menu
// is destroyed, which updateEditorMenu() takes as no menu.
void NVLLibraryController::setFeedEditorMenu(QMenu* menu)
{
    m_feedEditorMenu = menu;
    updateEditorMenu();
}

void NVLLibraryController::updateEditorMenu()
{
    const bool shown = LibraryWindowCommands::showsEditorMenu(m_currentViewMode, !m_feedEditorMenu.isNull());
    if (shown) {
        // The menu is attached while it is to be shown. When hidden, the action keeps whatever
        // menu it had, which does no harm because the user cannot open it.
        m_editorMenuAction->setMenu(m_feedEditorMenu);
    }
    m_editorMenuAction->setVisible(shown);
}

void NVLLibraryController::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    // Commands and the editor menu are brought up to date when the window becomes active, since
    // focus changes made while it was inactive were passed over.
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) {
        updateEditorMenu();
        validateCommands();
    }
}

// Tells the toolbar where the sidebar and the items list end, in the toolbar's own coordinates, so
// that its separators can follow the panes. It must run after whatever moves those edges: splitter
// drags, window resizing, a change of view and the sidebar toggle.
void NVLLibraryController::updateToolbarTracking()
{
    const auto rightEdge = [this](const QWidget* pane) {
        // -1 stands for a pane that is absent, hidden or without width. Before the window is first
        // shown that holds for both panes, which is why showWindow() measures again.
        if (!pane || !pane->isVisible() || pane->width() == 0) {
            return -1;
        }
        return m_toolbar->mapFromGlobal(pane->mapToGlobal(QPoint(pane->width(), 0))).x();
    };
    // The list has an edge to follow in the Items view alone; in the other views the null pane
    // gives -1.
    const QWidget* itemsList = m_currentViewMode == ItemsViewMode ? m_itemsController->splitView()->widget(0) : nullptr;
    m_toolbar->setTrackingEdges(
        {{LibraryToolbarItems::SidebarTrackingSeparator, isSidebarCollapsed() ? -1 : rightEdge(m_sidebarArea)},
         {LibraryToolbarItems::ItemsTrackingSeparator, rightEdge(itemsList)}});
}

void NVLLibraryController::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    updateToolbarTracking();
}

// Ignores the current mode and values outside the range from feed to settings, so a bad stored
// number cannot pick a page that does not exist. The mode is written to the defaults at each
// change, and not with the window state.
void NVLLibraryController::setCurrentViewMode(int mode)
{
    if (mode == m_currentViewMode || mode < FeedViewMode || mode > SettingsViewMode) {
        return;
    }
    m_currentViewMode = mode;
    m_detail->setCurrentIndex(mode);
    updateToolbarTracking();
    // Null until buildMenus() has made the editor menu's action.
    if (m_editorMenuAction) {
        updateEditorMenu();
    }
    m_services.defaults.setValue(Restoration::ViewModeKey, mode);
    validateCommands();
}

// Serves both as the sidebar's signal handler and as the way for other code here to select a feed.
// A feed the sidebar does not have selected is handed to it first; its signal then calls this
// method again, and that second pass updates the views. A null feed clears them the same way.
void NVLLibraryController::sidebarDidChangeSelectedFeed(NVLFeed* feed)
{
    // The sidebar owns the selection: it tells the window back through its signal.
    if (m_sidebarController->selectedFeed() != feed) {
        m_sidebarController->selectFeed(feed);
        return;
    }
    m_selectedFeed = feed;
    m_itemsController->setSelectedFeed(feed);
    // Re-targeted, never rebuilt: pending text goes to the feed it was typed for first.
    m_feedController->setSelectedFeed(feed);
    m_settingsController->setSelectedFeed(feed);
    if (auto* publish = publishToolbarButton()) {
        publish->setFeed(feed);
    }
    if (m_toolbar->searchField()) {
        // Each feed starts without a search. The field is cleared silently, and the list's search
        // string is then set directly below.
        const QSignalBlocker blocker(m_toolbar->searchField());
        m_toolbar->searchField()->clear();
    }
    m_itemsController->setSearchString({});
    updateFeedTitles();
    validateCommands();
}

bool NVLLibraryController::isSidebarCollapsed() const
{
    return m_splitter->sizes().value(0) == 0;
}

void NVLLibraryController::updateFeedTitles()
{
    const QString title = m_selectedFeed ? m_selectedFeed->name() : tr("No Feed Selected");
    setWindowTitle(m_selectedFeed ? QStringLiteral("%1 — Nivolo").arg(title) : QStringLiteral("Nivolo"));
}

// Selects the first saved feed that still exists, and then those saved items found in the selected
// feed. The feed must come first because the items are looked up in it.
void NVLLibraryController::restoreFeedIDs(const QStringList& feedIDs, const QStringList& itemIDs)
{
    const QList<NVLFeed*> feeds = feedsWithIdentifiers(m_library, feedIDs);
    if (!feeds.isEmpty()) {
        sidebarDidChangeSelectedFeed(feeds.first());
    }
    if (itemIDs.isEmpty() || !m_selectedFeed) {
        return;
    }
    QList<NVLFeedItem*> items;
    // Going through the feed's items drops identifiers that no longer exist, and the selection
    // follows the feed's order and not the saved one.
    for (NVLFeedItem* item : m_selectedFeed->items()) {
        if (itemIDs.contains(item->identifier())) {
            items.append(item);
        }
    }
    m_itemsController->selectItems(items);
}

void NVLLibraryController::showWindow()
{
    // Restoring happens once, at the first showing. The outline is loaded before the selection
    // because the feed is selected through the sidebar. The saved IDs are then dropped, so a later
    // call just brings the window forward and keeps the user's selection.
    if (!m_shown) {
        m_shown = true;
        restoreFrame();
        m_sidebarController->reloadOutline();
        restoreFeedIDs(m_feedIDsToRestore, m_itemIDsToRestore);
        m_feedIDsToRestore.clear();
        m_itemIDsToRestore.clear();
    }
    show();
    raise();
    activateWindow();
    updateToolbarTracking();
    if (libraryIsEmpty(m_library)) {
        // Once the window arrangement is restored (the window raised), so that the sheet is on top.
        QMetaObject::invokeMethod(
            this, [this] { showFirstRunSheetIfEmpty(); }, Qt::QueuedConnection);
    }
    // In the Items view the keyboard starts in the items pane; other views keep the focus Qt gave
    // them.
    if (m_currentViewMode == ItemsViewMode) {
        m_itemsController->firstResponderView()->setFocus();
    }
}

// Does nothing until a first-run sheet has been supplied. The answer arrives in
// firstRunSheetDidEnd().
void NVLLibraryController::showFirstRunSheet()
{
    if (m_firstRunSheet) {
        m_firstRunSheet->showFirstRunSheet(
            this, [this](int code, NVLFeed* createdFeed) { firstRunSheetDidEnd(code, createdFeed); });
    }
}

// Turns the sheet's result code into an action. ShowAgain opens the sheet once more, and a created
// feed goes to the place that is current when the sheet ends. A missing feed is passed over.
void NVLLibraryController::firstRunSheetDidEnd(int code, NVLFeed* createdFeed)
{
    using LibraryWindowCommands::FirstRunAction;
    // The commands run once the sheet has closed.
    const auto later = [this](Command command) {
        QMetaObject::invokeMethod(
            this,
            [this, command] {
                routeCommand({LibraryWindowCommands::description(command).identifier, 0});
            },
            Qt::QueuedConnection);
    };
    switch (LibraryWindowCommands::firstRunAction(code)) {
    case FirstRunAction::Quit:
        Q_EMIT closeRequested();
        break;
    case FirstRunAction::InsertCreatedFeed:
        if (createdFeed) {
            insertNewFeed(createdFeed, insertionPoint());
        }
        break;
    case FirstRunAction::ImportFile:
        importFile();
        break;
    case FirstRunAction::DownloadFeed:
        later(Command::DownloadFeed);
        break;
    case FirstRunAction::ImportDefaultLegacyLibrary:
        later(Command::ImportDefaultLegacyLibrary);
        break;
    case FirstRunAction::ImportLegacyLibrary:
        later(Command::ImportLegacyLibrary);
        break;
    case FirstRunAction::Nothing:
        break;
    case FirstRunAction::ShowAgain:
        showFirstRunSheet();
        break;
    }
}

// The frame goes first, because the fallback sizes of both splitters are worked out from width().
// At the default 1100 the sidebar split becomes 220 and 880, and the detail split 290 and 590.
void NVLLibraryController::restoreFrame()
{
    nvl::UserDefaults& defaults = m_services.defaults;
    QList<QRect> screens;
    for (const QScreen* screen : QGuiApplication::screens()) {
        screens.append(screen->availableGeometry());
    }
    // The screens' available areas are passed along, so that a frame saved on a screen now gone
    // can be turned down; the default size is used then.
    const std::optional<QRect> frame =
        Restoration::restorableFrame(defaults.stringForKey(Restoration::LibraryWindowFrameKey), screens);
    if (frame) {
        setGeometry(*frame);
    } else {
        resize(DefaultWidth, DefaultHeight);
    }
    const QByteArray sidebarSplit = defaults.dataForKey(Restoration::LibrarySplitViewKey);
    // restoreState() returns false for data it cannot read, so damaged data ends in the default
    // sizes just as missing data does.
    if (sidebarSplit.isEmpty() || !m_splitter->restoreState(sidebarSplit)) {
        m_splitter->setSizes({SidebarWidth, width() - SidebarWidth});
    }
    const QByteArray detailSplit = defaults.dataForKey(Restoration::DetailSplitViewKey);
    if (detailSplit.isEmpty() || !m_itemsController->splitView()->restoreState(detailSplit)) {
        m_itemsController->splitView()->setSizes({ItemsListWidth, width() - SidebarWidth - ItemsListWidth});
    }
}

// Writes the three values that restoreFrame() reads. geometry() here pairs with setGeometry()
// there: both leave out the window manager's border, so the window does not shift by a title bar
// from one run to the next.
void NVLLibraryController::saveWindowState() const
{
    nvl::UserDefaults& defaults = m_services.defaults;
    defaults.setValue(Restoration::LibraryWindowFrameKey, Restoration::frameString(geometry()));
    defaults.setValue(Restoration::LibrarySplitViewKey, m_splitter->saveState());
    defaults.setValue(Restoration::DetailSplitViewKey, m_itemsController->splitView()->saveState());
}

// Collects everything the command rules look at into one value, without changing the window.
// Fields that need a feed or a selected item keep the defaults of State when there is none, so a
// new field should have a default that suits an empty window.
LibraryWindowCommands::State NVLLibraryController::commandState() const
{
    LibraryWindowCommands::State state;
    state.viewMode = m_currentViewMode;
    state.sidebarCollapsed = isSidebarCollapsed();
    state.showDrafts = m_itemsController->showDrafts();
    state.showErrorsOnly = m_itemsController->showErrorsOnly();
    state.canShowErrorsOnly = m_itemsController->canShowErrorsOnly();
    state.selectedItemCount = m_itemsController->selectedItems().size();
    state.canDuplicateSelection = m_itemsController->canDuplicateSelection();
    state.canRemoveSelection = m_itemsController->canRemoveSelection();
    state.searchString = m_itemsController->searchString();
    state.canImportDefaultLegacyLibrary = m_legacyImportCommands && NVLLegacyImportCommands::canImportDefaultLibrary();
    if (const QList<NVLFeedItem*> selected = m_itemsController->selectedItems(); !selected.isEmpty()) {
        // Its position, not its itemOrder: additions leave gaps between the numbers.
        const NVLFeed* feed = selected.first()->feed();
        // In a feed whose items are numbered 0, 5 and 9, the last one gets 2 here. An item without
        // a feed gives -1.
        state.firstSelectedItemOrder = feed ? feed->items().indexOf(selected.first()) : -1;
        // Preview types belong to one item, so a selection of several leaves them unset.
        if (selected.size() == 1) {
            state.availablePreviewTypes = selected.first()->availablePreviewTypes();
            state.effectivePreviewType = selected.first()->effectivePreviewType();
        }
    }
    if (NVLFeed* feed = m_selectedFeed) {
        state.hasFeed = true;
        NVLFeedSettings* settings = feed->settings();
        // A feed may have no settings, which is why each value taken from them checks the pointer
        // first.
        state.hasSourceURL = settings && !settings->sourceURL().isEmpty();
        state.sourceURLIsWebAddress = settings && PublishCommandRules::isPublicWebAddress(settings->sourceURL());
        state.feedIsPublishing = m_publishCommands && m_publishCommands->operationForFeed(feed) != nullptr;
        state.feedName = feed->name();
        state.feedIsLocalRecord = feed->isLocalRecord();
        // The library counts as being in the cloud only while there are sharing commands to act on
        // it, that is, after setCloudCoordinator() was given a coordinator.
        state.libraryInCloud = m_sharingCommands && m_library && m_library->storeInCloudDatabase();
        state.firstCloudStoreCompleted = m_library && m_library->firstCloudStoreCompleted();
        state.usesPodcastsExtension = settings && settings->usePodcastsExtension();
        state.itemsSortKey = settings ? settings->itemsSortKey() : QString();
        state.itemsSortAscending = settings && settings->itemsSortAscending();
        state.itemCount = feed->items().size();
        // One item alone has no order to change, so at least two are needed. Whether the feed's
        // sorting allows moving them is the separate answer on the next line.
        state.canReorderItems = state.itemCount > 1;
        state.feedCanReorderItems = ItemsListQuery::canReorderItems(feed);
        state.channelValid = feed->isChannelValid();
        state.numberOfItemErrors = feed->numberOfItemErrors();
        // The feed answers which address it would copy (published or source).
        QMimeData scratch;
        state.updateFeedURL = true;
        // The scratch data takes what would be copied, so the clipboard stays untouched and just
        // the yes or no is kept.
        state.hasPublishedFeedURL = feed->copyFeedURLToPasteboard(scratch);
    }
    return state;
}

// Refreshes enabled state, check mark, title and visibility of every command from one snapshot.
// Must run after anything that changes the selection, the feed, the view or a filter. It runs
// often, so it should stay free of side effects.
void NVLLibraryController::validateCommands()
{
    const LibraryWindowCommands::State state = commandState();
    const QList<CommandTarget*> chain = CommandRouting::chain(focusWidget(), this);
    for (auto it = m_actions.cbegin(); it != m_actions.cend(); ++it) {
        const LibraryWindowCommands::Validation validation = LibraryWindowCommands::validate(it.key(), state);
        QAction* action = it.value();
        const LibraryWindowCommands::Description& entry = LibraryWindowCommands::description(it.key());
        const CommandID id{entry.identifier, entry.tag};
        CommandTarget* target = CommandRouting::targetForCommand(id, chain);
        // When this window is the target, the validation already made from the snapshot is used,
        // which saves building the state again for each command. Other targets in the chain are
        // asked themselves.
        action->setEnabled(target == this ? validation.enabled : CommandRouting::validate(id, chain));
        action->setCheckable(validation.checkable);
        // setChecked() emits toggled but not triggered, so updating the mark does not run the
        // command.
        action->setChecked(validation.checked);
        action->setText(validation.title);
        action->setVisible(validation.visible);
    }
    // Comes after the loop above, because it reads the enabled states set there. An item with a
    // menu stays usable while at least one of its commands is.
    for (auto it = m_menuItemActions.cbegin(); it != m_menuItemActions.cend(); ++it) {
        it.key()->setEnabled(std::any_of(it.value().cbegin(), it.value().cend(),
                                         [this](Command command) { return m_actions.value(command)->isEnabled(); }));
    }
    for (QAction* action : std::as_const(m_applicationActions)) {
        action->setEnabled(CommandRouting::validate({action->objectName(), 0}, chain));
    }
    m_toolbarPublishAction->setEnabled(state.hasFeed && m_publishCommands);
    // The view-mode buttons carry a badge while the feed or its items have errors.
    const LibraryWindowCommands::ViewModeBadges badges = LibraryWindowCommands::viewModeBadges(state);
    // Icons are rebuilt when a badge has changed, or the first time, when nothing is stored yet.
    // This return ends the method early, so validation added later belongs above it.
    if (m_shownBadges && m_shownBadges->feed == badges.feed && m_shownBadges->items == badges.items) {
        return;
    }
    m_shownBadges = badges;
    const auto badged = [](bool badge, const QString& name) {
        const QIcon icon = NVLIcons::icon(name);
        return badge ? NVLIcons::withErrorBadge(icon) : icon;
    };
    m_actions.value(Command::ShowFeedView)->setIcon(badged(badges.feed, QStringLiteral("text-x-generic")));
    m_actions.value(Command::ShowItemsView)->setIcon(badged(badges.items, QStringLiteral("view-list")));
}

// Tells apart two kinds of no: nullopt means the command is not this window's to answer, while
// false means it is but cannot run now.
std::optional<bool> NVLLibraryController::validateCommand(const CommandID& command) const
{
    const std::optional<Command> known = LibraryWindowCommands::commandForIdentifier(command.identifier, command.tag);
    // The publish log is the application's window.
    if (!known || *known == Command::ShowPublishLog) {
        return std::nullopt;
    }
    return LibraryWindowCommands::validate(*known, commandState()).enabled;
}

// Commands the table does not know are ignored. There is no check of the enabled state here.
void NVLLibraryController::performCommand(const CommandID& command)
{
    if (const std::optional<Command> known =
            LibraryWindowCommands::commandForIdentifier(command.identifier, command.tag)) {
        perform(*known);
    }
}

// Entry point for menu and toolbar actions. The chain is built at the moment of the call, so a
// focused widget that handles the command gets it before this window does.
void NVLLibraryController::routeCommand(const CommandID& command)
{
    CommandRouting::perform(command, CommandRouting::chain(focusWidget(), this));
    validateCommands();
}

// Runs commands that work without a feed directly and leaves the rest to performFeedCommand().
// Validation at the end covers changes that send no signal of their own, so cases must break and
// not return.
void NVLLibraryController::perform(Command command)
{
    switch (command) {
    case Command::ShowFeedView:
    case Command::ShowSettingsView:
        setCurrentViewMode(LibraryWindowCommands::description(command).tag);
        break;
    case Command::ShowItemsView:
        // Asked for the items, the user goes on with the arrow keys there.
        setCurrentViewMode(ItemsViewMode);
        m_itemsController->listView()->setFocus(Qt::ShortcutFocusReason);
        break;
    case Command::ToggleSidebar:
        // The sidebar comes back at 220 pixels and not at the width it had before. In a window
        // 1000 wide the sizes become 220 and 780.
        m_splitter->setSizes(isSidebarCollapsed() ? QList<int>{SidebarWidth, width() - SidebarWidth}
                                                  : QList<int>{0, width()});
        updateToolbarTracking();
        break;
    case Command::ToggleDraftsVisible:
        m_itemsController->setShowDrafts(!m_itemsController->showDrafts());
        break;
    case Command::ShowStandardPreview:
    case Command::ShowPodcastPreview:
    case Command::ShowAppcastPreview:
        // As the pane's pop-up does: the feed keeps the type, and the pane follows.
        m_itemsController->preview()->setCurrentPreviewType(LibraryWindowCommands::description(command).tag);
        break;
    case Command::EmptyWebCache:
        m_itemsController->preview()->emptyWebCache();
        break;
    case Command::ToggleShowErrorItemsOnly:
        m_itemsController->setShowErrorsOnly(!m_itemsController->showErrorsOnly());
        break;
    case Command::MakeSearchFieldFirstResponder:
        // The toolbar may be hidden, and a hidden field cannot take the focus.
        m_toolbar->show();
        m_toolbar->searchField()->setFocus(Qt::ShortcutFocusReason);
        m_toolbar->searchField()->selectAll();
        break;
    case Command::DuplicateItem:
        m_itemsController->duplicateSelection();
        break;
    case Command::RemoveSelectedItems:
        m_itemsController->removeSelection();
        break;
    case Command::MoveItemUp:
        m_itemsController->moveSelectedItem(-1);
        break;
    case Command::MoveItemDown:
        m_itemsController->moveSelectedItem(1);
        break;
    case Command::ImportFile:
        importFile();
        break;
    case Command::NewFeed:
        newFeed();
        break;
    case Command::DownloadFeed:
        downloadFeed();
        break;
    case Command::NewFolder:
        m_sidebarController->newFolder();
        break;
    case Command::NewItem:
        newItem();
        break;
    case Command::NewItemWithEnclosure:
        newItemWithEnclosure();
        break;
    case Command::ImportDefaultLegacyLibrary:
    case Command::ImportLegacyLibrary:
        performLegacyImport(command);
        break;
    default:
        performFeedCommand(command);
        break;
    }
    validateCommands();
}

// The check for a feed here is what lets arrangeItems(), copyFeedURL() and exportFeed() use
// m_selectedFeed without testing it. Call those from elsewhere only with a feed selected.
void NVLLibraryController::performFeedCommand(Command command)
{
    if (!m_selectedFeed) {
        return;
    }
    switch (command) {
    case Command::ArrangeItemsInFeedOrder:
        arrangeItems(QStringLiteral("itemOrder"), true);
        break;
    case Command::ArrangeItemsInPodcastOrder:
        arrangeItems({}, true);
        break;
    case Command::ArrangeItemsNewestFirst:
        arrangeItems(QStringLiteral("pubDate"), false);
        break;
    case Command::ArrangeItemsOldestFirst:
        arrangeItems(QStringLiteral("pubDate"), true);
        break;
    case Command::CopyFeedURL:
        copyFeedURL(false);
        break;
    case Command::CopyOriginalFeedURL:
        copyFeedURL(true);
        break;
    case Command::SaveDocumentAs:
        exportFeed();
        break;
    case Command::ReorderItems:
        reorderItemsPanel()->showSheetOnWindow(m_selectedFeed, [this](int code) {
            // The list is read again after code 1 alone; any other ending of the sheet leaves it
            // as it is.
            if (code == 1) {
                m_itemsController->reloadItems();
            }
        });
        break;
    case Command::ShowWebPageLinksPanel:
        webPageLinksPanel()->showSheetOnWindow(m_selectedFeed, nullptr);
        break;
    case Command::ReplaceLinks:
        replaceLinksPanel()->showSheetOnWindow(m_selectedFeed, m_itemsController->selectedItems(), [this](int code) {
            if (code == 1) {
                m_itemsController->reloadItems();
            }
        });
        break;
    case Command::PublishFeed:
        if (m_publishCommands) {
            m_publishCommands->publish(false);
        }
        break;
    case Command::PerformCloudSharing:
        if (m_sharingCommands) {
            m_sharingCommands->performCloudSharing(m_selectedFeed);
        }
        break;
    case Command::SubscribeToFeed:
        if (m_publishCommands) {
            m_publishCommands->subscribeToFeed();
        }
        break;
    case Command::SubmitToApple:
        if (m_publishCommands) {
            m_publishCommands->submitToApple();
        }
        break;
    case Command::ShowPublishSetup:
        // The plain setup command: Save, and nothing follows the sheet.
        publishSetupSheet()->setShowContinueButton(false);
        publishSetupSheet()->showSheetForFeed(m_selectedFeed, this, nullptr);
        break;
    case Command::ReloadFeed:
        reloadFeed();
        break;
    case Command::ReloadFeedFromFile:
        reloadFeedFromFile();
        break;
    default:
        // Commands whose windows are not part of this build stay disabled.
        break;
    }
}

// Without import commands there is nothing to run; commandState() then reports the default library
// as not importable too.
void NVLLibraryController::performLegacyImport(Command command)
{
    if (!m_legacyImportCommands) {
        return;
    }
    if (command == Command::ImportDefaultLegacyLibrary) {
        m_legacyImportCommands->importDefaultLibrary(this);
    } else {
        m_legacyImportCommands->importLibrary(this);
    }
}

// Replaces the manager and everything made for it. With null, the publish commands go away, and
// validateCommands() disables the toolbar's Publish action.
void NVLLibraryController::setPublishingManager(NVLPublishingManager* publishing)
{
    m_publishingManager = publishing;
    if (publishing) {
        m_sidebarController->setPublishingNotificationCenter(publishing->notificationCenter());
    }
    if (auto* publish = publishToolbarButton()) {
        publish->setPublishingManager(publishing);
    }
    // The member is cleared before the old object is destroyed, so code running during the
    // destruction finds null and not a half-destroyed object.
    delete std::exchange(m_publishCommands, nullptr);
    if (publishing) {
        m_publishCommands = new NVLPublishCommands(this, publishing);
        // A feed that cannot publish yet goes through the setup sheet first, which then reads
        // "Continue".
        m_publishCommands->showProgress = [this](const std::shared_ptr<NVLPublishOperation>& operation) {
            QWidget* button = m_toolbar->itemWidget(LibraryToolbarItems::Publish);
            // The popover points at the Publish button while that is visible. Otherwise it gets a
            // 1 by 1 rectangle at the top middle of the window, for example 550 pixels from the
            // left in a window 1100 wide.
            const QRect anchor = button && button->isVisible()
                                     ? QRect(button->mapToGlobal(QPoint(0, 0)), button->size())
                                     : QRect(mapToGlobal(QPoint(width() / 2, 0)), QSize(1, 1));
            showPublishProgress(operation, anchor);
        };
        m_publishCommands->showSetupSheet = [this](NVLFeed* feed, std::function<void(int)> completion) {
            // The same sheet serves the plain setup command, which turns this button off. The
            // setting stays with the sheet, so each use sets it before showing.
            publishSetupSheet()->setShowContinueButton(true);
            publishSetupSheet()->showSheetForFeed(feed, this, std::move(completion));
        };
    }
    validateCommands();
}

// Gives null when the toolbar has no Publish item at the moment or shows another kind of widget
// for it, so callers must test the result.
NVLPublishToolbarButton* NVLLibraryController::publishToolbarButton() const
{
    return qobject_cast<NVLPublishToolbarButton*>(m_toolbar->itemWidget(LibraryToolbarItems::Publish));
}

void NVLLibraryController::showPublishProgress(const std::shared_ptr<NVLPublishOperation>& operation,
                                               const QRect& globalAnchor)
{
    if (!operation) {
        return;
    }
    // One popover is made on first use and pointed at a different operation each time.
    if (!m_progressPopover) {
        m_progressPopover = new NVLPublishingProgressPopoverController(this);
    }
    m_progressPopover->setPublishOperation(operation);
    m_progressPopover->showRelativeToRect(globalAnchor);
}

// The old sharing commands are tied to the coordinator they were made with, so a new coordinator
// gets new ones. With null, sharing is off until another is set.
void NVLLibraryController::setCloudCoordinator(NVLCloudDatabaseManager* coordinator)
{
    m_cloudCoordinator = coordinator;
    delete std::exchange(m_sharingCommands, nullptr);
    if (coordinator) {
        m_sharingCommands = new NVLCloudSharingCommands(this, &libraryManager(), coordinator);
    }
    validateCommands();
}

// Made on first use and kept as a child of the window, like the other sheets below, so a window
// that never opens one does not pay for it.
NVLPublishSetupController* NVLLibraryController::publishSetupSheet()
{
    if (!m_publishSetupSheet) {
        m_publishSetupSheet =
            new NVLPublishSetupController(m_library->managedObjectContext(), m_services.defaults, this);
    }
    return m_publishSetupSheet;
}

NVLReorderItemsController* NVLLibraryController::reorderItemsPanel()
{
    if (!m_reorderItemsPanel) {
        m_reorderItemsPanel = new NVLReorderItemsController(m_libraryManager, this);
    }
    return m_reorderItemsPanel;
}

NVLReplaceLinksController* NVLLibraryController::replaceLinksPanel()
{
    if (!m_replaceLinksPanel) {
        m_replaceLinksPanel = new NVLReplaceLinksController(m_libraryManager, this);
    }
    return m_replaceLinksPanel;
}

NVLWebPageLinksController* NVLLibraryController::webPageLinksPanel()
{
    if (!m_webPageLinksPanel) {
        m_webPageLinksPanel = new NVLWebPageLinksController(m_services, this);
    }
    return m_webPageLinksPanel;
}

// Needs a selected feed, and does nothing for one without settings. The list runs its query again
// afterwards, since the order it shows depends on this.
void NVLLibraryController::arrangeItems(const QString& sortKey, bool ascending)
{
    if (!m_selectedFeed->settings()) {
        return;
    }
    ItemOperations::arrangeItems(m_selectedFeed, sortKey, ascending);
    m_itemsController->reloadItems();
}

void NVLLibraryController::copyFeedURL(bool original)
{
    // Owned here until it is complete, so the early returns free it and leave the clipboard as it
    // was.
    auto mimeData = std::make_unique<QMimeData>();
    if (original) {
        const QUrl source = m_selectedFeed->settings() ? m_selectedFeed->settings()->sourceURL() : QUrl();
        if (source.isEmpty()) {
            return;
        }
        mimeData->setUrls({source});
        mimeData->setText(source.toString());
    } else if (!m_selectedFeed->copyFeedURLToPasteboard(*mimeData)) {
        return;
    }
    // The clipboard takes ownership of the data, hence release().
    QGuiApplication::clipboard()->setMimeData(mimeData.release());
}

void NVLLibraryController::showError(const QString& message, const QString& informativeText)
{
    UserInteraction::Alert alert;
    alert.name = QStringLiteral("errorAlert");
    alert.message = message;
    alert.informativeText = informativeText;
    Alert::show(alert, this, {});
}

// The place for the feed is noted before the dialog opens and resolved when a file is chosen,
// because the library can change in between.
void NVLLibraryController::importFile()
{
    const PendingInsertion point = pendingInsertion();
    auto* dialog = new QFileDialog(this, tr("Import Feed File"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setNameFilters({FeedXMLFilter, FeedDocumentFilter, tr("All files (*)")});
    // Qt's own dialog reports files, never URLs (urlSelected is the native dialogs' alone).
    dialog->setObjectName(QStringLiteral("importFeedFileDialog"));
    // Shared by both handlers, since they run after this method has returned. Qt reports the
    // chosen file before the dialog finishes, so the flag is settled when the second handler reads
    // it.
    auto imported = std::make_shared<bool>(false);
    connect(dialog, &QFileDialog::fileSelected, this, [this, point, imported](const QString& path) {
        const LibraryWindowCommands::InsertionPoint still = resolve(point);
        *imported = importFileAtURL(QUrl::fromLocalFile(path), still.folder, int(still.index));
    });
    connect(dialog, &QDialog::finished, this, [this, imported] {
        // A cancelled dialog and a failed import both end here; with the library still empty, the
        // user is taken back to the first-run sheet.
        if (!*imported) {
            showFirstRunSheetIfEmpty();
        }
    });
    dialog->open();
}

// The window and its items list share one manager, so new items and opened items end up among the
// same windows.
void NVLLibraryController::setItemWindowManager(NVLItemWindowManager* manager)
{
    m_itemWindows = manager;
    m_itemsController->setItemWindowManager(manager);
}

// Makes a draft in the selected feed, saves it and opens its window, in that order, so the window
// opens on an item that is already in the store. Without a feed or an item window manager nothing
// is made.
void NVLLibraryController::newItem(const QUrl& enclosureFileURL)
{
    if (!m_selectedFeed || !m_itemWindows) {
        return;
    }
    const nvl::Result<NVLFeedItem*> made = ItemOperations::newItem(m_selectedFeed);
    if (!made) {
        showError(tr("The item couldn't be added."), made.error().localizedDescription());
        return;
    }
    if (const nvl::Result<void> saved = ItemOperations::keepInStore(m_libraryManager); !saved) {
        showError(tr("The item couldn't be added."), saved.error().localizedDescription());
        return;
    }
    // An empty address means a plain new item; otherwise the window is also given the enclosure
    // file.
    if (enclosureFileURL.isEmpty()) {
        m_itemWindows->openWindowForItem(*made, true);
    } else {
        m_itemWindows->openWindowForItem(*made, enclosureFileURL);
    }
}

void NVLLibraryController::newItemWithEnclosure()
{
    auto* dialog = new QFileDialog(this, tr("Choose the enclosure file:"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setObjectName(QStringLiteral("newItemWithEnclosureDialog"));
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setLabelText(QFileDialog::Accept, tr("Choose"));
    dialog->setWindowModality(Qt::WindowModal);
    connect(dialog, &QFileDialog::fileSelected, this,
            [this](const QString& path) { newItem(QUrl::fromLocalFile(path)); });
    dialog->open();
}

// Uses one insertion point for all files, taken before the first import changes the selection.
// Stops at the first file that fails, so the user sees one alert; feeds imported before it stay.
void NVLLibraryController::importFeedFiles(const QList<QUrl>& urls)
{
    const LibraryWindowCommands::InsertionPoint point = insertionPoint();
    for (const QUrl& url : urls) {
        if (!importFileAtURL(url, point.folder, int(point.index))) {
            return;
        }
    }
}

// Returns whether the feed came into the library, and shows its own errors. A null assets manager
// is passed on as it is.
bool NVLLibraryController::importFileAtURL(const QUrl& url, NVLFolder* folder, int index)
{
    const nvl::Result<NVLFeed*> feed =
        FolderItemOperations::importFeedFile(m_library, url, folder, index, m_feedAssetsManager);
    if (!feed) {
        const QString description = feed.error().localizedDescription();
        showError(tr("The file couldn't be imported."),
                  description.isEmpty() ? tr("Check the feed is a valid RSS 2.0 feed.") : description);
        return false;
    }
    // A failed save is reported, but the feed is in the library by now: it is selected all the
    // same and the result is true.
    if (const nvl::Result<void> saved = ItemOperations::keepInStore(m_libraryManager); !saved) {
        showError(tr("The library couldn't be saved."), saved.error().localizedDescription());
    }
    sidebarDidChangeSelectedFeed(*feed);
    return true;
}

LibraryWindowCommands::InsertionPoint NVLLibraryController::insertionPoint() const
{
    return LibraryWindowCommands::insertionPoint(m_sidebarController->currentFolder(), m_selectedFeed,
                                                 m_library->rootFolder());
}

// Puts a feed made elsewhere into the folder of the point, or into the root folder when the point
// has none, then saves and selects it.
void NVLLibraryController::insertNewFeed(NVLFeed* feed, const LibraryWindowCommands::InsertionPoint& point)
{
    NVLFolder* folder = point.folder ? point.folder : m_library->rootFolder();
    if (!folder) {
        return;
    }
    // The folder may have lost children since the index was taken. An index of 5 in a folder that
    // now has 3 children becomes 3, which is the end.
    const qsizetype index = std::min(point.index, folder->orderedChildren().size());
    if (const nvl::Result<void> inserted = folder->insertChild(feed, index); !inserted) {
        showError(tr("The feed couldn't be added to the library."), inserted.error().localizedDescription());
        return;
    }
    // As with an imported file, the feed stays in its folder and is selected even when saving
    // fails.
    if (const nvl::Result<void> saved = ItemOperations::keepInStore(m_libraryManager); !saved) {
        showError(tr("The library couldn't be saved."), saved.error().localizedDescription());
    }
    sidebarDidChangeSelectedFeed(feed);
}

// Asks again at the time of the call, because queued calls and dialog endings can come after a
// feed has arrived.
void NVLLibraryController::showFirstRunSheetIfEmpty()
{
    if (libraryIsEmpty(m_library)) {
        showFirstRunSheet();
    }
}

void NVLLibraryController::newFeed()
{
    const PendingInsertion point = pendingInsertion();
    // The sheet of the last New Feed goes when the next one comes.
    delete m_newFeedSheet;
    auto* sheet = new NVLNewFeedWindowController(m_library, m_services, this);
    sheet->setAuthenticationPanel(m_authenticationPanel);
    m_newFeedSheet = sheet;
    sheet->showSheetOnWindow(false, [this, sheet, point](int code) {
        // Only code 1 brings a feed; the sheet stays alive after closing, so the feed can still be
        // read from it.
        if (code != 1) {
            return;
        }
        if (NVLFeed* feed = sheet->createdFeed()) {
            insertNewFeed(feed, resolve(point));
        }
    });
}

// Inserts the downloaded feed first and then fetches its assets. The place is noted before the
// panel opens and resolved when it closes.
void NVLLibraryController::downloadFeed()
{
    const PendingInsertion point = pendingInsertion();
    auto* panel = new NVLDownloadFeedPanel(m_library, m_services, this);
    panel->setAuthenticationPanel(m_authenticationPanel);
    m_downloadFeedPanel = panel;
    panel->showSheetOnWindow([this, panel, point](int code) {
        // The panel is still calling this function, so it must not be deleted on the spot.
        // deleteLater() waits for the event loop, which keeps downloadedFeed() readable below.
        panel->deleteLater();
        NVLFeed* feed = code == 1 ? panel->downloadedFeed() : nullptr;
        if (!feed) {
            showFirstRunSheetIfEmpty();
            return;
        }
        insertNewFeed(feed, resolve(point));
        if (m_feedAssetsManager) {
            m_feedAssetsManager->fetchAssetsForFeed(feed);
        }
    });
}

NVLReloadFeedPanel* NVLLibraryController::reloadFeedPanel()
{
    if (!m_reloadFeedPanel) {
        m_reloadFeedPanel = new NVLReloadFeedPanel(m_library->managedObjectContext(), m_services, this);
    }
    // Set at every request and not just on creation, so a panel made earlier picks up an
    // authentication panel supplied since.
    m_reloadFeedPanel->setAuthenticationPanel(m_authenticationPanel);
    return m_reloadFeedPanel;
}

// The sheet's answer decides what follows: a reload from file goes on to the file dialog, code 1
// refreshes what depends on the feed, and other codes change nothing.
void NVLLibraryController::reloadFeed()
{
    if (!m_selectedFeed) {
        return;
    }
    // The ID is kept in place of the pointer, as the feed can be removed while the sheet is up.
    // feedWithID() then gives null and the answer is dropped.
    const nvl::ManagedObjectID feedID = m_selectedFeed->objectID();
    reloadFeedPanel()->showSheetOnWindow(m_selectedFeed, [this, feedID](int code) {
        NVLFeed* feed = feedWithID(feedID);
        if (!feed) {
            return;
        }
        if (code == NVLReloadFeedPanel::ReloadFromFile) {
            // After the sheet has gone, so that the file panel opens on the window.
            QMetaObject::invokeMethod(
                this, [this] { reloadFeedFromFile(); }, Qt::QueuedConnection);
        } else if (code == 1) {
            // After a successful reload the feed's assets, its publishing schedule and the list
            // are each brought up to date. The two managers may be absent.
            if (m_feedAssetsManager) {
                m_feedAssetsManager->fetchAssetsForFeed(feed);
            }
            if (m_publishingManager) {
                m_publishingManager->updateScheduleForFeed(feed);
            }
            m_itemsController->reloadItems();
        }
    });
}

// The feed is chosen when the dialog opens: its ID is taken here, so selecting another feed
// meanwhile does not redirect the reload.
void NVLLibraryController::reloadFeedFromFile()
{
    if (!m_selectedFeed) {
        return;
    }
    const nvl::ManagedObjectID feedID = m_selectedFeed->objectID();
    auto* dialog = new QFileDialog(this, tr("Reload Feed from File"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setObjectName(QStringLiteral("reloadFeedFromFileDialog"));
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setNameFilters({FeedXMLFilter, tr("All files (*)")});
    connect(dialog, &QFileDialog::fileSelected, this, [this, feedID](const QString& path) {
        NVLFeed* feed = feedWithID(feedID);
        if (!feed) {
            return;
        }
        auto operation = NVLReloadFeedOperation::reloadOperationForFeed(feed, QUrl::fromLocalFile(path),
                                                                        m_library->managedObjectContext());
        // The operation finishes later and may outlive the window. The guard turns null with the
        // window, and the completion then does nothing.
        QPointer<NVLLibraryController> guard(this);
        operation->setReloadCompletionBlock([guard, feedID](std::optional<nvl::Error> error) {
            if (!guard) {
                return;
            }
            if (error) {
                guard->showError(tr("The feed could not be reloaded."), error->localizedDescription());
                return;
            }
            // Looked up once more, because the feed can also disappear between choosing the file
            // and the end of the reload.
            if (NVLFeed* reloaded = guard->feedWithID(feedID); reloaded && guard->m_feedAssetsManager) {
                guard->m_feedAssetsManager->fetchAssetsForFeed(reloaded);
            }
            guard->m_itemsController->reloadItems();
        });
        nvl::OperationQueue::mainQueue()->addOperation(operation);
    });
    dialog->open();
}

// Gives null when the object is gone and also when the ID belongs to something other than a feed,
// so callers need one test for both.
NVLFeed* NVLLibraryController::feedWithID(const nvl::ManagedObjectID& feedID) const
{
    const nvl::Result<nvl::ManagedObject*> object = m_library->managedObjectContext()->existingObjectWithID(feedID);
    return object ? dynamic_cast<NVLFeed*>(*object) : nullptr;
}

// Holds the folder by ID, so that it can be kept across a sheet or dialog. Without a folder the ID
// is null, which resolve() turns into the start of the root folder.
NVLLibraryController::PendingInsertion NVLLibraryController::pendingInsertion() const
{
    const LibraryWindowCommands::InsertionPoint point = insertionPoint();
    return {point.folder ? point.folder->objectID() : nvl::ManagedObjectID(), point.index};
}

LibraryWindowCommands::InsertionPoint NVLLibraryController::resolve(const PendingInsertion& pending) const
{
    // The folder may have gone while a sheet showed (removed elsewhere, or by the cloud).
    if (!pending.folderID.isNull()) {
        const nvl::Result<nvl::ManagedObject*> object =
            m_library->managedObjectContext()->existingObjectWithID(pending.folderID);
        // The object must still exist, be a folder and not be marked as deleted. Failing any of
        // these, the saved index has lost its meaning, so the fallback uses 0 and not that index.
        if (auto* folder = object ? dynamic_cast<NVLFolder*>(*object) : nullptr; folder && !folder->isDeleted()) {
            return {folder, pending.index};
        }
    }
    return {m_library->rootFolder(), 0};
}

// Offers the feed as XML or as a feed document. The selected filter decides the format, not the
// file's extension, so a name ending in .xml is still written as a document under the document
// filter.
void NVLLibraryController::exportFeed()
{
    auto* dialog = new QFileDialog(this, tr("Export Feed"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setNameFilters({FeedXMLFilter, FeedDocumentFilter});
    dialog->selectFile(m_selectedFeed->name() + QStringLiteral(".xml"));
    NVLFeed* feed = m_selectedFeed;
    // Keeps the suffix added to a bare name in step with the filter. The signal comes on a change
    // of filter, so the suffix for the first filter is set separately below.
    connect(dialog, &QFileDialog::filterSelected, dialog, [dialog](const QString& filter) {
        dialog->setDefaultSuffix(filter == FeedDocumentFilter ? QStringLiteral("nvlfeed") : QStringLiteral("xml"));
    });
    dialog->setDefaultSuffix(QStringLiteral("xml"));
    dialog->setObjectName(QStringLiteral("exportFeedDialog"));
    connect(dialog, &QFileDialog::fileSelected, this, [this, dialog, feed](const QString& path) {
        const QUrl url = QUrl::fromLocalFile(path);
        const nvl::Result<void> written = dialog->selectedNameFilter() == FeedDocumentFilter
                                              ? feed->writeSelfContainedFeedToURL(url)
                                              : NVLFeedXMLWriter::writeToURL(*feed, url);
        if (!written) {
            showError(tr("The feed couldn't be exported."), written.error().localizedDescription());
        }
    });
    dialog->open();
}

// Sends the same signal as the Quit menu item and the first-run sheet's Quit, so all three leave
// by one path. Ignoring the event keeps the window open in case the user cancels.
void NVLLibraryController::closeEvent(QCloseEvent* event)
{
    // Closing the library window quits, through the application's confirmations and save.
    event->ignore();
    Q_EMIT closeRequested();
}
