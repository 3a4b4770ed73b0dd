/*
 * Publishes a batch of uploads by copying local files into a site folder, one at a time, on a
 * queue of its own. writeFiles resets the batch state and queues the first copy. The copy's start
 * report, on the GUI thread, then queues a few more behind it, and the end report of the last file
 * closes the batch. A map guarded by m_copiesMutex leads from a running copy back to its upload. A
 * file that is refused while being queued ahead has its error held until the file before it has
 * ended, so the delegate hears of files in batch order.
 */
#include "connections/NVLFileExportConnection.h"

#include "model/publishing/NVLFileExportServerSettings.h"
#include "model/publishing/NVLServer.h"
#include "model/publishing/NVLServerPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace {

QString translated(const char* text)
{
    return QCoreApplication::translate("Localizable", text);
}

// The refusals built here share one code, so only the description tells them apart.
nvl::Error connectionError(const QString& description)
{
    return nvl::Error(NVLPublishingErrorDomain, NVLPublishingError::ConnectionFailed, description);
}

// The slash keeps sibling folders out: with the folder "/srv/site", "/srv/site/a" is inside but
// "/srv/site-old/a" is not. Both paths must already be in the same form, as the comparison is
// purely textual.
bool isInsideFolder(const QString& canonicalFolder, const QString& canonicalPath)
{
    return canonicalPath == canonicalFolder || canonicalPath.startsWith(canonicalFolder + QLatin1Char('/'));
}

} // namespace

NVLFileExportConnection::NVLFileExportConnection(NVLServer* server, NVLPublishLog* log)
    : NVLServerConnection(server, log)
{
    m_operationQueue.setName(QStringLiteral("NVLFileExportConnection"));
    // The batch logic relies on one copy at a time: reports come in batch order, and an error can
    // still drop the copies behind it.
    m_operationQueue.setMaxConcurrentOperationCount(1);
    if (const NVLFileExportServerSettings* settings = server->fileExportSettings()) {
        m_siteRootURL = settings->sitePathURL();
    }
}

NVLFileExportConnection::~NVLFileExportConnection()
{
    m_operationQueue.cancelAllOperations();
}

// True means that the first copy was queued, not that anything has been written. A refusal of the
// first file comes back as the result; later ones reach the delegate.
nvl::Result<bool> NVLFileExportConnection::writeFiles(const NVLPublishFileUploads& uploads)
{
    setConnectionMode(WritingFiles);
    setFilesToWrite(uploads);
    m_cancelled.store(false);
    {
        std::lock_guard lock(m_checkedFoldersMutex);
        // Links may have changed since the last batch, so its folder checks no longer count.
        m_checkedFolders.clear();
    }
    {
        std::lock_guard lock(m_copiesMutex);
        m_uploadsByCopy.clear();
        m_failedAfter.reset();
        m_failure.reset();
        // The index of the next upload to queue; upload 0 is queued at the end of this method.
        m_queuedCount = 1;
    }
    if (NVLServerConnectionDelegate* connectionDelegate = delegate()) {
        connectionDelegate->connectionDidOpen(this);
    }
    // With no copy there would be no end report to close the batch, and first() needs an element.
    if (uploads.isEmpty()) {
        if (NVLServerConnectionDelegate* connectionDelegate = delegate()) {
            connectionDelegate->connectionDidFinishUploading(this);
        }
        return true;
    }
    return writeFile(uploads.first());
}

// With the root "/srv/site", "a//b.txt" gives "/srv/site/a/b.txt", "/srv/site/b.txt" stays as it
// is and "/etc/b.txt" is refused. Only the text is judged here; links are resolved in
// prepareDestinationFolder.
nvl::Result<QString> NVLFileExportConnection::destinationPathForPathOnServer(const QString& pathOnServer) const
{
    const QString siteRoot = QDir::cleanPath(m_siteRootURL.toLocalFile());
    const QStringList components = pathOnServer.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // Tested before cleanPath, which would fold ".." away. Whole components are compared, so a
    // name such as "a..b" passes.
    if (components.contains(QStringLiteral("..")) || components.isEmpty()) {
        return nvl::Unexpected(
            connectionError(translated("The path “%1” leads out of the site folder.").arg(pathOnServer)));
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
    // Links inside the site folder may not lead out of it. A folder checked once in this batch is
    // not resolved again for every file in it.
    std::lock_guard lock(m_checkedFoldersMutex);
    if (m_checkedFolders.contains(folder)) {
        return nvl::ok();
    }
    // Both sides are resolved because the root may itself be reached through a link.
    // canonicalFilePath is empty for a missing path, so the folder has to exist by now.
    const QString canonicalRoot = QFileInfo(m_siteRootURL.toLocalFile()).canonicalFilePath();
    if (!isInsideFolder(canonicalRoot, QFileInfo(folder).canonicalFilePath())) {
        return nvl::Unexpected(
            connectionError(translated("The folder “%1” leads out of the site folder.").arg(folder)));
    }
    m_checkedFolders.insert(folder);
    return nvl::ok();
}

// Used for the first upload only. Those queued ahead go straight to queueCopy, so that the current
// upload stays the one being copied.
nvl::Result<bool> NVLFileExportConnection::writeFile(const std::shared_ptr<NVLPublishFileUpload>& upload)
{
    setCurrentFileUpload(upload);
    setPath(upload->pathOnServer);
    return queueCopy(upload);
}

nvl::Result<bool> NVLFileExportConnection::queueCopy(const std::shared_ptr<NVLPublishFileUpload>& upload)
{
    // Has to come first: with an empty root, "a.txt" would become "/a.txt".
    if (m_siteRootURL.isEmpty() || !QFileInfo(m_siteRootURL.toLocalFile()).isDir()) {
        return nvl::Unexpected(connectionError(translated("The site folder cannot be found.")));
    }
    auto destination = destinationPathForPathOnServer(upload->pathOnServer);
    if (!destination) {
        return nvl::Unexpected(destination.error());
    }
    auto prepared =
        prepareDestinationFolder(QFileInfo(*destination).absolutePath(), upload->createServerPathIfNeccessary);
    if (!prepared) {
        return nvl::Unexpected(prepared.error());
    }
    auto copy =
        NVLFileCopyOperation::fileCopyOperationToCopyFileAtURL(upload->fileURL(), QUrl::fromLocalFile(*destination));
    auto self = std::static_pointer_cast<NVLFileExportConnection>(shared_from_this());
    // This pointer shares ownership of the whole connection while pointing at its delegate part,
    // so the connection outlives the copies that still have to report to it.
    copy->setDelegate(
        std::shared_ptr<NVLFileCopyOperationDelegate>(self, static_cast<NVLFileCopyOperationDelegate*>(this)));
    {
        // Entered before the copy is queued, since a start report that finds no upload is ignored.
        std::lock_guard lock(m_copiesMutex);
        m_uploadsByCopy.insert(copy.get(), upload);
    }
    m_operationQueue.addOperation(copy);
    return true;
}

// Answers null for a copy that is not in the map, for instance one from before writeFiles cleared
// it; the start and end reports then do nothing.
std::shared_ptr<NVLPublishFileUpload> NVLFileExportConnection::uploadOfCopy(NVLFileCopyOperation* operation, bool done)
{
    std::lock_guard lock(m_copiesMutex);
    return done ? m_uploadsByCopy.take(operation) : m_uploadsByCopy.value(operation);
}

void NVLFileExportConnection::cancel()
{
    // Set before the queue is emptied, because a copy already under way runs on and its start,
    // length and end reports must find the flag.
    m_cancelled.store(true);
    m_operationQueue.cancelAllOperations();
    if (NVLServerConnectionDelegate* connectionDelegate = delegate()) {
        connectionDelegate->connectionDidCancel(this);
    }
}

void NVLFileExportConnection::fileCopyOperationDidStart(NVLFileCopyOperation* operation)
{
    const std::shared_ptr<NVLPublishFileUpload> upload = uploadOfCopy(operation, false);
    if (m_cancelled.load() || !upload) {
        return;
    }
    setCurrentFileUpload(upload);
    setPath(upload->pathOnServer);
    writeLineToLog(QStringLiteral("Writing file: %1").arg(operation->destinationFileURL().toLocalFile()));
    if (NVLServerConnectionDelegate* connectionDelegate = delegate()) {
        connectionDelegate->connectionWillStartUploadingFile(this, upload);
    }
    // The delegate may have cancelled during the call above; queueing more now would restart an
    // emptied queue.
    if (m_cancelled.load()) {
        return;
    }
    // The next jobs go into the queue behind this one; the queue runs one copy at a time, so each
    // still starts only once the copy before it is complete, and an error of one drops the rest.
    const NVLPublishFileUploads batch = filesToWrite();
    const qsizetype index = batch.indexOf(upload);
    if (index < 0) {
        return;
    }
    // If CopiesQueuedAhead were 2, the start of upload 0 in a batch of 5 would give min(5, 3) = 3
    // and queue uploads 1 and 2; the start of upload 1 would then add only upload 3.
    const qsizetype wanted = std::min(batch.size(), index + 1 + CopiesQueuedAhead);
    while (true) {
        qsizetype next = 0;
        {
            // Held just long enough to claim an index, as queueCopy takes the same mutex.
            std::lock_guard lock(m_copiesMutex);
            if (m_failedAfter || m_queuedCount >= wanted) {
                return;
            }
            next = m_queuedCount++;
        }
        if (auto queued = queueCopy(batch.at(next)); !queued) {
            std::lock_guard lock(m_copiesMutex);
            // If upload 3 is refused, the error waits for the end of upload 2. The count is
            // already past the upload now starting, so next - 1 is that one or a later one, and
            // its end report is still to come.
            m_failedAfter = batch.at(next - 1);
            m_failure = queued.error();
            return;
        }
    }
}

void NVLFileExportConnection::fileCopyOperationDidCopyDataOfLength(NVLFileCopyOperation*, quint64 length)
{
    if (m_cancelled.load()) {
        return;
    }
    // Sent once per file with its full length, so progress moves in steps of whole files.
    if (NVLServerConnectionDelegate* connectionDelegate = delegate()) {
        connectionDelegate->connectionDidProcessDataOfLength(this, length);
    }
}

void NVLFileExportConnection::fileCopyOperationDidEncounterError(NVLFileCopyOperation* operation,
                                                                 const nvl::Error& error)
{
    // The copy waits for this report: the jobs queued behind it never start.
    m_operationQueue.cancelAllOperations();
    // Removed here because a failed copy sends no end report.
    uploadOfCopy(operation, true);
    writeLineToLog(QStringLiteral("Error writing file %1: %2")
                       .arg(operation->destinationFileURL().toLocalFile(), error.localizedDescription()));
    if (NVLServerConnectionDelegate* connectionDelegate = delegate()) {
        connectionDelegate->connectionDidEncounterError(this, error);
    }
}

void NVLFileExportConnection::fileCopyOperationDidEnd(NVLFileCopyOperation* operation)
{
    // Taken out before the cancel check, so a cancelled copy leaves no entry behind either.
    const std::shared_ptr<NVLPublishFileUpload> finished = uploadOfCopy(operation, true);
    // A copy that was under way when the batch was cancelled ends without a report, and the batch
    // goes no further.
    if (m_cancelled.load() || !finished) {
        return;
    }
    writeLineToLog(translated("File written successfully"));
    NVLServerConnectionDelegate* connectionDelegate = delegate();
    if (connectionDelegate) {
        connectionDelegate->connectionDidFinishUploadingFile(this, finished);
    }
    std::optional<nvl::Error> failure;
    {
        // The error is copied out under the lock and reported after it, so the delegate is never
        // called with the mutex held.
        std::lock_guard lock(m_copiesMutex);
        if (m_failedAfter == finished) {
            failure = m_failure;
        }
    }
    // The batch ends with this error in place of connectionDidFinishUploading.
    if (failure) {
        if (connectionDelegate) {
            connectionDelegate->connectionDidEncounterError(this, *failure);
        }
        return;
    }
    const NVLPublishFileUploads batch = filesToWrite();
    const qsizetype index = batch.indexOf(finished);
    // In a batch of 3 the last upload has index 2, and 2 + 1 >= 3 closes the batch.
    if ((index < 0 || index + 1 >= batch.size()) && connectionDelegate) {
        connectionDelegate->connectionDidFinishUploading(this);
    }
}
