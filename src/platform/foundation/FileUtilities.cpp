/*
 * Reads and writes whole files with errors worded for the user, and answers questions about data,
 * temporary and trash folders. Writing goes through a temporary file that replaces the target only
 * at commit. Reading first makes sure that the path names a regular file, then applies the size
 * cap to the bytes that really arrive. The trash test climbs from the file's canonical path
 * towards the root and compares each step with the known trash locations. Failed reads and writes
 * come back as an Error that holds the path.
 */
#include "platform/foundation/FileUtilities.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

namespace nvl::FileUtilities {

namespace {

constexpr qint64 ReadChunkSize = 64 * 1024;

QString translate(const char* text)
{
    return QCoreApplication::translate("FileUtilities", text);
}

Error fileError(int code, const QString& description, const QString& path, const QString& reason = {})
{
    Error error(ErrorDomain::Cocoa, code, description);
    error.setUserInfoValue(ErrorKey::FilePath, path);
    if (!reason.isEmpty())
        error.setUserInfoValue(ErrorKey::LocalizedFailureReason, reason);
    return error;
}

// Words the failure from file.error(), so it must run before anything else changes the file's
// error state. Qt's own text is kept as the failure reason.
Error writeError(const QSaveFile& file, const QString& path)
{
    const QFileInfo info(path);
    const QString name = info.fileName();
    const QString folder = info.absoluteDir().dirName();
    switch (file.error()) {
    case QFileDevice::ResourceError:
        return fileError(CocoaError::FileWriteOutOfSpace,
                         translate("The file “%1” couldn’t be saved because there isn’t enough space.").arg(name), path,
                         file.errorString());
    case QFileDevice::PermissionsError:
        return fileError(
            CocoaError::FileWriteNoPermission,
            translate("You don’t have permission to save the file “%1” in the folder “%2”.").arg(name, folder), path,
            file.errorString());
    default:
        // A refused open can arrive as a plain OpenError, so the folder's writability decides
        // whether it is reported as missing permission or as an unknown failure.
        if (file.error() == QFileDevice::OpenError && !QFileInfo(info.absolutePath()).isWritable())
            return fileError(
                CocoaError::FileWriteNoPermission,
                translate("You don’t have permission to save the file “%1” in the folder “%2”.").arg(name, folder),
                path, file.errorString());
        return fileError(CocoaError::FileWriteUnknown,
                         translate("The file “%1” couldn’t be saved in the folder “%2”.").arg(name, folder), path,
                         file.errorString());
    }
}

struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
};

// Uses stat(), so symbolic links are followed. When it fails, identity and mode keep their old
// values and must not be relied on.
bool identify(const QString& path, FileIdentity& identity, mode_t* mode = nullptr)
{
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return false;
    identity = {status.st_dev, status.st_ino};
    if (mode)
        *mode = status.st_mode;
    return true;
}

// A folder is the top of a mount when its parent lies on another device, or when it is its own
// parent (the root).
bool isMountPoint(const QString& path)
{
    FileIdentity folder;
    FileIdentity parent;
    if (!identify(path, folder) || !identify(path + QStringLiteral("/.."), parent))
        return false;
    // The inodes are compared only once the devices agree, since inode numbers are unique only
    // within one device. For "/" the parent path is "//..", which is the root again, so both
    // inodes match.
    return folder.device != parent.device || folder.inode == parent.inode;
}

// Works on the text alone: "/a/b" gives "/a", while "/a" and "/" both give "/".
QString parentPath(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

QString lastComponent(const QString& path)
{
    return path.mid(path.lastIndexOf(u'/') + 1);
}

} // namespace

Result<void> writeFileAtomically(const QString& path, const QByteArray& data)
{
    const QFileInfo info(path);
    const QString folder = info.absolutePath();
    if (!QDir().mkpath(folder)) {
        return Unexpected(fileError(CocoaError::FileWriteUnknown,
                                    translate("The folder “%1” couldn’t be created.").arg(QDir(folder).dirName()),
                                    path));
    }
    QSaveFile file(info.absoluteFilePath());
    if (!file.open(QIODevice::WriteOnly))
        return Unexpected(writeError(file, path));
    if (file.write(data) != data.size()) {
        // The error is built before cancelWriting(), which puts an error of its own on the file
        // and would hide the real cause.
        const Error error = writeError(file, path);
        file.cancelWriting();
        return Unexpected(error);
    }
    if (!file.commit())
        return Unexpected(writeError(file, path));
    return ok();
}

QString privateTemporaryFolder()
{
    // The static is set up once, so after a failed creation later calls also answer an empty path
    // instead of trying again.
    static QTemporaryDir folder(QDir(QDir::tempPath()).filePath(QStringLiteral("nivolo-XXXXXX")));
    return folder.isValid() ? folder.path() : QString();
}

namespace {

// The path's file when it is one regular file (QFileInfo follows links): folders, pipes and
// devices are refused, and opening a pipe could block for ever.
Result<QFileInfo> regularFileInfo(const QString& path)
{
    const QFileInfo info(path);
    const QString name = info.fileName();
    if (!info.exists()) {
        return Unexpected(
            fileError(CocoaError::FileReadNoSuchFile,
                      translate("The file “%1” couldn’t be opened because there is no such file.").arg(name), path));
    }
    if (!info.isFile()) {
        return Unexpected(
            fileError(CocoaError::FileReadUnknown,
                      translate("The file “%1” couldn’t be opened because it isn’t a regular file.").arg(name), path));
    }
    return info;
}

} // namespace

Result<QString> regularFileForURL(const QUrl& url)
{
    if (!url.isLocalFile()) {
        return Unexpected(fileError(CocoaError::FileReadUnknown,
                                    translate("“%1” isn’t a file on this computer.").arg(url.toDisplayString()),
                                    url.toString()));
    }
    const Result<QFileInfo> info = regularFileInfo(url.toLocalFile());
    if (!info) {
        return Unexpected(info.error());
    }
    return info->canonicalFilePath();
}

Result<QByteArray> readFile(const QString& path, qint64 maxBytes)
{
    const Result<QFileInfo> regular = regularFileInfo(path);
    if (!regular) {
        return Unexpected(regular.error());
    }
    const QFileInfo& info = *regular;
    const QString name = info.fileName();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (file.error() == QFileDevice::PermissionsError || !info.isReadable()) {
            return Unexpected(fileError(
                CocoaError::FileReadNoPermission,
                translate("The file “%1” couldn’t be opened because you don’t have permission to view it.").arg(name),
                path, file.errorString()));
        }
        return Unexpected(fileError(CocoaError::FileReadUnknown,
                                    translate("The file “%1” couldn’t be opened.").arg(name), path,
                                    file.errorString()));
    }
    const auto tooLarge = [&] {
        return Unexpected(fileError(CocoaError::FileReadTooLarge,
                                    translate("The file “%1” couldn’t be opened because it is too large.").arg(name),
                                    path,
                                    translate("The file is larger than %1 bytes.").arg(std::max<qint64>(0, maxBytes))));
    };
    // An early refusal by the reported size, before anything is read. A file that reports 0 passes
    // and is held to the cap by the loop.
    if (maxBytes < 0 || file.size() > maxBytes)
        return tooLarge();

    // Read in chunks rather than trusting the size: files in /proc report 0, others may grow.
    QByteArray contents;
    contents.reserve(static_cast<qsizetype>(file.size()));
    for (;;) {
        // Asks for up to one byte more than the cap allows, so a file of exactly maxBytes can be
        // told from a longer one. With maxBytes 100 and 100 bytes already read, wanted is 1: no
        // byte means the end, while one more makes 101 and the file is refused.
        const qint64 wanted = std::min<qint64>(ReadChunkSize, maxBytes - contents.size() + 1);
        const QByteArray chunk = file.read(wanted);
        if (chunk.isEmpty())
            break;
        contents.append(chunk);
        if (contents.size() > maxBytes)
            return tooLarge();
    }
    // An empty chunk ends the loop both at the end of the file and on a read error. Without this
    // check a partial read would be returned as the whole contents.
    if (file.error() != QFileDevice::NoError) {
        return Unexpected(fileError(CocoaError::FileReadUnknown,
                                    translate("The file “%1” couldn’t be opened.").arg(name), path,
                                    file.errorString()));
    }
    return contents;
}

QString xdgDataHome()
{
    // XDG base directories must be absolute; a relative value is ignored.
    const QString configured = qEnvironmentVariable("XDG_DATA_HOME");
    if (!configured.isEmpty() && QDir::isAbsolutePath(configured))
        return QDir::cleanPath(configured);
    return QDir::homePath() + QStringLiteral("/.local/share");
}

bool isURLInTrash(const QUrl& url)
{
    if (!url.isLocalFile())
        return false;
    const QString target = QFileInfo(url.toLocalFile()).canonicalFilePath();
    if (target.isEmpty())
        return false;

    // Made canonical like the target, so a linked trash folder still compares equal. It is empty
    // when that folder doesn't exist, hence the isEmpty() test in the loop.
    const QString homeTrash = QFileInfo(xdgDataHome() + QStringLiteral("/Trash")).canonicalFilePath();
    const QString userId = QString::number(::getuid());
    const QString topTrashName = QStringLiteral(".Trash-") + userId;

    // Walk up from the file: it is in a trash when one of its folders (or itself) is one.
    QString current = target;
    // For user 1000 and /mnt/usb/.Trash-1000/files/a.txt, the climb passes "files" and reaches
    // ".Trash-1000". If /mnt/usb is a mount point, the answer is true; a folder of that name
    // elsewhere doesn't count.
    for (;;) {
        if (!homeTrash.isEmpty() && current == homeTrash)
            return true;
        const QString parent = parentPath(current);
        const QString name = lastComponent(current);
        if (name == topTrashName && isMountPoint(parent))
            return true;
        // The user's folder lies one level deeper here, so the mount test takes the grandparent:
        // /mnt/usb for /mnt/usb/.Trash/1000.
        if (name == userId && lastComponent(parent) == QStringLiteral(".Trash") && isMountPoint(parentPath(parent))) {
            // A shared .Trash counts only with the sticky bit, so other users cannot swap it.
            FileIdentity identity;
            mode_t mode = 0;
            if (identify(parent, identity, &mode) && (mode & S_ISVTX))
                return true;
        }
        // The root is its own parent in parentPath(), so without this exit the loop would never
        // end.
        if (current == QStringLiteral("/"))
            return false;
        current = parent;
    }
}

} // namespace nvl::FileUtilities
