/*
 * Uploads one file as an operation that ends asynchronously. main() looks up the server, opens a
 * connection with this object as its delegate and starts the write; progress, errors and
 * completion then come back through the delegate methods. The endings pass through
 * finishAndReportError(), where the first one wins. The mutex guards the texts, the error and the
 * connection pointer, which cancel() and the getters may touch while the upload runs.
 */
#include "publishing/NVLFileUploadOperation.h"

#include "library/NVLLibraryManager.h"
#include "model/publishing/NVLServer.h"
#include "publishing/NVLSessionPasswords.h"

#include "platform/foundation/GuiThreadQuestion.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/store/ManagedObjectContext.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLocale>

namespace {

QString translated(const char* text)
{
    return QCoreApplication::translate("Localizable", text);
}

// The transport's "No password provided." says nothing of where a password comes from: nothing
// asks for one here, so the error says how to give one.
nvl::Error withPasswordAdvice(const nvl::Error& error)
{
    // Only the bare missing-password error is reworded. One with an underlying error passes
    // unchanged, since that cause would be lost in the new error.
    if (error.domain() != NVLPublishingErrorDomain || error.code() != NVLPublishingError::NoPassword ||
        error.underlyingError()) {
        return error;
    }
    return nvl::Error(error.domain(), error.code(),
                      translated("No password provided. Type the server’s password in the feed’s Settings tab, or "
                                 "publish the feed once and enter the password when asked, then upload again."));
}

QString binaryByteCount(qint64 bytes)
{
    return QLocale::system().formattedDataSize(qMax<qint64>(0, bytes), 2, QLocale::DataSizeIecFormat);
}

} // namespace

// The passwords are collected now, from the main context, so that a later request by the
// connection is a plain lookup.
NVLFileUploadOperation::NVLFileUploadOperation(std::shared_ptr<NVLPublishFileUpload> upload,
                                               NVLLibraryManager* libraryManager, NVLPublishLog* log)
    : m_upload(std::move(upload)), m_log(log), m_privateContext(libraryManager->newBackgroundContext()),
      m_passwords(NVLSessionPasswords::forUploads(libraryManager->mainContext(), {m_upload})),
      m_description(translated("Preparing to upload file…"))
{
}

NVLFileUploadOperation::~NVLFileUploadOperation()
{
    // The connection may be held elsewhere and outlive this object, so it must not keep a pointer
    // to it.
    if (m_serverConnection) {
        m_serverConnection->setDelegate(nullptr);
    }
}

std::optional<nvl::Error> NVLFileUploadOperation::operationError() const
{
    QMutexLocker locker(&m_mutex);
    return m_operationError;
}

QString NVLFileUploadOperation::localizedDescription() const
{
    QMutexLocker locker(&m_mutex);
    return m_description;
}

QString NVLFileUploadOperation::localizedAdditionalDescription() const
{
    QMutexLocker locker(&m_mutex);
    return m_additionalDescription;
}

void NVLFileUploadOperation::updateAdditionalDescription()
{
    {
        QMutexLocker locker(&m_mutex);
        m_additionalDescription =
            translated("%1 of %2").arg(binaryByteCount(m_completedBytes.load()), binaryByteCount(m_totalBytes.load()));
    }
    // Emitted after the lock is released: a directly connected slot that reads the description
    // takes the same mutex.
    Q_EMIT progressChanged();
}

void NVLFileUploadOperation::main()
{
    const QFileInfo file(m_upload->fileURL().toLocalFile());
    // A path that is no regular file does not stop the upload here; the total and the description
    // just keep their earlier values.
    if (file.isFile()) {
        {
            QMutexLocker locker(&m_mutex);
            m_description = file.fileName();
        }
        m_totalBytes.store(file.size());
        updateAdditionalDescription();
    }
    std::shared_ptr<NVLServerConnection> connection;
    if (m_privateContext) {
        // The server object belongs to the private context and is used only inside this block. An
        // unknown ID or an object of another type leaves the connection null, which is reported
        // below.
        m_privateContext->performAndWait([&] {
            auto object = m_privateContext->existingObjectWithID(m_upload->serverID);
            if (auto* server = object ? dynamic_cast<NVLServer*>(*object) : nullptr) {
                connection = NVLServerConnection::connectionForServer(server, m_log);
            }
        });
    }
    if (!connection) {
        finishAndReportError(nvl::Error(NVLPublishingErrorDomain, NVLPublishingError::ConnectionFailed,
                                        translated("The server of this upload cannot be reached.")));
        return;
    }
    // Set before the write starts, so that no callback is missed.
    connection->setDelegate(this);
    {
        QMutexLocker locker(&m_mutex);
        m_serverConnection = connection;
    }
    // A true result means only that the write has begun. main() then returns without finishing,
    // and a delegate callback ends the operation.
    auto started = connection->writeFiles({m_upload});
    if (!started) {
        finishAndReportError(withPasswordAdvice(started.error()));
    } else if (!*started) {
        finishAndReportError(nvl::Error(NVLPublishingErrorDomain, NVLPublishingError::ConnectionFailed,
                                        translated("The file cannot be written to the server.")));
    }
}

void NVLFileUploadOperation::connectionDidProcessDataOfLength(NVLServerConnection*, quint64 length)
{
    m_completedBytes.fetch_add(qint64(length));
    updateAdditionalDescription();
}

void NVLFileUploadOperation::connectionDidEncounterError(NVLServerConnection*, const nvl::Error& error)
{
    finishAndReportError(withPasswordAdvice(error));
}

QString NVLFileUploadOperation::connectionGetPasswordForServer(NVLServerConnection* connection,
                                                               const nvl::ManagedObjectID&)
{
    return m_passwords.value(connection->serverIdentifier());
}

void NVLFileUploadOperation::connectionDidFinishUploading(NVLServerConnection*)
{
    finishAndReportError(std::nullopt);
}

void NVLFileUploadOperation::connectionDidCancel(NVLServerConnection*)
{
    // Cancelling counts as an end without an error.
    finishAndReportError(std::nullopt);
}

bool NVLFileUploadOperation::secureFTPConnectionShouldAcceptHostKey(NVLSecureFTPConnection*, const QString& host,
                                                                    const QString& keyType, const QString& fingerprint)
{
    // With nobody to ask, or after a cancel, the key is refused and the connection is not made on
    // trust.
    if (!m_hostKeyQuestion || isCancelled()) {
        return false;
    }
    return nvl::askOnGuiThread<bool>(
        [question = m_hostKeyQuestion, host, keyType, fingerprint](std::function<void(bool)> answer) {
            question(host, keyType, fingerprint, std::move(answer));
        },
        false, [this] { return isCancelled(); });
}

void NVLFileUploadOperation::cancel()
{
    if (isCancelled()) {
        return;
    }
    // Comes before the connection is told, so that an error caused by the cancelling already finds
    // isCancelled() true and is dropped.
    nvl::Operation::cancel();
    {
        QMutexLocker locker(&m_mutex);
        m_additionalDescription = translated("Cancelling…");
    }
    Q_EMIT progressChanged();
    std::shared_ptr<NVLServerConnection> connection;
    {
        QMutexLocker locker(&m_mutex);
        // Copied under the lock but cancelled outside it, because the connection may answer at
        // once through connectionDidCancel(), which ends up taking this mutex.
        connection = m_serverConnection;
    }
    if (connection) {
        connection->cancel();
    }
}

void NVLFileUploadOperation::finishAndReportError(const std::optional<nvl::Error>& error)
{
    // The exchange lets a single caller through, even if an error and a completion arrive together
    // on different threads; finish() therefore runs once.
    if (m_ended.exchange(true)) {
        return;
    }
    {
        QMutexLocker locker(&m_mutex);
        m_operationError = isCancelled() ? std::nullopt : error;
        if (m_serverConnection) {
            // Detached so that late callbacks no longer reach an operation that has ended.
            m_serverConnection->setDelegate(nullptr);
        }
    }
    finish();
}
