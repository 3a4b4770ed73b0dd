#include "ApplicationLauncher.h"

#include "app/NVLItemsController.h"
#include "app/NVLSidebarController.h"
#include "appcore/ApplicationInstance.h"
#include "model/NVLLibrary.h"
#include "model/NVLRootFolder.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedItem.h"

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

// Links and files reaching the running Nivolo from outside, as the desktop sends them: a second
// `nivolo` process started with a link or a relative path in another folder, and xdg-open with a
// launcher installed in a private data folder. This process is the running instance.
class EntryLinksTest final : public QObject {
    Q_OBJECT

    // Runs a program to its end; its output goes to the test's.
    static bool run(const QString& program, const QStringList& arguments, const QString& folder = {},
                    const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment())
    {
        QProcess process;
        process.setProcessChannelMode(QProcess::ForwardedChannels);
        process.setProcessEnvironment(environment);
        if (!folder.isEmpty()) {
            process.setWorkingDirectory(folder);
        }
        process.start(program, arguments);
        // The event loop runs meanwhile: this process answers the hand-over.
        if (!process.waitForStarted(10000) ||
            !QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, 30000)) {
            qWarning("%s did not finish", qPrintable(program));
            process.kill();
            process.waitForFinished();
            return false;
        }
        if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
            qWarning("%s ended with %d", qPrintable(program), process.exitCode());
            return false;
        }
        return true;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(!qEnvironmentVariableIsEmpty("DISPLAY"), "run under tests/app/run_with_display.sh");
        for (const char* tool : {"xdg-open", "xdg-mime"}) {
            QVERIFY2(!QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty(), tool);
        }
        m_delegate = m_launcher.launch();
        QVERIFY(m_delegate);
        QVERIFY(m_instance.listen());
        connect(&m_instance, &ApplicationInstance::argumentsReceived, m_delegate.get(),
                &NVLAppDelegate::handleArguments);
        m_window = m_delegate->libraryController();
        m_window->importFeedFiles({QUrl::fromLocalFile(QStringLiteral(NIVOLO_TEST_DATA_DIR "/app/three-items.xml"))});
        m_feed = m_window->selectedFeed();
        QVERIFY(m_feed);
    }

    void cleanupTestCase()
    {
        if (m_delegate) {
            QVERIFY(m_launcher.quit(*m_delegate));
        }
    }

    // A second launch with a link adds the draft at the top of the selected feed; "Add" adds nothing.
    void secondLaunchWithALink()
    {
        const qsizetype before = m_feed->items().size();
        QVERIFY(run(QStringLiteral(NIVOLO_EXECUTABLE), {QStringLiteral("nivolo://add?title=From%20a%20link")}));
        QTRY_COMPARE(m_feed->items().size(), before + 1);
        NVLFeedItem* added = m_feed->items().constFirst();
        QCOMPARE(added->title(), QStringLiteral("From a link"));
        QVERIFY(added->isDraft());
        QCOMPARE(m_window->itemsController()->selectedItems(), QList<NVLFeedItem*>{added});

        QVERIFY(run(QStringLiteral(NIVOLO_EXECUTABLE), {QStringLiteral("nivolo://Add?title=T")}));
        QTest::qWait(300);
        QCOMPARE(m_feed->items().size(), before + 1);
    }

    // A relative path is the second launch's: the file in its folder is imported.
    void secondLaunchWithARelativePath()
    {
        QTemporaryDir folder;
        QFile source(QStringLiteral(NIVOLO_TEST_DATA_DIR "/app/three-items.xml"));
        QVERIFY(source.open(QIODevice::ReadOnly));
        QByteArray feed = source.readAll();
        feed.replace("<title>Harbour Notes</title>", "<title>Relative Notes</title>");
        QFile copy(folder.filePath(QStringLiteral("relative.xml")));
        QVERIFY(copy.open(QIODevice::WriteOnly));
        copy.write(feed);
        copy.close();
        const qsizetype feeds = m_window->library()->rootFolder()->orderedChildren().size();
        QVERIFY(run(QStringLiteral(NIVOLO_EXECUTABLE), {QStringLiteral("relative.xml")}, folder.path()));
        QTRY_COMPARE(m_window->library()->rootFolder()->orderedChildren().size(), feeds + 1);
        QTRY_VERIFY(m_window->selectedFeed() && m_window->selectedFeed()->name() == QStringLiteral("Relative Notes"));
        m_window->sidebarController()->selectFeed(m_feed);
    }

    // The desktop's way: the launcher is the scheme's default, and xdg-open starts it.
    void xdgOpenReachesTheRunningInstance()
    {
        QTemporaryDir data;
        QVERIFY(QDir().mkpath(data.filePath(QStringLiteral("applications"))));
        QFile launcher(QStringLiteral(NIVOLO_SOURCE_DIR "/resources/desktop/com.corvantine.Nivolo.desktop"));
        QVERIFY(launcher.open(QIODevice::ReadOnly));
        QByteArray text = launcher.readAll();
        QVERIFY(text.contains("\nExec=nivolo %U\n"));
        text.replace("\nExec=nivolo %U\n", "\nExec=" NIVOLO_EXECUTABLE " %U\n");
        QFile copy(data.filePath(QStringLiteral("applications/com.corvantine.Nivolo.desktop")));
        QVERIFY(copy.open(QIODevice::WriteOnly));
        copy.write(text);
        copy.close();

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_DATA_HOME"), data.path());
        environment.insert(QStringLiteral("XDG_DATA_DIRS"), data.filePath(QStringLiteral("none")));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), data.filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("XDG_CONFIG_DIRS"), data.filePath(QStringLiteral("config")));
        // The generic opener, whatever desktop this runs on.
        for (const char* name :
             {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID"}) {
            environment.remove(QString::fromLatin1(name));
        }
        QVERIFY(QDir().mkpath(data.filePath(QStringLiteral("config"))));
        QVERIFY(run(QStringLiteral("xdg-mime"),
                    {QStringLiteral("default"), QStringLiteral("com.corvantine.Nivolo.desktop"),
                     QStringLiteral("x-scheme-handler/nivolo")},
                    {}, environment));
        const qsizetype before = m_feed->items().size();
        QVERIFY(run(QStringLiteral("xdg-open"), {QStringLiteral("nivolo://add?title=T")}, {}, environment));
        QTRY_COMPARE(m_feed->items().size(), before + 1);
        QCOMPARE(m_feed->items().constFirst()->title(), QStringLiteral("T"));
        QVERIFY(m_feed->items().constFirst()->isDraft());
    }

private:
    ApplicationLauncher m_launcher{30000};
    ApplicationInstance m_instance;
    std::unique_ptr<NVLAppDelegate> m_delegate;
    NVLLibraryController* m_window = nullptr;
    NVLFeed* m_feed = nullptr;
};

// The second launches share the private folders and show nothing.
int main(int argc, char* argv[])
{
    return runInPrivateFolders<EntryLinksTest>(argc, argv);
}

#include "tst_entrylinks.moc"
