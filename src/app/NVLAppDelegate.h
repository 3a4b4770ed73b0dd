#pragma once

#include "app/NVLLibraryController.h"
#include "appcore/LibraryWindowRestoration.h"
#include "appcore/StartupUtilityActions.h"
#include "corvantine/CVNCrashReportCheck.h"
#include "legacyimport/NVLLegacyLibraryFirstRunImport.h"
#include "library/NVLLibraryManager.h"
#include "platform/foundation/Clock.h"

#include <QCoreApplication>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class ApplicationServices;
class NVLAppCommands;
class NVLEntryPointsController;
namespace nvl {
class DesktopNotifications;
} // namespace nvl
class NVLAutomationWindowState;
class NVLCloudAlertsDelegate;
class NVLItemWindowManager;
class NVLLibrary;
class NVLLibraryController;
class NVLLegacyImportCommands;
class NVLNewFeedFirstRunSheet;

// The application's delegate: registers what every other part relies on, loads the library, opens
// the library window, and on quit saves everything and keeps the window arrangement for the next
// launch.
class NVLActivityController;

class NVLAppDelegate final : public QObject, public NVLLibraryManagerDelegate {
    Q_OBJECT

public:
    struct Options {
        // Sends standard error to the log file (off in tests, which read their own output).
        bool setUpLogging = true;
        // Feed-asset refreshes after the load; benchmarks and tests leave the network alone.
        bool startUpRefreshes = true;
        // Shows the start-up utility before the library loads (also when Alt is held at launch).
        bool showStartupUtility = false;
        // How long after the load the what's-new window may show by itself; none: never.
        std::optional<std::chrono::milliseconds> whatsNewDelay = std::chrono::milliseconds(3000);
        // Asks the crash-log helper at launch for a crash since the last report; none in tests.
        std::optional<CVNCrashReportCheck::Configuration> crashReportCheck = CVNCrashReportCheck::Configuration{};
        // Ends the run with a status once the quit has finished.
        std::function<void(int)> exit = [](int status) { QCoreApplication::exit(status); };
        // The item windows' autosave timer; the system clock when none.
        nvl::Clock* itemWindowClock = nullptr;
        // The desktop's notifications; the system's when none (and none without the system).
        nvl::DesktopNotifications* notifications = nullptr;
        // How long after a publish ends its notice shows.
        std::chrono::milliseconds publishNotificationDelay{500};
        // The keys held down, as the launch reads them (Alt: the start-up utility; Shift: no
        // refreshes and no schedule); the keyboard's when none.
        std::function<Qt::KeyboardModifiers()> keyboardModifiers;
    };

    static inline const QString CloudDebugKey = QStringLiteral("NVLCloudDebug");
    static inline const QString DidCheckForCloudDatabaseKey = QStringLiteral("NVLDidCheckForCloudDatabase");
    // Where crash reports are sent; empty (the default): nowhere, and the window offers no Send.
    static inline const QString CrashReportURLKey = QStringLiteral("NVLCrashReportURL");

    // The services of the run, which outlive the delegate.
    NVLAppDelegate(ApplicationServices& services, const Options& options, QObject* parent = nullptr);
    ~NVLAppDelegate() override;

    // The registration-domain fallbacks every part reads; registered by the constructor.
    static QVariantMap defaultPreferences();
    // The file in the container that holds the window arrangement between launches.
    static QString restorableStateFilePath();

    void applicationDidFinishLaunching();
    void loadLibrary();
    void continueAfterLibraryLoad(NVLLibrary* library);

    // Quit: saves the library (and the window arrangement) through the manager's close path, then
    // ends the event loop. A failed save asks whether to quit anyway. During the load the quit
    // waits for the load to finish.
    void applicationShouldTerminate();

    // Arguments of a launch: feed files are imported, our links followed, and the window comes to
    // the front; before the library has loaded they wait for it.
    void handleArguments(const QStringList& arguments);
    // Links, documents and the notices of the run.
    NVLEntryPointsController* entryPoints() const { return m_entryPoints.get(); }

    bool isFirstRun() const { return m_firstRun; }
    NVLLibraryController* libraryController() const { return m_libraryController; }
    NVLAppCommands* appCommands() const { return m_appCommands; }
    // The activity window of the run, made at launch.
    NVLActivityController* activityController() const { return m_activityController.get(); }
    NVLCloudAlertsDelegate* cloudAlerts() const { return m_cloudAlerts.get(); }
    // The open item windows; made with the delegate.
    NVLItemWindowManager* itemWindowManager() const { return m_itemWindows.get(); }

    // NVLLibraryManagerDelegate
    void libraryManagerDidFailToSave(NVLLibraryManager* manager, const nvl::Error& error) override;

    // Hands a crash log to the crash-report window; nothing for an empty one.
    void reportCrash(const QString& crashLog);

Q_SIGNALS:
    // After the library window has been shown and restored.
    void libraryWindowShown();
    // The quit has begun (the windows are hidden, the library is being saved); cancelled when the
    // save failed and the user stayed.
    void terminationStarted();
    void terminationCancelled();

private:
    void setupLogging();
    void checkForCrashReport();
    // The start-up utility, then its choice carried out, then the load (or the end of the run).
    void showUtilityWindow();
    void performUtilityAction(int code, const QUrl& backup);
    // Shows the outcome's alert, then loads or quits as it says.
    void finishUtilityAction(const StartupUtilityActions::Outcome& outcome);
    void startLegacyImportOrContinue(NVLLibrary* library);
    // The commands that import an older library, made on first use.
    NVLLegacyImportCommands& legacyImportCommands();
    // Hides every shown top-level window; returns them, to be shown again if the quit is cancelled.
    static QList<QPointer<QWidget>> hideWindows();
    void decodeRestorableState();
    void encodeRestorableState() const;
    void restoreWindowsAndTabs();
    void reportLoadFailure(const nvl::Error& error);
    // After the window opens: the library was rebuilt from its snapshot, later changes are gone.
    void showSnapshotRecoveryReport();
    void saveAndClose();
    // Once every item window has written its unsaved work: the library is saved and closed.
    void saveLibraryAndClose();

    NVLLibraryManager& libraryManager() const;
    Qt::KeyboardModifiers keyboardModifiers() const;

    ApplicationServices& m_services;
    Options m_options;
    NVLAppCommands* m_appCommands = nullptr;
    std::unique_ptr<NVLActivityController> m_activityController;
    // The cloud coordinator's delegate while the application runs.
    std::unique_ptr<NVLCloudAlertsDelegate> m_cloudAlerts;
    // The quit question is up.
    bool m_asking = false;
    // "Cannot save library." is up.
    bool m_saveFailureShown = false;
    QPointer<NVLLibraryController> m_libraryController;
    std::unique_ptr<NVLNewFeedFirstRunSheet> m_firstRunSheet;
    std::unique_ptr<NVLLegacyImportCommands> m_legacyImportCommands;
    std::unique_ptr<NVLItemWindowManager> m_itemWindows;
    std::unique_ptr<NVLAutomationWindowState> m_automationWindowState;
    LibraryWindowRestoration::State m_restorationState;
    std::unique_ptr<NVLEntryPointsController> m_entryPoints;
    bool m_firstRun = false;
    bool m_filesTrashedAtStartUp = false;
    bool m_loading = false;
    bool m_terminateAfterLoad = false;
    bool m_terminating = false;
    // Shift was held as the library finished loading: the schedule waits for the next launch.
    bool m_shiftHeldAtLoad = false;
};
