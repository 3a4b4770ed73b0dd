#include "app/ApplicationLauncher.h"

#include "app/NVLItemsController.h"
#include "app/NVLSidebarController.h"
#include "automation/AutomationService.h"
#include "automation/ObjectPaths.h"
#include "itemeditor/NVLItemWindowManager.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedItem.h"

#include <QProcess>
#include <QTest>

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

        QVERIFY(m_launcher.quit(*delegate));
        QVERIFY(!service->isRunning());
    }
};

QTEST_MAIN(AutomationWindowTest)
#include "tst_automationwindow.moc"
