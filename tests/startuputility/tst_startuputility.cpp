/*
 * Checks what a user can choose when the library needs help at startup, and what each choice then
 * does to real files, defaults and cloud zones. LibraryUtilityChoices turns the ticked options
 * into an action code, StartupUtilityActions carries actions out and returns an Outcome saying
 * whether to load, quit or ask, and NVLLibraryUtilityController shows the choices and answers with
 * a code and a backup. Each test runs in its own temporary container with its own Trash, both set
 * through environment variables in init, so that must happen before an action runs. The trash-list
 * program tells what was thrown away.
 */
#include "app/NVLLibraryUtilityController.h"
#include "appcore/LibraryUtilityChoices.h"
#include "appcore/StartupUtilityActions.h"
#include "cloud/NVLCloudDatabaseManager.h"
#include "library/NVLLibraryBackupManager.h"
#include "library/NVLLibraryImportManager.h"
#include "library/NVLLibraryManager.h"
#include "library/NVLLibraryPersistentContainer.h"
#include "library/NVLLibraryVersionUpdateManager.h"
#include "model/NVLLibrary.h"
#include "model/feed/NVLFeed.h"
#include "platform/cloudkit/CloudAccountSettings.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/store/FetchRequest.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/system/FreedesktopTrash.h"

#include "ScreenshotFile.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace nvl;

namespace {

using Steps = QStringList;

// Each step: a choice set ("rebuild", "restore", "trash", "cloud", "remove", "nothing") or cleared
// ("-cloud", "-remove").
void apply(LibraryUtilityChoices& choices, const QString& step)
{
    // A leading minus clears the choice: "-remove" gives the name "remove" with chosen false. A
    // name without a branch below changes nothing, so a new step needs one here.
    const bool chosen = !step.startsWith(u'-');
    const QString name = chosen ? step : step.mid(1);
    if (name == u"nothing") {
        choices.setDoNothing(chosen);
    } else if (name == u"rebuild") {
        choices.setRebuildLibrary(chosen);
    } else if (name == u"restore") {
        choices.setRestoreBackup(chosen);
    } else if (name == u"trash") {
        choices.setTrashFiles(chosen);
    } else if (name == u"cloud") {
        choices.setDisableCloud(chosen);
    } else if (name == u"remove") {
        choices.setRemoveFromCloud(chosen);
    }
}

// Makes the parent folders as needed and answers true when the whole content was taken. A failed
// mkpath isn't checked by itself, since opening the file then fails too.
bool writeFile(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// A file that can't be opened reads as empty, so callers compare with text that isn't empty to
// prove the file is there.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Lists the Trash through a separate program, which checks the result independently of
// FreedesktopTrash. The process inherits XDG_DATA_HOME from init and so looks in this test's
// Trash. Each entry shows the path an item had when it was trashed, which is what the tests search
// for.
QString trashList()
{
    QProcess list;
    list.start(QStringLiteral("trash-list"), {});
    list.waitForFinished(20000);
    return QString::fromUtf8(list.readAllStandardOutput());
}

} // namespace

// Qt Test runs init and cleanup around every test, and around every row of a test with data, so no
// row sees files or defaults of another.
class StartupUtilityTest final : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_directory;
    std::unique_ptr<UserDefaults> m_defaults;
    // Lives through all the tests, while init points XDG_DATA_HOME to a new folder for each of
    // them.
    FreedesktopTrash m_trash;

    // The container part must agree with the value init puts in NIVOLO_CONTAINER_DIR.
    QString libraryFolder() const { return m_directory->filePath(QStringLiteral("container/Nivolo")); }
    QString libraryFile() const { return libraryFolder() + QStringLiteral("/Nivolo Library.nvllib"); }

    // Builds the actions on this test's files. The trash and the defaults are passed as bare
    // pointers to members, so the result must not outlive the test. With no opener given,
    // removeCloudData works on the account stored through CloudAccount, as removingTheCloudData
    // shows; cloudFailureAsks passes an opener that fails.
    StartupUtilityActions actions(StartupUtilityActions::DatabaseOpener opener = {})
    {
        StartupUtilityActions::Configuration configuration;
        configuration.trash = &m_trash;
        configuration.defaults = m_defaults.get();
        configuration.libraryFile = libraryFile();
        configuration.libraryFolder = libraryFolder();
        configuration.openPrivateDatabase = std::move(opener);
        return StartupUtilityActions(configuration);
    }

    // A library package with a store file holding `content`.
    static bool makePackage(const QString& path, const QByteArray& content)
    {
        // The second file sits in a subfolder, so a restore that copied just the top level of the
        // package would be noticed.
        return writeFile(path + QStringLiteral("/Nivolo.sqlite"), content) &&
               writeFile(path + QStringLiteral("/Autosave/note.txt"), "autosave");
    }

    // Makes real packages whose stores tell them apart: backups(3) returns 5.0.3, 5.0.2, 5.0.1,
    // holding "backup 3", "backup 2", "backup 1". The last entry is therefore the oldest.
    QList<QUrl> backups(int count)
    {
        QList<QUrl> urls;
        // Newest first, as the backup manager lists them.
        for (int number = count; number >= 1; --number) {
            const QString path =
                m_directory->filePath(QStringLiteral("Backups/Nivolo Library (5.0.%1).nvllib").arg(number));
            makePackage(path, "backup " + QByteArray::number(number));
            urls.append(QUrl::fromLocalFile(path));
        }
        return urls;
    }

private Q_SLOTS:
    void init()
    {
        m_directory = std::make_unique<QTemporaryDir>();
        QVERIFY(m_directory->isValid());
        // Both variables are set before a test touches the library, so the user's own library and
        // Trash stay out of reach.
        qputenv("NIVOLO_CONTAINER_DIR", m_directory->filePath(QStringLiteral("container")).toUtf8());
        // A private Trash for this test alone.
        qputenv("XDG_DATA_HOME", m_directory->filePath(QStringLiteral("data")).toUtf8());
        m_defaults = std::make_unique<UserDefaults>(m_directory->filePath(QStringLiteral("defaults.ini")));
    }

    void cleanup()
    {
        // The defaults keep their file inside the directory, so they are released before it is
        // deleted.
        m_defaults.reset();
        m_directory.reset();
    }

    // Each row applies its steps in order and names the resulting code: 0 nothing, 2 rebuild, 3
    // restore, 4 trash, 5 stop using the cloud, 6 stop and also remove its data. Rebuild is the
    // one choice that needs a confirmation.
    void choices_data()
    {
        QTest::addColumn<Steps>("steps");
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("needsConfirmation");
        QTest::newRow("continue at once") << Steps{} << 0 << false;
        QTest::newRow("rebuild") << Steps{"rebuild"} << 2 << true;
        QTest::newRow("restore") << Steps{"restore"} << 3 << false;
        QTest::newRow("trash") << Steps{"trash"} << 4 << false;
        QTest::newRow("stop using the cloud") << Steps{"cloud"} << 5 << false;
        QTest::newRow("and remove its data") << Steps{"cloud", "remove"} << 6 << false;
        QTest::newRow("remove unticked again") << Steps{"cloud", "remove", "-remove"} << 5 << false;
        QTest::newRow("do nothing clears both") << Steps{"cloud", "remove", "nothing"} << 0 << false;
        // The later of two exclusive choices wins, so trash replaces rebuild and the confirmation
        // goes with it.
        QTest::newRow("trash after rebuild") << Steps{"rebuild", "trash"} << 4 << false;
        // Removing the data implies stopping: the second step of code 6 is enough without the
        // first.
        QTest::newRow("remove alone stops too") << Steps{"remove"} << 6 << false;
        // Clearing "cloud" while "remove" is ticked must not leave the removal behind to mix with
        // the next choice; the end is a plain 4.
        QTest::newRow("stop cleared with remove set") << Steps{"cloud", "remove", "-cloud", "trash"} << 4 << false;
    }

    void choices()
    {
        QFETCH(Steps, steps);
        QFETCH(int, code);
        QFETCH(bool, needsConfirmation);
        // Two backups and a true second argument make both restore and rebuild available, so no
        // step in the table is refused.
        LibraryUtilityChoices choices(backups(2), true);
        for (const QString& step : steps) {
            apply(choices, step);
        }
        QCOMPARE(choices.action(), code);
        QCOMPARE(choices.continueNeedsConfirmation(), needsConfirmation);
        // Exactly one of the exclusive choices is set.
        const int set = int(choices.doNothing()) + int(choices.rebuildLibrary()) + int(choices.restoreBackup()) +
                        int(choices.trashFiles()) + int(choices.disableCloud());
        QCOMPARE(set, 1);
        // Removal isn't counted among the exclusive choices, as it is an addition to stopping the
        // cloud; it may be set for code 6 and for no other.
        QCOMPARE(choices.removeFromCloud(), code == 6);
        // Cancelling leads back to doing nothing whatever was chosen before, so this runs after
        // every row and not just after rebuild.
        choices.cancelRebuild();
        QCOMPARE(choices.action(), 0);
        QVERIFY(!choices.disableCloud() && !choices.removeFromCloud());
    }

    // The list comes in newest first but is offered oldest first, so an index in the pop-up counts
    // from the other end: of three backups, index 2 is the first one listed.
    void backupOrder()
    {
        const QList<QUrl> listed = backups(3);
        LibraryUtilityChoices choices(listed, false);
        QCOMPARE(choices.backupTitles(),
                 (QStringList{"Nivolo Library (5.0.1)", "Nivolo Library (5.0.2)", "Nivolo Library (5.0.3)"}));
        // Before anything is selected, index 0 applies, which is the oldest backup.
        QCOMPARE(choices.backupFileURL(), listed.constLast());
        choices.selectBackup(2);
        choices.setRestoreBackup(true);
        QCOMPARE(choices.action(), 3);
        QCOMPARE(choices.backupFileURL(), listed.constFirst());
        // Without a snapshot there is no rebuild; without backups no restore.
        choices.setRebuildLibrary(true);
        // The refused rebuild leaves the earlier choice standing, so the code is still 3.
        QCOMPARE(choices.action(), 3);
        LibraryUtilityChoices none({}, true);
        // A placeholder title fills the pop-up when the list is empty; it has no URL behind it, as
        // the last check shows.
        QCOMPARE(none.backupTitles(), QStringList{"No Backups"});
        none.setRestoreBackup(true);
        QCOMPARE(none.action(), 0);
        QVERIFY(none.backupFileURL().isEmpty());
    }

    // Both calls leave a flag in the defaults, under keys that belong to the classes that load the
    // library. The two don't exclude each other here; that rule is kept by LibraryUtilityChoices.
    void rebuildAndStopUsingTheCloud()
    {
        StartupUtilityActions utility = actions();
        utility.forceRebuild();
        utility.stopUsingCloud();
        QVERIFY(m_defaults->boolForKey(NVLLibraryPersistentContainerForceRebuildOnLoadKey));
        QVERIFY(m_defaults->boolForKey(NVLCloudDatabaseManager::StopUsingCloudOnLibraryLoadKey));
    }

    void restoreReplacesTheLibrary_data()
    {
        QTest::addColumn<bool>("libraryExisted");
        QTest::newRow("library there") << true;
        QTest::newRow("no library") << false;
    }

    // Restores the oldest of two backups, once over an existing library and once into a container
    // without one. Both must end with the backup's content in place and the library loading.
    void restoreReplacesTheLibrary()
    {
        QFETCH(bool, libraryExisted);
        if (libraryExisted) {
            QVERIFY(makePackage(libraryFile(), "damaged"));
        }
        const QList<QUrl> listed = backups(2);
        const StartupUtilityActions::Outcome outcome = actions().restoreBackup(listed.constLast());
        QCOMPARE(outcome.next, StartupUtilityActions::Next::Load);
        QVERIFY(outcome.alert);
        QCOMPARE(outcome.alert->message, QStringLiteral("The backup has been restored."));
        // The extra text appears just when an old library was replaced, which is also the case
        // where the Trash has an entry for it.
        QCOMPARE(outcome.alert->informativeText.isEmpty(), !libraryExisted);
        QCOMPARE(readFile(libraryFile() + QStringLiteral("/Nivolo.sqlite")), QByteArray("backup 1"));
        QCOMPARE(readFile(libraryFile() + QStringLiteral("/Autosave/note.txt")), QByteArray("autosave"));
        QCOMPARE(trashList().contains(libraryFile()), libraryExisted);
        // The backup itself stays, and nothing is left beside the library.
        QVERIFY(QFileInfo::exists(listed.constLast().toLocalFile()));
        QCOMPARE(QDir(libraryFolder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{"Nivolo Library.nvllib"});
    }

    // A real library whose store is damaged: the backup made before it broke opens again.
    void restoresADamagedLibrary()
    {
        UserDefaults::standardUserDefaults().registerDefaults(NVLFeed::defaultPreferences());
        NVLLibraryManager::Configuration configuration;
        configuration.userDefaults = m_defaults.get();
        // NIVOLO_SOURCE_DIR is a string literal joined to the rest at compile time, so the model
        // comes from the source tree.
        configuration.modelPath = QStringLiteral(NIVOLO_SOURCE_DIR "/resources/model/Nivolo.model.json");
        configuration.versionNumber = QStringLiteral("5.0.0");
        configuration.buildNumber = QStringLiteral("500");
        // Runs one whole session: wires the services, loads, hands the main context to the caller,
        // then saves and closes. The services are set before loading. A failed check in here
        // leaves the lambda alone, so the steps after it are skipped while the test goes on to its
        // own checks.
        const auto open = [&](NVLLibraryManager& manager, const std::function<void(ManagedObjectContext*)>& use) {
            auto backups = std::make_shared<NVLLibraryBackupManager>(manager);
            NVLLibraryManager::Services services;
            services.backupManager = backups;
            services.importManager = std::make_shared<NVLLibraryImportManager>(manager);
            services.versionUpdateManager = std::make_shared<NVLLibraryVersionUpdateManager>(manager);
            manager.setServices(services);
            // Stays empty until the handler runs, which lets the wait tell "not finished yet" from
            // a finished load that failed.
            std::optional<Result<NVLLibrary*>> loaded;
            manager.loadLibraryWithCompletionHandler([&](const Result<NVLLibrary*>& result) { loaded = result; });
            QVERIFY(QTest::qWaitFor([&] { return loaded.has_value(); }, 10000));
            QVERIFY(loaded->has_value());
            use(manager.mainContext());
            std::optional<Result<void>> closed;
            manager.saveAndCloseLibraryWithCompletionHandler([&](const Result<void>& result) { closed = result; });
            QVERIFY(QTest::qWaitFor([&] { return closed.has_value(); }, 10000));
        };
        // Sorted, because the request asks for no order. A failed fetch gives an empty list, which
        // can't match the expected name.
        const auto feedNames = [](ManagedObjectContext* context) {
            QStringList names;
            auto feeds = context->fetch(FetchRequest(NVLFeed::entityName()));
            for (ManagedObject* feed : feeds.value_or(QList<ManagedObject*>())) {
                names.append(feed->value(QStringLiteral("name")).toString());
            }
            names.sort();
            return names;
        };
        // Declared outside the block because the URL is needed after the first manager is gone.
        QUrl backup;
        {
            NVLLibraryManager manager(configuration);
            open(manager, [&](ManagedObjectContext* context) {
                auto* feed = context->insertNewObject<NVLFeed>(NVLFeed::entityName());
                (void)feed->setValue(QStringLiteral("name"), QStringLiteral("Kept"));
                // Saved before the backup is made, so that "Kept" is in the store being copied.
                // "Later" is added after the copy, and its absence at the end proves that the
                // backup was opened and not the old library.
                QVERIFY(manager.saveLibrary().has_value());
                auto made = NVLLibraryBackupManager(manager).createBackupWithVersionNumber(QStringLiteral("5.0.0"));
                QVERIFY(made);
                backup = *made;
                auto* later = context->insertNewObject<NVLFeed>(NVLFeed::entityName());
                (void)later->setValue(QStringLiteral("name"), QStringLiteral("Later"));
                QVERIFY(manager.saveLibrary().has_value());
            });
        }
        const QString store = NVLLibraryManager::libraryDatabaseFileURL().toLocalFile();
        // A run of x has no SQLite header, so the file can't be opened as a database.
        QVERIFY(writeFile(store, QByteArray(8192, 'x')));
        // SQLite's side files go as well; a leftover write-ahead log could bring back content the
        // test means to have lost.
        QFile::remove(store + QStringLiteral("-wal"));
        QFile::remove(store + QStringLiteral("-shm"));

        // Filled in by hand with the paths NVLLibraryManager reports, so that the restore and the
        // later load surely mean the same library.
        StartupUtilityActions::Configuration settings;
        settings.trash = &m_trash;
        settings.defaults = m_defaults.get();
        settings.libraryFile = NVLLibraryManager::libraryFileURL().toLocalFile();
        settings.libraryFolder = NVLLibraryManager::libraryFolderURL().toLocalFile();
        const StartupUtilityActions::Outcome outcome = StartupUtilityActions(settings).restoreBackup(backup);
        QCOMPARE(outcome.next, StartupUtilityActions::Next::Load);
        // The damaged library is moved to the Trash and not deleted, so a user could still get at
        // it.
        QVERIFY(trashList().contains(settings.libraryFile));
        NVLLibraryManager manager(configuration);
        open(manager, [&](ManagedObjectContext* context) { QCOMPARE(feedNames(context), QStringList{"Kept"}); });
    }

    // A restore that can't finish must change nothing: the current library keeps its content,
    // stays out of the Trash, and has no partial copy beside it. The outcome is then to quit, with
    // an alert, and not to load.
    void failedCopyLeavesTheLibrary()
    {
        QVERIFY(makePackage(libraryFile(), "current"));
        const QString backup = m_directory->filePath(QStringLiteral("Backups/Broken.nvllib"));
        QVERIFY(makePackage(backup, "broken"));
        // A socket cannot be copied: the copy fails half way.
        QLocalServer socket;
        socket.setSocketOptions(QLocalServer::UserAccessOption);
        // Given a full path, the server creates its socket file right there in the package. The zz
        // sorts it behind Autosave and Nivolo.sqlite. The server has to stay alive until the
        // restore has run, since closing it removes the socket.
        QVERIFY(socket.listen(backup + QStringLiteral("/zz-socket")));
        const StartupUtilityActions::Outcome outcome = actions().restoreBackup(QUrl::fromLocalFile(backup));
        QCOMPARE(outcome.next, StartupUtilityActions::Next::Quit);
        QVERIFY(outcome.alert);
        QCOMPARE(outcome.alert->message, QStringLiteral("Couldn't restore the backup."));
        QCOMPARE(readFile(libraryFile() + QStringLiteral("/Nivolo.sqlite")), QByteArray("current"));
        QVERIFY(!trashList().contains(libraryFile()));
        // Hidden entries are listed too, so a temporary copy under a dotted name would also be
        // found.
        QCOMPARE(QDir(libraryFolder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{"Nivolo Library.nvllib"});
    }

    // Trashing takes the whole library folder, pending imports included, and the app then loads as
    // if for the first time.
    void trashingTheFiles()
    {
        QVERIFY(makePackage(libraryFile(), "current"));
        QVERIFY(writeFile(libraryFolder() + QStringLiteral("/Imports/x.nvlimport"), "import"));
        const StartupUtilityActions::Outcome outcome = actions().trashLibraryFiles();
        QCOMPARE(outcome.next, StartupUtilityActions::Next::Load);
        QVERIFY(outcome.filesTrashed);
        QVERIFY(!outcome.alert);
        QVERIFY(!QFileInfo::exists(libraryFolder()));
        // The folder shows up as "Nivolo Files" and not "Nivolo", so it gets that name before it
        // is trashed. The list is printed if the check fails.
        QVERIFY2(trashList().contains(m_directory->filePath(QStringLiteral("container/Nivolo Files"))),
                 qPrintable(trashList()));
        // Nothing there: still a clean start, no older library offered.
        const StartupUtilityActions::Outcome again = actions().trashLibraryFiles();
        QVERIFY(again.filesTrashed);
        QCOMPARE(again.next, StartupUtilityActions::Next::Load);
    }

    void removingTheCloudData_data()
    {
        QTest::addColumn<bool>("zoneThere");
        QTest::newRow("zone there") << true;
        QTest::newRow("zone missing") << false;
    }

    // Removes the library's zone from the account and sets the flag to stop using the cloud. A
    // zone that is already missing counts as success, without an alert.
    void removingTheCloudData()
    {
        QFETCH(bool, zoneThere);
        cloud::CloudAccountSettings settings;
        settings.userName = QStringLiteral("utility");
        // Stores the account so that the action, which gets no opener here, reaches the same
        // database as this test.
        QVERIFY(cloud::CloudAccount::setSettings(settings));
        auto database = cloud::CloudAccount::openPrivateDatabase(settings, QStringLiteral("test"));
        QVERIFY(database);
        const cloud::RecordZoneID zone{QStringLiteral("Nivolo")};
        if (zoneThere) {
            QVERIFY((*database)->saveZone(zone));
        }
        // Another zone in the same account, which must survive: the removal is meant for one zone,
        // not for the whole database.
        QVERIFY((*database)->saveZone(cloud::RecordZoneID{QStringLiteral("Other")}));
        const StartupUtilityActions::Outcome outcome = actions().removeCloudData();
        QCOMPARE(outcome.next, StartupUtilityActions::Next::Load);
        QVERIFY(!outcome.alert);
        QVERIFY(m_defaults->boolForKey(NVLCloudDatabaseManager::StopUsingCloudOnLibraryLoadKey));
        auto zones = (*database)->fetchAllZones();
        QVERIFY(zones);
        QCOMPARE(zones->size(), 1);
        QCOMPARE(zones->constFirst().zoneName, QStringLiteral("Other"));
    }

    // When the database can't be opened, the user is asked what to do. The flag to stop using the
    // cloud stays unset meanwhile, so nothing is decided before the answer.
    void cloudFailureAsks()
    {
        const StartupUtilityActions::Outcome outcome =
            actions([]() -> Result<std::unique_ptr<cloud::CloudDatabase>> {
                return Unexpected(Error(QStringLiteral("Test"), 1, QStringLiteral("offline")));
            }).removeCloudData();
        QCOMPARE(outcome.next, StartupUtilityActions::Next::Ask);
        QVERIFY(outcome.alert);
        QCOMPARE(outcome.alert->buttons.size(), 2);
        QVERIFY(!m_defaults->boolForKey(NVLCloudDatabaseManager::StopUsingCloudOnLibraryLoadKey));
    }

    // The window: choosing the oldest backup and Continue answers 3 with it; Rebuild asks first.
    void window()
    {
        // Holds 5.0.3, 5.0.2, 5.0.1; the pop-up shows them the other way round. Index 1 is 5.0.2
        // in both orders, which is why listed.at(1) is the expected answer below.
        const QList<QUrl> listed = backups(3);
        std::optional<std::pair<int, QUrl>> answered;
        {
            NVLLibraryUtilityController window(
                LibraryUtilityChoices(listed, true), [] {}, [] {});
            window.run([&](int code, const QUrl& backup) { answered = {code, backup}; });
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            saveScreenshot(window, QStringLiteral("startup-utility-window"));
            window.choiceButton(LibraryUtilityChoices::RestoreBackup)->click();
            window.backupPopUp()->setCurrentIndex(1);
            // Setting the index from code doesn't send activated, which Qt keeps for a choice made
            // by the user, so the test sends it itself.
            Q_EMIT window.backupPopUp()->activated(1);
            saveScreenshot(window, QStringLiteral("startup-utility-restore"));
            window.continueButton()->click();
        }
        QVERIFY(answered);
        QCOMPARE(answered->first, 3);
        QCOMPARE(answered->second, listed.at(1));

        // Forgets the first window's answer, so that the later checks can only be met by the
        // second window.
        answered.reset();
        NVLLibraryUtilityController window(
            LibraryUtilityChoices(listed, true), [] {}, [] {});
        window.run([&](int code, const QUrl& backup) { answered = {code, backup}; });
        window.choiceButton(LibraryUtilityChoices::DisableCloud)->click();
        window.removeFromCloudBox()->click();
        QCOMPARE(window.choices().action(), 6);
        window.choiceButton(LibraryUtilityChoices::RebuildLibrary)->click();
        // Choosing an exclusive option unticks the extra box on screen too, not just in the
        // choices behind it.
        QVERIFY(!window.removeFromCloudBox()->isChecked());
        // Cancel in the confirmation: back to doing nothing, the window stays.
        QTimer::singleShot(0, [] {
            // The timer is queued before Continue is clicked, because the click may not return
            // until the box is closed. A top-level box need not be a child of the application
            // object, so the search goes on through the top-level widgets by object name.
            auto* box = qApp->findChild<QMessageBox*>(QStringLiteral("rebuildLibraryAlert"));
            if (!box) {
                for (QWidget* widget : QApplication::topLevelWidgets()) {
                    if (widget->objectName() == u"rebuildLibraryAlert") {
                        box = qobject_cast<QMessageBox*>(widget);
                    }
                }
            }
            if (box) {
                // Rejecting the dialog stands for its Cancel.
                box->reject();
            }
        });
        window.continueButton()->click();
        // Waits in the event loop, so the check holds whether the box is dealt with during the
        // click or after it.
        QVERIFY(QTest::qWaitFor([&] { return window.choices().doNothing(); }, 5000));
        QVERIFY(window.choiceButton(LibraryUtilityChoices::DoNothing)->isChecked());
        QVERIFY(!answered);
        // With doing nothing chosen there is no confirmation, so this click answers at once with
        // code 0.
        window.continueButton()->click();
        QVERIFY(answered);
        QCOMPARE(answered->first, 0);
    }
};

int main(int argc, char* argv[])
{
    // Has to come before QApplication, which picks its platform and scale while it is constructed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_SCALE_FACTOR", "1");
    QApplication application(argc, argv);
    // A fixed style and font keep the pictures independent of the desktop's own theme.
    QApplication::setStyle(QStringLiteral("Fusion"));
    QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 10));
    StartupUtilityTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_startuputility.moc"
