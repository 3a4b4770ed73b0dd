#pragma once

#include <QString>
#include <QUrl>

class NVLFileUpload;

// Where cloud sync keeps the copy of an enclosure or transcript file that another machine of
// the library chose: "Enclosures" or "Transcripts" in the library folder, then a folder named
// after the upload, then the file's name.
namespace UploadCloudCopies {

inline const QString EnclosuresFolderName = QStringLiteral("Enclosures");
inline const QString TranscriptsFolderName = QStringLiteral("Transcripts");

// The kind's folder in the library folder (the application's when empty); not created here.
QString kindFolderPath(const NVLFileUpload& upload, const QString& libraryFolder = {});
// Empty for other uploads, without a file name, or when identifier or name (which arrive from
// other machines) would lead out of the kind's folder.
QString downloadedCopyPath(const NVLFileUpload& upload, const QString& libraryFolder = {});
// The feed keeps its unpublished files in the cloud.
bool feedStoresUnpublishedFiles(const NVLFileUpload& upload);
// The copy to publish from: when the feed keeps its files in the cloud and the copy is there.
QUrl publishableCopyURL(const NVLFileUpload& upload);

// The file waits for the next publish, the feed keeps such files in the cloud, and its content
// changed on disk since the recorded date (a second apart or more): its copy must be sent again.
bool fileChangedWhileWaiting(const NVLFileUpload& upload);
// Moves the downloaded copy, when there is one, to the Trash (the upload is being deleted).
void trashDownloadedCopy(const NVLFileUpload& upload);

} // namespace UploadCloudCopies
