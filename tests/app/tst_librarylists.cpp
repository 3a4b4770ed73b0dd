#include "../platform/net/TestHTTPServer.h"
#include "ApplicationLauncher.h"
#include "ModelOutline.h"
#include "PictureTestSetup.h"
#include "TestServers.h"
#include "app/NVLAppDelegate.h"
#include "app/NVLItemTableCellErrorPopoverController.h"
#include "app/NVLItemsController.h"
#include "app/NVLItemsListStatusBarViewController.h"
#include "app/NVLLibraryController.h"
#include "app/NVLSidebarController.h"
#include "app/NVLSidebarErrorPopoverController.h"
#include "app/SidebarRowDelegate.h"
#include "appcore/ItemsListModel.h"
#include "appcore/SidebarOutlineModel.h"
#include "appcore/SidebarPublishProgress.h"
#include "appcore/SidebarRowValues.h"
#include "cloud/CloudSharing.h"
#include "connections/NVLPublishLog.h"
#include "library/NVLLibraryManager.h"
#include "model/NVLFolder.h"
#include "model/NVLLibrary.h"
#include "model/NVLRootFolder.h"
#include "model/extensions/NVLPodcastChannelAttributes.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedChannelAttributes.h"
#include "model/feed/NVLFeedItem.h"
#include "model/feed/NVLFeedSettings.h"
#include "model/publishing/NVLFeedPublishingSettings.h"
#include "model/weblog/NVLWeblog.h"
#include "model/weblog/NVLWeblogEntry.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UndoManager.h"
#include "platform/keychain/Keychain.h"
#include "platform/keychain/MemoryKeychainBackend.h"
#include "platform/store/ManagedObjectContext.h"
#include "publishing/NVLPublishingManager.h"
#include "useroperations/ItemOperations.h"
#include "weblog/NVLDeleteWeblogPostsOperation.h"
#include "weblog/NVLWeblogManager.h"
#include "widgets/DragImages.h"
#include "widgets/NVLPopover.h"
#include "widgets/NVLToolbar.h"

#include <QAbstractButton>
#include <QAbstractItemModelTester>
#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QLineEdit>
#include <QListView>
#include <QLoggingCategory>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyleOptionSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <optional>

namespace {

const QDateTime FixedNow(QDate(2026, 12, 8), QTime(10, 0), QTimeZone::utc());

// Answers the window-modal alert of that name with the button of that title.
// The shown alert of that name (one answered before may linger until deleted); null when none shows.
QMessageBox* shownAlert(QWidget* window, const QString& name)
{
    QMessageBox* box = nullptr;
    (void)QTest::qWaitFor(
        [&] {
            for (QMessageBox* candidate : window->findChildren<QMessageBox*>(name)) {
                if (candidate->isVisible()) {
                    box = candidate;
                }
            }
            return box != nullptr;
        },
        3000);
    return box;
}

bool answerAlert(QWidget* window, const QString& name, const QString& button)
{
    QMessageBox* box = shownAlert(window, name);
    if (!box) {
        return false;
    }
    for (QAbstractButton* candidate : box->buttons()) {
        if (candidate->text() == button) {
            candidate->click();
            return true;
        }
    }
    return false;
}

QByteArray pngData(const QImage& image)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

// A publishing manager of the launched library whose operations wait until enabled.
struct HeldBackPublishing {
    explicit HeldBackPublishing(NVLLibraryManager& libraryManager)
        : manager([&] {
              NVLPublishingManager::Configuration configuration;
              configuration.libraryManager = &libraryManager;
              configuration.log = &log;
              return configuration;
          }())
    {
        manager.disablePublishOperations();
    }

    std::shared_ptr<NVLPublishOperation> publish(NVLFeed* feed)
    {
        auto operation = manager.publishOperationForFeed(feed, manager.publishFileUploadsForFeed(feed));
        manager.addPublishOperation(operation);
        return operation;
    }

    // Lets the operations run to their end.
    bool finish(const std::shared_ptr<NVLPublishOperation>& last)
    {
        manager.enablePublishOperations();
        const bool finished = QTest::qWaitFor([&] { return last->isFinished(); }, 10000);
        manager.waitUntilIdle();
        QCoreApplication::processEvents();
        return finished;
    }

    NVLPublishLog log;
    NVLPublishingManager manager;
};

// Counts the paint events of a widget that arrive while a condition holds.
struct PaintCounter final : QObject {
    PaintCounter(QWidget* widget, std::function<bool()> condition) : m_condition(std::move(condition))
    {
        widget->installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && m_condition()) {
            ++count;
        }
        return false;
    }
    int count = 0;

private:
    std::function<bool()> m_condition;
};

} // namespace

class LibraryListsTest final : public QObject {
    Q_OBJECT

    // The Items view of "Harbour Notes" in manual order, the feed's own order ascending.
    static NVLFeed* showHarbourNotesInFeedOrder(NVLLibraryController* window)
    {
        NVLFeed* harbour = showFeed(window, QStringLiteral("Harbour Notes"), NVLLibraryController::ItemsViewMode);
        window->action(LibraryWindowCommands::Command::ArrangeItemsInFeedOrder)->trigger();
        return harbour;
    }

private Q_SLOTS:
    // Each test's application ends here, after its quit or after a failure that skipped the quit.
    void cleanup() { m_delegate.reset(); }

    // Select, rename, move, remove and undo on the real window's sidebar.
    void sidebarCommands()
    {
        NVLLibraryController* window = launchWindow();
        QVERIFY(window);
        NVLSidebarController* sidebar = window->sidebarController();
        // Opened together, both go to the insertion point of the moment, each above the one before.
        window->importFeedFiles({QUrl::fromLocalFile(QStringLiteral(NIVOLO_TEST_DATA_DIR "/app/three-items.xml")),
                                 QUrl::fromLocalFile(QStringLiteral(NIVOLO_TEST_DATA_DIR "/app/serial-podcast.xml"))});
        QTRY_COMPARE(outline(*sidebar->model()), (QStringList{"Lighthouse Stories", "Harbour Notes"}));
        QCOMPARE(window->selectedFeed()->name(), QStringLiteral("Lighthouse Stories"));

        // Clicking a row selects its feed for the whole window.
        QTreeView* view = sidebar->outlineView();
        const QModelIndex harbour = sidebar->model()->index(1, 0);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(harbour).center());
        QCOMPARE(window->selectedFeed()->name(), QStringLiteral("Harbour Notes"));
        QCOMPARE(window->itemsController()->listModel()->rowCount(), 3);

        // A new folder, named by typing.
        window->action(LibraryWindowCommands::Command::NewFolder)->trigger();
        QLineEdit* editor = nullptr;
        QVERIFY(QTest::qWaitFor([&] { return (editor = view->findChild<QLineEdit*>()) && editor->isVisible(); }));
        editor->selectAll();
        QTest::keyClicks(editor, QStringLiteral("Archive"));
        QTest::keyClick(editor, Qt::Key_Return);
        QTRY_COMPARE(outline(*sidebar->model()), (QStringList{"Lighthouse Stories", "Harbour Notes", "Archive"}));

        // A drag of the feed onto the folder moves it there.
        NVLFeed* feed = window->selectedFeed();
        auto* folder = dynamic_cast<NVLFolder*>(sidebar->model()->itemForIndex(sidebar->model()->index(2, 0)));
        QVERIFY(folder);
        std::unique_ptr<QMimeData> drag(sidebar->model()->mimeData({sidebar->model()->indexForItem(feed)}));
        QVERIFY(
            sidebar->model()->dropMimeData(drag.get(), Qt::MoveAction, -1, 0, sidebar->model()->indexForItem(folder)));
        QCOMPARE(outline(*sidebar->model()), (QStringList{"Lighthouse Stories", "Archive(Harbour Notes)"}));
        QCOMPARE(feed->parentFolder(), folder);

        // Ctrl+Delete asks, Remove removes; the selection moves to the row above; undo brings it back.
        sidebar->selectFeed(feed);
        QCOMPARE(window->selectedFeed(), feed);
        nvl::UndoManager* undo = window->library()->managedObjectContext()->undoManager();
        QVERIFY(undo);
        window->library()->managedObjectContext()->processPendingChanges();
        QTest::qWait(1);
        QTest::keyClick(view, Qt::Key_Delete, Qt::ControlModifier);
        QVERIFY(answerAlert(window, QStringLiteral("removeFeedAlert"), QStringLiteral("Remove")));
        QTRY_COMPARE(outline(*sidebar->model()), (QStringList{"Lighthouse Stories", "Archive"}));
        QVERIFY(window->selectedFeed() != feed);
        QTest::qWait(1);
        QVERIFY(undo->canUndo());
        undo->undo();
        window->library()->managedObjectContext()->processPendingChanges();
        QTRY_COMPARE(outline(*sidebar->model()), (QStringList{"Lighthouse Stories", "Archive(Harbour Notes)"}));
        QVERIFY(quitWindow());
    }

    // The items list in the window: sections, search, removal with its question, and undo.
    void itemsListCommands()
    {
        NVLLibraryController* window = launchWindow();
        QVERIFY(window);
        NVLItemsController* items = window->itemsController();
        window->sidebarController()->selectFeed(feedNamed(window, QStringLiteral("Lighthouse Stories")));
        QVERIFY(window->selectedFeed());
        // A serial show lists its newest season first, each season in episode order.
        const QStringList seasons{"Season 2", "Winter keepers",  "The new lamp",
                                  "Season 1", "The first light", "The keeper's log"};
        QCOMPARE(rows(items), seasons);
        QCOMPARE(items->selectedItems().first()->title(), QStringLiteral("Winter keepers"));
        // From another tab with the focus in the sidebar, the Items command takes the arrow keys to the list.
        window->action(LibraryWindowCommands::Command::ShowFeedView)->trigger();
        window->sidebarController()->outlineView()->setFocus();
        window->action(LibraryWindowCommands::Command::ShowItemsView)->trigger();
        QCOMPARE(QApplication::focusWidget(), items->listView());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        QCOMPARE(items->selectedItems().first()->title(), QStringLiteral("The new lamp"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
        QCOMPARE(items->selectedItems().first()->title(), QStringLiteral("Winter keepers"));

        // Every word must be found; one season left has no header.
        window->toolbar()->searchField()->setText(QStringLiteral("keepers"));
        QTRY_COMPARE(rows(items), (QStringList{"Winter keepers"}));
        window->toolbar()->searchField()->setText(QStringLiteral("keeper"));
        QTRY_COMPARE(rows(items), (QStringList{"Season 2", "Winter keepers", "Season 1", "The keeper's log"}));
        window->toolbar()->searchField()->clear();
        QCOMPARE(rows(items), seasons);

        NVLFeedItem* winter = items->listModel()->itemAtRow(1);
        items->selectItems({winter});
        QTest::keyClick(items->listView(), Qt::Key_Delete);
        QVERIFY(answerAlert(window, QStringLiteral("removeItemsAlert"), QStringLiteral("Remove")));
        QTRY_COMPARE(rows(items),
                     (QStringList{"Season 2", "The new lamp", "Season 1", "The first light", "The keeper's log"}));
        QCOMPARE(items->selectedItems(), (QList<NVLFeedItem*>{items->listModel()->itemAtRow(1)}));
        QTest::qWait(1);
        window->library()->managedObjectContext()->undoManager()->undo();
        QTRY_COMPARE(rows(items), seasons);
        QVERIFY(quitWindow());
    }

    // A long feed is walked to its end the person's way: End, Ctrl+End and the scroll bar's thumb
    // dragged to the bottom reach its last item, not the last of the rows read so far.
    void itemsListReachesTheEndOfALongFeed()
    {
        NVLLibraryController* window = launchWindow();
        QVERIFY(window);
        nvl::ManagedObjectContext* context = window->library()->managedObjectContext();
        auto* feed = context->insertNewObject<NVLFeed>(NVLFeed::entityName());
        feed->setName(QStringLiteral("Long Archive"));
        QVERIFY(window->library()->rootFolder()->insertChild(feed, 0));
        constexpr int Count = 3000;
        for (int position = 0; position < Count; ++position) {
            auto* item = context->insertNewObject<NVLFeedItem>(NVLFeedItem::entityName());
            item->setTitle(QStringLiteral("Entry %1").arg(position));
            item->setPubDate(FixedNow.addSecs(-60 * position));
            item->setItemOrder(position);
            feed->addItemsObject(item);
        }
        QVERIFY(context->save());
        NVLItemsController* items = window->itemsController();
        QVERIFY(showFeed(window, QStringLiteral("Long Archive"), NVLLibraryController::ItemsViewMode));
        QListView* list = items->listView();
        list->setFocus();
        const ItemsListModel* model = items->listModel();
        const auto lastRowShown = [&] {
            const QModelIndex last = model->index(model->rowCount() - 1);
            const QRect rect = list->visualRect(last);
            return model->rowCount() == Count && !rect.isEmpty() && list->viewport()->rect().contains(rect);
        };
        const auto walkToEnd = [&](Qt::KeyboardModifiers modifiers) {
            QTest::keyClick(list, Qt::Key_Home);
            QTRY_COMPARE(list->currentIndex().row(), 0);
            QTest::keyClick(list, Qt::Key_End, modifiers);
            QTRY_VERIFY(lastRowShown());
            QCOMPARE(list->currentIndex().row(), Count - 1);
            // Ctrl moves the current row alone, as it does for the arrow keys.
            if (modifiers == Qt::NoModifier) {
                QCOMPARE(items->selectedItems().value(0)->title(), QStringLiteral("Entry %1").arg(Count - 1));
            }
        };
        walkToEnd(Qt::NoModifier);
        walkToEnd(Qt::ControlModifier);

        // The thumb dragged from the top to the bottom of the scroll bar.
        QTest::keyClick(list, Qt::Key_Home);
        QScrollBar* bar = list->verticalScrollBar();
        QTRY_COMPARE(bar->value(), 0);
        QStyleOptionSlider option;
        option.initFrom(bar);
        option.orientation = Qt::Vertical;
        option.minimum = bar->minimum();
        option.maximum = bar->maximum();
        option.sliderPosition = bar->sliderPosition();
        option.sliderValue = bar->value();
        option.pageStep = bar->pageStep();
        option.singleStep = bar->singleStep();
        const QRect thumb =
            bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, bar);
        QTest::mousePress(bar, Qt::LeftButton, Qt::NoModifier, thumb.center());
        const QPoint bottom(thumb.center().x(), bar->height() + thumb.height());
        QMouseEvent move(QEvent::MouseMove, bottom, bar->mapToGlobal(bottom), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(bar, &move);
        QTest::mouseRelease(bar, Qt::LeftButton, Qt::NoModifier, bottom);
        QCOMPARE(bar->value(), bar->maximum());
        QTRY_VERIFY(lastRowShown());
        // The tests after this one share the library.
        QVERIFY(context->deleteObject(feed));
        QVERIFY(m_launcher.currentManager().saveLibrary());
        QVERIFY(quitWindow());
    }

    // Move Up and Move Down in manual order, each one undo step; the status bar while items have
    // errors, its popover and its errors-only switch.
    void itemsListMoveAndStatusBar()
    {
        using LibraryWindowCommands::Command;
        NVLLibraryController* window = launchWindow();
        QVERIFY(window);
        NVLItemsController* items = window->itemsController();
        NVLFeed* harbour = showHarbourNotesInFeedOrder(window);
        QVERIFY(harbour);
        QTest::qWait(1); // the next edit is an undo step of its own
        const QStringList order = rows(items);
        QCOMPARE(order.size(), 3);
        QCOMPARE(items->selectedItems().first()->title(), order.at(0));
        window->validateCommands();
        QAction* up = window->action(Command::MoveItemUp);
        QAction* down = window->action(Command::MoveItemDown);
        QVERIFY(!up->isEnabled());
        QVERIFY(down->isEnabled());

        down->trigger();
        QTRY_COMPARE(rows(items), (QStringList{order.at(1), order.at(0), order.at(2)}));
        QCOMPARE(items->selectedItems().first()->title(), order.at(0));
        QVERIFY(up->isEnabled() && down->isEnabled());
        QTest::qWait(1);
        nvl::UndoManager* undo = window->library()->managedObjectContext()->undoManager();
        QCOMPARE(undo->undoActionName(), QStringLiteral("Move Item"));
        undo->undo();
        QTRY_COMPARE(rows(items), order);

        // The context menu: opened on a row not selected, it acts on that row alone.
        QListView* list = items->listView();
        const QPoint second = list->visualRect(items->listModel()->index(1)).center();
        Q_EMIT list->customContextMenuRequested(second);
        QVERIFY(QTest::qWaitFor([window] { return window->itemsListMenu()->isVisible(); }));
        QCOMPARE(items->selectedItems(), QList<NVLFeedItem*>{items->listModel()->itemAtRow(1)});
        QVERIFY(window->itemsListMenu()->actions().contains(up));
        QVERIFY(up->isEnabled() && down->isEnabled());
        window->itemsListMenu()->hide();

        // Not while searching, nor in another order than the feed's own.
        window->toolbar()->searchField()->setText(QStringLiteral("e"));
        window->validateCommands();
        QVERIFY(!down->isEnabled());
        window->toolbar()->searchField()->clear();
        window->action(Command::ArrangeItemsNewestFirst)->trigger();
        QVERIFY(!down->isEnabled());
        window->action(Command::ArrangeItemsInFeedOrder)->trigger();
        QCOMPARE(rows(items), order);
        items->selectItems({items->listModel()->itemAtRow(0)});
        window->validateCommands();
        QVERIFY(down->isEnabled());

        // The bar shows once an item has errors.
        NVLItemsListStatusBarViewController* bar = items->statusBar();
        QVERIFY(!bar->isVisible());
        NVLFeedItem* broken = items->listModel()->itemAtRow(2);
        broken->setTitle(QString());
        broken->setDescriptionText(QString());
        harbour->validate();
        window->library()->managedObjectContext()->processPendingChanges();
        QTRY_VERIFY(bar->isVisible());
        QCOMPARE(bar->errorButton()->toolTip(), QStringLiteral("Items with errors: 1"));
        QTest::mouseClick(bar->errorButton(), Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([bar] { return bar->errorPopover()->isVisible(); }));
        QVERIFY(bar->errorPopover()->messages().startsWith(QStringLiteral("• Untitled item: ")));
        bar->errorPopover()->hide();
        auto* toggle = bar->findChild<QCheckBox*>(QStringLiteral("showErrorsOnlyToggle"));
        QVERIFY(toggle);
        toggle->click();
        QVERIFY(items->showErrorsOnly());
        QCOMPARE(items->listModel()->rowCount(), 1);
        QCOMPARE(items->listModel()->itemAtRow(0), broken);
        // Fixed, the bar goes and the list shows every item again.
        broken->setTitle(QStringLiteral("Mended"));
        harbour->validate();
        window->library()->managedObjectContext()->processPendingChanges();
        QTRY_VERIFY(!bar->isVisible());
        QVERIFY(!items->showErrorsOnly());
        QVERIFY(!toggle->isChecked());
        QCOMPARE(items->listModel()->rowCount(), 3);
        QVERIFY(quitWindow());
    }

    // New items go on top numbered below the others, which keep their numbers: Move Up and Move
    // Down follow the rows' positions, not the numbers.
    void moveCommandsAfterNewItems()
    {
        using LibraryWindowCommands::Command;
        NVLLibraryController* window = launchWindow();
        QVERIFY(window);
        NVLItemsController* items = window->itemsController();
        NVLFeed* harbour = showHarbourNotesInFeedOrder(window);
        QVERIFY(harbour);
        const QStringList order = rows(items);
        // Added one call at a time, as a script adds them.
        for (const QString& title : {QStringLiteral("Added first"), QStringLiteral("Added second")}) {
            const nvl::Result<NVLFeedItem*> added = ItemOperations::newItem(harbour, false);
            QVERIFY(added);
            (*added)->setTitle(title);
            QVERIFY(window->library()->managedObjectContext()->save());
        }
        QTRY_COMPARE(rows(items).size(), order.size() + 2);
        QCOMPARE(rows(items).mid(2), order);
        window->activateWindow();
        QListView* list = items->listView();
        list->setFocus();
        QAction* up = window->action(Command::MoveItemUp);
        QAction* down = window->action(Command::MoveItemDown);

        QTest::keyClick(list, Qt::Key_Home);
        QTest::keyClick(list, Qt::Key_Down);
        QCOMPARE(items->selectedItems(), QList<NVLFeedItem*>{items->listModel()->itemAtRow(1)});
        window->validateCommands();
        QVERIFY(up->isEnabled() && down->isEnabled());
        QTest::keyClick(list, Qt::Key_End);
        QCOMPARE(items->selectedItems().first()->title(), order.last());
        window->validateCommands();
        QVERIFY(up->isEnabled());
        QVERIFY(!down->isEnabled());
        // The tests after this one share the library: the feed goes back to its three items.
        const QList<NVLFeedItem*> added{items->listModel()->itemAtRow(0), items->listModel()->itemAtRow(1)};
        QVERIFY(ItemOperations::removeItems(harbour, added, false, {}));
        QVERIFY(window->library()->managedObjectContext()->save());
        QTRY_COMPARE(rows(items), order);
        QVERIFY(quitWindow());
    }

    // Removing an item posted to a weblog asks whether to delete the post too; a ticked box sends
    // the deletion to the weblog, an unticked one does not.
    void removeItemsDeletesBlogPosts()
    {
        const QString endpoint = qEnvironmentVariable("NIVOLO_TEST_XMLRPC_URL");
        if (endpoint.isEmpty()) {
            NIVOLO_SKIP_WITHOUT_SERVER("The test weblog is not running (scripts/with-test-servers.sh --only xmlrpc).");
        }
        NVLLibraryController* window = launchWindow();
        QVERIFY(window);
        NVLItemsController* items = window->itemsController();
        NVLFeed* harbour = showFeed(window, QStringLiteral("Harbour Notes"), NVLLibraryController::ItemsViewMode);
        QVERIFY(harbour);
        NVLFeedPublishingSettings* publishing = harbour->publishingSettings();
        publishing->setPostToWeblog(true);
        publishing->setDeleteCorrespondingWeblogEntries(true);
        NVLWeblog* weblog = publishing->weblog();
        QVERIFY(weblog);
        weblog->setName(QStringLiteral("Test Blog"));
        weblog->setSoftware(NVLWeblog::GenericMetaWeblogSoftware);
        weblog->setSiteURL(QUrl(QStringLiteral("http://blog.example.org")));
        weblog->setEndpointURL(QUrl(endpoint + QStringLiteral("/RPC2")));
        weblog->setBlogID(QStringLiteral("1"));
        weblog->setUserName(QStringLiteral("editor"));
        weblog->setSavePassword(true);
        weblog->setPassword(QStringLiteral("secret"));
        nvl::ManagedObjectContext* context = window->library()->managedObjectContext();
        auto* entry = context->insertNewObject<NVLWeblogEntry>(NVLWeblogEntry::entityName());
        weblog->addEntriesObject(entry);
        entry->setPostID(QStringLiteral("77"));
        NVLFeedItem* posted = items->listModel()->itemAtRow(0);
        posted->setWeblogEntry(entry);
        QVERIFY(m_launcher.currentManager().saveLibrary());
        // The set-up is no edit to undo.
        nvl::UndoManager* undo = context->undoManager();
        context->processPendingChanges();
        undo->removeAllActions();

        NVLWeblogManager::Configuration configuration;
        configuration.libraryManager = &m_launcher.currentManager();
        NVLWeblogManager weblogs(configuration);
        items->deleteWeblogPosts = [&weblogs](NVLWeblog* account, const QStringList& postIDs) {
            weblogs.deletePostsFromWeblog(account, postIDs);
        };
        std::shared_ptr<NVLDeleteWeblogPostsOperation> deletion;
        nvl::ObserverToken token = nvl::NotificationCenter::defaultCenter().addObserver(
            NVLWeblogManagerDidAddOperationNotification, nullptr, nullptr, [&deletion](const nvl::Notification& note) {
                auto* operation = const_cast<NVLDeleteWeblogPostsOperation*>(
                    static_cast<const NVLDeleteWeblogPostsOperation*>(note.object));
                deletion = std::static_pointer_cast<NVLDeleteWeblogPostsOperation>(operation->shared_from_this());
            });
        const auto askToRemove = [&](bool deletePost) {
            items->selectItems({posted});
            QTest::keyClick(items->listView(), Qt::Key_Delete);
            QMessageBox* box = shownAlert(window, QStringLiteral("removeItemsAlert"));
            if (!box) {
                return false;
            }
            if (!box->checkBox() || box->checkBox()->text() != QStringLiteral("Delete corresponding blog post") ||
                !box->checkBox()->isChecked()) {
                return false;
            }
            box->checkBox()->setChecked(deletePost);
            return answerAlert(window, QStringLiteral("removeItemsAlert"), QStringLiteral("Remove"));
        };

        // Ticked: the weblog is asked to delete the post (which the test weblog does not have).
        QVERIFY(askToRemove(true));
        QTRY_VERIFY(deletion);
        QCOMPARE(deletion->postIDs(), QStringList{QStringLiteral("77")});
        QTRY_VERIFY_WITH_TIMEOUT(deletion->isFinished(), 10000);
        QVERIFY(deletion->operationError());
        QCOMPARE(deletion->operationError()->code(), 404);
        QTest::qWait(1);
        undo->undo();
        QTRY_VERIFY(items->listModel()->loadedItems().contains(posted));
        // Unticked: the item goes, the post stays.
        QTRY_COMPARE(weblogs.operationQueue().operationCount(), 0);
        deletion.reset();
        QCOMPARE(posted->weblogEntry(), entry);
        QVERIFY(askToRemove(false));
        QTRY_VERIFY(!items->listModel()->loadedItems().contains(posted));
        QCOMPARE(weblogs.operationQueue().operationCount(), 0);
        QVERIFY(!deletion);
        QTest::qWait(1);
        undo->undo();
        QTRY_VERIFY(items->listModel()->loadedItems().contains(posted));

        publishing->setPostToWeblog(false);
        QVERIFY(quitWindow());
    }

    // A feed row follows the last publish announced for its feed until it ends.
    void sidebarPublishProgress()
    {
        NVLLibraryController* window = launchWindow();
        QVERIFY(window);
        NVLSidebarController* sidebar = window->sidebarController();
        NVLFeed* harbour = feedNamed(window, QStringLiteral("Harbour Notes"));
        NVLFeed* other = feedNamed(window, QStringLiteral("Lighthouse Stories"));
        QVERIFY(harbour && other);
        QAbstractItemModelTester tester(sidebar->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy changed(sidebar->model(), &QAbstractItemModel::dataChanged);
        const QModelIndex row = sidebar->model()->indexForItem(harbour);
        QVERIFY(!row.data(SidebarOutlineModel::PublishProgressRole).isValid());

        // Held back, so that both wait while the row is looked at.
        HeldBackPublishing publishing(m_launcher.currentManager());
        auto first = publishing.publish(harbour);
        QCOMPARE(sidebar->publishProgress()->operationForFeed(harbour->objectID()), first);
        QVERIFY(std::any_of(changed.cbegin(), changed.cend(), [&row](const QList<QVariant>& arguments) {
            return arguments.at(0).toModelIndex() == row;
        }));
        QVERIFY(row.data(SidebarOutlineModel::PublishProgressRole).isValid());
        auto second = publishing.publish(harbour);
        QCOMPARE(sidebar->publishProgress()->operationForFeed(harbour->objectID()), second);
        QVERIFY(!sidebar->model()->indexForItem(other).data(SidebarOutlineModel::PublishProgressRole).isValid());
        QVERIFY(!SidebarRowDelegate::layout(optionFor(sidebar, row), row).progress.isNull());

        QVERIFY(publishing.finish(second));
        QTRY_VERIFY(!row.data(SidebarOutlineModel::PublishProgressRole).isValid());
        QVERIFY(!sidebar->publishProgress()->operationForFeed(harbour->objectID()));
        QVERIFY(quitWindow());
    }

    // The error button of a feed row opens the feed's errors; Show Items lists the items with errors.
    void sidebarErrorPopover()
    {
        NVLLibraryController* window = launchWindow();
        QVERIFY(window);
        NVLSidebarController* sidebar = window->sidebarController();
        NVLFeed* harbour = showFeed(window, QStringLiteral("Harbour Notes"), NVLLibraryController::FeedViewMode);
        QVERIFY(harbour);
        NVLFeedItem* item = harbour->items().first();
        item->setTitle(QString());
        item->setDescriptionText(QString());
        harbour->validate();
        window->library()->managedObjectContext()->processPendingChanges();
        const QModelIndex row = sidebar->model()->indexForItem(harbour);
        QTreeView* view = sidebar->outlineView();
        const QRect button = SidebarRowDelegate::layout(optionFor(sidebar, row), row).error;
        QVERIFY(!button.isNull());
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, button.center());
        QVERIFY(QTest::qWaitFor([sidebar] { return sidebar->errorPopover()->isVisible(); }));
        QCOMPARE(sidebar->errorPopover()->feed(), harbour);
        QVERIFY(sidebar->errorPopover()->messages().contains(QStringLiteral("1 item has errors.")));

        auto* showItems = sidebar->errorPopover()->findChild<QPushButton*>(QStringLiteral("showItems"));
        QVERIFY(showItems);
        showItems->click();
        QVERIFY(!sidebar->errorPopover()->isVisible());
        QCOMPARE(window->currentViewMode(), int(NVLLibraryController::ItemsViewMode));
        QVERIFY(window->itemsController()->showErrorsOnly());
        QCOMPARE(window->itemsController()->listModel()->rowCount(), 1);
        QCOMPARE(window->itemsController()->listModel()->itemAtRow(0), item);
        window->library()->managedObjectContext()->undoManager()->undo();
        QVERIFY(quitWindow());
    }

    // Refresh Icons fetches the site icon again through the retrieval layer; a failure is shown and
    // the stored icon stays.
    void refreshIcons()
    {
        auto server = TestHTTPServer::connect();
        if (!server) {
            NIVOLO_SKIP_WITHOUT_SERVER("No test HTTP server (run through scripts/with-test-servers.sh)");
        }
        QImage picture(32, 32, QImage::Format_ARGB32);
        picture.fill(Qt::darkCyan);
        QVERIFY(server->writeFile(QStringLiteral("site/icon.png"), pngData(picture)));
        QVERIFY(server->writeFile(QStringLiteral("site/index.html"),
                                  "<html><head><link rel=\"icon\" href=\"icon.png\"></head><body></body></html>"));

        NVLLibraryController* window = launchWindow();
        QVERIFY(window);
        NVLSidebarController* sidebar = window->sidebarController();
        NVLFeed* harbour = feedNamed(window, QStringLiteral("Harbour Notes"));
        QVERIFY(harbour);
        sidebar->selectFeed(harbour);
        const QModelIndex row = sidebar->model()->indexForItem(harbour);
        QCOMPARE(row.data(SidebarOutlineModel::IconKindRole).toInt(), int(SidebarRowValues::IconKind::FeedTemplate));
        // The refresh reads the feed as saved.
        harbour->channel()->setLink(
            server->fileURL(QStringLiteral("site/index.html"), QStringLiteral("type=text/html")));
        QVERIFY(m_launcher.currentManager().saveLibrary());
        sidebar->refreshIcons();
        QTRY_COMPARE_WITH_TIMEOUT(row.data(SidebarOutlineModel::IconKindRole).toInt(),
                                  int(SidebarRowValues::IconKind::SiteIcon), 15000);
        QVERIFY(!window->findChild<QMessageBox*>(QStringLiteral("refreshIconsAlert")));

        // The site is gone: the alert says so, and the icon fetched before stays.
        harbour->channel()->setLink(server->url(QStringLiteral("status/404")));
        QVERIFY(m_launcher.currentManager().saveLibrary());
        sidebar->refreshIcons();
        QVERIFY(answerAlert(window, QStringLiteral("refreshIconsAlert"), QStringLiteral("OK")));
        QCOMPARE(row.data(SidebarOutlineModel::IconKindRole).toInt(), int(SidebarRowValues::IconKind::SiteIcon));
        QVERIFY(!harbour->settings()->cachedIconData().isEmpty());
        QVERIFY(quitWindow());
    }

    // Pictures for a reviewer: the sidebar with its badges, the items list with season sections,
    // a search and an item's error popover.
    void screenshots()
    {
        QDir folder(QStringLiteral(NIVOLO_SCREENSHOT_DIR));
        QVERIFY(folder.mkpath(QStringLiteral(".")));
        const QStringList names{"library-window-sidebar.png",           "library-window-items-sections.png",
                                "library-window-items-search.png",      "library-window-item-error-popover.png",
                                "library-window-items-status-bar.png",  "library-window-items-drag.png",
                                "library-window-feed-error-popover.png"};
        for (const QString& name : names) {
            folder.remove(name);
        }
        NVLLibraryController* window = launchWindow();
        QVERIFY(window);
        window->setGeometry(0, 0, 1280, 800);
        NVLItemsController* items = window->itemsController();
        items->listModel()->setClock([] { return FixedNow; });
        NVLFeed* podcast = feedNamed(window, QStringLiteral("Lighthouse Stories"));
        NVLFeed* harbour = feedNamed(window, QStringLiteral("Harbour Notes"));
        QVERIFY(podcast && harbour);
        podcast->setUnpublishedItemsCount(4);
        harbour->setUnpublishedItemsCount(1234);
        // The podcast's artwork as its icon, the other feed shared and being published.
        QImage artwork(64, 64, QImage::Format_ARGB32);
        artwork.fill(QColor(0xd9, 0x6c, 0x3d));
        QPainter lamp(&artwork);
        lamp.fillRect(24, 8, 16, 48, QColor(0xf5, 0xe6, 0xc8));
        lamp.end();
        podcast->podcastAttributes()->setCachedImageData(pngData(artwork));
        using namespace nvl::cloud::sharing;
        harbour->setCloudShareData(
            shareRecord(shareZoneID(harbour->identifier()), harbour->identifier(), harbour->name())
                .encodedSystemFields());
        window->library()->managedObjectContext()->processPendingChanges();
        HeldBackPublishing publishing(m_launcher.currentManager());
        auto publish = publishing.publish(harbour);
        window->sidebarController()->selectFeed(podcast);
        window->action(LibraryWindowCommands::Command::ShowItemsView)->trigger();
        QCoreApplication::processEvents();
        QVERIFY(save(window, folder.filePath(names.at(0))));
        QVERIFY(save(window, folder.filePath(names.at(1))));

        window->toolbar()->searchField()->setText(QStringLiteral("keeper"));
        QTRY_VERIFY(!items->listModel()->isQueryRunning());
        QCoreApplication::processEvents();
        QVERIFY(save(window, folder.filePath(names.at(2))));
        window->toolbar()->searchField()->clear();

        // An item the feed cannot publish as it stands.
        NVLFeedItem* item = items->listModel()->itemAtRow(1);
        item->setTitle(QString());
        item->setDescriptionText(QString());
        podcast->validate();
        window->library()->managedObjectContext()->processPendingChanges();
        QTRY_VERIFY(!items->listModel()->index(1).data(ItemsListModel::ErrorMessagesRole).toStringList().isEmpty());
        QTRY_VERIFY(items->statusBar()->isVisible());
        items->showItemError(item);
        QVERIFY(QTest::qWaitFor([items] { return items->errorPopover()->isVisible(); }));
        QVERIFY(saveWithPopover(window, items->errorPopover(), folder.filePath(names.at(3))));
        items->errorPopover()->hide();
        // The status bar's popover lists the items with errors.
        items->statusBar()->showErrorPopover();
        QVERIFY(QTest::qWaitFor([items] { return items->statusBar()->errorPopover()->isVisible(); }));
        QVERIFY(saveWithPopover(window, items->statusBar()->errorPopover(), folder.filePath(names.at(4))));
        items->statusBar()->errorPopover()->hide();
        // The feed row's error button opens the feed's messages.
        window->sidebarController()->showFeedError(podcast);
        QVERIFY(QTest::qWaitFor([window] { return window->sidebarController()->errorPopover()->isVisible(); }));
        QVERIFY(saveWithPopover(window, window->sidebarController()->errorPopover(), folder.filePath(names.at(6))));
        window->sidebarController()->errorPopover()->hide();
        // What follows the pointer while three items are dragged.
        const QList<NVLFeedItem*> dragged = items->listModel()->loadedItems().mid(0, 3);
        const QPixmap drag =
            DragImages::stackedImage(DragImages::entriesForItems(dragged), window->font(), window->palette());
        QImage backdrop(drag.width() + 40, drag.height() + 40, QImage::Format_ARGB32);
        backdrop.fill(window->palette().color(QPalette::Window));
        QPainter dragPainter(&backdrop);
        dragPainter.drawPixmap(20, 20, drag);
        dragPainter.end();
        QVERIFY(!isFlat(backdrop) && backdrop.save(folder.filePath(names.at(5))));
        publish->cancel();
        QVERIFY(publishing.finish(publish));
        QVERIFY(quitWindow());
    }

    // Typing into the search field of a large feed: the window goes on with its events (a timer
    // of the window's thread fires, the list paints) while the search is read, and of a term typed
    // quickly only the whole term's matches are ever listed.
    void searchKeepsTheWindowResponsive()
    {
        NVLLibraryController* window = launchWindow();
        QVERIFY(window);
        nvl::ManagedObjectContext* context = window->library()->managedObjectContext();
        auto* feed = context->insertNewObject<NVLFeed>(NVLFeed::entityName());
        feed->setName(QStringLiteral("Large"));
        NVLRootFolder* root = window->library()->rootFolder();
        (void)root->insertChild(feed, root->orderedChildren().size());
        constexpr int ItemCount = 60000;
        for (int position = 0; position < ItemCount; ++position) {
            auto* item = context->insertNewObject<NVLFeedItem>(NVLFeedItem::entityName());
            // "lighthouse" in one item in a thousand, "light" in one in a hundred.
            item->setTitle(position % 1000 == 0  ? QStringLiteral("The lighthouse keeper %1").arg(position)
                           : position % 100 == 0 ? QStringLiteral("Light at the harbour %1").arg(position)
                                                 : QStringLiteral("Harbour notes %1").arg(position));
            item->setDescriptionText(QStringLiteral("A description of item %1 in the harbour town.").arg(position));
            item->setItemOrder(position);
            feed->addItemsObject(item);
        }
        QVERIFY(m_launcher.currentManager().saveLibrary());
        showFeed(window, QStringLiteral("Large"), NVLLibraryController::ItemsViewMode);
        NVLItemsController* items = window->itemsController();
        QTRY_COMPARE(items->listModel()->rowCount(), ItemCount);

        // What the list was handed each time a query's rows were put in place, and what the
        // window's thread did while a search was being read.
        QStringList listed;
        connect(items->listModel(), &QAbstractItemModel::modelReset, items,
                [&] { listed.append(window->toolbar()->searchField()->text()); });
        int ticksWhileSearching = 0;
        QTimer ticker;
        ticker.setInterval(0);
        connect(&ticker, &QTimer::timeout, items, [&] {
            if (items->listModel()->isQueryRunning()) {
                ++ticksWhileSearching;
                items->listView()->viewport()->update();
            }
        });
        ticker.start();
        PaintCounter paints(items->listView()->viewport(), [items] { return items->listModel()->isQueryRunning(); });
        QLineEdit* search = window->toolbar()->searchField();
        search->setFocus();
        QTest::keyClicks(search, QStringLiteral("lighthouse"));
        QTRY_VERIFY(!items->listModel()->isQueryRunning());
        QCoreApplication::processEvents();
        ticker.stop();
        QCOMPARE(rows(items).size(), ItemCount / 1000);
        QVERIFY(rows(items).first().startsWith(QStringLiteral("The lighthouse keeper")));
        QCOMPARE(listed, QStringList{"lighthouse"});
        QVERIFY2(ticksWhileSearching > 0, "No event of the window's thread ran while the search was read.");
        QVERIFY2(paints.count > 0, "The list did not paint while the search was read.");

        // Backspace to a shorter term: again only its own matches, once.
        listed.clear();
        for (int key = 0; key < 5; ++key) {
            QTest::keyClick(search, Qt::Key_Backspace);
        }
        QTRY_VERIFY(!items->listModel()->isQueryRunning());
        QCOMPARE(listed, QStringList{"light"});
        QCOMPARE(rows(items).size(), ItemCount / 100);
        QCOMPARE(items->selectedItems().size(), 1);
        QVERIFY(items->selectedItems().first()->title().startsWith(QStringLiteral("The lighthouse keeper 0")));
        search->clear();
        QCOMPARE(rows(items).size(), ItemCount);
        QVERIFY(quitWindow());
    }

    // The sidebar's context menu acts on the row it was opened on, not on the selected feed: the
    // menu's command runs after the menu has closed, while the row is still the one clicked; a
    // command after it acts on the selection again. (Last: it adds feeds to the shared library.)
    void sidebarContextMenuActsOnTheClickedRow()
    {
        NVLLibraryController* window = launchWindow();
        QVERIFY(window);
        NVLSidebarController* sidebar = window->sidebarController();
        // The feeds of that name and their copies ("Copy of …").
        const auto count = [window](const QString& name) {
            const QSet<NVLFeed*> feeds = window->library()->rootFolder()->allFeeds();
            return std::count_if(feeds.begin(), feeds.end(),
                                 [&](const NVLFeed* feed) { return feed->name().contains(name); });
        };
        window->importFeedFiles({QUrl::fromLocalFile(QStringLiteral(NIVOLO_TEST_DATA_DIR "/app/three-items.xml")),
                                 QUrl::fromLocalFile(QStringLiteral(NIVOLO_TEST_DATA_DIR "/app/serial-podcast.xml"))});
        QTRY_COMPARE(window->selectedFeed() ? window->selectedFeed()->name() : QString(),
                     QStringLiteral("Lighthouse Stories"));
        const auto lighthouses = count(QStringLiteral("Lighthouse Stories"));
        const auto harbours = count(QStringLiteral("Harbour Notes"));
        NVLFeed* lighthouse = window->selectedFeed();
        // The Harbour Notes just imported sits right below the selected feed.
        const QModelIndex selected = sidebar->model()->indexForItem(lighthouse);
        const QModelIndex harbour = selected.siblingAtRow(selected.row() + 1);
        QCOMPARE(harbour.data().toString(), QStringLiteral("Harbour Notes"));

        QTreeView* view = sidebar->outlineView();
        view->scrollTo(harbour);
        const QPoint onHarbour = view->visualRect(harbour).center();
        QContextMenuEvent click(QContextMenuEvent::Mouse, onHarbour, view->viewport()->mapToGlobal(onHarbour));
        QApplication::sendEvent(view->viewport(), &click);
        QMenu* menu = nullptr;
        QVERIFY(QTest::qWaitFor([&] { return (menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())); }));
        QAction* duplicate = nullptr;
        for (QAction* action : menu->actions()) {
            if (QString(action->text()).remove(u'&') == u"Duplicate") {
                duplicate = action;
            }
        }
        QVERIFY(duplicate && duplicate->isEnabled());
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(duplicate).center());
        QTRY_COMPARE(count(QStringLiteral("Harbour Notes")), harbours + 1);
        QCOMPARE(count(QStringLiteral("Lighthouse Stories")), lighthouses);
        QTRY_VERIFY(!QApplication::activePopupWidget());

        // The menu is gone: Duplicate acts on the feed clicked and selected now.
        QTest::qWait(1);
        const QModelIndex again = sidebar->model()->indexForItem(lighthouse);
        view->scrollTo(again);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(again).center());
        QCOMPARE(window->selectedFeed(), lighthouse);
        sidebar->duplicateFeed();
        QTRY_COMPARE(count(QStringLiteral("Lighthouse Stories")), lighthouses + 1);
        QCOMPARE(count(QStringLiteral("Harbour Notes")), harbours + 1);
        QVERIFY(quitWindow());
    }

private:
    static QStringList rows(NVLItemsController* items)
    {
        QStringList result;
        for (int row = 0; row < items->listModel()->rowCount(); ++row) {
            result.append(items->listModel()->index(row).data(Qt::DisplayRole).toString());
        }
        return result;
    }

    static QStyleOptionViewItem optionFor(NVLSidebarController* sidebar, const QModelIndex& index)
    {
        QStyleOptionViewItem option;
        option.initFrom(sidebar->outlineView());
        option.rect = sidebar->outlineView()->visualRect(index);
        return option;
    }

    // Selects the feed and shows the view; null when the library has no such feed.
    static NVLFeed* showFeed(NVLLibraryController* window, const QString& name, int viewMode)
    {
        NVLFeed* feed = feedNamed(window, name);
        if (feed) {
            window->sidebarController()->selectFeed(feed);
            window->setCurrentViewMode(viewMode);
        }
        return feed;
    }

    static NVLFeed* feedNamed(NVLLibraryController* window, const QString& name)
    {
        for (NVLFeed* feed : window->library()->rootFolder()->allFeeds()) {
            if (feed->name() == name) {
                return feed;
            }
        }
        return nullptr;
    }

    // The window with the popover drawn where it stands (popovers are windows of their own).
    static bool saveWithPopover(NVLLibraryController* window, QWidget* popover, const QString& path)
    {
        QImage picture = window->grab().toImage();
        QPainter painter(&picture);
        painter.drawPixmap(window->mapFromGlobal(popover->pos()), popover->grab());
        painter.end();
        return !isFlat(picture) && picture.save(path);
    }

    static bool save(NVLLibraryController* window, const QString& path)
    {
        const QImage picture = window->grab().toImage();
        return !isFlat(picture) && picture.save(path);
    }

    // The launched application's window; null when it never shows. quitWindow() ends it.
    NVLLibraryController* launchWindow()
    {
        m_delegate = m_launcher.launch();
        return m_delegate ? m_delegate->libraryController() : nullptr;
    }
    bool quitWindow() { return m_launcher.quit(*m_delegate); }

    static bool isFlat(const QImage& image)
    {
        const QRgb first = image.pixel(0, 0);
        for (int y = 0; y < image.height(); y += 7) {
            for (int x = 0; x < image.width(); x += 7) {
                if (image.pixel(x, y) != first) {
                    return false;
                }
            }
        }
        return true;
    }

    ApplicationLauncher m_launcher;
    std::unique_ptr<NVLAppDelegate> m_delegate;
};

int main(int argc, char* argv[])
{
    QTemporaryDir home;
    usePrivateFolders(home);
    // Weblog passwords stay in memory.
    nvl::Keychain::setCurrentBackend(std::make_shared<nvl::MemoryKeychainBackend>());
    QLoggingCategory::setFilterRules(QStringLiteral("nivolo.*.info=false"));
    QApplication application(argc, argv);
    PictureTestSetup::useLook();
    LibraryListsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_librarylists.moc"
