#include "connections/NVLFileCopyOperation.h"

#include "platform/foundation/OperationQueue.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <unistd.h>

namespace {

nvl::Error fileError(const QString& path, const QString& text, int code)
{
    return nvl::Error(nvl::ErrorDomain::Cocoa, code, text, {{nvl::ErrorKey::FilePath, path}});
}

// The bytes of input appended to output. The kernel copies them itself where it can (no trip
// through this process: buys most of "ratio publish-folder"), else they go through a buffer.
std::expected<quint64, QString> copyContents(QFile& input, QFile& output)
{
    quint64 copied = 0;
    while (true) {
        const ssize_t count = ::copy_file_range(input.handle(), nullptr, output.handle(), nullptr, 1 << 30, 0);
        if (count == 0) {
            return copied;
        }
        if (count < 0) {
            if (copied == 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
                break;
            }
            return std::unexpected(QString::fromLocal8Bit(std::strerror(errno)));
        }
        copied += quint64(count);
    }
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    while (true) {
        const qint64 count = input.read(buffer.data(), buffer.size());
        if (count < 0) {
            return std::unexpected(input.errorString());
        }
        if (count == 0) {
            return copied;
        }
        // Written straight to the descriptor: Qt's own buffer loses errno's reason (a full disk
        // came back as "Unknown error").
        qint64 written = 0;
        while (written < count) {
            const ssize_t part = ::write(output.handle(), buffer.constData() + written, size_t(count - written));
            if (part < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return std::unexpected(QString::fromLocal8Bit(std::strerror(errno)));
            }
            written += part;
        }
        copied += quint64(count);
    }
}

void onMainThread(const std::function<void()>& fn)
{
    nvl::OperationQueue::mainQueue()->addOperationWithBlockAndWaitUntilFinished(fn);
}

} // namespace

std::shared_ptr<NVLFileCopyOperation>
NVLFileCopyOperation::fileCopyOperationToCopyFileAtURL(const QUrl& originalFileURL, const QUrl& destinationFileURL)
{
    auto operation = std::make_shared<NVLFileCopyOperation>();
    operation->m_originalFileURL = originalFileURL;
    operation->m_destinationFileURL = destinationFileURL;
    return operation;
}

nvl::Result<quint64> NVLFileCopyOperation::copyFile(const QString& source, const QString& destination)
{
    const QFileInfo sourceInfo(source);
    if (!sourceInfo.isFile()) {
        return nvl::Unexpected(fileError(source,
                                         QStringLiteral("The file “%1” doesn’t exist.").arg(sourceInfo.fileName()),
                                         nvl::CocoaError::FileReadNoSuchFile));
    }
    QFile input(source);
    if (!input.open(QIODevice::ReadOnly)) {
        return nvl::Unexpected(fileError(source, input.errorString(), nvl::CocoaError::FileReadNoPermission));
    }
    const QFileInfo destinationInfo(destination);
    QTemporaryFile output(destinationInfo.absolutePath() + QStringLiteral("/.") + destinationInfo.fileName() +
                          QStringLiteral(".XXXXXX"));
    if (!output.open()) {
        return nvl::Unexpected(fileError(destination, output.errorString(), nvl::CocoaError::FileWriteNoPermission));
    }
    auto copied = copyContents(input, output);
    if (!copied) {
        return nvl::Unexpected(fileError(destination, copied.error(), nvl::CocoaError::FileWriteUnknown));
    }
    output.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                          QFileDevice::ReadOther);
    if (!output.flush()) {
        return nvl::Unexpected(fileError(destination, output.errorString(), nvl::CocoaError::FileWriteUnknown));
    }
    // rename() replaces the destination in one step (a symbolic link there is replaced itself,
    // never followed).
    if (std::rename(QFile::encodeName(output.fileName()).constData(), QFile::encodeName(destination).constData()) !=
        0) {
        return nvl::Unexpected(nvl::Error::posix(errno, destination));
    }
    output.setAutoRemove(false);
    return *copied;
}

void NVLFileCopyOperation::main()
{
    std::shared_ptr<NVLFileCopyOperationDelegate> delegate = m_delegate;
    if (!delegate) {
        return;
    }
    // The delegate (a connection that owns the queue running this copy) lets go of it on the GUI
    // thread, never on the queue's own thread, which its destruction waits for.
    const auto release = qScopeGuard([this, &delegate] {
        m_delegate.reset();
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [held = std::move(delegate)] {}, Qt::QueuedConnection);
    });
    // The start and the byte count need no answer: they go ahead on the GUI thread's queue, which
    // keeps their order, and only the end is waited for.
    nvl::OperationQueue::mainQueue()->addOperationWithBlock([delegate, self = shared_from_this()] {
        delegate->fileCopyOperationDidStart(static_cast<NVLFileCopyOperation*>(self.get()));
    });
    nvl::Result<quint64> copied = nvl::Unexpected(nvl::Error());
    try {
        copied = copyFile(m_originalFileURL.toLocalFile(), m_destinationFileURL.toLocalFile());
    } catch (const std::exception& exception) {
        copied = nvl::Unexpected(
            nvl::Error(NVLFileCopyOperationErrorDomain, 1001, QString::fromLocal8Bit(exception.what())));
    }
    if (!copied) {
        onMainThread([&] { delegate->fileCopyOperationDidEncounterError(this, copied.error()); });
        return;
    }
    nvl::OperationQueue::mainQueue()->addOperationWithBlock([delegate, self = shared_from_this(), length = *copied] {
        delegate->fileCopyOperationDidCopyDataOfLength(static_cast<NVLFileCopyOperation*>(self.get()), length);
    });
    // The end is not waited for: the next copy of the queue starts while the GUI thread hears of
    // this one (the thread hop per file was most of the overhead in "ratio publish-folder").
    if (!isCancelled()) {
        nvl::OperationQueue::mainQueue()->addOperationWithBlock([delegate, self = shared_from_this()] {
            delegate->fileCopyOperationDidEnd(static_cast<NVLFileCopyOperation*>(self.get()));
        });
    }
}
