#pragma once

#include "model/NVLSecureResourceHandling.h"
#include "platform/foundation/Error.h"

#include "platform/store/ManagedObjectID.h"

#include <QByteArray>
#include <QDateTime>
#include <QImage>
#include <QList>
#include <QMutex>
#include <QSet>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

class NVLFileUpload;
class NVLSecureResourceAccessCounting;
class NVLServer;

// One file to upload: where it is on this computer, where it goes on which server, and only the
// identifiers of the library objects behind it, so that a publish never touches library objects
// on another thread. Made on the thread of the objects' context; afterwards read and changed by
// the publish operation and the connections (each field on its own; fileURL() is locked).
//
// Held through std::shared_ptr: the list of a publish, the connection and the publish sheet share
// the jobs.
class NVLPublishFileUpload final : public NVLSecureResourceHandling {
public:
    NVLPublishFileUpload() = default;
    ~NVLPublishFileUpload();
    NVLPublishFileUpload(const NVLPublishFileUpload&) = delete;
    NVLPublishFileUpload& operator=(const NVLPublishFileUpload&) = delete;

    // A job for a stored upload: its bookmark, fallback file, effective server, folder, name,
    // path on the server and folder-creation flag. The counter (may be null) hears of the access
    // the bookmark opens.
    static std::shared_ptr<NVLPublishFileUpload>
    uploadWithFileUpload(NVLFileUpload* fileUpload, std::shared_ptr<NVLSecureResourceAccessCounting> accessCounting);
    // A job for one local file outside a feed.
    static std::shared_ptr<NVLPublishFileUpload>
    uploadForFile(const QUrl& fileURL, NVLServer* server, const QString& serverPath, const QString& serverFilename);
    // "Uploads" in the library package, created when missing (the URL is answered either way).
    static QUrl temporaryUploadFolderURL();

    // The file set directly, else the bookmark resolved (and kept), else the fallback file.
    QUrl fileURL() const;
    void setFileURL(const QUrl& url);
    // Ends the access the bookmark opened and forgets the resolved file.
    void stopAccessingSecureResources() override;

    QUrl fallbackFileURL;
    QByteArray bookmarkData;
    nvl::ManagedObjectID serverID;
    QString serverPath;
    QString serverFilename;
    bool createServerPathIfNeccessary = false;
    QString pathOnServer;
    bool shouldUpload = true;
    // Only on the feed file's job.
    nvl::ManagedObjectID feedID;
    QSet<nvl::ManagedObjectID> originalUploadIDs;
    QList<nvl::ManagedObjectID> itemObjectIDs;
    QList<nvl::ManagedObjectID> itemObjectIDsToPostToWeblog;
    bool usesPodcastExtensions = false;
    bool removeLocalFileWhenOperationEnds = false;
    QDateTime dateFeedUploadCreated;
    QUrl publishedURL;
    // Why the local file could not be written when the job was made (the feed file): the publish
    // ends with it before it connects, and the publish sheet can say so.
    std::optional<nvl::Error> preparationError;

    void addOriginalUploadID(const nvl::ManagedObjectID& objectID) { originalUploadIDs.insert(objectID); }
    bool isFeedFile() const { return !feedID.isNull(); }
    // The folder (or nothing) joined with the file name.
    QString displayFilePath() const;
    // The feed file can never be left out of a publish.
    bool canChangeShouldUpload() const { return !isFeedFile(); }
    // The server's web address as the publish sheet shows it: without the scheme and its "://",
    // and without a "/" at either end ("podcasts.example.org/show").
    static QString displayWebAddressString(const QUrl& webAddress);

private:
    mutable QMutex m_mutex;
    mutable QUrl m_fileURL;
    mutable bool m_resolvedFromBookmark = false;
    std::shared_ptr<NVLSecureResourceAccessCounting> m_accessCounting;
};

using NVLPublishFileUploads = QList<std::shared_ptr<NVLPublishFileUpload>>;
