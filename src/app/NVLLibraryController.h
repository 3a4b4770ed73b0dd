#pragma once

#include "appcore/LibraryWindowCommands.h"
#include "feedsettings/newfeed/NVLDownloadFeedPanel.h"
#include "feedsettings/newfeed/NVLNewFeedWindowController.h"
#include "platform/store/ManagedObjectID.h"
#include "useroperations/EditorServices.h"
#include "widgets/CommandTarget.h"

#include <QHash>
#include <QMainWindow>
#include <QPointer>
#include <QStringList>
#include <QUrl>

#include <memory>

class NVLAuthenticationPanel;
class NVLCloudDatabaseManager;
class NVLCloudSharingCommands;
class NVLFeed;
class NVLFeedAssetsManager;
class NVLFirstRunSheet;
class NVLPublishingManager;
class NVLReloadFeedPanel;
class NVLFeedItem;
class NVLItemsController;
class NVLItemWindowManager;
class NVLPublishCommands;
class NVLPublishingProgressPopoverController;
class NVLPublishOperation;
class NVLPublishToolbarButton;
class NVLPublishingManager;
class NVLLibrary;
class LibraryAccess;
class NVLLegacyImportCommands;
class NVLFolder;
class NVLShareMenu;
class NVLReorderItemsController;
class NVLReplaceLinksController;
class NVLPublishSetupController;
class NVLFeedController;
class NVLSettingsController;
class NVLSidebarController;
class NVLWebPageLinksController;
class NVLToolbar;
class QLabel;
class QMenu;
class QSplitter;
class QStackedWidget;

// The library window: the sidebar beside the Feed, Items and Settings views of the selected feed,
// the toolbar, and the window's commands, which menus, toolbar and shortcuts share.
class NVLLibraryController final : public QMainWindow, public CommandTarget {
    Q_OBJECT

public:
    enum ViewMode { FeedViewMode = 0, ItemsViewMode = 1, SettingsViewMode = 2 };

    // The fallbacks of the window's keys and those of its child views, registered once.
    static QVariantMap defaultPreferences();

    NVLLibraryController(NVLLibrary* library, LibraryAccess& libraryManager, EditorServices services,
                         QWidget* parent = nullptr);
    ~NVLLibraryController() override;

    NVLLibrary* library() const { return m_library; }
    LibraryAccess& libraryManager() const { return m_libraryManager; }
    // The publishing commands; none until the publishing manager is handed over.
    NVLPublishCommands* publishCommands() const { return m_publishCommands; }
    // The toolbar's Publish item: enabled with a feed, also while it publishes (it then shows the
    // publish's progress), where the menu command is disabled.
    QAction* toolbarPublishAction() const { return m_toolbarPublishAction; }
    // The running publish's popover, made when first shown.
    NVLPublishingProgressPopoverController* progressPopover() const { return m_progressPopover; }
    // Shows the publish's progress popover below the rectangle (global coordinates): from the
    // toolbar's Publish button and from a sidebar row's ring.
    void showPublishProgress(const std::shared_ptr<NVLPublishOperation>& operation, const QRect& globalAnchor);
    // The toolbar's Publish button while the toolbar shows it.
    NVLPublishToolbarButton* publishToolbarButton() const;
    NVLItemsController* itemsController() const { return m_itemsController; }
    NVLSidebarController* sidebarController() const { return m_sidebarController; }
    NVLToolbar* toolbar() const { return m_toolbar; }
    QAction* action(LibraryWindowCommands::Command command) const { return m_actions.value(command); }
    // The sheets, created on first use and kept.
    NVLReorderItemsController* reorderItemsPanel();
    // The publish setup sheet, made once and kept.
    NVLPublishSetupController* publishSetupSheet();
    NVLWebPageLinksController* webPageLinksPanel();
    // The Replace Links sheet, made on first use and kept with its values.
    NVLReplaceLinksController* replaceLinksPanel();

    int currentViewMode() const { return m_currentViewMode; }
    void setCurrentViewMode(int mode);

    NVLFeed* selectedFeed() const { return m_selectedFeed; }
    // What the sidebar calls when its selection changes (to none, too).
    void sidebarDidChangeSelectedFeed(NVLFeed* feed);
    // The area the sidebar's outline fills.
    QWidget* sidebarArea() const { return m_sidebarArea; }
    bool isSidebarCollapsed() const;

    void setFeedIDsToRestore(const QStringList& identifiers) { m_feedIDsToRestore = identifiers; }
    // The item windows the list, the commands and the error popover open; none opens nothing.
    void setItemWindowManager(NVLItemWindowManager* manager);
    void setItemIDsToRestore(const QStringList& identifiers) { m_itemIDsToRestore = identifiers; }
    void restoreFeedIDs(const QStringList& feedIDs, const QStringList& itemIDs);

    // Shows the window at its saved frame (or a default one) and restores the selection once; an
    // empty library then gets the first-run sheet, when there is one.
    void showWindow();
    // Not owned; the application hands the new-feed sheet's first-run variant.
    void setFirstRunSheet(NVLFirstRunSheet* sheet) { m_firstRunSheet = sheet; }
    // The older library's import commands; they stay disabled without.
    void setLegacyImportCommands(NVLLegacyImportCommands* commands) { m_legacyImportCommands = commands; }
    // The services of the run the window's commands use; not owned, none leaves their part out
    // (no schedule update, no asset fetch, no download progress, no login prompt).
    // The publishing manager also makes the publishing commands (none publishes nothing).
    void setPublishingManager(NVLPublishingManager* manager);
    // The coordinator also makes the command that shares feeds with people.
    void setCloudCoordinator(NVLCloudDatabaseManager* coordinator);
    NVLCloudSharingCommands* sharingCommands() const { return m_sharingCommands; }
    // Also where the Feed tab's image panes queue and follow their fetches.
    void setFeedAssetsManager(NVLFeedAssetsManager* manager);
    void setAuthenticationPanel(NVLAuthenticationPanel* panel) { m_authenticationPanel = panel; }
    NVLCloudDatabaseManager* cloudCoordinator() const { return m_cloudCoordinator; }
    // The sheets of the feed commands: the new-feed sheet of the last New Feed (kept until the
    // next), the download sheet while it shows, the reload sheet (made once).
    NVLNewFeedWindowController* newFeedSheet() const { return m_newFeedSheet; }
    NVLDownloadFeedPanel* downloadFeedPanel() const { return m_downloadFeedPanel; }
    NVLReloadFeedPanel* reloadFeedPanel();
    // Where a feed made now goes.
    LibraryWindowCommands::InsertionPoint insertionPoint() const;
    void showFirstRunSheet();
    // Writes the frame and the split positions to the user defaults.
    void saveWindowState() const;

    LibraryWindowCommands::State commandState() const;
    // Re-runs every command's validation against the current state.
    void validateCommands();
    void perform(LibraryWindowCommands::Command command);
    // The window's part of the command chain: the commands of its table, handing the item commands
    // to the Items view while it shows.
    std::optional<bool> validateCommand(const CommandID& command) const override;
    void performCommand(const CommandID& command) override;
    // Sends the command along the chain from the focused widget.
    void routeCommand(const CommandID& command);
    NVLShareMenu* shareMenu() const { return m_shareMenu; }
    // The items list's context menu: the item commands and the Share menu.
    QMenu* itemsListMenu() const { return m_itemsListMenu; }
    // The Feed view's editor menu (none until the Feed view has one): the main menu's Editor menu
    // while the Feed view shows.
    void setFeedEditorMenu(QMenu* menu);
    void updateEditorMenu();
    QAction* editorMenuAction() const { return m_editorMenuAction; }
    QAction* undoAction() const { return m_undoAction; }
    QAction* redoAction() const { return m_redoAction; }

    void importFeedFiles(const QList<QUrl>& urls);

Q_SIGNALS:
    // The user closed the window: the application decides whether to quit.
    void closeRequested();

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void buildMenus();
    void buildToolbar(QMenu* viewMenu);
    // A toolbar item whose menu holds the commands; enabled while one of them is.
    QAction* makeMenuItem(const QString& identifier, const QString& iconName,
                          const QList<LibraryWindowCommands::Command>& commands);
    void updateToolbarTracking();
    void buildUndoItems(QMenu* editMenu);
    void buildItemsListMenu();
    void updateUndoItems();
    void firstRunSheetDidEnd(int code, NVLFeed* createdFeed);
    void restoreFrame();
    void performFeedCommand(LibraryWindowCommands::Command command);
    void arrangeItems(const QString& sortKey, bool ascending);
    void importFile();
    // A new draft of the selected feed, saved and opened in its window; with a file, the file is
    // its enclosure.
    void newItem(const QUrl& enclosureFileURL = {});
    void newItemWithEnclosure();
    // Into the folder at index; the top of the library without a folder.
    bool importFileAtURL(const QUrl& url, NVLFolder* folder = nullptr, int index = 0);
    void newFeed();
    void downloadFeed();
    void reloadFeed();
    void reloadFeedFromFile();
    void performLegacyImport(LibraryWindowCommands::Command command);
    // Puts a feed made by a sheet at the insertion point, saves the library and selects the feed.
    void insertNewFeed(NVLFeed* feed, const LibraryWindowCommands::InsertionPoint& point);
    // With an empty library the first-run sheet comes back, so the window is never left empty.
    void showFirstRunSheetIfEmpty();
    NVLFeed* feedWithID(const nvl::ManagedObjectID& feedID) const;
    // An insertion point kept while a sheet shows: its folder by identity.
    struct PendingInsertion {
        nvl::ManagedObjectID folderID;
        qsizetype index = 0;
    };
    PendingInsertion pendingInsertion() const;
    // The point again, or the top of the root folder when its folder has gone meanwhile.
    LibraryWindowCommands::InsertionPoint resolve(const PendingInsertion& pending) const;
    void exportFeed();
    void copyFeedURL(bool original);
    void showError(const QString& message, const QString& informativeText);
    void updateFeedTitles();

    NVLLibrary* m_library;
    LibraryAccess& m_libraryManager;
    EditorServices m_services;
    NVLItemWindowManager* m_itemWindows = nullptr;
    NVLFeed* m_selectedFeed = nullptr;
    int m_currentViewMode = ItemsViewMode;
    QStringList m_feedIDsToRestore;
    QStringList m_itemIDsToRestore;
    QSplitter* m_splitter = nullptr;
    QWidget* m_sidebarArea = nullptr;
    QStackedWidget* m_detail = nullptr;
    NVLItemsController* m_itemsController = nullptr;
    NVLSidebarController* m_sidebarController = nullptr;
    NVLFeedController* m_feedController = nullptr;
    NVLSettingsController* m_settingsController = nullptr;
    NVLPublishSetupController* m_publishSetupSheet = nullptr;
    NVLToolbar* m_toolbar = nullptr;
    NVLReorderItemsController* m_reorderItemsPanel = nullptr;
    NVLWebPageLinksController* m_webPageLinksPanel = nullptr;
    NVLReplaceLinksController* m_replaceLinksPanel = nullptr;
    QHash<LibraryWindowCommands::Command, QAction*> m_actions;
    // Actions of the application's commands, validated along the chain.
    QList<QAction*> m_applicationActions;
    QHash<QAction*, QList<LibraryWindowCommands::Command>> m_menuItemActions;
    NVLShareMenu* m_shareMenu = nullptr;
    QMenu* m_itemsListMenu = nullptr;
    std::optional<LibraryWindowCommands::ViewModeBadges> m_shownBadges;
    QAction* m_editorMenuAction = nullptr;
    NVLFirstRunSheet* m_firstRunSheet = nullptr;
    NVLLegacyImportCommands* m_legacyImportCommands = nullptr;
    NVLPublishingManager* m_publishingManager = nullptr;
    NVLCloudDatabaseManager* m_cloudCoordinator = nullptr;
    NVLFeedAssetsManager* m_feedAssetsManager = nullptr;
    NVLAuthenticationPanel* m_authenticationPanel = nullptr;
    QPointer<NVLNewFeedWindowController> m_newFeedSheet;
    QPointer<NVLDownloadFeedPanel> m_downloadFeedPanel;
    NVLReloadFeedPanel* m_reloadFeedPanel = nullptr;
    QPointer<QMenu> m_feedEditorMenu;
    QAction* m_undoAction = nullptr;
    QAction* m_redoAction = nullptr;
    bool m_shown = false;
    NVLPublishCommands* m_publishCommands = nullptr;
    NVLCloudSharingCommands* m_sharingCommands = nullptr;
    NVLPublishingProgressPopoverController* m_progressPopover = nullptr;
    QAction* m_toolbarPublishAction = nullptr;
};
