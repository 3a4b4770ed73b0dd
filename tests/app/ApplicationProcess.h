#pragma once

#include "platform/foundation/ContainerDirectory.h"

#include <QFile>
#include <QProcess>
#include <QTest>

// The application as it is installed (`nivolo`), run as a process of its own on the test's
// container: started until its library has loaded, and ended as a session logging out ends it.
namespace ApplicationProcess {

// How often the container's log says that a library was loaded.
inline qsizetype libraryLoads()
{
    QFile log(nvl::containerDirectory() + QStringLiteral("/Logs/Nivolo.log"));
    return log.open(QIODevice::ReadOnly) ? log.readAll().count("Library loaded from") : qsizetype(0);
}

// Whether the process started and loaded its library; a process that did not is ended.
inline bool startUntilLibraryLoaded(QProcess& application, const QString& executable)
{
    const qsizetype before = libraryLoads();
    application.setProcessChannelMode(QProcess::ForwardedChannels);
    application.start(executable, {});
    if (!application.waitForStarted(10000)) {
        qWarning("nivolo did not start: %s", qPrintable(application.errorString()));
        return false;
    }
    if (!QTest::qWaitFor([before] { return libraryLoads() > before; }, 30000)) {
        qWarning("nivolo never loaded the library");
        application.kill();
        application.waitForFinished();
        return false;
    }
    return true;
}

// Whether the process quit of its own at the request, with status 0.
inline bool endAsLogoutDoes(QProcess& application)
{
    application.terminate();
    if (!application.waitForFinished(30000)) {
        qWarning("nivolo did not quit");
        application.kill();
        application.waitForFinished();
        return false;
    }
    return application.exitStatus() == QProcess::NormalExit && application.exitCode() == 0;
}

} // namespace ApplicationProcess
