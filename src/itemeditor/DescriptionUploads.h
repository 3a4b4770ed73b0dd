#pragma once

#include "itemeditorcore/UploadTag.h"

#include <QObject>
#include <QPointer>
#include <QUrl>

#include <functional>

class NVLFeed;
class NVLHTMLUploadWindowController;
class NVLLibraryManager;
class NVLPublishLog;
class NVLUploadFileProgressWindowController;

namespace nvl {
class OperationQueue;
} // namespace nvl

// Upload and Insert for one description: where the file goes (the HTML upload sheet), the upload
// (the upload progress sheet), then the link or image to it at the editor's selection. Both sheets
// are made on first use and kept.
class DescriptionUploads final : public QObject {
    Q_OBJECT

public:
    struct Services {
        NVLLibraryManager* libraryManager = nullptr;
        NVLPublishLog* publishLog = nullptr;
        // The window's queue, which the upload runs on.
        nvl::OperationQueue* queue = nullptr;
    };

    explicit DescriptionUploads(const Services& services, QObject* parent = nullptr);

    // The feed's own server is set up and there is a way to upload (a library, a log and a queue).
    bool canUploadFile(const NVLFeed* feed) const;
    // Asks where the file goes over the window, uploads it, then hands the upload to insert;
    // false refuses the file (a folder or special file, or nowhere to upload).
    bool uploadFile(QWidget* window, const QUrl& fileURL, NVLFeed* feed,
                    std::function<void(const UploadTag::Upload& upload)> insert);

    NVLHTMLUploadWindowController* uploadSheet() const { return m_uploadSheet; }
    NVLUploadFileProgressWindowController* progressSheet() const { return m_progressSheet; }

private:
    void upload(QWidget* window, std::function<void(const UploadTag::Upload& upload)> insert);

    Services m_services;
    NVLHTMLUploadWindowController* m_uploadSheet = nullptr;
    NVLUploadFileProgressWindowController* m_progressSheet = nullptr;
};
