/*
 * Carries the application from launch to exit. The constructor wires the services to the windows
 * and commands; applicationDidFinishLaunching() then leads, directly or through the start-up
 * utility, to loadLibrary(), an optional import of an older library, and
 * continueAfterLibraryLoad(), which shows the library window and starts publishing. Quitting runs
 * the other way: applicationShouldTerminate() asks at most one question, saveAndClose() saves the
 * item windows, and saveLibraryAndClose() closes the library. These steps finish in callbacks, so
 * the flags m_loading, m_asking and m_terminating tell a new quit request what is under way. The
 * process ends through m_options.exit, with 0 for a normal end and 1 after a failure.
 */
#include "app/NVLAppDelegate.h"

#include "app/CVNCrashReportWindow.h"
#include "app/NVLAppCommands.h"
#include "app/NVLAutomationWindowState.h"
#include "app/NVLItemsController.h"
#include "app/NVLLibraryController.h"
#include "app/NVLLibraryUtilityController.h"
#include "app/NVLSidebarController.h"
#include "app/activity/NVLActivityController.h"
#include "app/alerts/NVLCloudAlertsDelegate.h"
#include "app/entrypoints/NVLEntryPointsController.h"
#include "app/legacyimport/NVLLegacyImportCommands.h"
#include "app/preferences/NVLPreferencesController.h"
#include "appcore/ApplicationServices.h"
#include "appcore/CloudAlerts.h"
#include "appcore/CloudLogDelegate.h"
#include "appcore/QuitQuestions.h"
#include "appcore/WhatsNewGate.h"
#include "cloud/NVLCloudDatabaseManager.h"
#include "corvantine/CVNCrashReportController.h"
#include "corvantine/CVNExceptionHandler.h"
#include "corvantine/CVNLogManager.h"
#include "feedsettings/newfeed/NVLNewFeedWindowController.h"
#include "itemeditor/NVLItemWindowManager.h"
#include "itemeditorcore/ItemAutosaveRecovery.h"
#include "library/NVLLibraryBackupManager.h"
#include "library/NVLLibraryManager.h"
#include "model/ApplicationExtensions.h"
#include "model/NVLLibrary.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedItem.h"
#include "platform/foundation/ContainerDirectory.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/system/FileManager.h"
#include "platform/system/SystemServices.h"
#include "preview/NVLPreviewController.h"
#include "publishing/NVLPublishingManager.h"
#include "retrieval/NVLFeedAssetsManager.h"
#include "text/NVLValueTransformers.h"
#include "weblog/NVLWeblogManager.h"
#include "widgets/MenuLetters.h"
#include "widgets/WindowExtensions.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHostInfo>
#include <QLocale>
#include <QSettings>
#include <QSysInfo>
#include <QTimer>

#include <ctime>

namespace {

// The sort keys of the lists whose sort orders are stored as archived sort descriptors.
const QSet<QString> KnownSortKeys{
    QStringLiteral("itemOrder"),      QStringLiteral("pubDate"),  QStringLiteral("title"),
    QStringLiteral("dateLastEdited"), QStringLiteral("name"),     QStringLiteral("displayName"),
    QStringLiteral("dateModified"),   QStringLiteral("fileSize"), QStringLiteral("dateCreated")};

// Alt without Control: the start-up utility.
bool altHeld(Qt::KeyboardModifiers modifiers)
{
    // Alt with Shift satisfies both this test and shiftHeld(): the utility opens, and the saved
    // window arrangement is not read.
    return modifiers.testFlag(Qt::AltModifier) && !modifiers.testFlag(Qt::ControlModifier);
}

// Shift without Control: no refreshes, no schedule, no window groups.
bool shiftHeld(Qt::KeyboardModifiers modifiers)
{
    return modifiers.testFlag(Qt::ShiftModifier) && !modifiers.testFlag(Qt::ControlModifier);
}

// Whole seconds since the system started, time asleep included; the nanoseconds are dropped, so
// 5.9 seconds give 5. The structure starts zeroed, so a failed call gives 0.
double uptimeSeconds()
{
    timespec now = {};
    ::clock_gettime(CLOCK_BOOTTIME, &now);
    return double(now.tv_sec);
}

} // namespace

// The delegate keeps a reference to the services and hands their addresses to most objects made
// here, and its destructor still calls them: the services must outlive it. No library is loaded
// yet, so whatever depends on one is passed as a function and asked later.
NVLAppDelegate::NVLAppDelegate(ApplicationServices& services, const Options& options, QObject* parent)
    : QObject(parent), m_services(services), m_options(options)
{
    CVNExceptionHandler::sharedHandler();
    // The cast gives null when the process runs with a plain QCoreApplication, which has no menus,
    // dialogs or windows to adjust.
    if (auto* application = qobject_cast<QApplication*>(QCoreApplication::instance())) {
        MenuLetters::install(application);
        WindowExtensions::growDialogsToTheirContents(application);
        WindowExtensions::keepWindowsOnScreen(application);
    }
    NVLValueTransformers::registerValueTransformers(KnownSortKeys);
    // Comes before the reads of the defaults further down, so that a key the person has not set
    // already has its registered value.
    m_services.editorServices().defaults.registerDefaults(defaultPreferences());
    // A child of this delegate, so it is destroyed after the delegate's own members, such as the
    // activity window. It refers to that window through a QPointer, which is null by then.
    m_appCommands =
        new NVLAppCommands(&services.publishLog(), services.editorServices().defaults, &services.aboutPanel(), this);
    m_activityController =
        std::make_unique<NVLActivityController>(&services.publishingManager(), services.editorServices().notifications);
    m_activityController->observeWeblogJobs(&services.weblogManager());
    NVLCloudDatabaseManager* cloud = &services.cloudCoordinator();
    NVLLibraryManager* libraryManager = &services.libraryManager();
    m_activityController->observeCloud(
        cloud,
        [libraryManager] {
            // There is no library until the load has ended, and none counts as not stored in the
            // cloud.
            const NVLLibrary* library = libraryManager->library();
            return library && library->storeInCloudDatabase();
        },
        [cloud] { return cloud->enableCloudOperationsOnRequest(); },
        [cloud] { return cloud->cloudOperationsAreSuspended(); });
    NVLActivityController* activity = m_activityController.get();
    // The coordinator's questions and errors become alerts while the application runs; its jobs
    // still go to the activity window.
    NVLCloudAlertsDelegate::Services alerts;
    alerts.interaction = &services.interaction();
    alerts.libraryManager = libraryManager;
    alerts.cloud = cloud;
    // The run may have no system services; the trash is then null, here and in the utility's
    // actions.
    alerts.trash = services.system() ? &services.system()->trash() : nullptr;
    alerts.defaults = &services.editorServices().defaults;
    alerts.showActivity = [activity] { activity->showWindow(); };
    alerts.showOperation = [activity](const std::shared_ptr<NVLCloudOperation>& operation) {
        activity->showActivityForCloudOperation(operation);
    };
    // The alerts' quit takes the same path as any other, with its questions and saves.
    alerts.quit = [this] { applicationShouldTerminate(); };
    m_cloudAlerts = std::make_unique<NVLCloudAlertsDelegate>(std::move(alerts));
    // The coordinator belongs to the services and lives on after this delegate, so the destructor
    // has to take this pointer out again.
    cloud->setDelegate(m_cloudAlerts.get());
    // The function holds a plain pointer to the window. performCommand() tests its QPointer to the
    // same window before it calls the function, so the two must be set together.
    m_appCommands->setActivityWindow(m_activityController.get(), [activity] { activity->showWindow(); });
    m_appCommands->setPreferencesWindowFactory([this, &services] {
        // Made without a parent: the commands object keeps the window and deletes it.
        return new NVLPreferencesController({&services.libraryManager(), &services.cloudCoordinator(),
                                             [this] {
                                                 m_appCommands->performCommand({NVLAppCommands::ShowActivity, 0});
                                             }},
                                            services.editorServices());
    });
    SupportRequest::Configuration support;
    support.logFolder = CVNLogManager::sharedManager().applicationLogDirectory();
    support.publishLog = &services.publishLog();
    // Address and page are read once, here; a later change of these defaults does not reach the
    // support request already made.
    const nvl::UserDefaults& defaults = m_services.editorServices().defaults;
    support.supportAddress = defaults.stringForKey(SupportRequest::SupportEmailAddressKey);
    support.supportPage = QUrl(defaults.stringForKey(SupportRequest::SupportPageURLKey));
    m_appCommands->setSupportRequest(new SupportRequest(support, services.interaction(), this));
    NVLItemWindowController::Services windowServices;
    windowServices.session.library = &services.libraryManager();
    windowServices.session.publishing = &services.publishingManager();
    // The option replaces the clock, for a run that needs to control the time; without it the item
    // windows use the system's.
    windowServices.session.clock = options.itemWindowClock ? options.itemWindowClock : &nvl::Clock::system();
    windowServices.authenticationPanel = &services.authenticationPanel();
    windowServices.libraryManager = &services.libraryManager();
    windowServices.publishLog = &services.publishLog();
    windowServices.quit = [this] { applicationShouldTerminate(); };
    windowServices.applicationMenus = NVLAppCommands::applicationMenus();
    // The window's preview pane shows its own item (the window's editing copy) and its feed.
    windowServices.makePreview = [this](NVLFeedItem* item, QWidget* parent) -> QWidget* {
        auto* preview = new NVLPreviewController(NVLPreviewServices(), m_services.editorServices(), parent);
        // The item may be null, and the preview then gets neither a feed nor an item.
        preview->setFeed(item ? item->feed() : nullptr);
        preview->setItem(item);
        return preview;
    };
    m_itemWindows = std::make_unique<NVLItemWindowManager>(windowServices, services.editorServices());
    NVLEntryPointsController::Services entryServices;
    entryServices.interaction = &services.interaction();
    entryServices.libraryManager = &services.libraryManager();
    entryServices.cloud = &services.cloudCoordinator();
    entryServices.publishing = &services.publishingManager();
    // The option wins over the system's notifications. With neither, the pointer is null.
    entryServices.notifications = options.notifications ? options.notifications
                                  : services.system()   ? &services.system()->notifications()
                                                        : nullptr;
    entryServices.notificationDelay = options.publishNotificationDelay;
    m_entryPoints = std::make_unique<NVLEntryPointsController>(entryServices);
}

NVLLibraryManager& NVLAppDelegate::libraryManager() const
{
    return m_services.libraryManager();
}

// Takes this object's pointers out of the longer-lived services first, then deletes the windows.
// The members, among them the first-run sheet and the import commands that the library window
// points to, go after this body and so after that window.
NVLAppDelegate::~NVLAppDelegate()
{
    // Puts back the services' own delegate, but only if the coordinator still has the one set in
    // the constructor; a delegate that someone else set since stays.
    if (m_services.cloudCoordinator().delegate() == m_cloudAlerts.get()) {
        m_services.cloudCoordinator().setDelegate(&m_services.cloudDelegate());
    }
    m_services.setAutomationWindowState(nullptr);
    libraryManager().setDelegate(nullptr);
    // The item windows edit children of the library's context: they go first.
    m_itemWindows.reset();
    delete m_libraryController;
}

// Inserting a map replaces the keys already there, so where two sources name the same key the
// later one wins: the library manager's values go over all the others.
QVariantMap NVLAppDelegate::defaultPreferences()
{
    QVariantMap defaults{{CloudDebugKey, 1U}};
    defaults.insert(NVLFeed::defaultPreferences());
    // The item windows' keys with the tabbing setting, which Linux windows accept and ignore.
    defaults.insert(NVLItemWindowManager::defaultPreferences());
    defaults.insert(QuitQuestions::AskWhenFeedsScheduledKey, true);
    defaults.insert(NVLLibraryController::defaultPreferences());
    defaults.insert(NVLLibraryManager::defaultPreferences());
    return defaults;
}

QString NVLAppDelegate::restorableStateFilePath()
{
    return nvl::containerDirectory() + QStringLiteral("/Saved Application State/com.corvantine.Nivolo.ini");
}

// Without the option this asks the window system for the keys held at this moment. The modifiers
// Qt remembers come from input events, and at launch none may have arrived yet.
Qt::KeyboardModifiers NVLAppDelegate::keyboardModifiers() const
{
    return m_options.keyboardModifiers ? m_options.keyboardModifiers() : QGuiApplication::queryKeyboardModifiers();
}

// The order matters: logging comes first so that the later steps are logged, and the window
// arrangement is decoded before any window exists. With the utility window the method stops here;
// performUtilityAction() goes on to the load, or exits, once the person has chosen.
void NVLAppDelegate::applicationDidFinishLaunching()
{
    if (m_options.setUpLogging) {
        setupLogging();
    }
    // The name before the crash question: a start by bus activation must claim it soon.
    m_services.claimAutomationName();
    checkForCrashReport();
    decodeRestorableState();
    if (m_options.showStartupUtility || altHeld(keyboardModifiers())) {
        showUtilityWindow();
        return;
    }
    loadLibrary();
}

void NVLAppDelegate::showUtilityWindow()
{
    // Rebuilding reads the snapshot, so the choice depends on that file being there.
    const bool canRebuild = QFileInfo(NVLLibraryBackupManager::snapshotFileURL().toLocalFile()).isFile();
    auto* window = new NVLLibraryUtilityController(
        LibraryUtilityChoices(NVLLibraryBackupManager::allBackupFileURLs(), canRebuild),
        [this] { m_appCommands->openLogsFolder(); },
        [] { nvl::FileManager::showFolder(NVLLibraryManager::libraryFolderURL().toLocalFile()); });
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->run([this](int code, const QUrl& backup) {
        // Queued, so that the window finishes closing before the action starts a load, an alert or
        // the exit. With this as the context object, Qt drops the call if the delegate is
        // destroyed first.
        QMetaObject::invokeMethod(
            this, [this, code, backup] { performUtilityAction(code, backup); }, Qt::QueuedConnection);
    });
}

// Each choice ends in one of three ways: it loads the library, exits, or passes an outcome to
// finishUtilityAction(), which decides between the two. A new case must do one of these, or the
// application stays running without a window.
void NVLAppDelegate::performUtilityAction(int code, const QUrl& backup)
{
    nvl::UserDefaults& defaults = m_services.editorServices().defaults;
    StartupUtilityActions::Configuration configuration;
    configuration.trash = m_services.system() ? &m_services.system()->trash() : nullptr;
    configuration.defaults = &defaults;
    configuration.libraryFile = NVLLibraryManager::libraryFileURL().toLocalFile();
    configuration.libraryFolder = NVLLibraryManager::libraryFolderURL().toLocalFile();
    StartupUtilityActions actions(configuration);
    switch (code) {
    case LibraryUtilityChoices::SendSupportRequest:
        // The library loads after this whether or not there is a support request to send.
        if (SupportRequest* support = m_appCommands->supportRequest()) {
            support->sendSupportRequest(nullptr);
        }
        loadLibrary();
        return;
    case LibraryUtilityChoices::RebuildLibrary:
        actions.forceRebuild();
        loadLibrary();
        return;
    case LibraryUtilityChoices::RestoreBackup:
        // Restoring needs the Trash; without one nothing is touched and the run ends with code 1.
        if (configuration.trash) {
            finishUtilityAction(actions.restoreBackup(backup));
        } else {
            m_options.exit(1);
        }
        return;
    case LibraryUtilityChoices::TrashFiles:
        finishUtilityAction(configuration.trash ? actions.trashLibraryFiles() : StartupUtilityActions::Outcome{});
        return;
    case LibraryUtilityChoices::DisableCloud:
        actions.stopUsingCloud();
        loadLibrary();
        return;
    case LibraryUtilityChoices::RemoveFromCloud:
        // The cloud layer blocks; the answer comes back to the main thread, to a delegate still there.
        m_services.editorServices().queue.addOperationWithBlock([self = QPointer<NVLAppDelegate>(this), configuration] {
            const StartupUtilityActions::Outcome outcome = StartupUtilityActions(configuration).removeCloudData();
            nvl::OperationQueue::mainQueue()->addOperationWithBlock([self, outcome] {
                if (self) {
                    self->finishUtilityAction(outcome);
                }
            });
        });
        return;
    case LibraryUtilityChoices::Quit:
        m_options.exit(0);
        return;
    // Any other code is a plain start.
    default:
        loadLibrary();
        return;
    }
}

// Without an alert everything but Quit loads the library. With one, Load loads whatever the
// answer, Ask loads only on the first button, and Quit exits. So Ask with answer 1 exits with code
// 1, while Ask without an alert loads.
void NVLAppDelegate::finishUtilityAction(const StartupUtilityActions::Outcome& outcome)
{
    // Once set, the flag stays set for the run. startLegacyImportOrContinue() reads it to tell a
    // library emptied on purpose from a first run.
    m_filesTrashedAtStartUp = m_filesTrashedAtStartUp || outcome.filesTrashed;
    const auto go = [this](bool load) {
        if (load) {
            loadLibrary();
        } else {
            m_options.exit(1);
        }
    };
    if (!outcome.alert) {
        go(outcome.next != StartupUtilityActions::Next::Quit);
        return;
    }
    const StartupUtilityActions::Next next = outcome.next;
    m_services.interaction().showAlert(*outcome.alert, nullptr, [go, next](const UserInteraction::AlertAnswer& answer) {
        go(next == StartupUtilityActions::Next::Load ||
           (next == StartupUtilityActions::Next::Ask && answer.button == 0));
    });
}

// A failed redirection is no reason to stop: the warning and all later messages go where standard
// error already went. The line written after it heads each run in the log with the application,
// system, host name and uptime.
void NVLAppDelegate::setupLogging()
{
    CVNLogManager& logManager = CVNLogManager::sharedManager();
    if (const nvl::Result<void> redirected =
            logManager.redirectStandardErrorToFileAtPath(logManager.applicationLogFile());
        !redirected) {
        qWarning("Cannot log to %s: %s", qUtf8Printable(logManager.applicationLogFile()),
                 qUtf8Printable(redirected.error().localizedDescription()));
    }
    qInfo("%s; %s; %s; %.0lf", qUtf8Printable(ApplicationExtensions::applicationNameAndVersion()),
          qUtf8Printable(QSysInfo::prettyProductName()), qUtf8Printable(QHostInfo::localHostName()), uptimeSeconds());
}

void NVLAppDelegate::checkForCrashReport()
{
    // Without a configured check the run skips crash reports altogether.
    if (!m_options.crashReportCheck) {
        return;
    }
    // Seconds since 2001 as a double from end to end: a float would move in 64-second steps.
    const double lastReport =
        m_services.editorServices().defaults.doubleForKey(CVNCrashReportController::LastCrashReportDateKey);
    // The check looks reports up by application name. If none is set, the executable's file name
    // stands in: /opt/bin/nivolo gives nivolo.
    QString appName = QCoreApplication::applicationName();
    if (appName.isEmpty()) {
        appName = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    }
    // There are three results: an error, which is only logged; no report, which becomes an empty
    // string that reportCrash() ignores; and a report, which is shown.
    const auto answer = CVNCrashReportCheck(*m_options.crashReportCheck).check(appName, lastReport);
    if (!answer) {
        qWarning("Error checking for crash report: %s", qUtf8Printable(answer.error().localizedDescription()));
        return;
    }
    reportCrash(answer->value_or(QString()));
}

void NVLAppDelegate::reportCrash(const QString& crashLog)
{
    if (crashLog.isEmpty()) {
        return;
    }
    // Both settings are shared by the whole controller class and must be in place before the
    // report is presented.
    CVNCrashReportController::setRunAsModal(true);
    CVNCrashReportController::setCrashReportURL(
        QUrl(m_services.editorServices().defaults.stringForKey(CrashReportURLKey)));
    CVNCrashReportController::reportCrash(crashLog, m_services.crashReportPresenter());
}

// Reached from the normal launch and from most choices of the utility. The completion handler has
// three ways on: the failure alert, the close that a quit during the load asked for, or the rest
// of the start-up.
void NVLAppDelegate::loadLibrary()
{
    NVLLibraryManager& manager = libraryManager();
    // Asked before the load, which can create the file; afterwards its presence would say nothing
    // about a first run.
    m_firstRun = !QFileInfo::exists(NVLLibraryManager::libraryFileURL().toLocalFile());
    if (m_firstRun) {
        // A mark left by an earlier library must not count for the new one.
        m_services.editorServices().defaults.remove(DidCheckForCloudDatabaseKey);
    }
    // Set before the load, so that failed saves reach libraryManagerDidFailToSave() from the
    // start.
    manager.setDelegate(this);
    // While this is set a quit request is only noted in m_terminateAfterLoad, since a library
    // still loading cannot be closed.
    m_loading = true;
    manager.loadLibraryWithCompletionHandler([this](const nvl::Result<NVLLibrary*>& result) {
        m_loading = false;
        if (!result) {
            reportLoadFailure(result.error());
            return;
        }
        qInfo("Library loaded from %s", qUtf8Printable(NVLLibraryManager::libraryDatabaseFileURL().toLocalFile()));
        // No library window exists on this path, so encodeRestorableState() returns early and the
        // arrangement saved by the last run stays as it is.
        if (m_terminateAfterLoad) {
            saveAndClose();
            return;
        }
        startLegacyImportOrContinue(*result);
    });
}

void NVLAppDelegate::startLegacyImportOrContinue(NVLLibrary* library)
{
    // The first launch imports an older library in the import window, and a later one offers
    // again an import that failed; the start-up goes on once the import has ended.
    const auto start = [this, library](bool import) {
        // With import false the right-hand side is not evaluated, and the start-up goes straight
        // on. With import true the call can still answer false, for an import that did not start;
        // its handler is then not relied on and the start-up continues below.
        const bool started = import && legacyImportCommands().importAtFirstStart([this, library] {
            m_cloudAlerts->initialImportInProgress = false;
            continueAfterLibraryLoad(library);
        });
        if (!started) {
            continueAfterLibraryLoad(library);
        } else {
            // The cloud's question waits for the import's end.
            m_cloudAlerts->initialImportInProgress = true;
        }
    };
    // Files just moved to the Trash at start-up leave a new library, not a first run.
    const bool offerImport = m_firstRun && !m_filesTrashedAtStartUp;
    // Asks only when an earlier import is pending and this is no first run. A first run gives
    // start(true) without a question; an ordinary launch with nothing pending gives start(false).
    if (offerImport || !NVLLegacyLibraryFirstRunImport::isPendingFromEarlierLaunch()) {
        start(offerImport);
        return;
    }
    UserInteraction::Alert alert;
    alert.name = QStringLiteral("legacyImportAgainAlert");
    alert.style = UserInteraction::AlertStyle::Informational;
    alert.message = tr("Import your older library?");
    alert.informativeText = tr("Your older library couldn't be imported the last time Nivolo opened. Try again?");
    alert.buttons.append({tr("Import"), UserInteraction::ButtonRole::Default});
    alert.buttons.append({tr("Don't Import"), UserInteraction::ButtonRole::Cancel});
    m_services.interaction().showAlert(alert, nullptr, [start](const UserInteraction::AlertAnswer& answer) {
        // Any answer but Import counts as a refusal, a dismissed alert included. Button 1 calls
        // decline() and then start(false), which continues with the library as it is.
        if (answer.button != 0) {
            NVLLegacyLibraryFirstRunImport::decline();
        }
        start(answer.button == 0);
    });
}

NVLLegacyImportCommands& NVLAppDelegate::legacyImportCommands()
{
    // Made on first need, by the import at start-up or by the library window, and then shared by
    // both. The window keeps the address, so the object must not be replaced while the window
    // exists.
    if (!m_legacyImportCommands) {
        m_legacyImportCommands = std::make_unique<NVLLegacyImportCommands>(libraryManager(), m_services.interaction(),
                                                                           m_services.editorServices().defaults);
    }
    return *m_legacyImportCommands;
}

void NVLAppDelegate::reportLoadFailure(const nvl::Error& error)
{
    qWarning("Cannot open the library at %s: %s", qUtf8Printable(NVLLibraryManager::libraryFileURL().toLocalFile()),
             qUtf8Printable(error.localizedDescription()));
    // The person has already asked to quit, so the failure is only logged and shown in the exit
    // code.
    if (m_terminateAfterLoad) {
        m_options.exit(1);
        return;
    }
    UserInteraction::Alert alert;
    alert.name = QStringLiteral("libraryLoadFailureAlert");
    alert.style = UserInteraction::AlertStyle::Critical;
    alert.message = tr("Cannot open library.");
    alert.informativeText = error.localizedDescription();
    const QString suggestion = error.userInfo().value(nvl::ErrorKey::LocalizedRecoverySuggestion).toString();
    if (!suggestion.isEmpty()) {
        alert.informativeText += QStringLiteral("\n\n") + suggestion;
    }
    alert.buttons.append({tr("Quit"), UserInteraction::ButtonRole::Default});
    // Error codes are numbers within a domain; without this test an error of another domain with
    // the same number would bring up the wrong button.
    const bool isLibraryError = error.domain() == NVLLibraryManagerErrorDomain;
    const bool canShow = isLibraryError && error.code() == NVLLibraryManagerError::ReadOnlyStore;
    // The backups the backup manager made are where the library can come back from.
    const bool canShowBackups =
        isLibraryError && error.code() == NVLLibraryManagerError::LibraryAndSnapshotDamaged &&
        !error.userInfo().value(QStringLiteral("NVLLibraryBackupPaths")).toStringList().isEmpty();
    // At most one extra button is added, after Quit. Its answer is therefore 1 in both cases, and
    // the two flags tell the handler which folder to open.
    if (canShow) {
        alert.buttons.append({tr("Show in File Manager"), UserInteraction::ButtonRole::Other});
    } else if (canShowBackups) {
        alert.buttons.append({tr("Show Backups"), UserInteraction::ButtonRole::Other});
    }
    m_services.interaction().showAlert(alert, nullptr,
                                       [this, canShow, canShowBackups](const UserInteraction::AlertAnswer& answer) {
                                           if (canShow && answer.button == 1) {
                                               QDesktopServices::openUrl(NVLLibraryManager::libraryFolderURL());
                                           } else if (canShowBackups && answer.button == 1) {
                                               QDesktopServices::openUrl(NVLLibraryBackupManager::backupFolderURL());
                                           }
                                           // There is nothing to run without a library, so every
                                           // answer ends here, also after a folder was opened.
                                           m_options.exit(1);
                                       });
}

void NVLAppDelegate::continueAfterLibraryLoad(NVLLibrary* library)
{
    // The pictures' refreshes need the loaded library; the activity window shows them from here.
    m_activityController->observeFeedAssets(&m_services.feedAssetsManager());
    // The keys are read again here: Shift may have gone down since decodeRestorableState() looked,
    // and an arrangement read by then has to be emptied. The selected feed and items are kept,
    // since they open no further windows.
    m_shiftHeldAtLoad = shiftHeld(keyboardModifiers());
    if (m_shiftHeldAtLoad) {
        qInfo("Shift key held down at startup, will not refresh or schedule feeds");
        m_restorationState.libraryTabIdentifiers.clear();
        m_restorationState.otherWindows.clear();
        m_restorationState.parentWindowOrdering.clear();
    } else if (m_options.startUpRefreshes) {
        m_services.feedAssetsManager().fetchImagesForFeedsAtStartup();
        m_services.weblogManager().refreshBlogCategoriesAtStartup();
    }
    m_libraryController = new NVLLibraryController(library, libraryManager(), m_services.editorServices());
    m_libraryController->setItemWindowManager(m_itemWindows.get());
    // Closing the library window means quitting the application, with the same questions and saves
    // as the other ways to quit.
    connect(m_libraryController, &NVLLibraryController::closeRequested, this,
            &NVLAppDelegate::applicationShouldTerminate);
    m_libraryController->sidebarController()->setFeedAssetsManager(&m_services.feedAssetsManager());
    // What the window's feed commands use of the run: the schedule, the cloud's downloads, the
    // pictures' refreshes and the login prompt of the web.
    m_libraryController->setPublishingManager(&m_services.publishingManager());
    m_libraryController->setCloudCoordinator(&m_services.cloudCoordinator());
    m_libraryController->setFeedAssetsManager(&m_services.feedAssetsManager());
    m_libraryController->setAuthenticationPanel(&m_services.authenticationPanel());
    // The delegate owns the sheet and the window gets a plain pointer, so the window has to go
    // first, as it does in the destructor.
    m_firstRunSheet =
        std::make_unique<NVLNewFeedFirstRunSheet>(library, m_services.editorServices(), &m_services.cloudCoordinator());
    m_firstRunSheet->setAuthenticationPanel(&m_services.authenticationPanel());
    m_libraryController->setFirstRunSheet(m_firstRunSheet.get());
    m_libraryController->setLegacyImportCommands(&legacyImportCommands());
    NVLWeblogManager* weblogs = &m_services.weblogManager();
    m_libraryController->itemsController()->deleteWeblogPosts =
        [weblogs](NVLWeblog* weblog, const QStringList& postIDs) { weblogs->deletePostsFromWeblog(weblog, postIDs); };
    // Passed before the window is shown, and before restoreWindowsAndTabs(), which empties
    // m_restorationState at its end.
    m_libraryController->setFeedIDsToRestore(m_restorationState.feedIDs);
    m_libraryController->setItemIDsToRestore(m_restorationState.itemIDs);
    // The cloud's question of a new library waits while an empty library offers its first-run
    // choices, and comes with the save that gives it its first feed.
    m_cloudAlerts->libraryWindowShown = true;
    // Queued, so that the question comes after the save has returned and not from inside it. It is
    // asked after each save; the alerts object decides whether there is still something to ask.
    connect(
        libraryManager().mainContext(), &nvl::ManagedObjectContext::didSave, this,
        [this] { m_cloudAlerts->askAfterLibraryLoad(); }, Qt::QueuedConnection);
    m_libraryController->showWindow();
    // After showWindow(), because it ends by bringing the library window in front of the item
    // windows it opened.
    restoreWindowsAndTabs();
    // Without a delay this run shows no news at launch. The gate is made when the timer fires, so
    // it reads the defaults as they are then.
    if (m_options.whatsNewDelay) {
        QTimer::singleShot(*m_options.whatsNewDelay, this, [this] {
            WhatsNewGate gate(QCoreApplication::applicationVersion(), m_services.editorServices().defaults);
            switch (gate.atLaunch(m_firstRun)) {
            case WhatsNewGate::AtLaunch::Suppress:
                gate.suppressCurrentVersionUpdateInfo();
                break;
            case WhatsNewGate::AtLaunch::Show:
                m_appCommands->showWhatIsNew();
                break;
            case WhatsNewGate::AtLaunch::Nothing:
                break;
            }
        });
    }
    // From here on the Library command is enabled, and New Item whenever the window has a feed
    // selected.
    m_appCommands->setLibraryController(m_libraryController);
    // The notices, then the files and links that came during the load.
    m_entryPoints->libraryDidLoad(m_libraryController);
    // Scripts see what the library window shows.
    m_automationWindowState = std::make_unique<NVLAutomationWindowState>(m_libraryController, m_itemWindows.get());
    m_services.setAutomationWindowState(m_automationWindowState.get());
    // Publishing starts once the library is loaded and its window shown.
    m_services.libraryWindowDidShow(m_shiftHeldAtLoad ? ApplicationServices::Schedule::Hold
                                                      : ApplicationServices::Schedule::Start);
    Q_EMIT libraryWindowShown();
    showSnapshotRecoveryReport();
    // A cloud question the older library's import put off (a library with feeds by now).
    m_cloudAlerts->askAfterLibraryLoad();
    // The crash report came first and waits for its answer: in front of what opened since.
    QMetaObject::invokeMethod(
        this, [] { CVNCrashReportWindow::raiseWaitingReports(); }, Qt::QueuedConnection);
}

// Says what was lost when the library came back from its snapshot; after an ordinary load there is
// no recovery and no alert. The date is turned into local time and the person's own format. The
// sentence about the damaged file is added only if that file was moved aside.
void NVLAppDelegate::showSnapshotRecoveryReport()
{
    const auto& recovery = libraryManager().snapshotRecovery();
    if (!recovery) {
        return;
    }
    UserInteraction::Alert alert;
    alert.name = QStringLiteral("libraryRecoveredAlert");
    alert.message = tr("Your library was damaged and has been rebuilt from its snapshot.");
    const QString written = QLocale().toString(recovery->snapshotDate.toLocalTime(), QLocale::LongFormat);
    alert.informativeText =
        tr("Changes made after %1, when the library was last closed properly, are lost.").arg(written);
    if (!recovery->movedStorePath.isEmpty()) {
        alert.informativeText += u' ' + tr("The damaged library file was kept at “%1”.").arg(recovery->movedStorePath);
    }
    m_services.interaction().showAlert(alert, m_libraryController, [](const UserInteraction::AlertAnswer&) {});
}

void NVLAppDelegate::restoreWindowsAndTabs()
{
    // The item windows named in the saved groups open again, each for an item that still exists,
    // and so does every item whose unsaved work a window left beside the library without a quit
    // (a crash); the library window then comes to the front. Shift at launch leaves all of them
    // closed (their work stays on disk for the next launch). A new item that was never saved goes
    // again when its window closes unsaved, as in the run that made it.
    nvl::ManagedObjectContext* context = libraryManager().mainContext();
    // An identifier is tried once, however many groups name it, and the library window's own name
    // is skipped. The groups library, A and A with B open one window for A and one for B.
    QStringList restored;
    for (const LibraryWindowRestoration::WindowGroup& group : std::as_const(m_restorationState.otherWindows)) {
        for (const QString& identifier : group.tabIdentifiers) {
            if (identifier == LibraryWindowRestoration::LibraryWindowName || restored.contains(identifier)) {
                continue;
            }
            restored.append(identifier);
            // The cast gives null both for an item deleted since the last run and for an object of
            // another kind. An item without a feed is passed over as well.
            auto* item = dynamic_cast<NVLFeedItem*>(
                NVLLibraryObject::libraryObjectForEntityName(NVLFeedItem::entityName(), context, identifier));
            if (item && item->feed()) {
                m_itemWindows->openWindowForItem(item, ItemAutosaveRecovery::isNewItemNeverSaved(item));
            }
        }
    }
    if (!m_shiftHeldAtLoad) {
        for (const ItemAutosaveRecovery::RecoveredItem& recovered :
             ItemAutosaveRecovery::itemsWithAutosaveFiles(context)) {
            // An item can be in the saved groups and have unsaved work on disk too; the loop above
            // has then already opened it.
            if (!m_itemWindows->isWindowOpenForItem(recovered.item)) {
                m_itemWindows->openWindowForItem(recovered.item, recovered.isNewItem);
            }
        }
    }
    m_libraryController->raise();
    m_libraryController->activateWindow();
    // The state serves one start-up only; emptying it keeps old identifiers from being used again.
    m_restorationState = {};
}

void NVLAppDelegate::decodeRestorableState()
{
    // Leaves m_restorationState at its empty default, so no feed, item or window is brought back.
    if (shiftHeld(keyboardModifiers())) {
        return;
    }
    const QSettings settings(restorableStateFilePath(), QSettings::IniFormat);
    QVariantMap stored;
    for (const QString& key : settings.allKeys()) {
        stored.insert(key, settings.value(key));
    }
    m_restorationState = LibraryWindowRestoration::decode(stored);
}

// Writes the selection and the open windows for decodeRestorableState() to read at the next
// launch. It must run while the windows are still shown, since a hidden item window is left out.
void NVLAppDelegate::encodeRestorableState() const
{
    // Without a library window there is nothing to describe, and the file of the last run stays.
    if (!m_libraryController) {
        return;
    }
    LibraryWindowRestoration::State state;
    if (NVLFeed* feed = m_libraryController->selectedFeed(); feed && !feed->identifier().isEmpty()) {
        state.feedIDs = {feed->identifier()};
    }
    for (NVLFeedItem* item : m_libraryController->itemsController()->selectedItems()) {
        state.itemIDs.append(item->identifier());
    }
    // The library window is the first group and the first in the order, with itself as its one
    // tab. With item A visible and B hidden, the groups become library and A, and so does the
    // order.
    state.otherWindows = {{LibraryWindowRestoration::LibraryWindowName, {LibraryWindowRestoration::LibraryWindowName}}};
    state.parentWindowOrdering = {LibraryWindowRestoration::LibraryWindowName};
    // Each item window is a group of its own (Linux windows have no tabs).
    for (const NVLItemWindowController* controller : m_itemWindows->windowControllers()) {
        // The window edits a copy; the original is the object the next launch can look up by its
        // identifier.
        const QString identifier = controller->originalItem()->identifier();
        if (!identifier.isEmpty() && controller->isVisible()) {
            state.otherWindows.append({identifier, {identifier}});
            state.parentWindowOrdering.append(identifier);
        }
    }
    QDir().mkpath(QFileInfo(restorableStateFilePath()).path());
    // Done before QSettings opens the file, since it takes a lock beside the file when it writes.
    nvl::UserDefaults::removeOwnerlessLock(restorableStateFilePath());
    QSettings settings(restorableStateFilePath(), QSettings::IniFormat);
    // Without this, keys of an earlier, larger arrangement would stay among the new ones.
    settings.clear();
    const QVariantMap map = LibraryWindowRestoration::encode(state);
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        settings.setValue(it.key(), it.value());
    }
    // QSettings otherwise writes later; the forced write lets status() tell whether it worked. A
    // failure is only logged, because a lost arrangement should not hold up the quit.
    settings.sync();
    if (settings.status() != QSettings::NoError) {
        qWarning("Cannot write the window arrangement to %s", qUtf8Printable(restorableStateFilePath()));
    }
    m_libraryController->saveWindowState();
    m_services.editorServices().defaults.synchronize();
}

// The common entry for every way to quit: the library window's close, the item windows, the alerts
// and a failed save. It can be called at any time, and what it does depends on how far the run has
// got.
void NVLAppDelegate::applicationShouldTerminate()
{
    // A second request while a question is up or the close is running changes nothing.
    if (m_terminating || m_asking) {
        return;
    }
    if (m_loading) {
        // The library is closed as soon as it has loaded.
        m_terminateAfterLoad = true;
        return;
    }
    // No library is open, as while the utility window is shown, so there is nothing to save or ask
    // about.
    if (!libraryManager().library()) {
        m_options.exit(0);
        return;
    }
    // At most one question, the first that applies.
    NVLPublishingManager& publishing = m_services.publishingManager();
    const NVLLibrary* library = libraryManager().library();
    // The coordinator is asked only if the library is stored in the cloud, as the left side of the
    // && is tested first.
    const QuitQuestions::Question question = QuitQuestions::question(
        publishing.isPublishOperationInProgress(),
        m_services.editorServices().defaults.boolForKey(QuitQuestions::AskWhenFeedsScheduledKey),
        publishing.feedsScheduled(),
        library->storeInCloudDatabase() && m_services.cloudCoordinator().warnBeforeAppTermination());
    const std::optional<UserInteraction::Alert> alert = QuitQuestions::alert(question);
    if (!alert) {
        saveAndClose();
        return;
    }
    // The work that the question is about can be watched there while the person decides.
    if (question == QuitQuestions::Question::PublishInProgress || question == QuitQuestions::Question::CloudSaving) {
        m_activityController->showWindow();
    }
    m_asking = true;
    QPointer<NVLAppDelegate> self(this);
    m_services.interaction().showAlert(*alert, nullptr, [self](const UserInteraction::AlertAnswer& answer) {
        if (!self) {
            return;
        }
        // Cleared for every answer. After a Cancel the application runs on, and the next quit
        // request asks again.
        self->m_asking = false;
        if (answer.button == 0) {
            self->saveAndClose();
        }
    });
}

void NVLAppDelegate::saveAndClose()
{
    // Blocks further quit requests until the process ends. Each path that keeps the application
    // running must clear it, or quitting would no longer work: a window that cannot save does so
    // below, a library that cannot save does so in its alert.
    m_terminating = true;
    // The item windows first: each writes its unsaved work beside the library, and one that
    // cannot keeps the application running. Without any the windows go at once.
    if (m_itemWindows->numberOfWindows() == 0) {
        saveLibraryAndClose();
        return;
    }
    QPointer<NVLAppDelegate> self(this);
    m_itemWindows->saveAllWindowsWithCompletionHandler([self](bool saved) {
        if (!self) {
            return;
        }
        if (!saved) {
            self->m_terminating = false;
            Q_EMIT self->terminationCancelled();
            return;
        }
        self->saveLibraryAndClose();
    });
}

void NVLAppDelegate::saveLibraryAndClose()
{
    // A cloud question still shown keeps the coordinator waiting, which the closing library waits for:
    // it is answered as dismissed, and the library closes on the next turn of the event loop, after
    // what the answer started.
    if (m_cloudAlerts->dismissQuestions()) {
        QMetaObject::invokeMethod(this, &NVLAppDelegate::saveLibraryAndClose, Qt::QueuedConnection);
        return;
    }
    // Scripts are answered no more once the library begins to close.
    m_services.libraryWillClose();
    // Before hideWindows(), because only visible item windows are recorded.
    encodeRestorableState();
    // The windows go at once; saving a large library takes a while and the user is done with it.
    const QList<QPointer<QWidget>> shown = hideWindows();
    Q_EMIT terminationStarted();
    // The handler keeps the list of hidden windows until the save has ended. On success the
    // process exits and they stay hidden.
    libraryManager().saveAndCloseLibraryWithCompletionHandler([this, shown](const nvl::Result<void>& closed) {
        if (closed) {
            m_options.exit(0);
            return;
        }
        // Brings back just the windows that were hidden for the close, before the alert needs the
        // library window as its parent. One destroyed in the meantime is null and is passed over.
        for (const QPointer<QWidget>& window : shown) {
            if (window) {
                window->show();
            }
        }
        qWarning("Cannot save the library: %s", qUtf8Printable(closed.error().localizedDescription()));
        UserInteraction::Alert alert;
        alert.name = QStringLiteral("quitSaveFailureAlert");
        alert.message = tr("Couldn't save the library.");
        alert.informativeText = closed.error().localizedDescription();
        alert.buttons.append({tr("Quit Anyway"), UserInteraction::ButtonRole::Destructive});
        alert.buttons.append({QString(), UserInteraction::ButtonRole::Cancel});
        m_services.interaction().showAlert(alert, m_libraryController,
                                           [this](const UserInteraction::AlertAnswer& answer) {
                                               // Cleared for both answers. Quit Anyway, button 0,
                                               // exits with code 1 as the library was not saved;
                                               // any other answer keeps the application running.
                                               m_terminating = false;
                                               if (answer.button == 0) {
                                                   m_options.exit(1);
                                                   return;
                                               }
                                               // Takes back the libraryWillClose() made before the
                                               // save.
                                               m_services.libraryCloseCancelled();
                                               Q_EMIT terminationCancelled();
                                           });
    });
}

// Hides every visible top-level window, open dialogs included, and returns them so that a failed
// save can show them again. Windows already hidden are not listed and therefore stay hidden.
QList<QPointer<QWidget>> NVLAppDelegate::hideWindows()
{
    QList<QPointer<QWidget>> shown;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->isVisible()) {
            shown.append(window);
            window->hide();
        }
    }
    return shown;
}

void NVLAppDelegate::handleArguments(const QStringList& arguments)
{
    m_entryPoints->handleArguments(arguments);
}

void NVLAppDelegate::libraryManagerDidFailToSave(NVLLibraryManager*, const nvl::Error& error)
{
    qWarning("Cannot save library: %s", qUtf8Printable(error.debugDescription()));
    // One alert for the saves that fail while it is up. Application-modal; its one button, Quit,
    // runs the normal quit, whose own failed save offers Quit Anyway and Cancel.
    if (std::exchange(m_saveFailureShown, true)) {
        return;
    }
    QPointer<NVLAppDelegate> self(this);
    m_services.interaction().showAlert(CloudAlerts::cannotSaveLibrary(error), nullptr,
                                       [self](const UserInteraction::AlertAnswer&) {
                                           if (self) {
                                               // Cleared before the quit starts, so that a save
                                               // failing later can show its own alert if the
                                               // application keeps running.
                                               self->m_saveFailureShown = false;
                                               self->applicationShouldTerminate();
                                           }
                                       });
}
