#pragma once

#include "platform/cloudkit/CloudTypes.h"

class NVLFileUpload;

// Enclosure and transcript files that wait for the next publish travel with the library when the
// feed asks for it: the upload's record carries the file as an asset, and a machine receiving the
// record keeps a copy in "Enclosures" or "Transcripts" of the library folder, below a folder named
// after the upload, from which it can publish the file.
namespace nvl::cloud::uploadassets {

inline const QString EnclosureAssetField = QStringLiteral("enclosureUploadAsset");
inline const QString TranscriptAssetField = QStringLiteral("transcriptUploadAsset");

// True for the two kinds whose files travel.
bool carriesFileAsset(const NVLFileUpload& upload);
// "enclosureUploadAsset" or "transcriptUploadAsset"; empty for other uploads.
QString assetField(const NVLFileUpload& upload);

// "Enclosures" and "Transcripts" in the library folder (the application's, unless given), made
// when missing (a failure is logged; the path is answered all the same).
QString libraryEnclosuresFolderPath(const QString& libraryFolder = {});
QString libraryTranscriptsFolderPath(const QString& libraryFolder = {});
// <kind folder>/<identifier>/<localFilename>; empty without a file name, or when identifier or
// file name would lead out of that folder (they arrive from other machines).
QString downloadedAssetFilePath(const NVLFileUpload& upload, const QString& libraryFolder = {});

// The file waits for the next publish and the feed stores unpublished files in the cloud.
bool storesFileInCloud(const NVLFileUpload& upload);

// The record hooks. Sending: the file as an asset (a temporary copy), or the field cleared.
void updateRecordWithCurrentValues(const NVLFileUpload& upload, Record& record);
void cleanupAssetFiles(const NVLFileUpload& upload);
void recordSaveCompleted(NVLFileUpload& upload, const Record& savedRecord);
// Receiving, after the record's values were applied: the copy kept current, or removed once the
// file was published elsewhere.
void updateFromCloudRecord(NVLFileUpload& upload, const Record& record, const QString& libraryFolder = {});
void saveFileAssetFromCloudRecord(NVLFileUpload& upload, const Record& record, const QString& libraryFolder = {});

} // namespace nvl::cloud::uploadassets
