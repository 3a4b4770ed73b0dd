/*
 * Starts the automation service inside the test process over a small known library and lets child
 * processes call it across the bus. initTestCase builds the library, notes the identifiers in
 * m_identifiers and starts the service. Each client test then hands those identifiers to a program
 * through its environment, and the program's exit code decides the result. The tests share one
 * library and one service and run in the order of declaration, so what one client changes is there
 * for the next.
 */
#include "AutomationFixture.h"

#include "automation/AutomationService.h"

#include "model/extensions/NVLPodcastItemAttributes.h"
#include "useroperations/FolderItemOperations.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

// The automation service on a real session bus (the test's own, from dbus-run-session), driven
// from outside as scripts drive it: a python3-dbus client and gdbus, then nivoloctl from a shell
// script. The service runs in this process over a real library.
class AutomationBusTest final : public QObject {
    Q_OBJECT

private:
    AutomationFixture m_fixture;
    // Declared after the fixture, so it is destroyed before the environment it was built from even
    // when cleanupTestCase did not reset it.
    std::unique_ptr<AutomationService> m_service;
    QTemporaryDir m_files;

    // Runs the program with the library's identifiers in its environment while this process
    // answers its calls; its output goes to the test log.
    bool runClient(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment)
    {
        QProcess process;
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.setWorkingDirectory(m_files.path());
        process.start(program, arguments);
        // A missing program fails here with its name in the log, instead of as an unexplained exit
        // code.
        if (!process.waitForStarted(10000)) {
            qWarning("Cannot start %s", qPrintable(program));
            return false;
        }
        // The wait runs the event loop, which the service needs to answer the client. A blocking
        // waitForFinished here would leave the client's calls unanswered until they time out.
        const bool finished = QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, 120000);
        // Read before the check for a timeout, so the log also shows how far a hanging client
        // came.
        const QByteArray output = process.readAll();
        qInfo("%s", output.constData());
        if (!finished) {
            process.kill();
            process.waitForFinished();
            qWarning("%s did not finish", qPrintable(program));
            return false;
        }
        // The exit code means something only after a normal exit, so a crashed client fails on the
        // status first.
        return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    }

    QProcessEnvironment clientEnvironment()
    {
        // Begins with this process's environment because the client finds the test's session bus
        // through it.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("NIVOLOCTL"), QStringLiteral(NIVOLOCTL_PATH));
        environment.insert(QStringLiteral("TEST_FILES"), m_files.path());
        environment.insert(QStringLiteral("TEST_DATA"), QStringLiteral(NIVOLO_TEST_DATA_DIR));
        for (auto it = m_identifiers.cbegin(); it != m_identifiers.cend(); ++it) {
            environment.insert(it.key(), it.value());
        }
        return environment;
    }

    // Environment variable name to library identifier. Filled once in initTestCase, after the
    // objects have their final identifiers.
    QHash<QString, QString> m_identifiers;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_files.isValid());
        QVERIFY2(QDBusConnection::sessionBus().isConnected(), "The test runs under dbus-run-session");
        QVERIFY(m_fixture.setUp());

        NVLFolder* outer = m_fixture.addFolder(QStringLiteral("Outer"));
        NVLFolder* inner = m_fixture.addFolder(QStringLiteral("Inner"), outer);
        NVLFeed* plain = m_fixture.addFeed(QStringLiteral("Harbour Notes"),
                                           {QStringLiteral("Zürich by night"), QStringLiteral("Tides")});
        NVLFeed* podcast = m_fixture.addFeed(QStringLiteral("Serial"), {QStringLiteral("Episode one")}, nullptr, true);
        NVLFeed* scripted = m_fixture.addFeed(QStringLiteral("Script cast"), {QStringLiteral("Pilot")}, nullptr, true);
        NVLFeed* appcast = m_fixture.addFeed(QStringLiteral("Updates"), {QStringLiteral("1.0")}, inner, false, true);
        // An imported feed keeps no name of its own: its name is its channel title.
        const nvl::Result<NVLFeed*> imported = FolderItemOperations::importFeedFile(
            m_fixture.library(),
            QUrl::fromLocalFile(QStringLiteral(NIVOLO_TEST_DATA_DIR "/feedxml/read/blog-atom.xml")));
        // The result is dereferenced below for its identifier, so a failed import has to stop the
        // set-up here.
        QVERIFY(imported);
        // An imported item keeps its file's identifier, whatever it is.
        NVLFeedItem* hostile = plain->items().last();
        // An element of a D-Bus object path may hold only ASCII letters, digits and underscores,
        // so this identifier, with its dots, slash and space, cannot stand in a path as it is.
        hostile->setIdentifier(QStringLiteral("../x y"));
        QVERIFY(m_fixture.save());
        m_identifiers = {{QStringLiteral("PLAIN_FEED"), plain->identifier()},
                         {QStringLiteral("PODCAST_FEED"), podcast->identifier()},
                         {QStringLiteral("IMPORTED_FEED"), (*imported)->identifier()},
                         {QStringLiteral("APPCAST_FEED"), appcast->identifier()},
                         {QStringLiteral("SCRIPT_FEED"), scripted->identifier()},
                         {QStringLiteral("PODCAST_ITEM"), podcast->items().first()->identifier()},
                         {QStringLiteral("FIRST_ITEM"), plain->items().first()->identifier()},
                         {QStringLiteral("OUTER_FOLDER"), outer->identifier()},
                         {QStringLiteral("INNER_FOLDER"), inner->identifier()}};
        // The window state starts on the plain feed with both of its items selected, which gives
        // the clients a known selection to read.
        m_fixture.window.feed = plain;
        m_fixture.window.items = {plain->items().first(), hostile};

        m_service = std::make_unique<AutomationService>(m_fixture.environment(), QDBusConnection::sessionBus());
        const nvl::Result<void> started = m_service->start();
        // error() is asked only after a failed start, since a successful result holds none.
        QVERIFY2(started, started ? "" : qPrintable(started.error().localizedDescription()));
    }

    void cleanupTestCase()
    {
        m_service.reset();
        m_fixture.tearDown();
    }

    void pythonAndGdbusClients()
    {
        QVERIFY(runClient(QStringLiteral("/usr/bin/python3"),
                          {QStringLiteral(NIVOLO_SOURCE_DIR "/tests/automation/bus_client.py")}, clientEnvironment()));
        // What the client changed through the window state.
        QCOMPARE(m_fixture.window.feed ? m_fixture.window.feed->identifier() : QString(),
                 m_identifiers.value(QStringLiteral("PODCAST_FEED")));
    }

    void nivoloctlFromAShellScript()
    {
        QVERIFY(runClient(QStringLiteral("/bin/sh"),
                          {QStringLiteral(NIVOLO_SOURCE_DIR "/tests/automation/nivoloctl_script.sh")},
                          clientEnvironment()));
    }

    void theNameGoesWithTheService()
    {
        // The bus itself is asked whether the name is taken, not the service. The second start
        // shows that the same object can take the name again after a stop.
        m_service->stop();
        QVERIFY(
            !QDBusConnection::sessionBus().interface()->isServiceRegistered(QStringLiteral("com.corvantine.Nivolo")));
        QVERIFY(m_service->start());
        QVERIFY(
            QDBusConnection::sessionBus().interface()->isServiceRegistered(QStringLiteral("com.corvantine.Nivolo")));
    }
};

QTEST_MAIN(AutomationBusTest)
#include "tst_automationbus.moc"
