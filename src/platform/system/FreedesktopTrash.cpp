#include "platform/system/FreedesktopTrash.h"

#include "platform/foundation/FileUtilities.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStorageInfo>

#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace nvl {

namespace {

// A trash folder (with files/ and info/ in it) and the folder its records' paths are relative to;
// empty for the home trash, whose records hold absolute paths.
struct TrashFolder {
    QString root;
    QString top;
};

QByteArray encoded(const QString& path)
{
    return QFile::encodeName(path);
}

// The device of the path, or of its nearest folder that exists.
std::optional<dev_t> deviceOf(QString path)
{
    for (;;) {
        struct stat status = {};
        if (::lstat(encoded(path).constData(), &status) == 0) {
            return status.st_dev;
        }
        const QString parent = QFileInfo(path).path();
        if (parent == path) {
            return std::nullopt;
        }
        path = parent;
    }
}

// Makes the folder (its parents as needed) readable by the user alone when it is missing; true
// when it is then a folder of the user's, not a link.
bool privateFolder(const QString& path)
{
    if (!QFileInfo::exists(path)) {
        const QString parent = QFileInfo(path).path();
        if (!QFileInfo::exists(parent) && !QDir().mkpath(parent)) {
            return false;
        }
        if (::mkdir(encoded(path).constData(), 0700) != 0 && errno != EEXIST) {
            return false;
        }
    }
    struct stat status = {};
    return ::lstat(encoded(path).constData(), &status) == 0 && S_ISDIR(status.st_mode) && status.st_uid == ::getuid();
}

bool usable(const TrashFolder& folder)
{
    return privateFolder(folder.root) && privateFolder(folder.root + QStringLiteral("/files")) &&
           privateFolder(folder.root + QStringLiteral("/info"));
}

// The home trash for a file on the home's file system; else the trash at the top of the file's
// own file system: the shared $top/.Trash/$uid when the administrator made $top/.Trash (a sticky
// folder, no link), else $top/.Trash-$uid. Files never cross file systems on their way in.
std::optional<TrashFolder> trashFolderFor(const QString& path)
{
    // Qt's answer, as the rest of the application's data folders are (in a test it may be Qt's test
    // folder).
    const QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (dataHome.isEmpty()) {
        return std::nullopt;
    }
    const auto fileDevice = deviceOf(QFileInfo(path).path());
    if (fileDevice && fileDevice == deviceOf(dataHome)) {
        TrashFolder home{dataHome + QStringLiteral("/Trash"), {}};
        return usable(home) ? std::optional(home) : std::nullopt;
    }
    const QStorageInfo storage(QFileInfo(path).path());
    if (!storage.isValid()) {
        return std::nullopt;
    }
    const QString top = QDir::cleanPath(storage.rootPath());
    const QString userId = QString::number(::getuid());
    struct stat shared = {};
    const QString sharedPath = top + QStringLiteral("/.Trash");
    if (::lstat(encoded(sharedPath).constData(), &shared) == 0 && S_ISDIR(shared.st_mode) &&
        (shared.st_mode & S_ISVTX)) {
        TrashFolder own{sharedPath + u'/' + userId, top};
        if (usable(own)) {
            return own;
        }
    }
    TrashFolder own{top + QStringLiteral("/.Trash-") + userId, top};
    return usable(own) ? std::optional(own) : std::nullopt;
}

// The record's Path: relative to the top of a file system's own trash, escaped as in URLs.
QByteArray recordPath(const QString& absolutePath, const TrashFolder& folder)
{
    const QString path = folder.top.isEmpty() ? absolutePath : QDir(folder.top).relativeFilePath(absolutePath);
    return QUrl::toPercentEncoding(path, "/");
}

// The n-th name tried for a file: its own, then "name.2.ext", "name.3.ext", ...
QString candidateName(const QFileInfo& file, int number)
{
    if (number == 1) {
        return file.fileName();
    }
    const QString base = file.completeBaseName().isEmpty() ? file.fileName() : file.completeBaseName();
    const QString suffix = file.completeBaseName().isEmpty() ? QString() : file.completeSuffix();
    return suffix.isEmpty() ? QStringLiteral("%1.%2").arg(base).arg(number)
                            : QStringLiteral("%1.%2.%3").arg(base).arg(number).arg(suffix);
}

} // namespace

Result<QString> FreedesktopTrash::moveToTrash(const QString& path)
{
    const QFileInfo file(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
    if (!file.exists() && !file.isSymLink()) {
        return Unexpected(moveError(path, CocoaError::FileNoSuchFile));
    }
    const auto folder = trashFolderFor(file.absoluteFilePath());
    if (!folder) {
        return Unexpected(moveError(path, CocoaError::FileWriteNoPermission));
    }
    const QByteArray record = "[Trash Info]\nPath=" + recordPath(file.absoluteFilePath(), *folder) + "\nDeletionDate=" +
                              QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddThh:mm:ss")).toUtf8() +
                              "\n";
    for (int number = 1; number < 10000; ++number) {
        const QString name = candidateName(file, number);
        const QString infoPath = folder->root + QStringLiteral("/info/") + name + QStringLiteral(".trashinfo");
        const QString trashedPath = folder->root + QStringLiteral("/files/") + name;
        // Creating the record claims the name, so that two programs never pick the same one.
        const int descriptor = ::open(encoded(infoPath).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (descriptor < 0) {
            if (errno == EEXIST) {
                continue;
            }
            return Unexpected(moveError(path, CocoaError::FileWriteNoPermission));
        }
        const bool written = ::write(descriptor, record.constData(), size_t(record.size())) == record.size();
        const bool closed = ::close(descriptor) == 0;
        struct stat existing = {};
        if (::lstat(encoded(trashedPath).constData(), &existing) == 0) {
            // A file without its record: leave it, take the next name.
            ::unlink(encoded(infoPath).constData());
            continue;
        }
        if (!written || !closed ||
            ::rename(encoded(file.absoluteFilePath()).constData(), encoded(trashedPath).constData()) != 0) {
            ::unlink(encoded(infoPath).constData());
            return Unexpected(moveError(path));
        }
        return trashedPath;
    }
    return Unexpected(moveError(path));
}

bool FreedesktopTrash::isInTrash(const QUrl& url) const
{
    return FileUtilities::isURLInTrash(url);
}

} // namespace nvl
