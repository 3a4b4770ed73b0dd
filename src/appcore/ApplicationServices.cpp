#include "appcore/ApplicationServices.h"

#include "appcore/CloudLogDelegate.h"
#include "automation/AutomationService.h"
#include "cloud/NVLCloudDatabaseManager.h"
#include "cloud/NVLCloudOperation.h"
#include "connections/NVLPublishLog.h"
#include "library/NVLLibraryBackupManager.h"
#include "library/NVLLibraryImportManager.h"
#include "library/NVLLibraryVersionUpdateManager.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/system/SystemServices.h"
#include "publishing/NVLPublishingManager.h"
#include "retrieval/EnclosureFileReread.h"
#include "retrieval/HTTPCredentialStorage.h"
#include "retrieval/NVLAuthenticationPanel.h"
#include "retrieval/NVLFeedAssetsManager.h"
#include "weblog/NVLWeblogManager.h"
#include "weblog/NVLWeblogPublishStep.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <utility>

namespace {

// The run's defaults are the library's and the windows' alike: the person's settings unless the
// options name others.
ApplicationServices::Options withDefaults(ApplicationServices::Options options)
{
    if (!options.library.userDefaults) {
        options.library.userDefaults = &nvl::UserDefaults::standardUserDefaults();
    }
    return options;
}

// The library's settings with the system's Trash, unless they name one.
NVLLibraryManager::Configuration libraryConfiguration(NVLLibraryManager::Configuration configuration,
                                                      const nvl::SystemServices* system)
{
    if (system && !configuration.trash) {
        configuration.trash = system->sharedTrash();
    }
    return configuration;
}

} // namespace

// The HTTP layer's login prompt, answered by the person through the UserInteraction, with the
// run's kept logins.
class ApplicationServices::LoginPrompt final : public NVLAuthenticationPanel {
public:
    explicit LoginPrompt(UserInteraction& interaction) : m_interaction(interaction) {}

    void showPanelWithMessage(const QString& message, const nvl::HTTPAuthenticationChallenge& challenge,
                              LoginAnswer answer) override
    {
        m_interaction.askForLogin(message, challenge, std::move(answer));
    }
    HTTPCredentialStorage* credentialStorage() const override { return &m_storage; }

private:
    UserInteraction& m_interaction;
    mutable HTTPCredentialStorage m_storage;
};

ApplicationServices::ApplicationServices(UserInteraction& interaction) : ApplicationServices(interaction, Options{})
{
}

ApplicationServices::ApplicationServices(UserInteraction& interaction, const Options& options, QObject* parent)
    : QObject(parent), m_interaction(interaction), m_options(withDefaults(options)),
      m_system(options.watchSystem ? std::make_unique<nvl::SystemServices>(QCoreApplication::applicationName(),
                                                                           QStringLiteral("com.corvantine.Nivolo"))
                                   : nullptr),
      m_libraryManager(std::make_unique<NVLLibraryManager>(libraryConfiguration(m_options.library, m_system.get()))),
      m_aboutPanel([&interaction](const CVNAboutPanel::Contents& contents) { interaction.showAbout(contents); }),
      m_authenticationPanel(std::make_unique<LoginPrompt>(interaction))
{
    NVLLibraryManager& manager = *m_libraryManager;
    // The publish log exists before the first connection; the publishing manager is handed to the
    // library before it loads, so that its feeds report to it.
    m_publishLog = new NVLPublishLog(this);
    NVLPublishingManager::Configuration publishing;
    publishing.libraryManager = &manager;
    publishing.log = m_publishLog;
    publishing.clock = options.publishingClock;
    if (m_system) {
        publishing.reachability = &m_system->reachability();
        publishing.sleepMonitor = &m_system->sleepMonitor();
        publishing.clockChanges = &m_system->clockChanges();
    }
    m_publishingManager = std::make_shared<NVLPublishingManager>(publishing);
    // Items marked for a weblog are posted before the feed file goes up.
    m_publishingManager->setPublishStepProvider(std::make_shared<NVLWeblogPublishStepProvider>());
    // A publish someone started asks about an SSH host key this computer has not seen.
    m_publishingManager->setHostKeyQuestion([&interaction](const QString& host, const QString& keyType,
                                                           const QString& fingerprint, NVLHostKeyAnswer answer) {
        interaction.askToTrustHostKey(host, keyType, fingerprint, std::move(answer));
    });
    manager.setPublishingManager(m_publishingManager);
    if (QCoreApplication* application = QCoreApplication::instance()) {
        // The connection ends with the manager; it must not keep the manager alive itself.
        NVLPublishingManager* publishingManager = m_publishingManager.get();
        connect(application, &QCoreApplication::aboutToQuit, publishingManager,
                [publishingManager] { publishingManager->applicationWillTerminate(); });
    }

    // Backup, version updates and the import inbox, called by the library manager as it loads.
    NVLLibraryManager::Services services;
    services.feedMaintenance = m_publishingManager;
    if (options.libraryBackups) {
        services.backupManager = std::make_shared<NVLLibraryBackupManager>(manager);
    }
    services.versionUpdateManager = std::make_shared<NVLLibraryVersionUpdateManager>(manager);
    m_importManager = std::make_shared<NVLLibraryImportManager>(manager);
    services.importManager = m_importManager;
    if (m_system) {
        services.hostName = m_system->sharedHostName();
    }
    // Cloud sync: the coordinator reaches the database the cloud settings name (SQLite by default,
    // PostgreSQL when configured) and makes the change manager once the library lives in the cloud.
    NVLCloudDatabaseManager::Configuration cloud;
    cloud.libraryManager = &manager;
    // The share tool's imports from the cloud join the same inbox queue as its files.
    cloud.importManager = m_importManager.get();
    m_cloudCoordinator = std::make_shared<NVLCloudDatabaseManager>(cloud);
    m_cloudDelegate = std::make_unique<CloudLogDelegate>();
    m_cloudCoordinator->setDelegate(m_cloudDelegate.get());
    services.cloudDatabaseManager = m_cloudCoordinator;
    manager.setServices(services);
    // A job that brought the library's changes into this computer may have dated items. Its end
    // is posted on the GUI thread while the job is still held.
    NVLPublishingManager* publishingManager = m_publishingManager.get();
    m_cloudOperationEnds = nvl::NotificationCenter::defaultCenter().addObserver(
        NVLCloudOperation::DidEndNotification, nullptr, nullptr, [publishingManager](const nvl::Notification& ended) {
            const auto* operation = static_cast<const NVLCloudOperation*>(ended.object);
            publishingManager->cloudOperationDidEnd(operation && operation->modifiesLocalRecords());
        });
    m_enclosureRereadQueue = std::make_unique<nvl::OperationQueue>();
    m_enclosureRereadQueue->setName(QStringLiteral("Enclosure files read again"));
    m_enclosureRereads =
        std::make_unique<EnclosureFileRereads>(*m_enclosureRereadQueue, nvl::NotificationCenter::defaultCenter());
    if (m_system) {
        connectSystemEvents();
    }

    // The weblog jobs of the run: the start-up refresh of categories and tags, and post deletions.
    NVLWeblogManager::Configuration weblogs;
    weblogs.libraryManager = &manager;
    weblogs.log = m_publishLog;
    m_weblogManager = std::make_unique<NVLWeblogManager>(weblogs);
}

EditorServices ApplicationServices::editorServices()
{
    if (!m_editorQueue) {
        m_editorQueue = std::make_unique<nvl::OperationQueue>();
        m_editorQueue->setName(QStringLiteral("Window work"));
    }
    // The windows read and write the defaults the library's objects read.
    return EditorServices{*m_options.library.userDefaults, nvl::NotificationCenter::defaultCenter(), *m_editorQueue,
                          nvl::Clock::system(), m_interaction};
}

ApplicationServices::~ApplicationServices()
{
    // The services go before the library manager that they call, in the reverse of their making.
    m_cloudOperationEnds.remove();
    m_automation.reset();
    m_enclosureRereads.reset();
    m_enclosureRereadQueue.reset();
    m_editorQueue.reset();
    m_feedAssetsManager.reset();
    m_weblogManager.reset();
    m_cloudCoordinator->setDelegate(nullptr);
    m_libraryManager->setServices({});
    m_libraryManager->setPublishingManager(nullptr);
    m_cloudCoordinator.reset();
    m_importManager.reset();
    m_publishingManager.reset();
}

NVLAuthenticationPanel& ApplicationServices::authenticationPanel() const
{
    return *m_authenticationPanel;
}

CVNCrashReportController::Presenter ApplicationServices::crashReportPresenter() const
{
    UserInteraction* interaction = &m_interaction;
    return [interaction](const QString& crashLog, const CVNCrashReportController::Answered& answered) {
        interaction->askToSendCrashReport(crashLog, answered);
    };
}

NVLFeedAssetsManager& ApplicationServices::feedAssetsManager()
{
    if (!m_feedAssetsManager) {
        m_feedAssetsManager = std::make_unique<NVLFeedAssetsManager>(m_libraryManager->mainContext());
    }
    return *m_feedAssetsManager;
}

void ApplicationServices::libraryWindowDidShow(Schedule schedule)
{
    if (std::exchange(m_publishingStarted, true)) {
        return;
    }
    m_publishingManager->libraryDidLoad();
    if (schedule == Schedule::Hold) {
        m_publishingManager->holdSchedule();
    } else {
        m_publishingManager->updateScheduleAtStartup();
    }
    m_libraryClosing = false;
    startAutomation(false);
    if (m_automation) {
        m_automation->answerHeldCalls();
    }
}

void ApplicationServices::claimAutomationName()
{
    startAutomation(true);
}

void ApplicationServices::startAutomation(bool holdCalls)
{
    if (!m_options.automation) {
        return;
    }
    if (!m_automation) {
        AutomationEnvironment environment;
        environment.library = m_libraryManager.get();
        environment.publishing = m_publishingManager.get();
        environment.window = m_automationWindow;
        environment.isClosing = [this] { return m_libraryClosing; };
        m_automation = std::make_unique<AutomationService>(environment, QDBusConnection::sessionBus());
    }
    if (const nvl::Result<void> started =
            m_automation->start(holdCalls ? AutomationService::Calls::Hold : AutomationService::Calls::Answer);
        !started) {
        // Tried at launch and again once the window shows: the same reason is logged once.
        const QString reason = started.error().localizedDescription();
        if (std::exchange(m_automationFailure, reason) != reason) {
            qWarning("Scripts cannot reach Nivolo: %s", qUtf8Printable(reason));
        }
    } else {
        m_automationFailure.clear();
    }
}

void ApplicationServices::libraryWillClose()
{
    m_libraryClosing = true;
    if (m_automation) {
        m_automation->stop();
    }
}

void ApplicationServices::libraryCloseCancelled()
{
    m_libraryClosing = false;
    if (m_automation) {
        if (const nvl::Result<void> started = m_automation->start(); !started) {
            qWarning("Scripts cannot reach Nivolo: %s", qUtf8Printable(started.error().localizedDescription()));
        }
    }
}

void ApplicationServices::setAutomationWindowState(AutomationWindowState* window)
{
    m_automationWindow = window;
    if (m_automation) {
        m_automation->setWindowState(window);
    }
}

void ApplicationServices::connectSystemEvents()
{
    // The network's reachability and the application's activation reach the cloud coordinator.
    // Plain pointers: the connections end with these services, before the coordinator goes.
    NVLCloudDatabaseManager* cloud = m_cloudCoordinator.get();
    // A state the system cannot tell counts as reachable: no reason to stop syncing.
    connect(&m_system->reachability(), &nvl::NetworkReachability::reachabilityChanged, this,
            [cloud](bool reachable) { cloud->networkPathDidChange(reachable, reachable ? 0 : 3); });
    if (auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        NVLLibraryManager* library = m_libraryManager.get();
        connect(application, &QGuiApplication::applicationStateChanged, this,
                [cloud, library](Qt::ApplicationState state) {
                    if (state != Qt::ApplicationActive) {
                        return;
                    }
                    cloud->applicationDidBecomeActive();
                    // An enclosure file edited in another program while this one was in the background.
                    if (nvl::ManagedObjectContext* context = library->mainContext()) {
                        EnclosureFileRereads::noticeChangedFiles(*context);
                    }
                });
    }
}
