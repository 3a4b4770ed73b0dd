#include "connections/NVLPublishLog.h"
#include "library/NVLLibraryManager.h"
#include "model/NVLLibrary.h"
#include "publishing/NVLPublishingManager.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <cstdio>

int main(int argc, char* argv[])
{
    // No window is shown yet, so the process needs no display: a core application will do until
    // the library window exists.
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Nivolo"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("corvantine.com"));
    QCoreApplication::setApplicationVersion(QStringLiteral(NIVOLO_VERSION));

    // Started from the event loop: the load may finish later (a rebuild is reported from there),
    // and exit() only ends a loop that is running.
    QMetaObject::invokeMethod(
        &application,
        [] {
            NVLLibraryManager& manager = NVLLibraryManager::sharedManager();
            // The publish log exists before the first connection; the publishing manager is handed to
            // the library before it loads, so that its feeds report to it.
            auto* publishLog = new NVLPublishLog(QCoreApplication::instance());
            NVLPublishingManager::Configuration publishing;
            publishing.libraryManager = &manager;
            publishing.log = publishLog;
            auto publishingManager = std::make_shared<NVLPublishingManager>(publishing);
            manager.setPublishingManager(publishingManager);
            NVLLibraryManager::Services services;
            services.feedMaintenance = publishingManager;
            manager.setServices(services);
            QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, publishingManager.get(),
                             [publishingManager] { publishingManager->applicationWillTerminate(); });
            const QString location = NVLLibraryManager::libraryDatabaseFileURL().toLocalFile();
            manager.loadLibraryWithCompletionHandler(
                [&manager, location, publishingManager](const nvl::Result<NVLLibrary*>& loaded) {
                    if (!loaded) {
                        std::fprintf(stderr, "Cannot load the library at %s: %s\n", qUtf8Printable(location),
                                     qUtf8Printable(loaded.error().localizedDescription()));
                        QCoreApplication::exit(1);
                        return;
                    }
                    qInfo("Library loaded from %s", qUtf8Printable(location));
                    publishingManager->libraryDidLoad();
                    publishingManager->updateScheduleAtStartup();
                    manager.saveAndCloseLibraryWithCompletionHandler([location](const nvl::Result<void>& closed) {
                        if (!closed) {
                            std::fprintf(stderr, "Cannot save the library at %s: %s\n", qUtf8Printable(location),
                                         qUtf8Printable(closed.error().localizedDescription()));
                            QCoreApplication::exit(1);
                            return;
                        }
                        QCoreApplication::exit(0);
                    });
                });
        },
        Qt::QueuedConnection);
    return application.exec();
}
