#include "ApplicationLauncher.h"
#include "app/ItemsListModel.h"
#include "app/NVLAppDelegate.h"
#include "app/NVLItemTableCellErrorPopoverController.h"
#include "app/NVLItemsController.h"
#include "app/NVLLibraryController.h"
#include "app/NVLSidebarController.h"
#include "app/NVLToolbar.h"
#include "app/SidebarOutlineModel.h"
#include "library/NVLLibraryManager.h"
#include "model/NVLFolder.h"
#include "model/NVLLibrary.h"
#include "model/NVLRootFolder.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedItem.h"
#include "platform/foundation/UndoManager.h"
#include "platform/store/ManagedObjectContext.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QListView>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

namespace {

const QDateTime FixedNow(QDate(2026, 12, 8), QTime(10, 0), QTimeZone::utc());

QStringList outline(const QAbstractItemModel& model, const QModelIndex& parent = {})
{
    QStringList result;
    for (int row = 0; row < model.rowCount(parent); ++row) {
        const QModelIndex index = model.index(row, 0, parent);
        QString text = index.data(Qt::DisplayRole).toString();
        if (model.rowCount(index) > 0) {
            text += QLatin1Char('(') + outline(model, index).join(QLatin1Char(',')) + QLatin1Char(')');
        }
        result.append(text);
    }
    return result;
}

// Answers the window-modal alert of that name with the button of that title.
bool answerAlert(QWidget* window, const QString& name, const QString& button)
{
    QMessageBox* box = nullptr;
    if (!QTest::qWaitFor([&] { return (box = window->findChild<QMessageBox*>(name)) && box->isVisible(); }, 3000)) {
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

} // namespace

class LibraryListsTest final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Select, rename, move, remove and undo on the real window's sidebar.
    void sidebarCommands()
    {
        auto delegate = launch();
        QVERIFY(delegate);
        NVLLibraryController* window = delegate->libraryController();
        NVLSidebarController* sidebar = window->sidebarController();
        window->importFeedFiles({QUrl::fromLocalFile(QStringLiteral(NIVOLO_TEST_DATA_DIR "/app/three-items.xml"))});
        window->importFeedFiles({QUrl::fromLocalFile(QStringLiteral(NIVOLO_TEST_DATA_DIR "/app/serial-podcast.xml"))});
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
        QVERIFY(quit(*delegate));
    }

    // The items list in the window: sections, search, removal with its question, and undo.
    void itemsListCommands()
    {
        auto delegate = launch();
        QVERIFY(delegate);
        NVLLibraryController* window = delegate->libraryController();
        NVLItemsController* items = window->itemsController();
        window->sidebarController()->selectFeed(feedNamed(window, QStringLiteral("Lighthouse Stories")));
        QVERIFY(window->selectedFeed());
        // A serial show lists its newest season first, each season in episode order.
        const QStringList seasons{"Season 2", "Winter keepers",  "The new lamp",
                                  "Season 1", "The first light", "The keeper's log"};
        QCOMPARE(rows(items), seasons);
        QCOMPARE(items->selectedItems().first()->title(), QStringLiteral("Winter keepers"));

        // Every word must be found; one season left has no header.
        window->toolbar()->searchField()->setText(QStringLiteral("keepers"));
        QCOMPARE(rows(items), (QStringList{"Winter keepers"}));
        window->toolbar()->searchField()->setText(QStringLiteral("keeper"));
        QCOMPARE(rows(items), (QStringList{"Season 2", "Winter keepers", "Season 1", "The keeper's log"}));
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
        QVERIFY(quit(*delegate));
    }

    // Pictures for a reviewer: the sidebar with its badges, the items list with season sections,
    // a search and an item's error popover.
    void screenshots()
    {
        QDir folder(QStringLiteral(NIVOLO_SCREENSHOT_DIR));
        QVERIFY(folder.mkpath(QStringLiteral(".")));
        const QStringList names{"library-window-sidebar.png", "library-window-items-sections.png",
                                "library-window-items-search.png", "library-window-item-error-popover.png"};
        for (const QString& name : names) {
            folder.remove(name);
        }
        auto delegate = launch();
        QVERIFY(delegate);
        NVLLibraryController* window = delegate->libraryController();
        window->setGeometry(0, 0, 1280, 800);
        NVLItemsController* items = window->itemsController();
        items->listModel()->setClock([] { return FixedNow; });
        NVLFeed* podcast = feedNamed(window, QStringLiteral("Lighthouse Stories"));
        NVLFeed* harbour = feedNamed(window, QStringLiteral("Harbour Notes"));
        QVERIFY(podcast && harbour);
        podcast->setUnpublishedItemsCount(4);
        harbour->setUnpublishedItemsCount(1234);
        window->sidebarController()->selectFeed(podcast);
        window->action(LibraryWindowCommands::Command::ShowItemsView)->trigger();
        QCoreApplication::processEvents();
        QVERIFY(save(window, folder.filePath(names.at(0))));
        QVERIFY(save(window, folder.filePath(names.at(1))));

        window->toolbar()->searchField()->setText(QStringLiteral("keeper"));
        QCoreApplication::processEvents();
        QVERIFY(save(window, folder.filePath(names.at(2))));
        window->toolbar()->searchField()->clear();

        // An item the feed cannot publish as it stands.
        NVLFeedItem* item = items->listModel()->itemAtRow(1);
        item->setTitle(QString());
        item->setDescriptionText(QString());
        item->validate();
        window->library()->managedObjectContext()->processPendingChanges();
        QTRY_VERIFY(!items->listModel()->index(1).data(ItemsListModel::ErrorMessagesRole).toStringList().isEmpty());
        items->showItemError(item);
        QVERIFY(QTest::qWaitFor([items] { return items->errorPopover()->isVisible(); }));
        QImage picture = window->grab().toImage();
        QPainter painter(&picture);
        painter.drawPixmap(window->mapFromGlobal(items->errorPopover()->pos()), items->errorPopover()->grab());
        painter.end();
        QVERIFY(!isFlat(picture));
        QVERIFY(picture.save(folder.filePath(names.at(3))));
        items->errorPopover()->hide();
        QVERIFY(quit(*delegate));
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

    static NVLFeed* feedNamed(NVLLibraryController* window, const QString& name)
    {
        for (NVLFeed* feed : window->library()->rootFolder()->allFeeds()) {
            if (feed->name() == name) {
                return feed;
            }
        }
        return nullptr;
    }

    static bool save(NVLLibraryController* window, const QString& path)
    {
        const QImage picture = window->grab().toImage();
        return !isFlat(picture) && picture.save(path);
    }

    std::unique_ptr<NVLAppDelegate> launch() { return m_launcher.launch(); }
    bool quit(NVLAppDelegate& delegate) { return m_launcher.quit(delegate); }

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
};

int main(int argc, char* argv[])
{
    QTemporaryDir home;
    qputenv("NIVOLO_CONTAINER_DIR", home.filePath(QStringLiteral("container")).toUtf8());
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
    qputenv("XDG_RUNTIME_DIR", home.path().toUtf8());
    QLoggingCategory::setFilterRules(QStringLiteral("nivolo.*.info=false"));
    QApplication application(argc, argv);
    QApplication::setStyle(QStringLiteral("Fusion"));
    QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 10));
    QApplication::setApplicationName(QStringLiteral("Nivolo"));
    QApplication::setOrganizationDomain(QStringLiteral("corvantine.com"));
    LibraryListsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_librarylists.moc"
