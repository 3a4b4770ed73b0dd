/*
 * Launches the application anew for each test, works its windows with clicks, keys and controller
 * calls, and compares them with what a separate process sees on the bus. Traffic goes both ways: a
 * selection made in the window must come out as object paths in python's output or gdbus's
 * monitor, and a Set or Delete from python must reach the library's objects and the open windows.
 * The application answers from this same process, so child processes are waited for with the event
 * loop running. The private folders are set up once, before the first launch.
 */
#include "app/ApplicationLauncher.h"
#include "app/ItemWindowInput.h"

#include "app/NVLItemsController.h"
#include "app/NVLSidebarController.h"
#include "appcore/SidebarOutlineModel.h"
#include "automation/AutomationService.h"
#include "automation/ObjectPaths.h"
#include "itemeditor/NVLItemWindowManager.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedItem.h"
#include "platform/store/ManagedObjectContext.h"

#include <QLineEdit>
#include <QListView>
#include <QProcess>
#include <QTest>
#include <QTreeView>

// The window's keys as a script reads and writes them: the application and its library window made
// as nivolo makes them, on the test's own session bus, with python3-dbus outside.
class AutomationWindowTest final : public QObject {
    Q_OBJECT

private:
    // Declared before the launcher, so the folder is removed only after the launcher is gone.
    QTemporaryDir m_home;
    ApplicationLauncher m_launcher;

    // What the python3-dbus expression prints, run while the application answers.
    // The D-Bus object of the library object at the path, as the expression's `obj`.
    static QString objectAt(const QString& path)
    {
        // The result is python source, not a value: it is pasted into an expression for python(),
        // whose program has already imported dbus.
        return QStringLiteral("dbus.SessionBus().get_object('com.corvantine.Nivolo', '%1')").arg(path);
    }

    // The item's window opened as a person opens it: the item clicked in the list, then Return.
    static NVLItemWindowController* openWithReturn(NVLAppDelegate& delegate, int row)
    {
        NVLLibraryController* library = delegate.libraryController();
        QListView* list = library->itemsController()->listView();
        library->activateWindow();
        // The Return key needs an active window, and the list may still be filling: row 0 needs a
        // row count of at least 1, row 2 at least 3.
        if (!QTest::qWaitForWindowActive(library) ||
            !QTest::qWaitFor([list, row] { return list->model()->rowCount() > row; })) {
            return nullptr;
        }
        // An item view takes its mouse events on the viewport, and visualRect answers in the
        // viewport's coordinates.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualRect(list->model()->index(row, 0)).center());
        QTest::keyClick(list, Qt::Key_Return);
        // The item is taken from the selection and not from the row, so the window looked up
        // belongs to what the click really selected. Anything but exactly one selected item gives
        // null.
        const QList<NVLFeedItem*> selected = library->itemsController()->selectedItems();
        NVLItemWindowController* opened =
            selected.size() == 1 ? delegate.itemWindowManager()->windowControllerForItem(selected.first(), false)
                                 : nullptr;
        // Null stands for every way this can fail, and callers verify the result before they use
        // it.
        return opened && QTest::qWaitForWindowExposed(opened) ? opened : nullptr;
    }

    // Wraps the expression in a program that prints its value, and returns the printed text. In
    // the expression, `app` is the application object's Properties interface and `S` the scripting
    // interface's name. A list of two items asked for its len gives "2", and a Set that succeeds
    // gives "None". When the service answers with an error, python raises it, so nothing is
    // printed and the result is empty.
    QString python(const QString& expression)
    {
        const QString program =
            QStringLiteral("import dbus\n"
                           "app = dbus.Interface(dbus.SessionBus().get_object('com.corvantine.Nivolo', "
                           "'/com/corvantine/Nivolo'), 'org.freedesktop.DBus.Properties')\n"
                           "S = 'com.corvantine.Nivolo.Scripting'\n"
                           "print(%1)\n")
                .arg(expression);
        QProcess process;
        process.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), program});
        // The event loop must run during this wait, because the script's call is answered by this
        // process. The text returned on a timeout shows up as the actual value in a failed
        // QCOMPARE.
        if (!process.waitForStarted() ||
            !QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, 30000)) {
            return QStringLiteral("(did not run)");
        }
        // The error output is logged and kept out of the result, so a python traceback can be read
        // in the test log beside the failed comparison.
        const QString error = QString::fromUtf8(process.readAllStandardError());
        if (!error.isEmpty()) {
            qWarning("%s", qPrintable(error));
        }
        // Trimmed because print ends its text with a line break.
        return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        // Done before any launch, so that the application never starts on the folders of the
        // person running the test.
        usePrivateFolders(m_home);
    }

    void selectionsReachScripts()
    {
        auto delegate = m_launcher.launch();
        QVERIFY(delegate);
        NVLLibraryController* window = delegate->libraryController();
        // The pointer is kept so that the same service can be asked again after quit.
        AutomationService* service = m_launcher.currentServices().automationService();
        QVERIFY(service && service->isRunning());
        // The import leaves the new feed selected, which is how the test gets hold of it. The
        // second import moves the selection on to its own feed, so harbour has to be selected
        // again afterwards.
        window->importFeedFiles({QUrl::fromLocalFile(QStringLiteral(NIVOLO_TEST_DATA_DIR "/app/three-items.xml"))});
        NVLFeed* harbour = window->selectedFeed();
        QVERIFY(harbour);
        window->importFeedFiles({QUrl::fromLocalFile(QStringLiteral(NIVOLO_TEST_DATA_DIR "/app/serial-podcast.xml"))});
        NVLFeed* serial = window->selectedFeed();
        QVERIFY(serial && serial != harbour);
        window->sidebarController()->selectFeed(harbour);
        // The items list may follow the sidebar a little later, and the next step selects items
        // that this list must already show.
        QTRY_COMPARE(window->itemsController()->selectedFeed(), harbour);

        // With two items selected there is no single current item. A D-Bus object path cannot be
        // empty, so "/" stands for none; with one item selected, currentItem gives that item's
        // path.
        window->itemsController()->selectItems(harbour->items().mid(0, 2));
        QCOMPARE(python(QStringLiteral("app.Get(S, 'selectedFeed')")), ObjectPaths::feedPath(harbour->identifier()));
        QCOMPARE(python(QStringLiteral("len(app.Get(S, 'selectedItems'))")), QStringLiteral("2"));
        QCOMPARE(python(QStringLiteral("app.Get(S, 'currentItem')")), QStringLiteral("/"));
        window->itemsController()->selectItems(harbour->items().mid(1, 1));
        QCOMPARE(python(QStringLiteral("app.Get(S, 'currentItem')")),
                 ObjectPaths::itemPath(harbour->items().at(1)->identifier()));

        // An item window in front answers its item, whatever the library window selects.
        NVLFeedItem* edited = harbour->items().at(2);
        // This item is the third, while the library window still selects the second, so the answer
        // tells which of the two windows was asked.
        delegate->itemWindowManager()->openWindowForItem(edited);
        NVLItemWindowController* itemWindow = delegate->itemWindowManager()->windowControllerForItem(edited, false);
        QVERIFY(itemWindow);
        itemWindow->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(itemWindow));
        QCOMPARE(python(QStringLiteral("app.Get(S, 'currentItem')")), ObjectPaths::itemPath(edited->identifier()));
        // With the library window in front again, the second item comes back: the item window had
        // not changed the list's selection.
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window));
        QCOMPARE(python(QStringLiteral("app.Get(S, 'currentItem')")),
                 ObjectPaths::itemPath(harbour->items().at(1)->identifier()));

        // Set returns nothing, which python prints as None; a refused call would have printed
        // nothing at all.
        QCOMPARE(python(QStringLiteral("app.Set(S, 'selectedFeed', dbus.ObjectPath('%1'))")
                            .arg(ObjectPaths::feedPath(serial->identifier()))),
                 QStringLiteral("None"));
        // Both controllers are waited for, because the next calls depend on the list showing the
        // items of serial.
        QTRY_COMPARE(window->sidebarController()->selectedFeed(), serial);
        QTRY_COMPARE(window->itemsController()->selectedFeed(), serial);
        // An item the list does not show cannot be selected, and a script is told so.
        const QString setItems = QStringLiteral("app.Set(S, 'selectedItems', [dbus.ObjectPath('%1')])");
        // The list shows serial by now, so an item of harbour is refused. The same call with an
        // item of serial succeeds next, which shows that the refusal came from the item and not
        // from the form of the call.
        QVERIFY(python(setItems.arg(ObjectPaths::itemPath(harbour->items().at(0)->identifier()))) !=
                QStringLiteral("None"));
        QCOMPARE(python(setItems.arg(ObjectPaths::itemPath(serial->items().at(0)->identifier()))),
                 QStringLiteral("None"));
        QCOMPARE(window->itemsController()->selectedItems(), QList<NVLFeedItem*>{serial->items().at(0)});

        QVERIFY(m_launcher.quit(*delegate));
        QVERIFY(!service->isRunning());
    }

    // A person's click in the sidebar and in the list reaches a script watching the bus; the
    // properties nothing signals say so.
    void selectionChangesAreSignalled()
    {
        auto delegate = m_launcher.launch();
        QVERIFY(delegate);
        NVLLibraryController* window = delegate->libraryController();
        // The clicks below aim at positions in the views, so the window has to be on screen first.
        QVERIFY(QTest::qWaitForWindowExposed(window));
        window->importFeedFiles({QUrl::fromLocalFile(QStringLiteral(NIVOLO_TEST_DATA_DIR "/app/three-items.xml")),
                                 QUrl::fromLocalFile(QStringLiteral(NIVOLO_TEST_DATA_DIR "/app/serial-podcast.xml"))});
        NVLSidebarController* sidebar = window->sidebarController();
        // At least two rows are needed, so that there is one to click which is not selected yet.
        QTRY_VERIFY(sidebar->model()->rowCount() >= 2);

        QProcess flags;
        flags.start(QStringLiteral("busctl"),
                    {QStringLiteral("--user"), QStringLiteral("introspect"), QStringLiteral("com.corvantine.Nivolo"),
                     QStringLiteral("/com/corvantine/Nivolo"), QStringLiteral("com.corvantine.Nivolo.Scripting")});
        // This process answers the introspection: the events run while busctl waits.
        QVERIFY(QTest::qWaitFor([&] { return flags.state() == QProcess::NotRunning; }, 30000));
        const QString introspected = QString::fromUtf8(flags.readAllStandardOutput());
        // busctl writes one member per line, beginning with a dot and the name and ending with the
        // flags. A flag starting with "emits-" says that changes of the property are signalled.
        for (const QString& line : introspected.split(QLatin1Char('\n'))) {
            if (line.startsWith(QStringLiteral(".selectedFeed")) || line.startsWith(QStringLiteral(".currentItem"))) {
                QVERIFY2(line.contains(QStringLiteral("emits-change")), qPrintable(line));
            } else if (line.startsWith(QStringLiteral(".rootFolder")) ||
                       line.startsWith(QStringLiteral(".allItemsArray"))) {
                // The shorter text also rules out "emits-invalidation", the flag for a signal that
                // names the property without its new value.
                QVERIFY2(!line.contains(QStringLiteral("emits-")), qPrintable(line));
            }
        }
        // Without this check, empty output would pass, since the loop above tests only the lines
        // it finds.
        QVERIFY2(introspected.contains(QStringLiteral(".selectedItems")), qPrintable(introspected));

        QProcess monitor;
        monitor.setProcessChannelMode(QProcess::MergedChannels);
        monitor.start(QStringLiteral("gdbus"), {QStringLiteral("monitor"), QStringLiteral("--session"),
                                                QStringLiteral("--dest"), QStringLiteral("com.corvantine.Nivolo")});
        QVERIFY(monitor.waitForStarted());
        // Collects all output since the last clear, because one signal's text may arrive in
        // several reads.
        QString seen;
        // Runs the event loop until the text has been seen, for at most ten seconds. The loop is
        // needed for the application to send its signals at all.
        auto saw = [&](const QString& text) {
            return QTest::qWaitFor(
                [&] {
                    seen += QString::fromUtf8(monitor.readAll());
                    return seen.contains(text);
                },
                10000);
        };
        // Nothing is clicked until the monitor has printed the service's name, because a signal
        // sent before it listens would be lost.
        QVERIFY(saw(QStringLiteral("com.corvantine.Nivolo")));

        QTreeView* view = sidebar->outlineView();
        // A click on the row already selected would change nothing and signal nothing. If row 0
        // holds the selected feed, row 1 is taken instead.
        QModelIndex other = sidebar->model()->index(0, 0);
        if (sidebar->model()->itemForIndex(other) == window->selectedFeed()) {
            other = sidebar->model()->index(1, 0);
        }
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(other).center());
        NVLFeed* feed = window->selectedFeed();
        QVERIFY(feed && feed == sidebar->model()->itemForIndex(other));
        const QString feedPath = ObjectPaths::feedPath(feed->identifier());
        // This is how gdbus prints a property in a signal: the name in quotes, then the value in
        // angle brackets with its type in front.
        QVERIFY2(saw(QStringLiteral("'selectedFeed': <objectpath '%1'>").arg(feedPath)), qPrintable(seen));
        // No second wait is needed, because the interface name stands before the changed
        // properties in the same signal.
        QVERIFY2(seen.contains(QStringLiteral("PropertiesChanged ('com.corvantine.Nivolo.Scripting'")),
                 qPrintable(seen));

        QListView* list = window->itemsController()->listView();
        QTRY_VERIFY(list->model()->rowCount() > 1);
        // Kept for comparison, so that the wait after the click ends on a new selection and not on
        // the one already there.
        const QList<NVLFeedItem*> before = window->itemsController()->selectedItems();
        // Cleared so that the last check of this test, that selectedFeed is absent, covers only
        // the click on the item.
        seen.clear();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(1, 0)).center());
        QTRY_VERIFY(window->itemsController()->selectedItems().size() == 1 &&
                    window->itemsController()->selectedItems() != before);
        const QString itemPath =
            ObjectPaths::itemPath(window->itemsController()->selectedItems().first()->identifier());
        QVERIFY2(saw(QStringLiteral("'currentItem': <objectpath '%1'>").arg(itemPath)), qPrintable(seen));
        // Looked for in the output already read, so selectedItems must have been printed no later
        // than currentItem. A selection of one item prints as an array with one path.
        QVERIFY2(seen.contains(QStringLiteral("'selectedItems': <[objectpath '%1']>").arg(itemPath)), qPrintable(seen));
        // Choosing another item within the same feed must not report the feed as changed.
        QVERIFY(!seen.contains(QStringLiteral("'selectedFeed'")));

        // The monitor runs until it is stopped, so it is ended before the application quits.
        monitor.kill();
        monitor.waitForFinished();
        QVERIFY(m_launcher.quit(*delegate));
    }

    // A script sets the title of an item whose window is open with an unsaved edit in another
    // field: the window's Title field shows the script's title at once, the edit stays, and the
    // window's save keeps both.
    void openItemWindowFollowsAScript()
    {
        auto delegate = m_launcher.launch();
        QVERIFY(delegate);
        NVLLibraryController* window = delegate->libraryController();
        window->importFeedFiles({QUrl::fromLocalFile(QStringLiteral(NIVOLO_TEST_DATA_DIR "/app/three-items.xml"))});
        NVLFeed* feed = window->selectedFeed();
        QVERIFY(feed);
        NVLItemWindowController* itemWindow = openWithReturn(*delegate, 0);
        QVERIFY(itemWindow);
        NVLFeedItem* item = itemWindow->originalItem();
        // Two fields with separate roles: title is changed from outside, while link holds the
        // typed edit that must survive each of those changes.
        QLineEdit* title = ItemWindowInput::rowField(itemWindow, QStringLiteral("title"));
        QLineEdit* link = ItemWindowInput::rowField(itemWindow, QStringLiteral("link"));
        QVERIFY(title && link);
        const QString typedLink = QStringLiteral("https://example.org/tides/weekend");
        ItemWindowInput::typeInto(link, typedLink);
        // Tab moves the focus out of the field, as it does when a person finishes typing, before
        // the window is asked whether it is modified.
        QTest::keyClick(link, Qt::Key_Tab);
        QVERIFY(itemWindow->isWindowModified());

        const QString set = QStringLiteral("dbus.Interface(%1, 'org.freedesktop.DBus.Properties')"
                                           ".Set('com.corvantine.Nivolo.FeedItem', 'title', 'Tides, set by a script')")
                                .arg(objectAt(ObjectPaths::itemPath(item->identifier())));
        // Once Set has returned, the item must already carry the title, so it is compared without
        // waiting. The window's field is allowed to follow through the event loop.
        QCOMPARE(python(set), QStringLiteral("None"));
        QCOMPARE(item->title(), QStringLiteral("Tides, set by a script"));
        QTRY_COMPARE(title->text(), QStringLiteral("Tides, set by a script"));
        QCOMPARE(link->text(), typedLink);
        // The title came from outside and the link is still unsaved, so the window has to go on
        // counting as modified.
        QVERIFY(itemWindow->isWindowModified());

        // Saved by another context into the store, as another machine's change arrives.
        {
            // performAndWait returns only when the block has run, so the references it captures
            // stay valid and the context can go at the end of the scope.
            std::unique_ptr<nvl::ManagedObjectContext> other = m_launcher.currentManager().newBackgroundContext();
            other->performAndWait([&] {
                // A managed object belongs to one context, so the item is looked up again by its
                // object ID and `item` itself is not changed here.
                auto* same = dynamic_cast<NVLFeedItem*>(other->objectWithID(item->objectID()));
                same->setTitle(QStringLiteral("Tides, from another machine"));
                QVERIFY(other->save());
            });
        }
        // The save happened in another context, so the change reaches this item and then the field
        // only while the event loop runs.
        QTRY_COMPARE(item->title(), QStringLiteral("Tides, from another machine"));
        QTRY_COMPARE(title->text(), QStringLiteral("Tides, from another machine"));
        QCOMPARE(link->text(), typedLink);
        QVERIFY(itemWindow->isWindowModified());

        // Removed by another context: the window goes, and says that its edit is lost.
        const qsizetype asked = m_launcher.interaction().alertsShown.size();
        {
            std::unique_ptr<nvl::ManagedObjectContext> other = m_launcher.currentManager().newBackgroundContext();
            other->performAndWait([&] {
                auto* same = dynamic_cast<NVLFeedItem*>(other->objectWithID(item->objectID()));
                // The item is taken out of its feed while both still exist, and only then deleted.
                same->feed()->removeItemsObject(same);
                QVERIFY(other->deleteObject(same));
                QVERIFY(other->save());
            });
        }
        // The window closes once the deletion has arrived from the other context. The alerts are
        // counted after that, and exactly one must have been added.
        QTRY_VERIFY(!delegate->itemWindowManager()->windowControllerForItem(item, false));
        QCOMPARE(m_launcher.interaction().alertsShown.size(), asked + 1);
        QCOMPARE(m_launcher.interaction().alertsShown.last().name, QStringLiteral("itemRemovedElsewhereAlert"));

        // A script deletes another item whose window holds an unsaved edit: it says so too.
        NVLItemWindowController* second = openWithReturn(*delegate, 0);
        QVERIFY(second);
        NVLFeedItem* deleted = second->originalItem();
        QLineEdit* secondLink = ItemWindowInput::rowField(second, QStringLiteral("link"));
        QVERIFY(secondLink);
        ItemWindowInput::typeInto(secondLink, typedLink);
        QTest::keyClick(secondLink, Qt::Key_Tab);
        QVERIFY(second->isWindowModified());
        const QString remove = QStringLiteral("dbus.Interface(%1, 'com.corvantine.Nivolo.LibraryObject').Delete()")
                                   .arg(objectAt(ObjectPaths::itemPath(deleted->identifier())));
        // Delete answers with the path of the object it removed, which python prints.
        QCOMPARE(python(remove), ObjectPaths::itemPath(deleted->identifier()));
        QTRY_VERIFY(!delegate->itemWindowManager()->windowControllerForItem(deleted, false));
        // The total is two, so the script's deletion raised one alert of its own and the earlier
        // one was not repeated.
        QCOMPARE(m_launcher.interaction().alertsShown.size(), asked + 2);
        QCOMPARE(m_launcher.interaction().alertsShown.last().name, QStringLiteral("itemRemovedElsewhereAlert"));
        QVERIFY(m_launcher.quit(*delegate));
    }
};

QTEST_MAIN(AutomationWindowTest)
#include "tst_automationwindow.moc"
