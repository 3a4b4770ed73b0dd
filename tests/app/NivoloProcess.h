#pragma once

#include "platform/foundation/ContainerDirectory.h"

#include <QFile>
#include <QProcess>
#include <QString>
#include <QTest>

// The `nivolo` executable run on this process's container, as a process of its own.

// How often the container's log says that a library was loaded.
inline qsizetype nivoloLibraryLoads()
{
    QFile log(nvl::containerDirectory() + QStringLiteral("/Logs/Nivolo.log"));
    return log.open(QIODevice::ReadOnly) ? log.readAll().count("Library loaded from") : qsizetype(0);
}

// Starts it and waits until it has loaded its library; whether it did (a process that did not is
// ended). Says why not in the log.
inline bool startNivoloUntilLoaded(QProcess& application, const QString& executable)
{
    const qsizetype before = nivoloLibraryLoads();
    application.setProcessChannelMode(QProcess::ForwardedChannels);
    application.start(executable, {});
    if (!application.waitForStarted(10000)) {
        qWarning("nivolo did not start: %s", qPrintable(application.errorString()));
        return false;
    }
    if (!QTest::qWaitFor([before] { return nivoloLibraryLoads() > before; }, 30000)) {
        qWarning("nivolo never loaded the library");
        application.kill();
        application.waitForFinished();
        return false;
    }
    return true;
}

// Ends it as a session logging out does (SIGTERM); its quit writes what it restored. Whether it
// quit with status 0.
inline bool endNivoloAsLogoutDoes(QProcess& application)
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

// Runs it until it has loaded its library, then ends it as a session logging out does. Whether it
// started, loaded and quit with status 0; says why not in the log.
inline bool runNivoloOnce(const QString& executable)
{
    QProcess application;
    return startNivoloUntilLoaded(application, executable) && endNivoloAsLogoutDoes(application);
}
