#include "ApplicationLauncher.h"
#include "NivoloProcess.h"
#include "app/NVLItemsController.h"
#include "appcore/LibraryWindowRestoration.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedItem.h"

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

// Relaunch as a user does it: the window's arrangement written by one process is read by another,
// through the settings file on disk, never through a cache the two share.
class RelaunchTest final : public QObject {
    Q_OBJECT

    static QByteArray stateFileText()
    {
        QFile file(NVLAppDelegate::restorableStateFilePath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private Q_SLOTS:
    // One feed and one item selected: the settings file holds each list of one as a plain string,
    // and a second process still restores both.
    void selectionSurvivesTheNextProcess()
    {
        QString feedID;
        QString itemID;
        {
            auto delegate = m_launcher.launch();
            QVERIFY(delegate);
            NVLLibraryController* window = delegate->libraryController();
            window->importFeedFiles({QUrl::fromLocalFile(QStringLiteral(NIVOLO_TEST_DATA_DIR "/app/three-items.xml"))});
            QVERIFY(window->selectedFeed());
            NVLFeedItem* second = window->selectedFeed()->items().at(1);
            window->itemsController()->selectItems({second});
            feedID = window->selectedFeed()->identifier();
            itemID = second->identifier();
            QVERIFY(m_launcher.quit(*delegate));
        }
        const QByteArray written = stateFileText();
        QVERIFY2(written.contains(LibraryWindowRestoration::SelectedFeedsKey.toUtf8() + '=' + feedID.toUtf8() + '\n'),
                 written.constData());
        // A line the next process's own write replaces: it proves that process wrote the file.
        {
            QFile file(NVLAppDelegate::restorableStateFilePath());
            QVERIFY(file.open(QIODevice::Append));
            file.write("RelaunchTestMarker=1\n");
        }

        QVERIFY(runNivoloOnce(QStringLiteral(NIVOLO_EXECUTABLE)));
        const QByteArray rewritten = stateFileText();
        QVERIFY2(!rewritten.contains("RelaunchTestMarker"), rewritten.constData());
        QVERIFY2(rewritten.contains(feedID.toUtf8()), rewritten.constData());
        QVERIFY2(rewritten.contains(itemID.toUtf8()), rewritten.constData());

        // And this process, reading the file the other one wrote, comes back to the same selection.
        auto delegate = m_launcher.launch();
        QVERIFY(delegate);
        NVLLibraryController* window = delegate->libraryController();
        QVERIFY(window->selectedFeed());
        QCOMPARE(window->selectedFeed()->identifier(), feedID);
        const QList<NVLFeedItem*> selected = window->itemsController()->selectedItems();
        QCOMPARE(selected.size(), 1);
        QCOMPARE(selected.first()->identifier(), itemID);
        QVERIFY(m_launcher.quit(*delegate));
    }

    // `nivolo --help` prints its usage and ends, without a display.
    void helpPrintsUsage()
    {
        QProcess application;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("DISPLAY"));
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
        application.setProcessEnvironment(environment);
        for (const QString& option : {QStringLiteral("--help"), QStringLiteral("-h")}) {
            application.start(QStringLiteral(NIVOLO_EXECUTABLE), {option});
            QVERIFY(application.waitForFinished(10000));
            QCOMPARE(application.exitCode(), 0);
            const QString usage = QString::fromUtf8(application.readAllStandardOutput());
            QVERIFY2(usage.startsWith(QStringLiteral("Usage: nivolo ")), qPrintable(usage));
            QVERIFY(usage.contains(QStringLiteral("--version")));
        }
    }

private:
    ApplicationLauncher m_launcher;
};

// The application processes the test starts share its private folders.
int main(int argc, char* argv[])
{
    return runInPrivateFolders<RelaunchTest>(argc, argv);
}

#include "tst_relaunch.moc"
