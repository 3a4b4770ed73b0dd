/*
 * Moves the files of enclosure and transcript uploads through cloud records in both directions. On
 * sending, updateRecordWithCurrentValues attaches a temporary copy of the file or clears the
 * field, and recordSaveCompleted drops the upload's pending flag. cleanupAssetFiles finds the
 * temporary copy again from the same identifier and field name, so it must wait until the record
 * no longer needs the file. On receiving, updateFromCloudRecord has the downloaded copy refreshed
 * or deletes it. File errors do not reach the caller.
 */
#include "cloud/UploadFileAssets.h"

#include "cloud/CloudRecordMapping.h"
#include "model/LibraryLocations.h"
#include "model/publishing/NVLItemEnclosureUpload.h"
#include "model/publishing/NVLPodcastTranscriptUpload.h"
#include "model/publishing/UploadCloudCopies.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcUploadFileAssets, "nivolo.cloud.uploadassets")

namespace nvl::cloud::uploadassets {

namespace {

bool isEnclosure(const NVLFileUpload& upload)
{
    return dynamic_cast<const NVLItemEnclosureUpload*>(&upload) != nullptr;
}

bool isTranscript(const NVLFileUpload& upload)
{
    return dynamic_cast<const NVLPodcastTranscriptUpload*>(&upload) != nullptr;
}

// The log word of the kind: "enclosure" or "transcript".
const char* kindWord(const NVLFileUpload& upload)
{
    // Whatever is not an enclosure is called a transcript, so the word is right only for uploads
    // that carry a file.
    return isEnclosure(upload) ? "enclosure" : "transcript";
}

void setNeedsAssetStoredInCloud(NVLFileUpload& upload, bool value)
{
    if (auto* enclosure = dynamic_cast<NVLItemEnclosureUpload*>(&upload)) {
        enclosure->setNeedsAssetStoredInCloud(value);
    } else if (auto* transcript = dynamic_cast<NVLPodcastTranscriptUpload*>(&upload)) {
        transcript->setNeedsAssetStoredInCloud(value);
    }
}

QString folderIn(const QString& libraryFolder, const QString& name, const char* what)
{
    const QString base = libraryFolder.isEmpty() ? LibraryLocations::libraryFolderURL().toLocalFile() : libraryFolder;
    const QString path = base + QLatin1Char('/') + name;
    if (!QFileInfo(path).isDir() && !QDir().mkpath(path)) {
        qCWarning(lcUploadFileAssets, "Couldn't create %s folder: %s", what, qUtf8Printable(path));
    }
    return path;
}

QString kindFolder(const NVLFileUpload& upload, const QString& libraryFolder)
{
    return isEnclosure(upload) ? libraryEnclosuresFolderPath(libraryFolder)
                               : libraryTranscriptsFolderPath(libraryFolder);
}

// Less than a second apart, as file systems and the record keep dates differently.
bool matchesToSecond(const QDateTime& a, const QDateTime& b)
{
    // 12:00:05.900 and 12:00:06.100 match although their seconds differ; times exactly 1000 ms
    // apart do not. An invalid date matches nothing, not even another invalid one.
    return a.isValid() && b.isValid() && std::abs(a.msecsTo(b)) < 1000;
}

// Deletes the whole folder around filePath, not just the file, so the file must lie in a folder of
// its own. A missing folder is no error. The message is a printf format that takes two strings,
// the kind word and then the folder.
void removeFolder(const QString& filePath, const char* message, const NVLFileUpload& upload)
{
    const QString folder = QFileInfo(filePath).absolutePath();
    if (QFileInfo(folder).isDir() && !QDir(folder).removeRecursively()) {
        qCWarning(lcUploadFileAssets, message, kindWord(upload), qUtf8Printable(folder));
    }
}

std::optional<Asset> assetOf(const Record& record, const QString& field)
{
    const QVariant value = record.value(field);
    // canConvert alone would also accept another type with a registered conversion, so the exact
    // type is asked for too. An empty value, as a cleared field has, gives nullopt.
    if (!value.canConvert<Asset>() || value.userType() != qMetaTypeId<Asset>()) {
        return std::nullopt;
    }
    return value.value<Asset>();
}

QString assetPath(const Asset& asset)
{
    const QUrl url(asset.fileURL);
    return url.isLocalFile() ? url.toLocalFile() : asset.fileURL;
}

// Copies the asset to the downloaded file's place, with the recorded dates.
bool copyAsset(const NVLFileUpload& upload, const Asset& asset, const QString& destination, const char* failure)
{
    // QFile::copy does not overwrite, so callers first remove an old file at the destination.
    if (!QFile::copy(assetPath(asset), destination)) {
        qCWarning(lcUploadFileAssets, failure, kindWord(upload), qUtf8Printable(destination));
        return false;
    }
    QFile copy(destination);
    // setFileTime needs an open file, and ReadWrite opens it without the truncation WriteOnly
    // alone brings. saveFileAssetFromCloudRecord later compares this date to tell whether a copy
    // is current. A failure is only logged; the copy still counts as made.
    if (!copy.open(QIODevice::ReadWrite) ||
        (upload.dateFileModified().isValid() &&
         !copy.setFileTime(upload.dateFileModified(), QFileDevice::FileModificationTime))) {
        qCWarning(lcUploadFileAssets, "Couldn't restore %s file attributes: %s", kindWord(upload),
                  qUtf8Printable(destination));
    }
    // Creation dates cannot be set on Linux file systems; the recorded one stays in the library.
    return true;
}

} // namespace

bool carriesFileAsset(const NVLFileUpload& upload)
{
    return isEnclosure(upload) || isTranscript(upload);
}

QString assetField(const NVLFileUpload& upload)
{
    if (isEnclosure(upload)) {
        return EnclosureAssetField;
    }
    return isTranscript(upload) ? TranscriptAssetField : QString();
}

QString libraryEnclosuresFolderPath(const QString& libraryFolder)
{
    return folderIn(libraryFolder, UploadCloudCopies::EnclosuresFolderName, "enclosures");
}

QString libraryTranscriptsFolderPath(const QString& libraryFolder)
{
    return folderIn(libraryFolder, UploadCloudCopies::TranscriptsFolderName, "transcripts");
}

QString downloadedAssetFilePath(const NVLFileUpload& upload, const QString& libraryFolder)
{
    if (UploadCloudCopies::downloadedCopyPath(upload, libraryFolder).isEmpty()) {
        return {};
    }
    // Called for its side effect. Only the folder of the kind is made; the upload's own folder
    // below it is left to saveFileAssetFromCloudRecord.
    kindFolder(upload, libraryFolder);
    return UploadCloudCopies::downloadedCopyPath(upload, libraryFolder);
}

bool storesFileInCloud(const NVLFileUpload& upload)
{
    return carriesFileAsset(upload) && upload.uploadNextTime() && UploadCloudCopies::feedStoresUnpublishedFiles(upload);
}

void updateRecordWithCurrentValues(const NVLFileUpload& upload, Record& record)
{
    const QString field = assetField(upload);
    if (field.isEmpty()) {
        return;
    }
    if (!storesFileInCloud(upload)) {
        // Cleared, not skipped, so that a file attached earlier does not stay on the record once
        // it is published or the feed stops storing files.
        record.setValue(field, QVariant());
        return;
    }
    auto copy = mapping::temporaryAssetFilePath(upload.identifier(), field, upload.localFileURL().toLocalFile(), true);
    if (!copy) {
        qCWarning(lcUploadFileAssets, "Could not copy %s asset file: %s", kindWord(upload),
                  qUtf8Printable(copy.error().debugDescription()));
        // Without a copy the record goes out with no asset, and a machine that receives it like
        // this deletes its downloaded copy.
        record.setValue(field, QVariant());
        return;
    }
    if (isTranscript(upload)) {
        qCInfo(lcUploadFileAssets, "Attaching transcript file to %s", qUtf8Printable(record.recordID().recordName));
    }
    record.setValue(field, QVariant::fromValue(Asset{QUrl::fromLocalFile(*copy).toString()}));
}

void cleanupAssetFiles(const NVLFileUpload& upload)
{
    const QString field = assetField(upload);
    if (field.isEmpty()) {
        return;
    }
    // The path only; a name stands in for the source, which is not copied.
    auto copy = mapping::temporaryAssetFilePath(upload.identifier(), field, QStringLiteral("-"), false);
    if (copy && QFile::exists(*copy) && !QFile::remove(*copy)) {
        qCWarning(lcUploadFileAssets, "Cannot remove the temporary %s asset %s", kindWord(upload),
                  qUtf8Printable(*copy));
    }
}

void recordSaveCompleted(NVLFileUpload& upload, const Record& savedRecord)
{
    const QString field = assetField(upload);
    // A saved record without the field leaves the flag set.
    if (!field.isEmpty() && savedRecord.contains(field)) {
        setNeedsAssetStoredInCloud(upload, false);
    }
}

void updateFromCloudRecord(NVLFileUpload& upload, const Record& record, const QString& libraryFolder)
{
    if (!carriesFileAsset(upload)) {
        return;
    }
    if (upload.uploadNextTime()) {
        saveFileAssetFromCloudRecord(upload, record, libraryFolder);
        return;
    }
    const QString downloaded = downloadedAssetFilePath(upload, libraryFolder);
    if (!downloaded.isEmpty()) {
        removeFolder(downloaded, "Couldn't delete %s download folder: %s", upload);
    }
}

// Brings the downloaded copy in line with the record; with no asset the copy is deleted. If the
// upload's file reference points into the kind's folder, that file is itself a copy and is
// replaced when its date differs. If it points elsewhere, that file is left untouched, and a copy
// is made only when it is missing or older.
void saveFileAssetFromCloudRecord(NVLFileUpload& upload, const Record& record, const QString& libraryFolder)
{
    const QString downloaded = downloadedAssetFilePath(upload, libraryFolder);
    const auto asset = assetOf(record, assetField(upload));
    if (downloaded.isEmpty()) {
        return;
    }
    if (!asset) {
        if (QFileInfo::exists(downloaded)) {
            removeFolder(downloaded, "Cannot remove %s download folder: %s", upload);
        }
        return;
    }
    const QString folder = QFileInfo(downloaded).absolutePath();
    const QString local = upload.localFileURL().isLocalFile() ? upload.localFileURL().toLocalFile() : QString();
    // The closing slash keeps a sibling such as Enclosures-old from passing for a place inside
    // Enclosures.
    const QString kindRoot = kindFolder(upload, libraryFolder) + QLatin1Char('/');
    if (!local.isEmpty() && QFileInfo(local).absoluteFilePath().startsWith(kindRoot)) {
        // The file is a downloaded copy already.
        if (!QFileInfo(folder).isDir() && !QDir().mkpath(folder)) {
            qCWarning(lcUploadFileAssets, "Cannot create folder for downloaded asset: %s", qUtf8Printable(folder));
            return;
        }
        if (QFileInfo::exists(local)) {
            // Newer counts as stale too: a copy is right only when it bears the recorded date.
            // With no recorded date nothing matches, and the file is copied anew.
            if (matchesToSecond(QFileInfo(local).lastModified(), upload.dateFileModified())) {
                return;
            }
            QFile::remove(local);
        }
        // The local reference and the download path may differ, and the copy needs its destination
        // free.
        QFile::remove(downloaded);
        copyAsset(upload, *asset, downloaded, "Couldn't save %s cloud asset: %s");
        return;
    }
    const QFileInfo localInfo(local);
    if (!local.isEmpty() && localInfo.exists()) {
        // With 10:05:00 recorded, a local file of 10:07:00 or 10:05:00.400 stays in use, while one
        // of 10:00:00 leads on to the download.
        const QDateTime modified = localInfo.lastModified();
        // The local file is current, or newer than the recorded one: it stays.
        if (!modified.isValid() || matchesToSecond(modified, upload.dateFileModified()) ||
            !upload.dateFileModified().isValid() || modified > upload.dateFileModified()) {
            return;
        }
    }
    if (QFileInfo::exists(downloaded) && !QFile::remove(downloaded)) {
        qCWarning(lcUploadFileAssets, "Couldn't copy downloaded %s file: %s", kindWord(upload),
                  qUtf8Printable(downloaded));
        return;
    }
    if (!QFileInfo(folder).isDir() && !QDir().mkpath(folder)) {
        qCWarning(lcUploadFileAssets, "Cannot create folder for downloaded asset: %s", qUtf8Printable(folder));
        return;
    }
    // The upload keeps its own file reference: it syncs, and the machine that chose the file
    // still publishes from it. This machine publishes from the downloaded copy.
    copyAsset(upload, *asset, downloaded, "Couldn't copy downloaded %s file: %s");
}

} // namespace nvl::cloud::uploadassets
