/*
 * Drives a publish from the launched application to a real notification server and back, checking
 * the notice from both ends. The one-time setup starts dunst with a configuration that fixes where
 * notices appear and keeps them up, and the test then publishes a feed twice. The application's
 * side is read from the entry controller's signal and its feed-to-notice lookup, the server's side
 * from dunstctl. The final xdotool click relies on that fixed position, so the configuration and
 * the click coordinates have to change together.
 */
#include "ApplicationLauncher.h"
#include "FolderPublishing.h"

#include "app/NVLSidebarController.h"
#include "app/entrypoints/NVLEntryPointsController.h"
#include "model/feed/NVLFeed.h"
#include "model/publishing/NVLFeedPublishingSettings.h"
#include "platform/system/FreedesktopNotifications.h"
#include "publishing/NVLPublishingManager.h"
#include "useroperations/PublishOperations.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

// The publish notice against a real notification server: dunst on a session bus and a virtual
// display of this test's own (dbus-run-session and tests/app/run_with_display.sh around it).
class DesktopNotificationsTest final : public QObject {
    Q_OBJECT

    static QString output(const QString& program, const QStringList& arguments)
    {
        QProcess process;
        process.start(program, arguments);
        // A program that can't start, runs past ten seconds or exits with a nonzero code gives a
        // null string, so callers see a failure as empty output.
        if (!process.waitForFinished(10000) || process.exitCode() != 0) {
            qWarning("%s failed: %s", qPrintable(program), process.readAllStandardError().constData());
            return {};
        }
        return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    }

    // Turns dunstctl's printed number into an int: "1" gives 1, while the empty text of a failed
    // call does not parse and gives -1. As -1 equals neither 0 nor 1, a polling comparison keeps
    // retrying instead of taking a failed call for "no notices".
    static int displayedCount()
    {
        const QString count =
            output(QStringLiteral("dunstctl"), {QStringLiteral("count"), QStringLiteral("displayed")});
        bool ok = false;
        const int value = count.toInt(&ok);
        return ok ? value : -1;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(!qEnvironmentVariableIsEmpty("DISPLAY"), "run under tests/app/run_with_display.sh");
        QVERIFY2(!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"), "run under dbus-run-session");
        for (const char* tool : {"dunst", "dunstctl", "xdotool"}) {
            QVERIFY2(!QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty(), tool);
        }
        QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
        QVERIFY(bus);
        // The name must be free before dunst starts, or the wait for it below would succeed at
        // once on the other server.
        QVERIFY2(!bus->isServiceRegistered(QStringLiteral("org.freedesktop.Notifications")),
                 "another notification server runs on this test's bus");
        QFile configuration(m_folder.filePath(QStringLiteral("dunstrc")));
        QVERIFY(configuration.open(QIODevice::WriteOnly));
        // A timeout of 0 keeps a notice up until it is closed, so the counts don't depend on
        // timing. The top-left origin with no offset puts the notice under the point 30,20 clicked
        // later, and a left click first invokes the action, then closes the notice.
        configuration.write("[global]\n"
                            "    origin = top-left\n"
                            "    offset = 0x0\n"
                            "    width = 300\n"
                            "    mouse_left_click = do_action, close_current\n"
                            "[urgency_low]\n    timeout = 0\n"
                            "[urgency_normal]\n    timeout = 0\n"
                            "[urgency_critical]\n    timeout = 0\n");
        // Closing writes out the buffered text before dunst reads the file.
        configuration.close();
        m_dunst.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_dunst.start(QStringLiteral("dunst"), {QStringLiteral("-conf"), configuration.fileName()});
        QVERIFY(m_dunst.waitForStarted());
        // A started process does not yet own its bus name; notices can be delivered only once it
        // does.
        QTRY_VERIFY_WITH_TIMEOUT(bus->isServiceRegistered(QStringLiteral("org.freedesktop.Notifications")), 10000);
    }

    void cleanupTestCase()
    {
        m_dunst.terminate();
        if (!m_dunst.waitForFinished(5000)) {
            m_dunst.kill();
            m_dunst.waitForFinished();
        }
    }

    // A publish to a folder shows one notice; a second publish of the feed replaces it under the
    // same id; the same click sent by another program is ignored; a click on the notice selects
    // the feed.
    void publishNoticeSelectsTheFeed()
    {
        // Declared before the delegate and the quit guard, so it is destroyed after both and
        // outlives the application using it.
        nvl::FreedesktopNotifications notifications(QStringLiteral("Nivolo"), QStringLiteral("com.corvantine.Nivolo"));
        m_launcher.notifications = &notifications;
        auto delegate = m_launcher.launch();
        QVERIFY(delegate);
        const auto quit = qScopeGuard([&] { QVERIFY(m_launcher.quit(*delegate)); });
        NVLEntryPointsController* entry = delegate->entryPoints();
        QTRY_COMPARE(entry->notificationsGranted(), std::optional<bool>(true));
        NVLLibraryController* window = delegate->libraryController();
        window->importFeedFiles({QUrl::fromLocalFile(QStringLiteral(NIVOLO_TEST_DATA_DIR "/app/three-items.xml"))});
        NVLFeed* feed = window->selectedFeed();
        QVERIFY(feed);
        QTemporaryDir site;
        exportFeedToFolder(feed, site.path(), QUrl(QStringLiteral("https://example.com/")));
        // Publishing reads the saved library.
        QVERIFY(m_launcher.currentManager().saveLibrary());
        NVLPublishingManager& publishing = m_launcher.currentServices().publishingManager();

        // The spy has to exist before the publish is queued, or the first notice could be missed.
        QSignalSpy shown(entry, &NVLEntryPointsController::notificationShown);
        QCOMPARE(PublishOperations::publishFeed(publishing, feed).kind, PublishOperations::Answer::Kind::Queued);
        QTRY_COMPARE_WITH_TIMEOUT(shown.size(), 1, 20000);
        const quint32 id = shown.at(0).at(1).toUInt();
        QTRY_COMPARE(displayedCount(), 1);
        // The notice can show while the operation is still in progress, so the second publish
        // waits for the first to end.
        QTRY_VERIFY(!publishing.isPublishOperationInProgress());
        QCOMPARE(PublishOperations::publishFeed(publishing, feed).kind, PublishOperations::Answer::Kind::Queued);
        QTRY_COMPARE_WITH_TIMEOUT(shown.size(), 2, 20000);
        QCOMPARE(shown.at(1).at(1).toUInt(), id);
        // The count is already 1 from the first notice; the pause gives a wrongly added second one
        // time to appear.
        QTest::qWait(200);
        QCOMPARE(displayedCount(), 1);
        QTRY_VERIFY(!publishing.isPublishOperationInProgress());

        // Another program on the bus sends the click, to Nivolo's own connection: ignored.
        window->sidebarController()->selectFeed(nullptr);
        // With nothing selected, a later selection of the feed can only come from a click being
        // handled.
        QVERIFY(!window->selectedFeed());
        // A named connection gets its own unique bus name, so the signal's sender differs from the
        // server's although its path, interface, member and arguments match a real click.
        QDBusConnection other = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("other"));
        QVERIFY(other.isConnected());
        QDBusMessage spoof = QDBusMessage::createTargetedSignal(
            QDBusConnection::sessionBus().baseService(), QStringLiteral("/org/freedesktop/Notifications"),
            QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("ActionInvoked"));
        spoof << id << QStringLiteral("default");
        QVERIFY(other.send(spoof));
        // An ignored signal leaves nothing to wait for, so a fixed pause lets it arrive first.
        QTest::qWait(500);
        QVERIFY(!window->selectedFeed());
        QDBusConnection::disconnectFromBus(QStringLiteral("other"));

        // The person clicks the notice at the top left of the screen.
        QProcess click;
        click.start(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("30"), QStringLiteral("20"),
                                                QStringLiteral("click"), QStringLiteral("1")});
        QVERIFY(click.waitForFinished(10000));
        QCOMPARE(click.exitCode(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(window->selectedFeed(), feed, 10000);
        QTRY_COMPARE(displayedCount(), 0);
        // Closing the notice also has to clear the feed's entry; 0 means no notice is recorded for
        // it.
        QTRY_COMPARE(entry->notificationForFeed(feed->identifier()), 0u);
        // What the server showed, as its history keeps it.
        const QString history = output(QStringLiteral("dunstctl"), {QStringLiteral("history")});
        QVERIFY2(history.contains(QStringLiteral("Publishing “%1” complete").arg(feed->name())), qPrintable(history));
        QVERIFY2(history.contains(QStringLiteral("Nivolo")), qPrintable(history));
    }

private:
    QTemporaryDir m_folder;
    QProcess m_dunst;
    ApplicationLauncher m_launcher{30000};
};

int main(int argc, char* argv[])
{
    return runInPrivateFolders<DesktopNotificationsTest>(argc, argv);
}

#include "tst_desktopnotifications.moc"
