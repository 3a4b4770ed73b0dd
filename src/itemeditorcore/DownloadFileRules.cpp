/*
 * Holds the decisions behind a file download: which addresses qualify, what the progress display
 * shows, which statuses are errors and how the finished file reaches its destination. For each
 * report, counted first reduces the raw byte counts by status, and its result has the form
 * progress takes. At the end moveFileIntoPlace tries a plain rename and falls back to
 * copyIntoPlace only when source and target lie on different file systems. The functions share no
 * state, and failed system calls come back as POSIX errors carrying a path.
 */
#include "itemeditorcore/DownloadFileRules.h"

#include "platform/net/HTTPStatus.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The process's umask, read without changing it (umask(2) would, for every thread at once).
mode_t currentUmask()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        while (!status.atEnd()) {
            const QByteArray line = status.readLine();
            if (line.startsWith("Umask:")) {
                bool ok = false;
                const uint mask = line.mid(6).trimmed().toUInt(&ok, 8);
                if (ok) {
                    return mode_t(mask);
                }
            }
        }
    }
    // A mask of 022 turns 0666 into 0644: the owner may write, everyone may read.
    return 022;
}

// The downloaded file was private while it was temporary; in its place it gets what any new file
// of the person's would.
void giveOrdinaryPermissions(int descriptor)
{
    ::fchmod(descriptor, 0666 & ~currentUmask());
}

nvl::Error writeError(int error, const QString& path)
{
    return nvl::Error::posix(error, path);
}

// Copies source into a new file beside target and renames it over target.
nvl::Result<void> copyIntoPlace(const QString& source, const QString& target)
{
    const QFileInfo targetInfo(target);
    const QByteArray sourceName = QFile::encodeName(source);
    // O_CLOEXEC keeps the descriptor from leaking into a program that another thread may start
    // meanwhile.
    const int input = ::open(sourceName.constData(), O_RDONLY | O_CLOEXEC);
    if (input < 0) {
        return nvl::Unexpected(writeError(errno, source));
    }
    QByteArray temporaryName;
    int output = -1;
    // O_EXCL makes the open fail with EEXIST when the name is taken, so only that error draws
    // another random name, at most 100 times. Any other error, such as a missing folder, would
    // repeat and ends the loop.
    for (int attempt = 0; attempt < 100 && output < 0; ++attempt) {
        const QString name = QStringLiteral(".%1.%2")
                                 .arg(targetInfo.fileName())
                                 .arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'));
        // The temporary file lies in the target's own folder, so the final rename stays within one
        // file system and can replace the target in one step.
        temporaryName = QFile::encodeName(targetInfo.dir().filePath(name));
        // The kernel applies the umask to 0666 here, so the copy needs no fchmod of its own.
        output = ::open(temporaryName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (output < 0 && errno != EEXIST) {
            break;
        }
    }
    if (output < 0) {
        // errno is saved first because close may overwrite it.
        const int error = errno;
        ::close(input);
        return nvl::Unexpected(writeError(error, target));
    }
    // The error number is passed by value, so the caller's errno is read before close and unlink
    // can change it. This may be used only while both descriptors are open.
    auto fail = [&](int error) {
        ::close(input);
        ::close(output);
        ::unlink(temporaryName.constData());
        return nvl::Unexpected(writeError(error, target));
    };
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    for (;;) {
        const ssize_t count = ::read(input, buffer.data(), size_t(buffer.size()));
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            return fail(errno);
        }
        if (count == 0) {
            break;
        }
        // write may accept fewer bytes than asked. If 1000 were read and 600 written, the next
        // round starts at offset 600 with 400 left.
        for (ssize_t written = 0; written < count;) {
            const ssize_t step = ::write(output, buffer.constData() + written, size_t(count - written));
            if (step < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return fail(errno);
            }
            written += step;
        }
    }
    // close can report a write error that was delayed until now, so it is checked before the
    // rename; otherwise an incomplete copy could replace a good target. The fail helper is not
    // used because it would close the same descriptor a second time.
    if (::close(output) != 0) {
        output = -1;
        const int error = errno;
        ::close(input);
        ::unlink(temporaryName.constData());
        return nvl::Unexpected(writeError(error, target));
    }
    ::close(input);
    // Up to this point the target is untouched. The source is unlinked only after the rename has
    // succeeded, so a failure leaves the download where it was.
    if (std::rename(temporaryName.constData(), QFile::encodeName(target).constData()) != 0) {
        const int error = errno;
        ::unlink(temporaryName.constData());
        return nvl::Unexpected(writeError(error, target));
    }
    ::unlink(sourceName.constData());
    return {};
}

} // namespace

namespace DownloadFileRules {

nvl::Error statusError(int status)
{
    return nvl::Error(ErrorDomain, HTTPStatusError, nvl::HTTPStatus::capitalizedReasonPhrase(status));
}

bool isDownloadableURL(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    // The host test refuses addresses such as "http:/file.mp3", which have the right scheme but
    // name no server.
    return url.isValid() && !url.host().isEmpty() &&
           (scheme == QLatin1StringView("http") || scheme == QLatin1StringView("https"));
}

Progress progress(qint64 received, qint64 expected, const QLocale& locale)
{
    Progress result;
    const QString receivedText = locale.formattedDataSize(std::max<qint64>(received, 0));
    // This return also keeps the division below from seeing a zero. With nothing received yet the
    // text stays empty rather than showing a size of zero.
    if (expected <= 0) {
        result.busy = true;
        result.text = received > 0 ? receivedText : QString();
        return result;
    }
    result.busy = false;
    // 1,500,000 of 20,000,000 bytes gives 75. The clamp holds the bar at 1000 when more arrives
    // than was announced.
    result.permille = int(std::clamp<qint64>(received * 1000 / expected, 0, 1000));
    //: The bytes downloaded so far and the whole length, as in "1.5 MB of 20 MB".
    result.text = QCoreApplication::translate("NVLDownloadFileController", "%1 of %2")
                      .arg(receivedText, locale.formattedDataSize(expected));
    return result;
}

Count counted(int status, qint64 received, qint64 expected)
{
    // A status of 0 is below 400 and passes its counts through. A 404 with 512 bytes gives {0,
    // -1}, which progress shows as a busy bar without text.
    if (isFailureStatus(status)) {
        return {};
    }
    return {received, expected};
}

nvl::Result<void> moveFileIntoPlace(const QString& source, const QString& target)
{
    const QByteArray sourceName = QFile::encodeName(source);
    // The permissions are set through a descriptor before the rename, so the file never appears at
    // the target with its private mode.
    if (const int descriptor = ::open(sourceName.constData(), O_RDONLY | O_CLOEXEC); descriptor >= 0) {
        giveOrdinaryPermissions(descriptor);
        ::close(descriptor);
    } else {
        return nvl::Unexpected(writeError(errno, source));
    }
    // rename(2) replaces a file at the target in one step; QFile::rename would refuse it.
    if (std::rename(sourceName.constData(), QFile::encodeName(target).constData()) == 0) {
        return {};
    }
    // EXDEV means the two paths are on different file systems, the one failure that a copy can get
    // round. Others, such as a denied folder, are returned as they are.
    if (errno != EXDEV) {
        return nvl::Unexpected(writeError(errno, target));
    }
    return copyIntoPlace(source, target);
}

} // namespace DownloadFileRules
