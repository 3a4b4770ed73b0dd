#pragma once

#include "library/NVLLibraryManager.h"
#include "platform/foundation/ObserverToken.h"
#include "useroperations/EditorServices.h"
#include "useroperations/UserInteraction.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class AutomationService;
class AutomationWindowState;
class CloudLogDelegate;
class EnclosureFileRereads;
class NVLAuthenticationPanel;
class NVLCloudDatabaseManager;
class NVLFeedAssetsManager;
class NVLLibraryImportManager;
class NVLPublishLog;
class NVLPublishingManager;
class NVLSecureFTPConnectionDelegate;
class NVLWeblogManager;

namespace nvl {
class Clock;
class OperationQueue;
class SystemServices;
} // namespace nvl

// The one composition root of the application: builds and owns every service of a run, in the
// order of the start-up, and hands each what it needs through its constructor. main() builds one
// with the widgets' UserInteraction; the UI tests build the same graph with test settings and a
// scripted one. Nothing here is process-wide: a second instance is a second, separate run.
class ApplicationServices final : public QObject {
    Q_OBJECT

public:
    struct Options {
        // The library manager's settings (store options and the model file in tests).
        NVLLibraryManager::Configuration library;
        // Publishing and cloud sync follow the network, sleep and wake and clock changes, the library
        // the host name and the Trash (platform/system, made here), and the cloud hears when the
        // application becomes active; tests leave the machine alone.
        bool watchSystem = true;
        // The library's backups: the copy before a migration of an older library and the snapshot
        // written on every close. Only benchmarks that close large libraries over and over go
        // without.
        bool libraryBackups = true;
        // The automation service on the session bus: its name claimed at launch, its calls
        // answered once the library has loaded.
        bool automation = true;
        // What the publishing schedule's timers and dates go by; the system clock when null.
        nvl::Clock* publishingClock = nullptr;
    };

    explicit ApplicationServices(UserInteraction& interaction);
    ApplicationServices(UserInteraction& interaction, const Options& options, QObject* parent = nullptr);
    ~ApplicationServices() override;

    UserInteraction& interaction() const { return m_interaction; }
    NVLLibraryManager& libraryManager() const { return *m_libraryManager; }
    NVLPublishLog& publishLog() const { return *m_publishLog; }
    NVLPublishingManager& publishingManager() const { return *m_publishingManager; }
    NVLLibraryImportManager& importManager() const { return *m_importManager; }
    NVLCloudDatabaseManager& cloudCoordinator() const { return *m_cloudCoordinator; }
    // The coordinator's delegate, where the activity window registers for the queued jobs.
    CloudLogDelegate& cloudDelegate() const { return *m_cloudDelegate; }
    NVLWeblogManager& weblogManager() const { return *m_weblogManager; }
    // The machine's events and services; null when the system is not watched.
    nvl::SystemServices* system() const { return m_system.get(); }
    // The queue of feed-picture refreshes; made on first use, once the library has loaded (its
    // results arrive in the main context).
    NVLFeedAssetsManager& feedAssetsManager();

    // What the modules below ask of a person, filled from the UserInteraction.
    CVNAboutPanel& aboutPanel() { return m_aboutPanel; }
    // What the panes' headless editors are handed: the run's defaults, notification centre, a
    // queue of the windows' background work, the system clock and this run's UserInteraction.
    EditorServices editorServices();
    NVLAuthenticationPanel& authenticationPanel() const;
    CVNCrashReportController::Presenter crashReportPresenter() const;

    // First thing at launch, before any window (a crash report among them) is shown: the
    // automation service claims its bus name, so that a start by bus activation is not given up,
    // and holds the calls until the library window has been shown.
    void claimAutomationName();
    // Once the library is loaded and its window shown: publishing starts (its schedule is built
    // from the stored one, or held for the run when the person held Shift at launch) and the
    // automation service answers.
    enum class Schedule { Start, Hold };
    void libraryWindowDidShow(Schedule schedule = Schedule::Start);
    // Before the library closes: the automation service lets its bus name go and answers no more
    // calls on the library.
    void libraryWillClose();
    // The close failed and the person stayed: scripts are answered again.
    void libraryCloseCancelled();
    // What the windows show, for the automation service; the application sets it (null clears it).
    void setAutomationWindowState(AutomationWindowState* window);
    // Null until launch has claimed the name or the library window has been shown (and when
    // automation is off).
    AutomationService* automationService() const { return m_automation.get(); }

private:
    void startAutomation(bool holdCalls);

    class LoginPrompt;

    void connectSystemEvents();

    UserInteraction& m_interaction;
    Options m_options;
    // Before the library manager, which is given its Trash.
    std::unique_ptr<nvl::SystemServices> m_system;
    std::unique_ptr<NVLLibraryManager> m_libraryManager;
    NVLPublishLog* m_publishLog = nullptr;
    std::shared_ptr<NVLPublishingManager> m_publishingManager;
    std::shared_ptr<NVLLibraryImportManager> m_importManager;
    std::unique_ptr<CloudLogDelegate> m_cloudDelegate;
    std::shared_ptr<NVLCloudDatabaseManager> m_cloudCoordinator;
    std::unique_ptr<NVLWeblogManager> m_weblogManager;
    std::unique_ptr<NVLFeedAssetsManager> m_feedAssetsManager;
    CVNAboutPanel m_aboutPanel;
    // The panes' background work (image sizes, fetches); made on first use.
    std::unique_ptr<nvl::OperationQueue> m_editorQueue;
    // Enclosure files read again once a window or the library notices that they changed on disk.
    std::unique_ptr<nvl::OperationQueue> m_enclosureRereadQueue;
    std::unique_ptr<EnclosureFileRereads> m_enclosureRereads;
    std::unique_ptr<LoginPrompt> m_authenticationPanel;
    std::unique_ptr<AutomationService> m_automation;
    AutomationWindowState* m_automationWindow = nullptr;
    // Why the service last failed to start, so that a second try logs no second warning.
    QString m_automationFailure;
    bool m_libraryClosing = false;
    bool m_publishingStarted = false;
    // The cloud jobs' ends, for the schedule.
    nvl::ObserverToken m_cloudOperationEnds;
};
