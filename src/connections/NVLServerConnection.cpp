/*
 * Chooses the transport for a server's protocol and gives the transports their common base: copied
 * settings, the password lookup, the job state and the delivery of reports to the delegate. A
 * transport records its mode, path and batch through the setters, asks for the password when a
 * request needs one, and reports through the main queue, either waiting for the delegate or
 * posting without a wait. One mutex guards the path, the current job, the batch and the password,
 * while the delegate pointer and the mode are atomics.
 */
#include "connections/NVLServerConnection.h"

#include "connections/NVLAmazonS3Connection.h"
#include "connections/NVLCURLFTPConnection.h"
#include "connections/NVLFileExportConnection.h"
#include "connections/NVLPublishLog.h"
#include "connections/NVLSecureFTPConnection.h"
#include "connections/NVLWebDAVConnection.h"
#include "model/publishing/NVLServer.h"

#include "platform/foundation/OperationQueue.h"
#include "platform/foundation/UserDefaults.h"

#include <QCoreApplication>
#include <QThread>

NVLServerConnection::NVLServerConnection(NVLServer* server, NVLPublishLog* log) : m_log(log)
{
    if (m_log) {
        m_log->startLogForServer(server);
    }
    m_serverID = server->objectID();
    m_serverIdentifier = server->identifier();
    m_URL = server->URL();
    m_userName = server->userName();
    // Only protocols that log in keep a password (reading it may ask the keychain).
    if (server->isPasswordRequired()) {
        if (auto password = server->readPassword()) {
            m_password = *password;
        } else {
            // The error is kept instead of ending construction, since the delegate may still
            // supply a password when a request asks for one.
            m_passwordError = password.error();
        }
    }
    m_protocol = server->protocol();
    m_debugMode = nvl::UserDefaults::standardUserDefaults().boolForKey(QStringLiteral("ServerDebug"));
}

NVLServerConnection::~NVLServerConnection() = default;

std::shared_ptr<NVLServerConnection> NVLServerConnection::connectionForServer(NVLServer* server, NVLPublishLog* log)
{
    if (!server) {
        return nullptr;
    }
    switch (server->protocol()) {
    case NVLServer::FTPProtocol:
    case NVLServer::FTPWithTLSProtocol:
        // Each transport goes straight into a shared_ptr, which sets up the weak reference that
        // weak_from_this in postToDelegate relies on.
        return std::shared_ptr<NVLServerConnection>(new NVLCURLFTPConnection(server, log));
    case NVLServer::SFTPProtocol:
        return std::shared_ptr<NVLServerConnection>(new NVLSecureFTPConnection(server, log));
    case NVLServer::FileExportProtocol:
        return std::shared_ptr<NVLServerConnection>(new NVLFileExportConnection(server, log));
    case NVLServer::WebDAVProtocol:
        return std::shared_ptr<NVLServerConnection>(new NVLWebDAVConnection(server, log));
    case NVLServer::AmazonS3Protocol:
        return std::shared_ptr<NVLServerConnection>(new NVLAmazonS3Connection(server, log));
    default:
        return nullptr;
    }
}

nvl::Result<bool> NVLServerConnection::listFilesAtPath(const QString&)
{
    return false;
}

nvl::Result<bool> NVLServerConnection::writeFiles(const NVLPublishFileUploads&)
{
    return false;
}

nvl::Result<bool> NVLServerConnection::createDirectoryAtPath(const QString&)
{
    return false;
}

nvl::Result<bool> NVLServerConnection::readFileAtPath(const QString&)
{
    return false;
}

void NVLServerConnection::writeLineToLog(const QString& line) const
{
    if (m_log) {
        m_log->writeLineToLog(line);
    }
}

// Tries the kept password first and then the delegate. A non-empty answer is kept, so the delegate
// is not asked again for later requests; an empty one is not, so the next request asks anew.
nvl::Result<QString> NVLServerConnection::passwordForRequest()
{
    {
        // The lock ends with this block, before the delegate is asked. The mutex is not recursive,
        // so a delegate that called path() on this connection while answering would block for
        // good.
        std::lock_guard lock(m_mutex);
        if (!m_password.isEmpty()) {
            return m_password;
        }
    }
    if (m_debugMode) {
        writeLineToLog(QStringLiteral("Getting password for server"));
    }
    QString answer;
    if (NVLServerConnectionDelegate* connectionDelegate = delegate()) {
        answer = connectionDelegate->connectionGetPasswordForServer(this, m_serverID);
    }
    if (answer.isEmpty()) {
        if (m_debugMode) {
            writeLineToLog(QStringLiteral("No password returned"));
        }
        if (m_passwordError) {
            // Both failures carry the code NoPassword, so a caller can test for one code; only the
            // text and the underlying error tell them apart.
            return nvl::Unexpected(nvl::Error(NVLPublishingErrorDomain, NVLPublishingError::NoPassword,
                                              QCoreApplication::translate(
                                                  "Localizable", "Could not read the password from the keyring: %1")
                                                  .arg(m_passwordError->localizedDescription()))
                                       .setUnderlyingError(*m_passwordError));
        }
        return nvl::Unexpected(nvl::Error(NVLPublishingErrorDomain, NVLPublishingError::NoPassword,
                                          QCoreApplication::translate("Localizable", "No password provided.")));
    }
    std::lock_guard lock(m_mutex);
    m_password = answer;
    return answer;
}

std::optional<QString> NVLServerConnection::passwordAfterRefusal()
{
    QString answer;
    if (NVLServerConnectionDelegate* connectionDelegate = delegate()) {
        answer = connectionDelegate->connectionGetNewPasswordForServer(this, m_serverID);
    }
    // Only a non-empty answer replaces the kept password; passwordForRequest then returns it
    // without asking again.
    if (answer.isEmpty()) {
        return std::nullopt;
    }
    std::lock_guard lock(m_mutex);
    m_password = answer;
    return answer;
}

QString NVLServerConnection::path() const
{
    // The accessors hand out copies made under the lock, so a worker can move on to the next job
    // while another thread still uses the old value.
    std::lock_guard lock(m_mutex);
    return m_path;
}

void NVLServerConnection::setPath(const QString& path)
{
    std::lock_guard lock(m_mutex);
    m_path = path;
}

std::shared_ptr<NVLPublishFileUpload> NVLServerConnection::currentFileUpload() const
{
    std::lock_guard lock(m_mutex);
    return m_currentFileUpload;
}

void NVLServerConnection::setCurrentFileUpload(const std::shared_ptr<NVLPublishFileUpload>& upload)
{
    std::lock_guard lock(m_mutex);
    m_currentFileUpload = upload;
}

NVLPublishFileUploads NVLServerConnection::filesToWrite() const
{
    std::lock_guard lock(m_mutex);
    return m_filesToWrite;
}

void NVLServerConnection::setFilesToWrite(const NVLPublishFileUploads& uploads)
{
    std::lock_guard lock(m_mutex);
    m_filesToWrite = uploads;
}

void NVLServerConnection::onMainThread(const std::function<void()>& fn)
{
    // Because this waits, fn may capture the caller's locals by reference, and the worker goes on
    // only after the delegate has seen the report.
    nvl::OperationQueue::mainQueue()->addOperationWithBlockAndWaitUntilFinished(fn);
}

void NVLServerConnection::postToDelegate(std::function<void(NVLServerConnectionDelegate*)> report)
{
    // The block holds a weak reference, so a queued report does not prolong the connection's life.
    // The delegate is looked up at delivery, so one cleared in the meantime gets nothing.
    nvl::OperationQueue::mainQueue()->addOperationWithBlock([weak = weak_from_this(), report = std::move(report)] {
        const std::shared_ptr<NVLServerConnection> self = weak.lock();
        if (NVLServerConnectionDelegate* connectionDelegate = self ? self->delegate() : nullptr) {
            report(connectionDelegate);
        }
    });
}

void NVLServerConnection::reportDataProcessed(quint64 length)
{
    // Capturing a bare this works because postToDelegate runs the report only while it holds a
    // strong reference to the connection.
    postToDelegate([this, length](NVLServerConnectionDelegate* connectionDelegate) {
        connectionDelegate->connectionDidProcessDataOfLength(this, length);
    });
}

void NVLServerConnection::reportWillStartUploadingFile(const std::shared_ptr<NVLPublishFileUpload>& upload)
{
    postToDelegate([this, upload](NVLServerConnectionDelegate* connectionDelegate) {
        connectionDelegate->connectionWillStartUploadingFile(this, upload);
    });
}
