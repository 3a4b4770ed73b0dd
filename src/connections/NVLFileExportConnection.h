#pragma once

#include "connections/NVLFileCopyOperation.h"
#include "connections/NVLServerConnection.h"

#include "platform/foundation/OperationQueue.h"

#include <QHash>
#include <QSet>
#include <QUrl>

#include <atomic>
#include <mutex>
#include <optional>

// A "File Export" server: a folder on this computer (a local copy of a web site that another tool
// syncs). Writes each job by copying its file to the job's path inside the site folder, one file
// at a time; listing and creating remote folders are not offered.
//
// Nothing is written or removed outside the site folder: a path with a ".." component, an
// absolute path elsewhere, and a folder whose symbolic links lead out are refused.
class NVLFileExportConnection final : public NVLServerConnection, public NVLFileCopyOperationDelegate {
public:
    NVLFileExportConnection(NVLServer* server, NVLPublishLog* log);
    ~NVLFileExportConnection() override;

    // Sends connectionDidOpen at once on the calling thread, then starts the first job.
    [[nodiscard]] nvl::Result<bool> writeFiles(const NVLPublishFileUploads& uploads) override;
    // Starts the copy of one job; an error when the site folder or the job's folder cannot be used.
    [[nodiscard]] nvl::Result<bool> writeFile(const std::shared_ptr<NVLPublishFileUpload>& upload);
    // Drops the queued copies and sends connectionDidCancel at once on the calling thread.
    void cancel() override;

    QUrl siteRootURL() const { return m_siteRootURL; }
    // Where a path on the server goes inside the site folder; refused when it would lead out.
    [[nodiscard]] nvl::Result<QString> destinationPathForPathOnServer(const QString& pathOnServer) const;

    void fileCopyOperationDidStart(NVLFileCopyOperation* operation) override;
    void fileCopyOperationDidCopyDataOfLength(NVLFileCopyOperation* operation, quint64 length) override;
    void fileCopyOperationDidEncounterError(NVLFileCopyOperation* operation, const nvl::Error& error) override;
    void fileCopyOperationDidEnd(NVLFileCopyOperation* operation) override;

private:
    [[nodiscard]] nvl::Result<void> prepareDestinationFolder(const QString& folder, bool createIfMissing) const;
    // Checks the job's destination and queues its copy.
    [[nodiscard]] nvl::Result<bool> queueCopy(const std::shared_ptr<NVLPublishFileUpload>& upload);
    std::shared_ptr<NVLPublishFileUpload> uploadOfCopy(NVLFileCopyOperation* operation, bool done);

    nvl::OperationQueue m_operationQueue;
    QUrl m_siteRootURL;
    std::atomic<bool> m_cancelled{false};
    mutable std::mutex m_checkedFoldersMutex;
    // Destination folders of the current batch found inside the site folder.
    mutable QSet<QString> m_checkedFolders;
    // "ratio publish-folder": the next jobs' copies are queued as soon as the one before starts, so
    // the copies follow each other without waiting for the GUI thread in between.
    std::mutex m_copiesMutex;
    QHash<NVLFileCopyOperation*, std::shared_ptr<NVLPublishFileUpload>> m_uploadsByCopy;
    static constexpr qsizetype CopiesQueuedAhead = 8;
    // Jobs of the batch queued so far (the first by writeFiles).
    qsizetype m_queuedCount = 0;
    // A next job that could not be queued: reported once the job before it has ended.
    std::shared_ptr<NVLPublishFileUpload> m_failedAfter;
    std::optional<nvl::Error> m_failure;
};
