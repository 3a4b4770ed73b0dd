#include "connections/NVLFileExportConnection.h"

#include "model/publishing/NVLFileExportServerSettings.h"
#include "model/publishing/NVLServer.h"
#include "model/publishing/NVLServerPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace {

QString translated(const char* text)
{
    return QCoreApplication::translate("Localizable", text);
}

nvl::Error connectionError(const QString& description)
{
    return nvl::Error(NVLPublishingErrorDomain, NVLPublishingError::ConnectionFailed, description);
}

bool isInsideFolder(const QString& canonicalFolder, const QString& canonicalPath)
{
    return canonicalPath == canonicalFolder || canonicalPath.startsWith(canonicalFolder + QLatin1Char('/'));
}

} // namespace

NVLFileExportConnection::NVLFileExportConnection(NVLServer* server, NVLPublishLog* log)
    : NVLServerConnection(server, log)
{
    m_operationQueue.setName(QStringLiteral("NVLFileExportConnection"));
    m_operationQueue.setMaxConcurrentOperationCount(1);
    if (const NVLFileExportServerSettings* settings = server->fileExportSettings()) {
        m_siteRootURL = settings->sitePathURL();
    }
}

NVLFileExportConnection::~NVLFileExportConnection()
{
    m_operationQueue.cancelAllOperations();
}

nvl::Result<bool> NVLFileExportConnection::writeFiles(const NVLPublishFileUploads& uploads)
{
    setConnectionMode(WritingFiles);
    setFilesToWrite(uploads);
    if (NVLServerConnectionDelegate* connectionDelegate = delegate()) {
        connectionDelegate->connectionDidOpen(this);
    }
    if (uploads.isEmpty()) {
        if (NVLServerConnectionDelegate* connectionDelegate = delegate()) {
            connectionDelegate->connectionDidFinishUploading(this);
        }
        return true;
    }
    return writeFile(uploads.first());
}

nvl::Result<QString> NVLFileExportConnection::destinationPathForPathOnServer(const QString& pathOnServer) const
{
    const QString siteRoot = QDir::cleanPath(m_siteRootURL.toLocalFile());
    const QStringList components = pathOnServer.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (components.contains(QStringLiteral("..")) || components.isEmpty()) {
        return nvl::Unexpected(connectionError(translated("The path “%1” leads out of the site folder.").arg(pathOnServer)));
    }
    const QString cleaned = QDir::cleanPath(pathOnServer);
    if (QDir::isAbsolutePath(cleaned)) {
        if (!isInsideFolder(siteRoot, cleaned) || cleaned == siteRoot) {
            return nvl::Unexpected(
                connectionError(translated("The path “%1” leads out of the site folder.").arg(pathOnServer)));
        }
        return cleaned;
    }
    return QDir::cleanPath(siteRoot + QLatin1Char('/') + cleaned);
}

nvl::Result<void> NVLFileExportConnection::prepareDestinationFolder(const QString& folder, bool createIfMissing) const
{
    if (!QFileInfo(folder).isDir()) {
        if (!createIfMissing) {
            return nvl::Unexpected(connectionError(translated("Folder \"%1\" cannot be found.").arg(folder)));
        }
        if (!QDir().mkpath(folder)) {
            return nvl::Unexpected(connectionError(translated("Folder \"%1\" cannot be created.").arg(folder)));
        }
    }
    // Links inside the site folder may not lead out of it.
    const QString canonicalRoot = QFileInfo(m_siteRootURL.toLocalFile()).canonicalFilePath();
    if (!isInsideFolder(canonicalRoot, QFileInfo(folder).canonicalFilePath())) {
        return nvl::Unexpected(connectionError(translated("The folder “%1” leads out of the site folder.").arg(folder)));
    }
    return nvl::ok();
}

nvl::Result<bool> NVLFileExportConnection::writeFile(const std::shared_ptr<NVLPublishFileUpload>& upload)
{
    setCurrentFileUpload(upload);
    setPath(upload->pathOnServer);
    if (m_siteRootURL.isEmpty() || !QFileInfo(m_siteRootURL.toLocalFile()).isDir()) {
        return nvl::Unexpected(connectionError(translated("The site folder cannot be found.")));
    }
    auto destination = destinationPathForPathOnServer(upload->pathOnServer);
    if (!destination) {
        return nvl::Unexpected(destination.error());
    }
    auto prepared = prepareDestinationFolder(QFileInfo(*destination).absolutePath(), upload->createServerPathIfNeccessary);
    if (!prepared) {
        return nvl::Unexpected(prepared.error());
    }
    auto copy = NVLFileCopyOperation::fileCopyOperationToCopyFileAtURL(upload->fileURL(),
                                                                       QUrl::fromLocalFile(*destination));
    auto self = std::static_pointer_cast<NVLFileExportConnection>(shared_from_this());
    copy->setDelegate(std::shared_ptr<NVLFileCopyOperationDelegate>(self, static_cast<NVLFileCopyOperationDelegate*>(this)));
    m_operationQueue.addOperation(copy);
    return true;
}

void NVLFileExportConnection::cancel()
{
    m_operationQueue.cancelAllOperations();
    if (NVLServerConnectionDelegate* connectionDelegate = delegate()) {
        connectionDelegate->connectionDidCancel(this);
    }
}

void NVLFileExportConnection::fileCopyOperationDidStart(NVLFileCopyOperation* operation)
{
    writeLineToLog(QStringLiteral("Writing file: %1").arg(operation->destinationFileURL().toLocalFile()));
    if (NVLServerConnectionDelegate* connectionDelegate = delegate()) {
        connectionDelegate->connectionWillStartUploadingFile(this, currentFileUpload());
    }
}

void NVLFileExportConnection::fileCopyOperationDidCopyDataOfLength(NVLFileCopyOperation*, quint64 length)
{
    if (NVLServerConnectionDelegate* connectionDelegate = delegate()) {
        connectionDelegate->connectionDidProcessDataOfLength(this, length);
    }
}

void NVLFileExportConnection::fileCopyOperationDidEncounterError(NVLFileCopyOperation* operation, const nvl::Error& error)
{
    writeLineToLog(QStringLiteral("Error writing file %1: %2")
                       .arg(operation->destinationFileURL().toLocalFile(), error.localizedDescription()));
    if (NVLServerConnectionDelegate* connectionDelegate = delegate()) {
        connectionDelegate->connectionDidEncounterError(this, error);
    }
}

void NVLFileExportConnection::fileCopyOperationDidEnd(NVLFileCopyOperation*)
{
    writeLineToLog(translated("File written successfully"));
    const std::shared_ptr<NVLPublishFileUpload> finished = currentFileUpload();
    NVLServerConnectionDelegate* connectionDelegate = delegate();
    if (connectionDelegate) {
        connectionDelegate->connectionDidFinishUploadingFile(this, finished);
    }
    const NVLPublishFileUploads batch = filesToWrite();
    const qsizetype index = batch.indexOf(finished);
    if (index < 0 || index + 1 >= batch.size()) {
        if (connectionDelegate) {
            connectionDelegate->connectionDidFinishUploading(this);
        }
        return;
    }
    auto started = writeFile(batch.at(index + 1));
    if (!started && connectionDelegate) {
        connectionDelegate->connectionDidEncounterError(this, started.error());
    }
}
