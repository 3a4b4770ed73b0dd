/*
 * Takes a local file to an inserted link through two sheets in a row, each reporting to a
 * completion where a result of 1 means go on. uploadFile checks the file and the feed's server,
 * then opens the first sheet; its completion calls upload, which takes the job from that sheet and
 * gives it to the second. The caller's insert travels along and runs once the job has succeeded.
 */
#include "itemeditor/DescriptionUploads.h"

#include "connections/NVLPublishFileUpload.h"
#include "feedsettings/publishing/NVLHTMLUploadWindowController.h"
#include "feedsettings/publishing/NVLUploadFileProgressWindowController.h"
#include "model/feed/NVLFeed.h"
#include "model/publishing/NVLFeedPublishingSettings.h"
#include "model/publishing/NVLServer.h"
#include "platform/foundation/FileUtilities.h"

#include <QTimer>

DescriptionUploads::DescriptionUploads(const Services& services, QObject* parent)
    : QObject(parent), m_services(services)
{
}

bool DescriptionUploads::canUploadFile(const NVLFeed* feed) const
{
    const NVLFeedPublishingSettings* settings = feed ? feed->publishingSettings() : nullptr;
    NVLServer* server = settings ? settings->server() : nullptr;
    return m_services.libraryManager != nullptr && m_services.publishLog != nullptr && m_services.queue != nullptr &&
           server != nullptr && server->isValid();
}

bool DescriptionUploads::uploadFile(QWidget* window, const QUrl& fileURL, NVLFeed* feed,
                                    std::function<void(const UploadTag::Upload& upload)> insert)
{
    // One regular file; Linux has no file packages to refuse besides folders and special files.
    if (!canUploadFile(feed) || !nvl::FileUtilities::regularFileForURL(fileURL)) {
        return false;
    }
    if (m_uploadSheet == nullptr) {
        m_uploadSheet = new NVLHTMLUploadWindowController(window != nullptr ? window->window() : nullptr);
    }
    // The window can be destroyed while the sheet waits for the user. The guarded pointer is null
    // then, and the chain stops before upload uses the window.
    QPointer<QWidget> target(window);
    m_uploadSheet->showSheetOnWindow(window, fileURL, feed, [this, target, insert](int result) {
        if (result != 1 || !target) {
            return;
        }
        // The upload sheet is out of the way before the progress sheet comes.
        QTimer::singleShot(0, this, [this, target, insert] {
            if (target) {
                upload(target, insert);
            }
        });
    });
    // True means that the first sheet was opened, not that anything was uploaded; a later cancel
    // shows only in insert not being called.
    return true;
}

void DescriptionUploads::upload(QWidget* window, std::function<void(const UploadTag::Upload& upload)> insert)
{
    const std::shared_ptr<NVLPublishFileUpload> job = m_uploadSheet->upload();
    if (!job) {
        return;
    }
    if (m_progressSheet == nullptr) {
        // The queue is dereferenced here, so upload relies on canUploadFile having passed in
        // uploadFile.
        m_progressSheet = new NVLUploadFileProgressWindowController(m_services.libraryManager, m_services.publishLog,
                                                                    *m_services.queue, window->window());
    }
    // The completion shares ownership of the job, so the published address and server file name
    // can still be read when the sheet ends.
    m_progressSheet->showSheetOnWindow(window, job, [job, insert](int result) {
        if (result == 1 && insert) {
            insert({job->fileURL(), job->publishedURL, job->serverFilename});
        }
    });
}
