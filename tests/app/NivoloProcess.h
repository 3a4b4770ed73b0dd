#pragma once

#include "platform/foundation/ContainerDirectory.h"

#include <QFile>
#include <QProcess>
#include <QString>
#include <QTest>

// Runs the `nivolo` executable on this process's container until it has loaded its library, then
// ends it as a session logging out does (SIGTERM); its quit writes what it restored. Whether it
// started, loaded and quit with status 0; says why not in the log.
inline bool runNivoloOnce(const QString& executable)
{
    const QString logPath = nvl::containerDirectory() + QStringLiteral("/Logs/Nivolo.log");
    auto loadedCount = [&logPath] {
        QFile log(logPath);
        return log.open(QIODevice::ReadOnly) ? log.readAll().count("Library loaded from") : qsizetype(0);
    };
    const qsizetype before = loadedCount();
    QProcess application;
    application.setProcessChannelMode(QProcess::ForwardedChannels);
    application.start(executable, {});
    if (!application.waitForStarted(10000)) {
        qWarning("nivolo did not start: %s", qPrintable(application.errorString()));
        return false;
    }
    if (!QTest::qWaitFor([&] { return loadedCount() > before; }, 30000)) {
        qWarning("nivolo never loaded the library");
        application.kill();
        application.waitForFinished();
        return false;
    }
    application.terminate();
    if (!application.waitForFinished(30000)) {
        qWarning("nivolo did not quit");
        application.kill();
        application.waitForFinished();
        return false;
    }
    return application.exitStatus() == QProcess::NormalExit && application.exitCode() == 0;
}
