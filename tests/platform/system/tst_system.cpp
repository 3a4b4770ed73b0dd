/*
 * Checks the desktop-facing classes against throwaway surroundings: temporary folders for the
 * files, a temporary data folder for the trash record, and a private dbus-daemon for
 * notifications. Plain rules, such as which network state counts as reachable, are checked from
 * data tables instead. In the notification test, calls travel from the tested object over the bus
 * to a recording server in the same process, and replies and signals come back the same way. That
 * test builds up state: the server derives ids from how many calls it has recorded, so its later
 * steps rely on the order of the earlier ones.
 */
#include "TestFiles.h"
#include "platform/system/FakeNetworkReachability.h"
#include "platform/system/FakeTrash.h"
#include "platform/system/FreedesktopNotifications.h"
#include "platform/system/FreedesktopTrash.h"
#include "platform/system/QtNetworkReachability.h"
#include "platform/system/SystemHostName.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace nvl;

// A notification server on a bus of the test's own: keeps what it is told to show.
class NotificationServer final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    // Filled by position in Notify, so the order of the fields matters. The first four are all
    // strings, and swapping two of them would still compile and only show up as wrong values in
    // the test.
    struct Call {
        QString applicationName;
        QString icon;
        QString summary;
        QString body;
        int timeout = 0;
        uint replacesID = 0;
        QStringList actions;
        QVariantMap hints;
    };
    // Grows by one for a replacement too, and its size supplies the next new id, so clearing it
    // midway would hand out ids already in use.
    QList<Call> calls;

public Q_SLOTS:
    // Qt D-Bus picks the slot by its name and argument types, so the parameters have to keep the
    // order and types of the notification protocol, or the call finds no method.
    uint Notify(const QString& applicationName, uint replacesID, const QString& icon, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& hints, int timeout)
    {
        calls.append({applicationName, icon, summary, body, timeout, replacesID, actions, hints});
        // The size is read after the append, so the first id is 1; 0 is kept free because in a
        // request it means that nothing is replaced. The third new notice gets 3, and a fourth
        // call replacing 3 gets 3 again.
        return replacesID != 0 ? replacesID : uint(calls.size());
    }
};

// Qt Test runs the private slots in the order they are declared, and feeds a test from the slot of
// the same name ending in _data. The notification test changes the bus address for the whole
// process and does not put it back, so a test that uses the session bus must not run ahead of it.
class tst_System final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void reachabilityOfEachState_data()
    {
        QTest::addColumn<QNetworkInformation::Reachability>("state");
        QTest::addColumn<bool>("reachable");
        // Only Disconnected gives false. Unknown means that Qt has no information, which is not
        // evidence of being offline.
        QTest::newRow("unknown counts as reachable") << QNetworkInformation::Reachability::Unknown << true;
        QTest::newRow("disconnected") << QNetworkInformation::Reachability::Disconnected << false;
        QTest::newRow("local network") << QNetworkInformation::Reachability::Local << true;
        QTest::newRow("site") << QNetworkInformation::Reachability::Site << true;
        QTest::newRow("online") << QNetworkInformation::Reachability::Online << true;
    }
    void reachabilityOfEachState()
    {
        QFETCH(QNetworkInformation::Reachability, state);
        QFETCH(bool, reachable);
        // The rule is a static function of the state, so no row depends on the network of the
        // machine running the test.
        QCOMPARE(QtNetworkReachability::isReachable(state), reachable);
    }

    // The fake starts out reachable. Setting true is no change, the first false announces one, the
    // second false does not, and the last true announces another: four calls, two signals.
    void fakeReachabilityAnnouncesChangesOnly()
    {
        FakeNetworkReachability network;
        QSignalSpy changes(&network, &NetworkReachability::reachabilityChanged);
        QVERIFY(network.isReachable());
        network.setReachable(true);
        network.setReachable(false);
        network.setReachable(false);
        network.setReachable(true);
        QCOMPARE(changes.size(), 2);
        QCOMPARE(changes.at(0).at(0).toBool(), false);
        QCOMPARE(changes.at(1).at(0).toBool(), true);
    }

    void prettyHostName_data()
    {
        QTest::addColumn<QString>("machineInfo");
        QTest::addColumn<QString>("name");
        QTest::newRow("double quotes") << "CHASSIS=laptop\nPRETTY_HOSTNAME=\"Anna's Laptop\"\n"
                                       << "Anna's Laptop";
        QTest::newRow("single quotes") << "PRETTY_HOSTNAME='Studio'\n"
                                       << "Studio";
        // Without quotes the value runs to the end of the line, including its space.
        QTest::newRow("bare") << "PRETTY_HOSTNAME=Studio Mac\n"
                              << "Studio Mac";
        // An empty assignment does not settle the result; the search goes on to the later line.
        QTest::newRow("empty, then set") << "PRETTY_HOSTNAME=\nPRETTY_HOSTNAME=Later\n"
                                         << "Later";
        // A missing key gives an empty string, not an error or a substitute name.
        QTest::newRow("none") << "CHASSIS=desktop\n"
                              << "";
        // The one character is both the first and the last, so a check of the two ends alone would
        // take it for a quoted pair. It has to stay as it is.
        QTest::newRow("a quote alone") << "PRETTY_HOSTNAME=\"\n"
                                       << "\"";
    }
    void prettyHostName()
    {
        QFETCH(QString, machineInfo);
        QFETCH(QString, name);
        QCOMPARE(SystemHostName::prettyHostName(machineInfo), name);
    }

    // The file goes to the data folder's Trash with the info record a file manager reads back, and a
    // second file of the same name does not replace the first.
    void freedesktopTrashKeepsTheRecord()
    {
        QTemporaryDir data;
        QTemporaryDir files;
        // An unset variable reads as empty and is put back as set but empty, which the XDG rules
        // treat like unset. The guard also runs when a failed QVERIFY returns early.
        const QByteArray saved = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", data.path().toUtf8());
        const auto restore = qScopeGuard([&] { qputenv("XDG_DATA_HOME", saved); });

        // Made after the variable is set, so the temporary folder applies whether the location is
        // read now or at the move.
        FreedesktopTrash trash;
        QList<QString> trashed;
        // Both rounds use the same path. The first move must take the file away, and the second
        // then meets a name already taken in the trash.
        for (const QByteArray& contents : {QByteArray("first"), QByteArray("second")}) {
            const QString path = files.filePath(QStringLiteral("feed 1.xml"));
            QVERIFY(writeTestFile(path, contents));
            auto moved = trash.moveToTrash(path);
            // The error is asked for only when the move failed, since a successful result holds
            // none.
            QVERIFY2(moved.has_value(), moved ? "" : qPrintable(moved.error().debugDescription()));
            QVERIFY(!QFile::exists(path));
            QVERIFY(moved->startsWith(data.path() + QStringLiteral("/Trash/files/")));
            QVERIFY(trash.isInTrash(QUrl::fromLocalFile(*moved)));
            trashed.append(*moved);
        }
        // The number goes before the suffix and starts at 2: "feed 1.xml" becomes "feed 1.2.xml",
        // so the file keeps its type.
        QCOMPARE(trashed.at(1), data.path() + QStringLiteral("/Trash/files/feed 1.2.xml"));
        QFile first(trashed.at(0));
        QVERIFY(first.open(QIODevice::ReadOnly));
        QCOMPARE(first.readAll(), QByteArray("first"));

        // The record is named after the file as it is called in the trash, suffix included: "feed
        // 1.xml.trashinfo".
        QFile info(data.path() + QStringLiteral("/Trash/info/") + QFileInfo(trashed.at(0)).fileName() +
                   QStringLiteral(".trashinfo"));
        QVERIFY(info.open(QIODevice::ReadOnly));
        const QString record = QString::fromUtf8(info.readAll());
        QVERIFY2(record.startsWith(QStringLiteral("[Trash Info]\n")), qPrintable(record));
        // Escaped as in URLs, so that a file manager restores a name with a space or a "%" as it was.
        QVERIFY2(record.contains(QStringLiteral("\nPath=") + files.path() + QStringLiteral("/feed%201.xml\n")),
                 qPrintable(record));
        // Only the key is checked, as its value changes with the time of the run.
        QVERIFY(record.contains(QStringLiteral("DeletionDate=")));
        QVERIFY(!trash.isInTrash(QUrl::fromLocalFile(files.path())));
    }

    void trashRefusesWhatIsNotThere()
    {
        QTemporaryDir folder;
        FreedesktopTrash trash;
        FakeTrash fake(folder.filePath(QStringLiteral("trash")));
        // Both go through the common interface, which holds the fake to the same error as the real
        // trash. The casts give the list a single element type.
        for (Trash* each : {static_cast<Trash*>(&trash), static_cast<Trash*>(&fake)}) {
            auto moved = each->moveToTrash(folder.filePath(QStringLiteral("missing.xml")));
            QVERIFY(!moved.has_value());
            QCOMPARE(moved.error().code(), CocoaError::FileNoSuchFile);
            QVERIFY(moved.error().localizedDescription().contains(QStringLiteral("missing.xml")));
        }
    }

    void fakeTrashNumbersNamesAndRemembers()
    {
        QTemporaryDir folder;
        FakeTrash trash(folder.filePath(QStringLiteral("trash")));
        const QString path = folder.filePath(QStringLiteral("a.xml"));
        QVERIFY(writeTestFile(path, "1"));
        // On failure value_or yields an empty string, so the comparison fails with a readable
        // message and no missing value is accessed.
        QCOMPARE(trash.moveToTrash(path).value_or(QString()), folder.filePath(QStringLiteral("trash/a.xml")));
        QVERIFY(writeTestFile(path, "2"));
        // The fake puts the number after the whole name, unlike the real trash, which puts it
        // before the suffix.
        QCOMPARE(trash.moveToTrash(path).value_or(QString()), folder.filePath(QStringLiteral("trash/a.xml 2")));
        QCOMPARE(trash.trashedFiles().size(), 2);
        // Entries are kept in the order of the moves, with the original path first in the pair.
        QCOMPARE(trash.trashedFiles().at(1).first, path);
        QVERIFY(trash.isInTrash(QUrl::fromLocalFile(folder.filePath(QStringLiteral("trash/a.xml 2")))));
        // "trash-other" begins with the same letters as "trash", so a prefix comparison that
        // ignores the folder separator would wrongly accept it.
        QVERIFY(!trash.isInTrash(QUrl::fromLocalFile(folder.filePath(QStringLiteral("trash-other/a.xml")))));
    }

    // The notice reaches a real notification server, on a session bus the test starts.
    void notificationReachesTheServer()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty()) {
            QSKIP("dbus-daemon is not installed (Debian package dbus-bin)");
        }
        QProcess daemon;
        // With --nofork the daemon stays this process's child, so the guard below can stop it. The
        // address is printed to descriptor 1, the standard output read here.
        daemon.start(QStringLiteral("dbus-daemon"),
                     {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        QVERIFY(daemon.waitForStarted());
        // Declared after the process, so it runs before the QProcess is destroyed, on early
        // returns as well.
        const auto stop = qScopeGuard([&] {
            daemon.kill();
            daemon.waitForFinished();
        });
        QVERIFY(daemon.waitForReadyRead(10000));
        const QString address = QString::fromUtf8(daemon.readLine()).trimmed();
        QVERIFY(!address.isEmpty());
        // The session bus is read once per process; nothing in this test used it before.
        qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());

        // The server has a named connection of its own, apart from the session bus connection, so
        // it is a separate peer on the bus.
        QDBusConnection serverBus = QDBusConnection::connectToBus(address, QStringLiteral("notification-server"));
        QVERIFY(serverBus.isConnected());
        NotificationServer server;
        // The object is registered before the service name, so whoever sees the name can already
        // reach the object.
        QVERIFY(serverBus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &server,
                                         QDBusConnection::ExportAllSlots));
        QVERIFY(serverBus.registerService(QStringLiteral("org.freedesktop.Notifications")));

        FreedesktopNotifications notifications(QStringLiteral("Nivolo"), QStringLiteral("com.corvantine.Nivolo"));
        const auto notice = [](const QString& summary, const QString& body, const QString& icon = {}) {
            nvl::DesktopNotification notification;
            notification.summary = summary;
            notification.body = body;
            notification.iconName = icon;
            return notification;
        };
        notifications.post(notice(QStringLiteral("Published"), QStringLiteral("“Weekly” is up to date.")));
        notifications.post(
            notice(QStringLiteral("Failed"), QStringLiteral("No network"), QStringLiteral("dialog-error")));
        // The server lives in this thread, so its slot runs only while the event loop does; the
        // QTRY macros keep it turning until the calls have arrived.
        QTRY_COMPARE(server.calls.size(), 2);
        QCOMPARE(server.calls.at(0).applicationName, QStringLiteral("Nivolo"));
        // The notice named no icon, so the second constructor argument is sent in its place. The
        // next notice names its own, and that one wins.
        QCOMPARE(server.calls.at(0).icon, QStringLiteral("com.corvantine.Nivolo"));
        QCOMPARE(server.calls.at(0).summary, QStringLiteral("Published"));
        QCOMPARE(server.calls.at(0).body, QStringLiteral("“Weekly” is up to date."));
        // In the protocol, -1 leaves the display time to the server.
        QCOMPARE(server.calls.at(0).timeout, -1);
        QCOMPARE(server.calls.at(1).icon, QStringLiteral("dialog-error"));

        // A server runs: granted.
        std::optional<bool> granted;
        // The optional tells "not answered yet" apart from a refusal, which would be an answer of
        // false.
        notifications.requestAuthorization([&](bool answer) { granted = answer; });
        QTRY_VERIFY(granted.has_value());
        QVERIFY(*granted);
        // Shown notices get their ids; a replacement keeps it, and the body is escaped (this server
        // names no capabilities, so markup is assumed).
        std::optional<quint32> id;
        nvl::DesktopNotification done =
            notice(QStringLiteral("Done"), QStringLiteral("https://example.com/?a=1&b=<2>"));
        done.actions = {QStringLiteral("default"), QStringLiteral("Show")};
        done.hints = {{QStringLiteral("category"), QStringLiteral("transfer.complete")}};
        notifications.show(done, [&](std::optional<quint32> answer) { id = answer; });
        QTRY_VERIFY(id.has_value());
        // Two notices were posted before, so this is the third recorded call and gets id 3.
        QCOMPARE(*id, 3u);
        QCOMPARE(server.calls.at(2).body, QStringLiteral("https://example.com/?a=1&amp;b=&lt;2&gt;"));
        QCOMPARE(server.calls.at(2).actions, done.actions);
        QCOMPARE(server.calls.at(2).hints.value(QStringLiteral("category")).toString(),
                 QStringLiteral("transfer.complete"));
        done.replacesID = *id;
        // Without the reset the wait below would pass at once on the earlier answer.
        id.reset();
        notifications.show(done, [&](std::optional<quint32> answer) { id = answer; });
        QTRY_VERIFY(id.has_value());
        QCOMPARE(*id, 3u);
        QCOMPARE(server.calls.at(3).replacesID, 3u);

        // Actions count only from the server's own connection and for ids it gave.
        QList<std::pair<quint32, QString>> actions;
        QList<quint32> closed;
        notifications.setActionHandler([&](quint32 shown, const QString& action) { actions.append({shown, action}); });
        notifications.setClosedHandler([&](quint32 shown) { closed.append(shown); });
        // Builds the signal only; the connection that sends it decides the sender the receiver
        // sees.
        const auto signal = [](const QString& name, const QVariantList& arguments) {
            QDBusMessage message = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                                              QStringLiteral("org.freedesktop.Notifications"), name);
            message.setArguments(arguments);
            return message;
        };
        QDBusConnection otherBus = QDBusConnection::connectToBus(address, QStringLiteral("another-program"));
        QVERIFY(otherBus.isConnected());
        // Three cases: a known id from a stranger, an id never given from the server, and the
        // valid one. Both server signals leave on one connection, which keeps their order, so id 7
        // has been delivered by the time the valid signal arrives.
        QVERIFY(otherBus.send(signal(QStringLiteral("ActionInvoked"), {3u, QStringLiteral("default")})));
        QVERIFY(serverBus.send(signal(QStringLiteral("ActionInvoked"), {7u, QStringLiteral("default")})));
        QVERIFY(serverBus.send(signal(QStringLiteral("ActionInvoked"), {3u, QStringLiteral("default")})));
        QTRY_COMPARE(actions.size(), 1);
        QCOMPARE(actions.constFirst(), std::pair(3u, QStringLiteral("default")));
        QVERIFY(otherBus.send(signal(QStringLiteral("NotificationClosed"), {3u, 2u})));
        QVERIFY(serverBus.send(signal(QStringLiteral("NotificationClosed"), {3u, 2u})));
        QTRY_COMPARE(closed, QList<quint32>{3u});
        // Once closed, the id is forgotten.
        QVERIFY(serverBus.send(signal(QStringLiteral("ActionInvoked"), {3u, QStringLiteral("default")})));
        // An absent event cannot be waited for, so the event loop runs for a fixed time before the
        // count is checked again.
        QTest::qWait(200);
        QCOMPARE(actions.size(), 1);
        // Qt keeps named connections until they are disconnected by name; the local objects are
        // only handles to them. This happens while the daemon still runs, as the guard stops it on
        // leaving the function.
        QDBusConnection::disconnectFromBus(QStringLiteral("another-program"));
        QDBusConnection::disconnectFromBus(QStringLiteral("notification-server"));
    }
};

// Gives the tests a QCoreApplication, and with it the event loop that D-Bus delivery needs,
// without requiring a display.
QTEST_GUILESS_MAIN(tst_System)
#include "tst_system.moc"
