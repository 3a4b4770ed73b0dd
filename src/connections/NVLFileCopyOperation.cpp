#include "connections/NVLFileCopyOperation.h"

#include "platform/foundation/OperationQueue.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryFile>

#include <cerrno>
#include <cstdio>
#include <exception>

namespace {

nvl::Error fileError(const QString& path, const QString& text, int code)
{
    return nvl::Error(nvl::ErrorDomain::Cocoa, code, text, {{nvl::ErrorKey::FilePath, path}});
}

void onMainThread(const std::function<void()>& fn)
{
    nvl::OperationQueue::mainQueue()->addOperationWithBlockAndWaitUntilFinished(fn);
}

} // namespace

std::shared_ptr<NVLFileCopyOperation> NVLFileCopyOperation::fileCopyOperationToCopyFileAtURL(const QUrl& originalFileURL,
                                                                                             const QUrl& destinationFileURL)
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
        return nvl::Unexpected(fileError(source, QStringLiteral("The file “%1” doesn’t exist.").arg(sourceInfo.fileName()),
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
    quint64 copied = 0;
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    while (true) {
        const qint64 count = input.read(buffer.data(), buffer.size());
        if (count < 0) {
            return nvl::Unexpected(fileError(source, input.errorString(), nvl::CocoaError::FileReadUnknown));
        }
        if (count == 0) {
            break;
        }
        if (output.write(buffer.constData(), count) != count) {
            return nvl::Unexpected(fileError(destination, output.errorString(), nvl::CocoaError::FileWriteUnknown));
        }
        copied += quint64(count);
    }
    output.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                          QFileDevice::ReadOther);
    if (!output.flush()) {
        return nvl::Unexpected(fileError(destination, output.errorString(), nvl::CocoaError::FileWriteUnknown));
    }
    // rename() replaces the destination in one step (a symbolic link there is replaced itself,
    // never followed).
    if (std::rename(QFile::encodeName(output.fileName()).constData(), QFile::encodeName(destination).constData()) != 0) {
        return nvl::Unexpected(nvl::Error::posix(errno, destination));
    }
    output.setAutoRemove(false);
    return copied;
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
    onMainThread([&] { delegate->fileCopyOperationDidStart(this); });
    nvl::Result<quint64> copied = nvl::Unexpected(nvl::Error());
    try {
        copied = copyFile(m_originalFileURL.toLocalFile(), m_destinationFileURL.toLocalFile());
    } catch (const std::exception& exception) {
        copied = nvl::Unexpected(nvl::Error(NVLFileCopyOperationErrorDomain, 1001, QString::fromLocal8Bit(exception.what())));
    }
    if (!copied) {
        onMainThread([&] { delegate->fileCopyOperationDidEncounterError(this, copied.error()); });
        return;
    }
    onMainThread([&] { delegate->fileCopyOperationDidCopyDataOfLength(this, *copied); });
    if (!isCancelled()) {
        onMainThread([&] { delegate->fileCopyOperationDidEnd(this); });
    }
}
