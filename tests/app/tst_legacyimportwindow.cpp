// The older-library import window in the running application: the generated older libraries
// import through it (its questions answered, the permission dialog driven through its model), a
// file or folder outside the older library is read only after the permission dialog's choice, the
// library window's File commands run it as a sheet, and a cancelled first start shows the
// instructions.
#include "DecliningUserInteraction.h"
#include "PictureTestSetup.h"
#include "ScreenshotFile.h"

#include "app/NVLSidebarController.h"
#include "app/legacyimport/NVLLegacyImportOpenPanel.h"
#include "app/legacyimport/NVLLegacyLibraryImportController.h"
#include "appcore/LibraryWindowCommands.h"
#include "appcore/NVLLegacyImportPermissionProxyModel.h"
#include "legacyimport/NVLLegacyLibraryFirstRunImport.h"
#include "model/NVLLibrary.h"
#include "model/NVLRootFolder.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedItem.h"
#include "model/feed/NVLItemEnclosure.h"
#include "platform/foundation/ContainerDirectory.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/store/FetchRequest.h"
#include "platform/store/ManagedObjectContext.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTimer>

using LibraryWindowCommands::Command;

namespace {

QString S(const char* text)
{
    return QString::fromUtf8(text);
}

// Answers alerts from a function of the alert, later on the event loop as a window would, and
// records them; the other questions are declined.
class AnsweringInteraction final : public DecliningUserInteraction {
public:
    std::function<int(const Alert& alert)> answer;
    QList<Alert> alertsShown;

    QStringList names() const
    {
        QStringList names;
        for (const Alert& alert : alertsShown) {
            names.append(alert.name);
        }
        return names;
    }

    void showAlert(const Alert& alert, QObject*, AlertCompletion completion) override
    {
        alertsShown.append(alert);
        const int button = answer ? answer(alert) : 0;
        QTimer::singleShot(0, [completion, button] { completion({button, false}); });
    }
};

// Hands every file dialog that opens to the handler, once, while the import waits in its loop.
class DialogDriver final {
public:
    std::function<void(QFileDialog* dialog)> handler;
    QList<QString> seen;

    DialogDriver()
    {
        m_timer.setInterval(20);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                auto* dialog = qobject_cast<QFileDialog*>(widget);
                if (!dialog || !dialog->isVisible() || m_handled.contains(dialog)) {
                    continue;
                }
                m_handled.append(dialog);
                seen.append(dialog->objectName());
                if (handler) {
                    handler(dialog);
                }
                // A handler that failed leaves its dialog open: it is closed, so the test ends.
                QTimer::singleShot(10000, dialog, [dialog] {
                    if (dialog->isVisible()) {
                        qWarning("A file dialog was left open: %s", qPrintable(dialog->objectName()));
                        QMetaObject::invokeMethod(dialog, "reject");
                    }
                });
            }
        });
        m_timer.start();
    }

private:
    QTimer m_timer;
    QList<QPointer<QFileDialog>> m_handled;
};

// Types the entry's path into the dialog as a person would (nothing selected in its list), then
// Open; true when the dialog takes it as its selection.
bool type(QFileDialog* dialog, const QString& path)
{
    dialog->setDirectory(QFileInfo(path).absolutePath());
    if (auto* view = dialog->findChild<QAbstractItemView*>(QStringLiteral("listView"))) {
        view->clearSelection();
    }
    auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    if (!name) {
        return false;
    }
    name->setText(path);
    return dialog->selectedFiles() == QStringList{path};
}

void choose(QFileDialog* dialog, const QString& path)
{
    QVERIFY(type(dialog, path));
    QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
}

// Whether the dialog's view enables the entry (its own rows, through the proxy model).
bool enabledInDialog(NVLLegacyImportOpenPanel* panel, const QString& path)
{
    auto* files = qobject_cast<QFileSystemModel*>(panel->permissionModel()->sourceModel());
    if (!files) {
        return false;
    }
    const QModelIndex index = panel->permissionModel()->mapFromSource(files->index(path));
    return index.isValid() && (panel->permissionModel()->flags(index) & Qt::ItemIsEnabled);
}

// A launch that quits again however the test ends, so the next one can open the library.
struct Running {
    explicit Running(ApplicationLauncher& launcher) : launcher(launcher), delegate(launcher.launch()) {}
    // After the work that follows an import (the publishing status recount) has settled.
    bool quit()
    {
        QTest::qWait(500);
        return launcher.quit(*delegate);
    }
    ~Running()
    {
        if (delegate && !launcher.hasExited()) {
            (void)launcher.quit(*delegate);
        }
    }
    ApplicationLauncher& launcher;
    std::unique_ptr<NVLAppDelegate> delegate;
};

} // namespace

class LegacyImportWindowTest : public QObject {
    Q_OBJECT

    ApplicationLauncher m_launcher;
    QTemporaryDir m_directory;
    int m_number = 0;

    // The generator's older libraries in a folder of their own; the outside file lies beside it.
    QString generate(const QString& root)
    {
        QDir().mkpath(root);
        QProcess generator;
        generator.start(S(NIVOLO_PYTHON), {S(NIVOLO_OLDER_LIBRARY_GENERATOR), root});
        if (!generator.waitForFinished(60000) || generator.exitCode() != 0) {
            qWarning("generator: %s", generator.readAllStandardError().constData());
            return {};
        }
        return root;
    }
    QString nextRoot() { return m_directory.filePath(S("case-%1/older").arg(++m_number)); }
    static QString outsideFile(const QString& root) { return QDir::cleanPath(root + S("/../outside/ep2.mp3")); }

    // One run of the application for the imports, so that its library closes once, at the end.
    std::unique_ptr<Running> m_running;
    NVLAppDelegate* running()
    {
        if (!m_running) {
            m_running = std::make_unique<Running>(m_launcher);
        }
        return m_running->delegate.get();
    }

    static int rootChildren(NVLAppDelegate& delegate)
    {
        NVLLibrary* library = delegate.libraryController()->library();
        return library && library->rootFolder() ? int(library->rootFolder()->orderedChildren().size()) : -1;
    }
    static NVLFeed* topFeedNamed(NVLAppDelegate& delegate, const QString& name)
    {
        for (NVLFolderItem* child : delegate.libraryController()->library()->rootFolder()->orderedChildren()) {
            if (auto* feed = dynamic_cast<NVLFeed*>(child); feed && feed->name() == name) {
                return feed;
            }
        }
        return nullptr;
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_directory.isValid()); }
    void cleanupTestCase()
    {
        if (m_running && m_running->delegate) {
            QVERIFY(m_running->quit());
        }
        m_running.reset();
    }

    // First start with an older library in its default place: the window asks about the file
    // outside it; refusing cancels the import, which shows the instructions, and the start-up
    // goes on with an empty library. The import is not offered again.
    void cancellingTheFirstStartFormShowsTheInstructions()
    {
        QVERIFY(!QFileInfo::exists(NVLLibraryManager::libraryFileURL().toLocalFile()));
        const QString root = generate(nvl::containerDirectory() + S("/Default Library"));
        QVERIFY(!root.isEmpty());
        QVERIFY(QFile::rename(root + S("/archive-300.nvlib"), root + S("/Nivolo Library.nvlib")));
        ScriptedUserInteraction& interaction = m_launcher.interaction();
        interaction.alertsShown.clear();
        interaction.alertAnswers.insert(S("legacyImportPermissionAlert"), {1, false});
        Running app(m_launcher);
        const std::unique_ptr<NVLAppDelegate>& delegate = app.delegate;
        QVERIFY(delegate);
        QStringList names;
        // The import's alerts (the cloud's question follows them).
        for (const UserInteraction::Alert& alert : std::as_const(interaction.alertsShown)) {
            if (alert.name.startsWith(QLatin1String("legacyImport"))) {
                names.append(alert.name);
            }
        }
        QCOMPARE(names, (QStringList{S("legacyImportPermissionAlert"), S("legacyImportInstructionsAlert")}));
        QCOMPARE(interaction.alertsShown.constFirst().message, S("Nivolo needs permission to access “ep2.mp3”."));
        QCOMPARE(rootChildren(*delegate), 0);
        QVERIFY(!nvl::UserDefaults::standardUserDefaults().boolForKey(NVLLegacyLibraryFirstRunImport::PendingKey));
        // The default older library enables its command.
        delegate->libraryController()->validateCommands();
        QVERIFY(delegate->libraryController()->action(Command::ImportDefaultLegacyLibrary)->isEnabled());
        QVERIFY(delegate->libraryController()->action(Command::ImportLegacyLibrary)->isEnabled());
        interaction.alertAnswers.remove(S("legacyImportPermissionAlert"));
        QVERIFY(app.quit());
    }

    // Both forms of the generated library import through the window: the outside file after the
    // permission dialog, the package's post-publishing script reported as missing.
    void generatedLibrariesImportThroughTheWindow_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("namesScript");
        QTest::newRow("package") << S("package.nvlibrary") << true;
        QTest::newRow("archive 3.0") << S("archive-300.nvlib") << false;
    }

    void generatedLibrariesImportThroughTheWindow()
    {
        QFETCH(QString, name);
        QFETCH(bool, namesScript);
        const QString root = generate(nextRoot());
        QVERIFY(!root.isEmpty());
        NVLAppDelegate* delegate = running();
        QVERIFY(delegate);
        const int before = rootChildren(*delegate);
        const bool pictures = QTest::currentDataTag() == QLatin1String("package");
        // Beside the asked file, one the dialog shows disabled.
        {
            QFile other(QFileInfo(outsideFile(root)).absolutePath() + S("/notes.txt"));
            QVERIFY(other.open(QIODevice::WriteOnly));
        }

        AnsweringInteraction interaction;
        auto* controller = new NVLLegacyLibraryImportController(m_launcher.currentManager(), interaction);
        QPointer<NVLLegacyLibraryImportController> watched(controller);
        interaction.answer = [&](const UserInteraction::Alert& alert) {
            if (alert.name == QLatin1String("legacyImportPermissionAlert") && pictures && watched) {
                QTest::qWait(50);
                saveScreenshot(*watched, S("older-library-import-window"));
            }
            // Continue to the permission dialog; Continue past the scripts.
            return alert.name == QLatin1String("legacyImportMissingScriptsAlert") ? 1 : 0;
        };
        DialogDriver dialogs;
        bool checkedDialog = false;
        dialogs.handler = [&](QFileDialog* dialog) {
            auto* panel = qobject_cast<NVLLegacyImportOpenPanel*>(dialog);
            QVERIFY(panel);
            QCOMPARE(panel->askedURL(), QUrl::fromLocalFile(outsideFile(root)));
            QCOMPARE(panel->fileMode(), QFileDialog::ExistingFile);
            QCOMPARE(panel->directory().absolutePath(), QFileInfo(outsideFile(root)).absolutePath());
            QVERIFY(panel->testOption(QFileDialog::DontUseNativeDialog));
            QTRY_VERIFY(enabledInDialog(panel, outsideFile(root)));
            QVERIFY(enabledInDialog(panel, QFileInfo(outsideFile(root)).absolutePath()));
            QVERIFY(!enabledInDialog(panel, root));
            QTRY_VERIFY(panel->permissionModel()->rowCount(panel->permissionModel()->mapFromSource(
                            qobject_cast<QFileSystemModel*>(panel->permissionModel()->sourceModel())
                                ->index(QFileInfo(outsideFile(root)).absolutePath()))) == 2);
            QVERIFY(!enabledInDialog(panel, QFileInfo(outsideFile(root)).absolutePath() + S("/notes.txt")));
            if (pictures) {
                panel->resize(720, 460);
                QTest::qWait(100);
                saveScreenshot(*panel, S("older-library-permission-dialog"));
            }
            checkedDialog = true;
            choose(panel, outsideFile(root));
        };
        std::optional<bool> succeeded;
        controller->importCustomLibraryAtURL(QUrl::fromLocalFile(root + u'/' + name),
                                             [&succeeded](bool success) { succeeded = success; });
        QVERIFY(controller->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(succeeded.has_value(), 20000);
        QVERIFY(*succeeded);
        QVERIFY(checkedDialog);
        QTRY_VERIFY(!watched);
        QStringList expected{S("legacyImportPermissionAlert")};
        if (namesScript) {
            expected.append(S("legacyImportMissingScriptsAlert"));
        }
        QCOMPARE(interaction.names(), expected);
        // A, First and Third at the top; the outside file's upload came along.
        QTRY_COMPARE(rootChildren(*delegate), before + 3);
        NVLFeed* first = nullptr;

        QTRY_VERIFY((first = topFeedNamed(*delegate, S("First"))));
        bool outsideUpload = false;
        for (NVLFeedItem* item : first->items()) {
            outsideUpload = outsideUpload ||
                            (item->guid() == QLatin1String("g2") && item->enclosure() && item->enclosure()->upload());
        }
        QVERIFY(outsideUpload);
    }

    // The publishing folder outside the older library (the site folder is a link that leads out):
    // the import reads it only once the user has opened that folder; another one, typed into the
    // dialog, is refused; cancelling the dialog cancels the import and keeps the library as it was.
    void outsideFolderIsReadOnlyAfterThePermissionChoice_data()
    {
        QTest::addColumn<bool>("allow");
        QTest::newRow("opened") << true;
        QTest::newRow("cancelled") << false;
    }

    void outsideFolderIsReadOnlyAfterThePermissionChoice()
    {
        QFETCH(bool, allow);
        const QString root = generate(nextRoot());
        QVERIFY(!root.isEmpty());
        const QString site = QDir::cleanPath(root + S("/../outside-site"));
        QVERIFY(QDir().mkpath(site));
        QVERIFY(QDir().mkpath(root + S("/../decoy")));
        QVERIFY(QDir(root + S("/site")).removeRecursively());
        QVERIFY(QFile::link(site, root + S("/site")));
        NVLAppDelegate* delegate = running();
        QVERIFY(delegate);
        const int before = rootChildren(*delegate);

        AnsweringInteraction interaction;
        interaction.answer = [](const UserInteraction::Alert&) { return 0; };
        auto* controller = new NVLLegacyLibraryImportController(m_launcher.currentManager(), interaction,
                                                                delegate->libraryController());
        DialogDriver dialogs;
        bool refusedOther = false;
        dialogs.handler = [&](QFileDialog* dialog) {
            auto* panel = qobject_cast<NVLLegacyImportOpenPanel*>(dialog);
            QVERIFY(panel);
            if (panel->fileMode() == QFileDialog::ExistingFile) {
                choose(panel, outsideFile(root));
                return;
            }
            QCOMPARE(panel->askedURL(), QUrl::fromLocalFile(site));
            QTRY_VERIFY(enabledInDialog(panel, site));
            QVERIFY(!enabledInDialog(panel, QDir::cleanPath(root + S("/../decoy"))));
            // Another folder typed by name: the dialog stays.
            QVERIFY(type(panel, QDir::cleanPath(root + S("/../decoy"))));
            panel->accept();
            refusedOther = panel->isVisible() && panel->result() != QDialog::Accepted;
            if (allow) {
                choose(panel, site);
            } else {
                QTimer::singleShot(0, panel, [panel] { panel->reject(); });
            }
        };
        std::optional<int> code;
        controller->showSheetToImportLibraryAtURL(QUrl::fromLocalFile(root + S("/package.nvlibrary")),
                                                  [&code](int returnCode) { code = returnCode; });
        QTRY_VERIFY_WITH_TIMEOUT(code.has_value(), 20000);
        QVERIFY(refusedOther);
        QCOMPARE(dialogs.seen.size(), 2);
        QCOMPARE(interaction.alertsShown.at(1).message,
                 S("Nivolo needs permission to access the folder “outside-site”."));
        if (allow) {
            QCOMPARE(*code, 1);
            QTRY_COMPARE(rootChildren(*delegate), before + 3);
        } else {
            // The sheet form's cancel: no instructions, nothing imported.
            QCOMPARE(*code, 0);
            QCOMPARE(interaction.names(),
                     (QStringList{S("legacyImportPermissionAlert"), S("legacyImportPermissionAlert")}));
            QTest::qWait(200);
            QCOMPARE(rootChildren(*delegate), before);
        }
    }

    // The window's Cancel button during a question ends the import: nothing more is asked, and the
    // window form shows the instructions.
    void cancelButtonStopsTheImport()
    {
        const QString root = generate(nextRoot());
        QVERIFY(!root.isEmpty());
        NVLAppDelegate* delegate = running();
        QVERIFY(delegate);
        const int before = rootChildren(*delegate);
        AnsweringInteraction interaction;
        auto* controller = new NVLLegacyLibraryImportController(m_launcher.currentManager(), interaction);
        QPointer<NVLLegacyLibraryImportController> watched(controller);
        interaction.answer = [&](const UserInteraction::Alert& alert) {
            if (alert.name == QLatin1String("legacyImportPermissionAlert") && watched) {
                watched->findChild<QPushButton*>(S("cancelButton"))->click();
            }
            return 0;
        };
        DialogDriver dialogs;
        std::optional<bool> succeeded;
        controller->importCustomLibraryAtURL(QUrl::fromLocalFile(root + S("/archive-300.nvlib")),
                                             [&succeeded](bool success) { succeeded = success; });
        QTRY_VERIFY_WITH_TIMEOUT(succeeded.has_value(), 20000);
        QVERIFY(!*succeeded);
        QVERIFY(dialogs.seen.isEmpty());
        QCOMPARE(interaction.names(),
                 (QStringList{S("legacyImportPermissionAlert"), S("legacyImportInstructionsAlert")}));
        QCOMPARE(rootChildren(*delegate), before);
    }

    // File > Import Older Library…: a folder without an older library asks to try again; the
    // folder with one imports it as a sheet on the library window. Import Default Older
    // Library… refused at its question shows no instructions (the sheet form).
    void fileMenuImportsAChosenOlderLibrary()
    {
        const QString root = generate(nextRoot());
        QVERIFY(!root.isEmpty());
        // One older library in the folder, beside its feeds.
        for (const QString& entry : QDir(root).entryList({S("*.nvlib"), S("*.nvlibrary")})) {
            if (entry != QLatin1String("archive-300.nvlib")) {
                QVERIFY(QFileInfo(root + u'/' + entry).isDir() ? QDir(root + u'/' + entry).removeRecursively()
                                                               : QFile::remove(root + u'/' + entry));
            }
        }
        NVLAppDelegate* delegate = running();
        QVERIFY(delegate);
        NVLLibraryController* window = delegate->libraryController();
        const int before = rootChildren(*delegate);
        ScriptedUserInteraction& interaction = m_launcher.interaction();
        interaction.alertsShown.clear();
        interaction.alertAnswers.insert(S("legacyImportPermissionAlert"), {0, false});
        interaction.alertAnswers.insert(S("legacyImportLibraryFolderAlert"), {0, false});
        DialogDriver dialogs;
        dialogs.handler = [&](QFileDialog* dialog) {
            if (dialog->objectName() == QLatin1String("legacyLibraryFolderPanel")) {
                QVERIFY(dialog->findChild<QWidget*>(S("legacyImportAccessory")));
                QCOMPARE(dialog->fileMode(), QFileDialog::Directory);
                // First the Feeds folder (no library in it), then the library's own folder.
                const bool again = dialogs.seen.count(S("legacyLibraryFolderPanel")) > 1;
                choose(dialog, again ? root : root + S("/Feeds"));
                return;
            }
            choose(dialog, outsideFile(root));
        };
        window->validateCommands();
        QVERIFY(window->action(Command::ImportLegacyLibrary)->isEnabled());
        window->action(Command::ImportLegacyLibrary)->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(rootChildren(*delegate), before + 3, 20000);
        QCOMPARE(dialogs.seen, (QStringList{S("legacyLibraryFolderPanel"), S("legacyLibraryFolderPanel"),
                                            S("legacyImportPermissionPanel")}));
        QTRY_VERIFY(!window->findChild<NVLLegacyLibraryImportController*>());
        QStringList names;
        for (const UserInteraction::Alert& alert : std::as_const(interaction.alertsShown)) {
            names.append(alert.name);
        }
        QCOMPARE(names, (QStringList{S("legacyImportLibraryFolderAlert"), S("legacyImportPermissionAlert")}));

        interaction.alertsShown.clear();
        interaction.alertAnswers.insert(S("legacyImportPermissionAlert"), {1, false});
        window->validateCommands();
        QVERIFY(window->action(Command::ImportDefaultLegacyLibrary)->isEnabled());
        window->action(Command::ImportDefaultLegacyLibrary)->trigger();
        QTRY_VERIFY(!interaction.alertsShown.isEmpty());
        QTRY_VERIFY(!window->findChild<NVLLegacyLibraryImportController*>());
        QTest::qWait(100);
        QCOMPARE(interaction.alertsShown.size(), 1);
        QCOMPARE(rootChildren(*delegate), before + 3);
        interaction.alertAnswers.remove(S("legacyImportPermissionAlert"));
        interaction.alertAnswers.remove(S("legacyImportLibraryFolderAlert"));
    }
};

int main(int argc, char* argv[])
{
    QTemporaryDir home;
    PictureTestSetup::useSettings(home);
    QApplication application(argc, argv);
    PictureTestSetup::useLook();
    LegacyImportWindowTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_legacyimportwindow.moc"
