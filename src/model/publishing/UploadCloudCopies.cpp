/*
 * Works out where the synced copy of an upload's file lies and decides from that whether to
 * publish from it, send it again or trash it. The path is built from the upload's class,
 * identifier and file name, and an empty path means that there is no usable copy. Publishing and
 * the check for changes also depend on the feed's setting for storing unpublished files; trashing
 * does not.
 */
#include "model/publishing/UploadCloudCopies.h"

#include "model/LibraryLocations.h"
#include "model/NVLLibraryObject.h"
#include "model/NVLLibraryServices.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedSettings.h"
#include "model/publishing/NVLItemEnclosureUpload.h"
#include "model/publishing/NVLPodcastTranscriptUpload.h"
#include "platform/system/Trash.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QStandardPaths>

namespace UploadCloudCopies {

namespace {

Q_LOGGING_CATEGORY(lcUploadCloudCopies, "nivolo.model.upload")

bool isPlainFileName(const QString& name)
{
    return !name.isEmpty() && name != QStringLiteral(".") && name != QStringLiteral("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

} // namespace

QString kindFolderPath(const NVLFileUpload& upload, const QString& libraryFolder)
{
    const QString base = libraryFolder.isEmpty() ? LibraryLocations::libraryFolderURL().toLocalFile() : libraryFolder;
    // The upload's class picks the folder; a class that is neither of the two gets an empty path,
    // which downloadedCopyPath() passes on.
    if (dynamic_cast<const NVLItemEnclosureUpload*>(&upload)) {
        return base + QLatin1Char('/') + EnclosuresFolderName;
    }
    if (dynamic_cast<const NVLPodcastTranscriptUpload*>(&upload)) {
        return base + QLatin1Char('/') + TranscriptsFolderName;
    }
    return {};
}

QString downloadedCopyPath(const NVLFileUpload& upload, const QString& libraryFolder)
{
    const QString folder = kindFolderPath(upload, libraryFolder);
    const QString identifier = upload.identifier();
    const QString name = upload.localFilename();
    // Identifier and name each become one path component, so both are checked before they are
    // joined.
    if (folder.isEmpty() || !isPlainFileName(name) || !NVLLibraryObject::isValidIdentifier(identifier)) {
        return {};
    }
    return folder + QLatin1Char('/') + identifier + QLatin1Char('/') + name;
}

bool feedStoresUnpublishedFiles(const NVLFileUpload& upload)
{
    const NVLFeed* feed = upload.owningFeed();
    return feed != nullptr && feed->settings() != nullptr && feed->settings()->storeUnpublishedEnclosures();
}

QUrl publishableCopyURL(const NVLFileUpload& upload)
{
    if (!feedStoresUnpublishedFiles(upload)) {
        return {};
    }
    const QString path = downloadedCopyPath(upload);
    // A folder or a missing file at that path yields an empty URL.
    return !path.isEmpty() && QFileInfo(path).isFile() ? QUrl::fromLocalFile(path) : QUrl();
}

bool fileChangedWhileWaiting(const NVLFileUpload& upload)
{
    if (!upload.uploadNextTime() || !feedStoresUnpublishedFiles(upload)) {
        return false;
    }
    const QUrl url = upload.localFileURL();
    // A file that can't be reached can't be compared, so it counts as unchanged.
    if (!NVLFileUpload::isFileReachable(url)) {
        return false;
    }
    const QDateTime modified = QFileInfo(url.toLocalFile()).lastModified();
    const QDateTime recorded = upload.dateFileModified();
    // The difference counts in both directions: 900 ms is still the same file, 1000 ms is a
    // change. When either date is missing the file counts as changed.
    return !(modified.isValid() && recorded.isValid() && std::abs(modified.msecsTo(recorded)) < 1000);
}

void trashDownloadedCopy(const NVLFileUpload& upload)
{
    const QString path = downloadedCopyPath(upload);
    if (path.isEmpty() || !QFileInfo::exists(path)) {
        return;
    }
    // A failed move is only logged: the copy stays in place and the caller isn't told.
    if (auto trashed = NVLLibraryServices::forObject(&upload)->trash().moveToTrash(path); !trashed) {
        qCWarning(lcUploadCloudCopies, "Couldn't move the downloaded copy to the Trash: %s", qUtf8Printable(path));
    }
}

} // namespace UploadCloudCopies
