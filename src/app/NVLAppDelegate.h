#pragma once

#include "app/LibraryWindowRestoration.h"
#include "library/NVLLibraryManager.h"

#include "app/NVLLibraryController.h"
#include "legacyimport/NVLLegacyLibraryFirstRunImport.h"
#include <QCoreApplication>
#include <QObject>

#include <QPointer>
#include <QStringList>

#include <functional>
#include <memory>

class NVLAppCommands;
class NVLFeedAssetsManager;
class NVLLibrary;
class NVLLibraryController;
class NVLWeblogManager;
class NVLPublishLog;

// The application's delegate: registers what every other part relies on, loads the library, opens
// the library window, and on quit saves everything and keeps the window arrangement for the next
// launch.
class NVLAppDelegate final : public QObject, public NVLLibraryManagerDelegate {
    Q_OBJECT

public:
    struct Options {
        // Sends standard error to the log file (off in tests, which read their own output).
        bool setUpLogging = true;
        // Feed-asset refreshes after the load; benchmarks and tests leave the network alone.
        bool startUpRefreshes = true;
        // Ends the run with a status once the quit has finished.
        std::function<void(int)> exit = [](int status) { QCoreApplication::exit(status); };
        // The library's manager; the shared one unless a test brings its own.
        NVLLibraryManager* libraryManager = nullptr;
        // The publish log its window shows; without one the Publish Log command is disabled.
        NVLPublishLog* publishLog = nullptr;
        // Asks whether to try again an older-library import that failed at an earlier launch; a
        // question box unless a test answers.
        std::function<bool()> askToImportOlderLibraryAgain;
    };

    // Answers whether an older-library import started; when it did, it calls continueAfterLibraryLoad
    // itself when it ends. The older-library import installs it; without one nothing is imported.
    using LegacyImportHook = std::function<bool(NVLAppDelegate& delegate, NVLLibrary* library)>;

    static inline const QString CloudDebugKey = QStringLiteral("NVLCloudDebug");
    static inline const QString DidCheckForCloudDatabaseKey = QStringLiteral("NVLDidCheckForCloudDatabase");

    explicit NVLAppDelegate(const Options& options, QObject* parent = nullptr);
    ~NVLAppDelegate() override;

    // The registration-domain fallbacks every part reads; registered by the constructor.
    static QVariantMap defaultPreferences();
    // The file in the container that holds the window arrangement between launches.
    static QString restorableStateFilePath();

    void applicationDidFinishLaunching();
    void loadLibrary();
    void continueAfterLibraryLoad(NVLLibrary* library);
    void setLegacyImportHook(LegacyImportHook hook) { m_legacyImportHook = std::move(hook); }
    // The older-library import of a launch: at the first, and at later ones while that import is
    // pending (after asking). Answers whether it started; the start-up goes on when it ends, and
    // what it left out or why it failed is shown once the window is open.
    bool startLegacyImportAtLaunch(NVLLibrary* library);
    // The alert after the import: the files it left out, or why it failed.
    void showLegacyImportReport(const NVLLegacyLibraryFirstRunImport::Report& report);
    // Not owned; its start-up refresh of categories and tags runs with the other start-up refreshes.
    void setWeblogManager(NVLWeblogManager* manager) { m_weblogManager = manager; }

    // Quit: saves the library (and the window arrangement) through the manager's close path, then
    // ends the event loop. A failed save asks whether to quit anyway. During the load the quit
    // waits for the load to finish.
    void applicationShouldTerminate();

    // Arguments of a later launch: feed files are imported, and the window comes to the front.
    void handleArguments(const QStringList& arguments);

    bool isFirstRun() const { return m_firstRun; }
    NVLLibraryController* libraryController() const { return m_libraryController; }
    NVLAppCommands* appCommands() const { return m_appCommands; }

    // NVLLibraryManagerDelegate
    void libraryManagerDidFailToSave(NVLLibraryManager* manager, const nvl::Error& error) override;

Q_SIGNALS:
    // After the library window has been shown and restored.
    void libraryWindowShown();
    // The quit has begun (the windows are hidden, the library is being saved); cancelled when the
    // save failed and the user stayed.
    void terminationStarted();
    void terminationCancelled();

private:
    void setupLogging();
    // Hides every shown top-level window; returns them, to be shown again if the quit is cancelled.
    static QList<QPointer<QWidget>> hideWindows();
    void decodeRestorableState();
    void encodeRestorableState() const;
    void restoreWindowsAndTabs();
    void reportLoadFailure(const nvl::Error& error);
    void saveAndClose();

    NVLLibraryManager& libraryManager() const;
    // The refreshes of feed pictures for the window's library: the application's shared queue, or
    // one of this delegate's for a library manager of its own.
    NVLFeedAssetsManager& feedAssetsManager();

    Options m_options;
    NVLAppCommands* m_appCommands = nullptr;
    LegacyImportHook m_legacyImportHook;
    NVLWeblogManager* m_weblogManager = nullptr;
    QPointer<NVLLibraryController> m_libraryController;
    std::unique_ptr<NVLFeedAssetsManager> m_ownFeedAssetsManager;
    LibraryWindowRestoration::State m_restorationState;
    QStringList m_pendingArguments;
    bool m_firstRun = false;
    bool m_loading = false;
    bool m_terminateAfterLoad = false;
    bool m_terminating = false;
};
