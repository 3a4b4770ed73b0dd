/*
 * Supplies the log file's path, creating its folder as a side effect of asking, and points the
 * process's standard error at a file. The path methods report no failure themselves; a folder that
 * could not be made surfaces as the error of the later open.
 */
#include "corvantine/CVNLogManager.h"

#include "interchange/CrashLogRequest.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

CVNLogManager& CVNLogManager::sharedManager()
{
    static CVNLogManager manager;
    return manager;
}

QString CVNLogManager::applicationLogDirectory() const
{
    const QString directory = nvl::interchange::CrashLogFolders::logFolder();
    QDir().mkpath(directory);
    return directory;
}

QString CVNLogManager::applicationLogFile() const
{
    return applicationLogDirectory() + QStringLiteral("/Nivolo.log");
}

nvl::Result<void> CVNLogManager::redirectStandardErrorToFileAtPath(const QString& path)
{
    const QByteArray encoded = QFile::encodeName(path);
    const int descriptor = ::open(encoded.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (descriptor < 0) {
        // Taken at once, because any later library call may overwrite errno.
        const int code = errno;
        return std::unexpected(nvl::Error::posix(code, path));
    }
    const bool redirected = ::dup2(descriptor, STDERR_FILENO) >= 0;
    // Saved before close, which may change errno; it has meaning only when dup2 failed.
    const int code = errno;
    ::close(descriptor);
    if (!redirected) {
        return std::unexpected(nvl::Error::posix(code, path));
    }
    return {};
}
