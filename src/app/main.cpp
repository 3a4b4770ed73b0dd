#include "connections/NVLPublishLog.h"
#include "library/NVLLibraryBackupManager.h"
#include "library/NVLLibraryImportManager.h"
#include "library/NVLLibraryManager.h"
#include "library/NVLLibraryVersionUpdateManager.h"
#include "model/NVLLibrary.h"
#include "publishing/NVLPublishingManager.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <unistd.h>

namespace {

// Written by the signal handler, read on the event loop.
int terminationPipe[2] = {-1, -1};

void terminationSignalHandler(int signalNumber)
{
    const int savedErrno = errno;
    const char byte = static_cast<char>(signalNumber);
    // Nothing else is safe in a handler; a full pipe already holds a pending wake-up.
    [[maybe_unused]] const ssize_t written = ::write(terminationPipe[1], &byte, 1);
    errno = savedErrno;
}

// SIGTERM (a session logging out) and SIGINT (Ctrl-C) wake the event loop through a pipe instead
// of ending the process where it stands; installed first thing, so that no signal is lost.
bool installTerminationSignalHandlers()
{
    if (::pipe2(terminationPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        return false;
    }
    struct sigaction action = {};
    action.sa_handler = terminationSignalHandler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    return ::sigaction(SIGTERM, &action, nullptr) == 0 && ::sigaction(SIGINT, &action, nullptr) == 0;
}

// Runs `handler` on the event loop for every termination signal that arrived.
void handleTerminationSignals(QObject* parent, const std::function<void()>& handler)
{
    auto* notifier = new QSocketNotifier(terminationPipe[0], QSocketNotifier::Read, parent);
    QObject::connect(notifier, &QSocketNotifier::activated, parent, [handler] {
        char byte = 0;
        while (::read(terminationPipe[0], &byte, 1) == 1) {
        }
        handler();
    });
}

// Saves and closes the library through the manager's one close path, then ends the run.
void closeLibraryAndQuit(NVLLibraryManager& manager)
{
    static bool closing = false;
    if (std::exchange(closing, true)) {
        return;
    }
    const QString location = NVLLibraryManager::libraryDatabaseFileURL().toLocalFile();
    manager.saveAndCloseLibraryWithCompletionHandler([location](const nvl::Result<void>& closed) {
        if (!closed) {
            std::fprintf(stderr, "Cannot save the library at %s: %s\n", qUtf8Printable(location),
                         qUtf8Printable(closed.error().localizedDescription()));
            QCoreApplication::exit(1);
            return;
        }
        QCoreApplication::exit(0);
    });
}

} // namespace

int main(int argc, char* argv[])
{
    const bool handlingSignals = installTerminationSignalHandlers();
    if (!handlingSignals) {
        std::perror("Cannot handle termination signals");
    }
    // No window is shown yet, so the process needs no display: a core application will do until
    // the library window exists.
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Nivolo"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("corvantine.com"));
    QCoreApplication::setApplicationVersion(QStringLiteral(NIVOLO_VERSION));

    NVLLibraryManager& manager = NVLLibraryManager::sharedManager();
    // The publish log exists before the first connection; the publishing manager is handed to the
    // library before it loads, so that its feeds report to it.
    auto* publishLog = new NVLPublishLog(&application);
    NVLPublishingManager::Configuration publishing;
    publishing.libraryManager = &manager;
    publishing.log = publishLog;
    auto publishingManager = std::make_shared<NVLPublishingManager>(publishing);
    manager.setPublishingManager(publishingManager);
    QObject::connect(&application, &QCoreApplication::aboutToQuit, publishingManager.get(),
                     [publishingManager] { publishingManager->applicationWillTerminate(); });
    NVLLibraryManager::Services services;
    services.feedMaintenance = publishingManager;
    services.backupManager = std::make_shared<NVLLibraryBackupManager>(manager);
    services.versionUpdateManager = std::make_shared<NVLLibraryVersionUpdateManager>(manager);
    services.importManager = std::make_shared<NVLLibraryImportManager>(manager);
    manager.setServices(services);

    bool loaded = false;
    if (handlingSignals) {
        handleTerminationSignals(&application, [&manager, &loaded] {
            // During the load the library is closed as soon as it has loaded.
            if (loaded) {
                closeLibraryAndQuit(manager);
            }
        });
    }

    // Started from the event loop: the load may finish later (a rebuild is reported from there),
    // and exit() only ends a loop that is running.
    QMetaObject::invokeMethod(
        &application,
        [&manager, &loaded, publishingManager] {
            const QString location = NVLLibraryManager::libraryDatabaseFileURL().toLocalFile();
            manager.loadLibraryWithCompletionHandler(
                [&manager, &loaded, location, publishingManager](const nvl::Result<NVLLibrary*>& result) {
                    if (!result) {
                        std::fprintf(stderr, "Cannot load the library at %s: %s\n", qUtf8Printable(location),
                                     qUtf8Printable(result.error().localizedDescription()));
                        QCoreApplication::exit(1);
                        return;
                    }
                    loaded = true;
                    qInfo("Library loaded from %s", qUtf8Printable(location));
                    publishingManager->libraryDidLoad();
                    publishingManager->updateScheduleAtStartup();
                    closeLibraryAndQuit(manager);
                });
        },
        Qt::QueuedConnection);
    return application.exec();
}
