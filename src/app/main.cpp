#include "library/NVLLibraryManager.h"
#include "model/NVLLibrary.h"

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
            const QString location = NVLLibraryManager::libraryDatabaseFileURL().toLocalFile();
            manager.loadLibraryWithCompletionHandler([&manager, location](const nvl::Result<NVLLibrary*>& loaded) {
                if (!loaded) {
                    std::fprintf(stderr, "Cannot load the library at %s: %s\n", qUtf8Printable(location),
                                 qUtf8Printable(loaded.error().localizedDescription()));
                    QCoreApplication::exit(1);
                    return;
                }
                qInfo("Library loaded from %s", qUtf8Printable(location));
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
