#include "app/ApplicationLauncher.h"

#include "app/NVLItemsController.h"
#include "app/NVLSidebarController.h"
#include "appcore/SidebarOutlineModel.h"
#include "automation/AutomationService.h"
#include "automation/ObjectPaths.h"
#include "itemeditor/NVLItemWindowManager.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedItem.h"

#include <QListView>
#include <QProcess>
#include <QTest>
#include <QTreeView>

// The window's keys as a script reads and writes them: the application and its library window made
// as nivolo makes them, on the test's own session bus, with python3-dbus outside.
class AutomationWindowTest final : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_home;
    ApplicationLauncher m_launcher;

    // What the python3-dbus expression prints, run while the application answers.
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
        if (!process.waitForStarted() ||
            !QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, 30000)) {
            return QStringLiteral("(did not run)");
        }
        const QString error = QString::fromUtf8(process.readAllStandardError());
        if (!error.isEmpty()) {
            qWarning("%s", qPrintable(error));
        }
        return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        usePrivateFolders(m_home);
    }

    void selectionsReachScripts()
    {
        auto delegate = m_launcher.launch();
        QVERIFY(delegate);
        NVLLibraryController* window = delegate->libraryController();
        AutomationService* service = m_launcher.currentServices().automationService();
        QVERIFY(service && service->isRunning());
        window->importFeedFiles({QUrl::fromLocalFile(QStringLiteral(NIVOLO_TEST_DATA_DIR "/app/three-items.xml"))});
        NVLFeed* harbour = window->selectedFeed();
        QVERIFY(harbour);
        window->importFeedFiles({QUrl::fromLocalFile(QStringLiteral(NIVOLO_TEST_DATA_DIR "/app/serial-podcast.xml"))});
        NVLFeed* serial = window->selectedFeed();
        QVERIFY(serial && serial != harbour);
        window->sidebarController()->selectFeed(harbour);
        QTRY_COMPARE(window->itemsController()->selectedFeed(), harbour);

        window->itemsController()->selectItems(harbour->items().mid(0, 2));
        QCOMPARE(python(QStringLiteral("app.Get(S, 'selectedFeed')")), ObjectPaths::feedPath(harbour->identifier()));
        QCOMPARE(python(QStringLiteral("len(app.Get(S, 'selectedItems'))")), QStringLiteral("2"));
        QCOMPARE(python(QStringLiteral("app.Get(S, 'currentItem')")), QStringLiteral("/"));
        window->itemsController()->selectItems(harbour->items().mid(1, 1));
        QCOMPARE(python(QStringLiteral("app.Get(S, 'currentItem')")),
                 ObjectPaths::itemPath(harbour->items().at(1)->identifier()));

        // An item window in front answers its item, whatever the library window selects.
        NVLFeedItem* edited = harbour->items().at(2);
        delegate->itemWindowManager()->openWindowForItem(edited);
        NVLItemWindowController* itemWindow = delegate->itemWindowManager()->windowControllerForItem(edited, false);
        QVERIFY(itemWindow);
        itemWindow->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(itemWindow));
        QCOMPARE(python(QStringLiteral("app.Get(S, 'currentItem')")), ObjectPaths::itemPath(edited->identifier()));
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window));
        QCOMPARE(python(QStringLiteral("app.Get(S, 'currentItem')")),
                 ObjectPaths::itemPath(harbour->items().at(1)->identifier()));

        QCOMPARE(python(QStringLiteral("app.Set(S, 'selectedFeed', dbus.ObjectPath('%1'))")
                            .arg(ObjectPaths::feedPath(serial->identifier()))),
                 QStringLiteral("None"));
        QTRY_COMPARE(window->sidebarController()->selectedFeed(), serial);
        QTRY_COMPARE(window->itemsController()->selectedFeed(), serial);
        // An item the list does not show cannot be selected, and a script is told so.
        const QString setItems = QStringLiteral("app.Set(S, 'selectedItems', [dbus.ObjectPath('%1')])");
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
        QVERIFY(QTest::qWaitForWindowExposed(window));
        window->importFeedFiles({QUrl::fromLocalFile(QStringLiteral(NIVOLO_TEST_DATA_DIR "/app/three-items.xml")),
                                 QUrl::fromLocalFile(QStringLiteral(NIVOLO_TEST_DATA_DIR "/app/serial-podcast.xml"))});
        NVLSidebarController* sidebar = window->sidebarController();
        QTRY_VERIFY(sidebar->model()->rowCount() >= 2);

        QProcess flags;
        flags.start(QStringLiteral("busctl"),
                    {QStringLiteral("--user"), QStringLiteral("introspect"), QStringLiteral("com.corvantine.Nivolo"),
                     QStringLiteral("/com/corvantine/Nivolo"), QStringLiteral("com.corvantine.Nivolo.Scripting")});
        // This process answers the introspection: the events run while busctl waits.
        QVERIFY(QTest::qWaitFor([&] { return flags.state() == QProcess::NotRunning; }, 30000));
        const QString introspected = QString::fromUtf8(flags.readAllStandardOutput());
        for (const QString& line : introspected.split(QLatin1Char('\n'))) {
            if (line.startsWith(QStringLiteral(".selectedFeed")) || line.startsWith(QStringLiteral(".currentItem"))) {
                QVERIFY2(line.contains(QStringLiteral("emits-change")), qPrintable(line));
            } else if (line.startsWith(QStringLiteral(".rootFolder")) ||
                       line.startsWith(QStringLiteral(".allItemsArray"))) {
                QVERIFY2(!line.contains(QStringLiteral("emits-")), qPrintable(line));
            }
        }
        QVERIFY2(introspected.contains(QStringLiteral(".selectedItems")), qPrintable(introspected));

        QProcess monitor;
        monitor.setProcessChannelMode(QProcess::MergedChannels);
        monitor.start(QStringLiteral("gdbus"), {QStringLiteral("monitor"), QStringLiteral("--session"),
                                                QStringLiteral("--dest"), QStringLiteral("com.corvantine.Nivolo")});
        QVERIFY(monitor.waitForStarted());
        QString seen;
        auto saw = [&](const QString& text) {
            return QTest::qWaitFor(
                [&] {
                    seen += QString::fromUtf8(monitor.readAll());
                    return seen.contains(text);
                },
                10000);
        };
        QVERIFY(saw(QStringLiteral("com.corvantine.Nivolo")));

        QTreeView* view = sidebar->outlineView();
        QModelIndex other = sidebar->model()->index(0, 0);
        if (sidebar->model()->itemForIndex(other) == window->selectedFeed()) {
            other = sidebar->model()->index(1, 0);
        }
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(other).center());
        NVLFeed* feed = window->selectedFeed();
        QVERIFY(feed && feed == sidebar->model()->itemForIndex(other));
        const QString feedPath = ObjectPaths::feedPath(feed->identifier());
        QVERIFY2(saw(QStringLiteral("'selectedFeed': <objectpath '%1'>").arg(feedPath)), qPrintable(seen));
        QVERIFY2(seen.contains(QStringLiteral("PropertiesChanged ('com.corvantine.Nivolo.Scripting'")),
                 qPrintable(seen));

        QListView* list = window->itemsController()->listView();
        QTRY_VERIFY(list->model()->rowCount() > 1);
        const QList<NVLFeedItem*> before = window->itemsController()->selectedItems();
        seen.clear();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(1, 0)).center());
        QTRY_VERIFY(window->itemsController()->selectedItems().size() == 1 &&
                    window->itemsController()->selectedItems() != before);
        const QString itemPath =
            ObjectPaths::itemPath(window->itemsController()->selectedItems().first()->identifier());
        QVERIFY2(saw(QStringLiteral("'currentItem': <objectpath '%1'>").arg(itemPath)), qPrintable(seen));
        QVERIFY2(seen.contains(QStringLiteral("'selectedItems': <[objectpath '%1']>").arg(itemPath)), qPrintable(seen));
        QVERIFY(!seen.contains(QStringLiteral("'selectedFeed'")));

        monitor.kill();
        monitor.waitForFinished();
        QVERIFY(m_launcher.quit(*delegate));
    }
};

QTEST_MAIN(AutomationWindowTest)
#include "tst_automationwindow.moc"
