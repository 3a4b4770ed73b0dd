#include "app/NVLLibraryController.h"

#include "app/LibraryWindowRestoration.h"
#include "app/NVLItemsController.h"
#include "app/NVLReorderItemsController.h"
#include "app/NVLSidebarController.h"
#include "app/NVLToolbar.h"
#include "app/NVLWebPageLinksController.h"
#include "library/NVLLibraryManager.h"
#include "model/NVLFolder.h"
#include "model/NVLLibrary.h"
#include "model/NVLLibraryObject.h"
#include "model/NVLRootFolder.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedItem.h"
#include "model/feed/NVLFeedSettings.h"
#include "platform/foundation/UserDefaults.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDateTime>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QScreen>
#include <QSplitter>
#include <QStackedWidget>
#include <QVBoxLayout>

using LibraryWindowCommands::Command;
namespace Restoration = LibraryWindowRestoration;

namespace {

constexpr int DefaultWidth = 1100;
constexpr int DefaultHeight = 700;
constexpr int SidebarWidth = 220;
constexpr int ItemsListWidth = 290;

const QString FeedDocumentFilter = QStringLiteral("Nivolo feed document (*.nvlfeed)");
const QString FeedXMLFilter = QStringLiteral("RSS feed (*.xml *.rss)");

bool libraryIsEmpty(NVLLibrary* library)
{
    return library->rootFolder() == nullptr || library->rootFolder()->orderedChildren().isEmpty();
}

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

QVariantMap NVLLibraryController::defaultPreferences()
{
    QVariantMap defaults{{Restoration::ViewModeKey, int(ItemsViewMode)}};
    defaults.insert(NVLItemsController::defaultPreferences());
    defaults.insert(NVLSidebarController::defaultPreferences());
    return defaults;
}

NVLLibraryController::NVLLibraryController(NVLLibrary* library, NVLLibraryManager& libraryManager, QWidget* parent)
    : QMainWindow(parent), m_library(library), m_libraryManager(libraryManager)
{
    setObjectName(Restoration::LibraryWindowName);
    setWindowTitle(QStringLiteral("Nivolo"));
    m_splitter = new QSplitter(Qt::Horizontal, this);
    m_splitter->setObjectName(QStringLiteral("NVLLibrarySplitView"));
    m_splitter->setChildrenCollapsible(true);
    m_sidebarArea = new QWidget(m_splitter);
    m_sidebarArea->setObjectName(QStringLiteral("sidebar"));
    m_sidebarArea->setAccessibleName(tr("Sidebar"));
    m_sidebarArea->setLayout(new QVBoxLayout);
    m_sidebarArea->layout()->setContentsMargins(0, 0, 0, 0);
    m_sidebarArea->setMinimumWidth(fontMetrics().averageCharWidth() * 16);
    m_sidebarController = new NVLSidebarController(library, m_sidebarArea);
    m_sidebarArea->layout()->addWidget(m_sidebarController);
    connect(m_sidebarController, &NVLSidebarController::selectedFeedChanged, this,
            &NVLLibraryController::sidebarDidChangeSelectedFeed);
    m_sidebarController->importFeedFile = [this](const QUrl& url, NVLFolder* folder, int index) {
        return importFileAtURL(url, folder, index);
    };
    m_detail = new QStackedWidget(m_splitter);
    m_detail->setObjectName(QStringLiteral("detail"));
    m_itemsController = new NVLItemsController(library, m_detail);
    m_itemsController->saveLibrary = [this] { return m_libraryManager.saveLibrary(); };
    m_detail->addWidget(makeFeedTitlePage(tr("Feed"), &m_feedTitle));
    m_detail->addWidget(m_itemsController);
    m_detail->addWidget(makeFeedTitlePage(tr("Settings"), &m_settingsTitle));
    m_splitter->addWidget(m_sidebarArea);
    m_splitter->addWidget(m_detail);
    m_splitter->setStretchFactor(1, 1);
    setCentralWidget(m_splitter);

    m_toolbar = new NVLToolbar(this);
    addToolBar(m_toolbar);
    buildMenus();
    connect(m_toolbar, &NVLToolbar::searchRequested, this, [this](const QString& text) {
        if (!text.isEmpty()) {
            setCurrentViewMode(ItemsViewMode);
        }
        m_itemsController->setSearchString(text);
    });
    connect(m_itemsController, &NVLItemsController::selectionChanged, this, &NVLLibraryController::validateCommands);
    connect(m_splitter, &QSplitter::splitterMoved, this, &NVLLibraryController::validateCommands);

    const int mode = Restoration::restorableViewMode(
        nvl::UserDefaults::standardUserDefaults().value(Restoration::ViewModeKey), libraryIsEmpty(library));
    m_currentViewMode = -1;
    setCurrentViewMode(mode);
    updateFeedTitles();
}

NVLLibraryController::~NVLLibraryController() = default;

QWidget* NVLLibraryController::makeFeedTitlePage(const QString& name, QLabel** titleLabel)
{
    auto* page = new QWidget(m_detail);
    page->setObjectName(name.toLower() + QStringLiteral("View"));
    page->setAccessibleName(name);
    auto* layout = new QVBoxLayout(page);
    *titleLabel = new QLabel(page);
    QFont font = (*titleLabel)->font();
    font.setPointSizeF(font.pointSizeF() * 1.5);
    font.setBold(true);
    (*titleLabel)->setFont(font);
    (*titleLabel)->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(*titleLabel);
    layout->addStretch(1);
    return page;
}

void NVLLibraryController::buildMenus()
{
    QHash<QString, QMenu*> menus;
    for (const QString& name : {QStringLiteral("File"), QStringLiteral("Edit"), QStringLiteral("View"),
                                QStringLiteral("Feed"), QStringLiteral("Item")}) {
        menus.insert(name, menuBar()->addMenu(tr(qPrintable(QLatin1Char('&') + name))));
    }
    auto* viewModes = new QActionGroup(this);
    for (const LibraryWindowCommands::Description& entry : LibraryWindowCommands::commandTable()) {
        auto* action = new QAction(entry.title, this);
        action->setObjectName(entry.identifier);
        action->setData(entry.tag);
        if (!entry.shortcut.isEmpty()) {
            action->setShortcut(QKeySequence(entry.shortcut, QKeySequence::PortableText));
        }
        if (!entry.unavailableNote.isEmpty()) {
            action->setToolTip(entry.title + QStringLiteral(" — ") + entry.unavailableNote);
            action->setStatusTip(entry.unavailableNote);
        }
        const Command command = entry.command;
        connect(action, &QAction::triggered, this, [this, command] { perform(command); });
        menus.value(entry.menu)->addAction(action);
        m_actions.insert(command, action);
        if (entry.identifier == QLatin1String("changeViewMode")) {
            viewModes->addAction(action);
        }
    }
    menus.value(QStringLiteral("File"))->addSeparator();
    QAction* quit = menus.value(QStringLiteral("File"))->addAction(tr("Quit Nivolo"));
    quit->setShortcut(QKeySequence::Quit);
    connect(quit, &QAction::triggered, this, &NVLLibraryController::closeRequested);
    for (Command command : {Command::ShowFeedView, Command::ShowItemsView, Command::ShowSettingsView}) {
        m_toolbar->addItem(m_actions.value(command));
    }
    m_toolbar->addSeparator();
    for (Command command : {Command::NewItem, Command::ReloadFeed, Command::PublishFeed}) {
        m_toolbar->addItem(m_actions.value(command));
    }
    m_toolbar->addSearchField();
}

void NVLLibraryController::setCurrentViewMode(int mode)
{
    if (mode == m_currentViewMode || mode < FeedViewMode || mode > SettingsViewMode) {
        return;
    }
    m_currentViewMode = mode;
    m_detail->setCurrentIndex(mode);
    nvl::UserDefaults::standardUserDefaults().setValue(Restoration::ViewModeKey, mode);
    validateCommands();
}

void NVLLibraryController::sidebarDidChangeSelectedFeed(NVLFeed* feed)
{
    // The sidebar owns the selection: it tells the window back through its signal.
    if (m_sidebarController->selectedFeed() != feed) {
        m_sidebarController->selectFeed(feed);
        return;
    }
    m_selectedFeed = feed;
    m_itemsController->setSelectedFeed(feed);
    if (m_toolbar->searchField()) {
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
    m_feedTitle->setText(title);
    m_settingsTitle->setText(title);
    setWindowTitle(m_selectedFeed ? QStringLiteral("%1 — Nivolo").arg(title) : QStringLiteral("Nivolo"));
}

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
    for (NVLFeedItem* item : m_selectedFeed->items()) {
        if (itemIDs.contains(item->identifier())) {
            items.append(item);
        }
    }
    m_itemsController->selectItems(items);
}

void NVLLibraryController::showWindow()
{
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
    if (m_currentViewMode == ItemsViewMode) {
        m_itemsController->firstResponderView()->setFocus();
    }
}

void NVLLibraryController::restoreFrame()
{
    nvl::UserDefaults& defaults = nvl::UserDefaults::standardUserDefaults();
    QList<QRect> screens;
    for (const QScreen* screen : QGuiApplication::screens()) {
        screens.append(screen->availableGeometry());
    }
    const std::optional<QRect> frame =
        Restoration::restorableFrame(defaults.stringForKey(Restoration::LibraryWindowFrameKey), screens);
    if (frame) {
        setGeometry(*frame);
    } else {
        resize(DefaultWidth, DefaultHeight);
    }
    const QByteArray sidebarSplit = defaults.dataForKey(Restoration::LibrarySplitViewKey);
    if (sidebarSplit.isEmpty() || !m_splitter->restoreState(sidebarSplit)) {
        m_splitter->setSizes({SidebarWidth, width() - SidebarWidth});
    }
    const QByteArray detailSplit = defaults.dataForKey(Restoration::DetailSplitViewKey);
    if (detailSplit.isEmpty() || !m_itemsController->splitView()->restoreState(detailSplit)) {
        m_itemsController->splitView()->setSizes({ItemsListWidth, width() - SidebarWidth - ItemsListWidth});
    }
}

void NVLLibraryController::saveWindowState() const
{
    nvl::UserDefaults& defaults = nvl::UserDefaults::standardUserDefaults();
    defaults.setValue(Restoration::LibraryWindowFrameKey, Restoration::frameString(geometry()));
    defaults.setValue(Restoration::LibrarySplitViewKey, m_splitter->saveState());
    defaults.setValue(Restoration::DetailSplitViewKey, m_itemsController->splitView()->saveState());
}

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
    if (NVLFeed* feed = m_selectedFeed) {
        state.hasFeed = true;
        NVLFeedSettings* settings = feed->settings();
        state.hasSourceURL = settings && !settings->sourceURL().isEmpty();
        state.usesPodcastsExtension = settings && settings->usePodcastsExtension();
        state.itemsSortKey = settings ? settings->itemsSortKey() : QString();
        state.itemsSortAscending = settings && settings->itemsSortAscending();
        state.itemCount = feed->items().size();
        state.canReorderItems = state.itemCount > 1;
        // The feed answers which address it would copy (published or source).
        QMimeData scratch;
        state.updateFeedURL = true;
        state.hasPublishedFeedURL = feed->copyFeedURLToPasteboard(scratch);
    }
    return state;
}

void NVLLibraryController::validateCommands()
{
    const LibraryWindowCommands::State state = commandState();
    for (auto it = m_actions.cbegin(); it != m_actions.cend(); ++it) {
        const LibraryWindowCommands::Validation validation = LibraryWindowCommands::validate(it.key(), state);
        QAction* action = it.value();
        action->setEnabled(validation.enabled);
        action->setCheckable(validation.checkable);
        action->setChecked(validation.checked);
        action->setText(validation.title);
    }
}

void NVLLibraryController::perform(Command command)
{
    switch (command) {
    case Command::ShowFeedView:
    case Command::ShowItemsView:
    case Command::ShowSettingsView:
        setCurrentViewMode(LibraryWindowCommands::description(command).tag);
        break;
    case Command::ToggleSidebar:
        m_splitter->setSizes(isSidebarCollapsed() ? QList<int>{SidebarWidth, width() - SidebarWidth}
                                                  : QList<int>{0, width()});
        break;
    case Command::ToggleDraftsVisible:
        m_itemsController->setShowDrafts(!m_itemsController->showDrafts());
        break;
    case Command::ToggleShowErrorItemsOnly:
        m_itemsController->setShowErrorsOnly(!m_itemsController->showErrorsOnly());
        break;
    case Command::MakeSearchFieldFirstResponder:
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
    case Command::ImportFile:
        importFile();
        break;
    case Command::NewFolder:
        m_sidebarController->newFolder();
        break;
    default:
        performFeedCommand(command);
        break;
    }
    validateCommands();
}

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
            if (code == 1) {
                m_itemsController->reloadItems();
            }
        });
        break;
    case Command::ShowWebPageLinksPanel:
        webPageLinksPanel()->showSheetOnWindow(m_selectedFeed, nullptr);
        break;
    default:
        // Commands whose windows are not part of this build stay disabled.
        break;
    }
}

NVLReorderItemsController* NVLLibraryController::reorderItemsPanel()
{
    if (!m_reorderItemsPanel) {
        m_reorderItemsPanel = new NVLReorderItemsController(m_libraryManager, this);
    }
    return m_reorderItemsPanel;
}

NVLWebPageLinksController* NVLLibraryController::webPageLinksPanel()
{
    if (!m_webPageLinksPanel) {
        m_webPageLinksPanel = new NVLWebPageLinksController(this);
    }
    return m_webPageLinksPanel;
}

void NVLLibraryController::arrangeItems(const QString& sortKey, bool ascending)
{
    NVLFeedSettings* settings = m_selectedFeed->settings();
    if (!settings) {
        return;
    }
    settings->setItemsSortKey(sortKey);
    settings->setItemsSortAscending(ascending);
    m_itemsController->reloadItems();
}

void NVLLibraryController::copyFeedURL(bool original)
{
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
    QGuiApplication::clipboard()->setMimeData(mimeData.release());
}

void NVLLibraryController::showError(const QString& message, const QString& informativeText)
{
    auto* box = new QMessageBox(QMessageBox::Warning, message, message, QMessageBox::Ok, this);
    box->setInformativeText(informativeText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->open();
}

void NVLLibraryController::importFile()
{
    auto* dialog = new QFileDialog(this, tr("Import Feed File"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setNameFilters({FeedXMLFilter, FeedDocumentFilter, tr("All files (*)")});
    connect(dialog, &QFileDialog::urlSelected, this, [this](const QUrl& url) { importFileAtURL(url); });
    dialog->open();
}

void NVLLibraryController::importFeedFiles(const QList<QUrl>& urls)
{
    for (const QUrl& url : urls) {
        if (!importFileAtURL(url)) {
            return;
        }
    }
}

bool NVLLibraryController::importFileAtURL(const QUrl& url, NVLFolder* folder, int index)
{
    nvl::ManagedObjectContext* context = m_library->managedObjectContext();
    const bool feedDocument =
        QFileInfo(url.toLocalFile()).suffix().compare(QLatin1String("nvlfeed"), Qt::CaseInsensitive) == 0;
    const nvl::Result<NVLFeed*> feed =
        feedDocument ? NVLFeed::feedFromSelfContainedFileAtURL(url, context) : NVLFeed::feedWithFileAtURL(url, context);
    if (!feed) {
        const QString description = feed.error().localizedDescription();
        showError(tr("The file couldn't be imported."),
                  description.isEmpty() ? tr("Check the feed is a valid RSS 2.0 feed.") : description);
        return false;
    }
    if (NVLFeedSettings* settings = (*feed)->settings()) {
        settings->setDateLastReloaded(QDateTime::currentDateTimeUtc());
    }
    NVLFolder* target = folder ? folder : m_library->rootFolder();
    if (const nvl::Result<void> inserted = target->insertChild(*feed, index); !inserted) {
        showError(tr("The file couldn't be imported."), inserted.error().localizedDescription());
        return false;
    }
    if (const nvl::Result<void> saved = m_libraryManager.saveLibrary(); !saved) {
        showError(tr("The library couldn't be saved."), saved.error().localizedDescription());
    }
    sidebarDidChangeSelectedFeed(*feed);
    return true;
}

void NVLLibraryController::exportFeed()
{
    auto* dialog = new QFileDialog(this, tr("Export Feed"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setNameFilters({FeedXMLFilter, FeedDocumentFilter});
    dialog->selectFile(m_selectedFeed->name() + QStringLiteral(".xml"));
    NVLFeed* feed = m_selectedFeed;
    connect(dialog, &QFileDialog::filterSelected, dialog, [dialog](const QString& filter) {
        dialog->setDefaultSuffix(filter == FeedDocumentFilter ? QStringLiteral("nvlfeed") : QStringLiteral("xml"));
    });
    dialog->setDefaultSuffix(QStringLiteral("xml"));
    connect(dialog, &QFileDialog::urlSelected, this, [this, dialog, feed](const QUrl& url) {
        const nvl::Result<void> written = dialog->selectedNameFilter() == FeedDocumentFilter
                                              ? feed->writeSelfContainedFeedToURL(url)
                                              : feed->writeToURL(url, false, QUrl());
        if (!written) {
            showError(tr("The feed couldn't be exported."), written.error().localizedDescription());
        }
    });
    dialog->open();
}

void NVLLibraryController::closeEvent(QCloseEvent* event)
{
    // Closing the library window quits, through the application's confirmations and save.
    event->ignore();
    Q_EMIT closeRequested();
}
