/*
 * Copies the library package aside, writes its snapshot file and rebuilds a library from that
 * snapshot. Backups are staged copies renamed into the backup folder, where they are later found
 * by extension and sorted by time. A snapshot write leaves a state and a file fingerprint in the
 * store's metadata, and the next write compares them to choose between skipping, reusing parts and
 * writing afresh. Recovery has a fixed order: prepareToRecoverFromSnapshot() moves the store files
 * aside and records where, attemptRecoveryFromSnapshot() fills the library of the new store, and
 * after a failure the recorded moves can be undone once.
 */
#include "library/NVLLibraryBackupManager.h"

#include "library/NVLLibraryManager.h"
#include "model/NVLLibrary.h"
#include "platform/foundation/FileUtilities.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/plist/PropertyListSerialization.h"
#include "platform/store/PersistentStore.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QTemporaryDir>

#include <algorithm>

using namespace nvl;

Q_LOGGING_CATEGORY(backupManagerLog, "nivolo.library.backup")

namespace {

const QString BackupFolderName = QStringLiteral("Backup");
// Both names new backups and picks them out again in allBackupFileURLs(), so a change here hides
// the backups made before it.
const QString BackupExtension = QStringLiteral("nvllib");

// The free functions here have no class to supply a translation context, so it is named
// explicitly.
QString tr(const char* text)
{
    return QCoreApplication::translate("NVLLibraryBackupManager", text);
}

Error fileError(int code, const QString& description, const QString& path)
{
    return Error(ErrorDomain::Cocoa, code, description).setUserInfoValue(ErrorKey::FilePath, path);
}

// Major and minor of a version string ("4.5.9" → 4, 5); a missing part counts as 0.
QPair<int, int> majorAndMinor(const QString& versionNumber)
{
    // value() answers an empty string past the end and toInt() answers 0 for text that is no
    // number, so "4" gives 4, 0 and "x.5" gives 0, 5.
    const QStringList parts = versionNumber.split(u'.');
    return {parts.value(0).toInt(), parts.value(1).toInt()};
}

// "base.ext", else "base 1.ext", "base 2.ext", … whichever is free in the folder.
QString uniqueName(const QDir& folder, const QString& base, const QString& extension)
{
    QString name = base + u'.' + extension;
    // The name is only free at the moment of the check; nothing reserves it until the caller
    // renames its folder to it.
    for (int number = 1; QFileInfo::exists(folder.filePath(name)); ++number) {
        name = QStringLiteral("%1 %2.%3").arg(base).arg(number).arg(extension);
    }
    return name;
}

// Copies the folder's files and folders (the library lock excepted) into target, which exists.
[[nodiscard]] Result<void> copyFolderContents(const QString& source, const QString& target, const QString& skipped)
{
    // Links to folders are not followed, so the walk stays inside the source. Hidden and system
    // entries are included because the copy is meant to be the whole package.
    QDirIterator entries(source, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                         QDirIterator::Subdirectories);
    const QDir sourceFolder(source);
    while (entries.hasNext()) {
        const QFileInfo entry = entries.nextFileInfo();
        const QString relative = sourceFolder.relativeFilePath(entry.filePath());
        const QString destination = QDir(target).filePath(relative);
        // The whole relative path is compared, so only an entry directly in the source folder is
        // skipped, not one of the same name deeper down.
        if (relative == skipped) {
            continue;
        }
        if (entry.isDir() && !entry.isSymLink()) {
            // QFile::copy() creates no parent folders, so each folder is made here for the files
            // inside it; this also keeps empty folders in the copy.
            if (!QDir().mkpath(destination)) {
                return Unexpected(fileError(CocoaError::FileWriteUnknown,
                                            tr("The folder “%1” couldn’t be created.").arg(relative), destination));
            }
            continue;
        }
        QFile file(entry.filePath());
        // copy() refuses to overwrite, so the target must not already hold a file of this name.
        // The first failure ends the whole copy and leaves what was copied so far for the caller
        // to discard.
        if (!file.copy(destination)) {
            return Unexpected(fileError(CocoaError::FileWriteUnknown,
                                        tr("“%1” couldn’t be copied: %2").arg(relative, file.errorString()),
                                        destination));
        }
    }
    return ok();
}

} // namespace

NVLLibraryBackupManager::NVLLibraryBackupManager(NVLLibraryManager& manager) : m_manager(manager)
{
}

QUrl NVLLibraryBackupManager::backupFolderURL()
{
    const QString folder = NVLLibraryManager::libraryFolderURL().toLocalFile() + u'/' + BackupFolderName;
    if (!QFileInfo(folder).isDir() && !QDir().mkpath(folder)) {
        qCWarning(backupManagerLog, "Error creating backup folder: %s", qUtf8Printable(folder));
    }
    return QUrl::fromLocalFile(folder);
}

QUrl NVLLibraryBackupManager::snapshotFileURL()
{
    return QUrl::fromLocalFile(NVLLibraryManager::libraryFileURL().toLocalFile() + u'/' + SnapshotFileName);
}

// ---- backups

void NVLLibraryBackupManager::backupIfNecessaryForVersionNumber(const QString& versionNumber, const QString&)
{
    // Without a version there is nothing to compare, so no backup is made.
    if (versionNumber.isEmpty()) {
        return;
    }
    const auto [major, minor] = majorAndMinor(versionNumber);
    // Only versions 4.0 to 4.5 get a backup: "4.5.9" gives 4, 5 and goes on, while "4.6", "3.9"
    // and "5.0" stop here.
    if (major != 4 || minor > 5) {
        return;
    }
    // A failed backup is logged and not reported, so the caller carries on as if none had been
    // needed.
    if (auto backup = createBackupWithVersionNumber(versionNumber); !backup) {
        qCWarning(backupManagerLog, "Couldn't create library backup: %s",
                  qUtf8Printable(backup.error().debugDescription()));
    }
}

Result<QUrl> NVLLibraryBackupManager::createBackupWithVersionNumber(const QString& versionNumber)
{
    const QString package = NVLLibraryManager::libraryFileURL().toLocalFile();
    const QDir backupFolder(backupFolderURL().toLocalFile());
    // Copied into a private folder beside its place and renamed when complete, so that a failed
    // copy never looks like a backup.
    QTemporaryDir staging(backupFolder.filePath(QStringLiteral(".backup-XXXXXX")));
    // From here to the rename, each early return destroys the staging object and with it the
    // partial copy.
    if (!staging.isValid()) {
        return Unexpected(fileError(CocoaError::FileWriteUnknown,
                                    tr("The backup folder cannot be written: %1").arg(staging.errorString()),
                                    backupFolder.path()));
    }
    if (auto copied = copyFolderContents(package, staging.path(), NVLLibraryManager::LibraryLockFileName); !copied) {
        return Unexpected(copied.error());
    }
    // The version in the name is the one passed in, which is the version that wrote the library
    // and not the running one. A second backup for 4.5.6 becomes "… (4.5.6) 1.nvllib".
    const QString base = QStringLiteral("%1 (%2)").arg(QFileInfo(package).completeBaseName(), versionNumber);
    const QString target = backupFolder.filePath(uniqueName(backupFolder, base, BackupExtension));
    if (!QDir().rename(staging.path(), target)) {
        return Unexpected(fileError(CocoaError::FileWriteUnknown,
                                    tr("The backup “%1” cannot be put in place.").arg(QFileInfo(target).fileName()),
                                    target));
    }
    // The folder has moved to its final name, so the temporary object has nothing of its own left
    // to remove.
    staging.setAutoRemove(false);
    qCInfo(backupManagerLog, "Backed up the library to %s", qUtf8Printable(target));
    return QUrl::fromLocalFile(target);
}

QList<QUrl> NVLLibraryBackupManager::allBackupFileURLs()
{
    const QDir folder(backupFolderURL().toLocalFile());
    QList<QPair<QDateTime, QString>> backups;
    // Hidden entries are left out, and a staging folder's name starts with a dot and has another
    // suffix, so an unfinished copy is not listed even if it was left behind.
    const QFileInfoList entries = folder.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
        const QDateTime modified = entry.lastModified().toUTC();
        if (entry.suffix() == BackupExtension && modified.isValid()) {
            backups.append({modified, entry.absoluteFilePath()});
        }
    }
    // Times are compared in UTC, and backups with equal times keep the order of the folder
    // listing.
    std::stable_sort(backups.begin(), backups.end(),
                     [](const auto& left, const auto& right) { return left.first > right.first; });
    QList<QUrl> urls;
    urls.reserve(backups.size());
    for (const auto& backup : std::as_const(backups)) {
        urls.append(QUrl::fromLocalFile(backup.second));
    }
    return urls;
}

// ---- snapshot

QVariantMap NVLLibraryBackupManager::snapshotVersionKeys() const
{
    // attemptRecoveryFromSnapshot() reads these same three keys back and puts them into the new
    // store's metadata, so the two places must change together.
    return {
        {NVLLibraryVersionNumber, m_manager.versionNumber()},
        {NVLLibraryBuildNumber, m_manager.buildNumber()},
        {NVLOperationVersionNumber,
         NVLLibraryManager::archivedOperatingSystemVersion(NVLLibraryManager::currentOperatingSystemVersion())},
    };
}

void NVLLibraryBackupManager::writeLibrarySnapshot(const QString& path, NVLLibrarySnapshotWriter::Completion completion,
                                                   std::optional<NVLLibrarySnapshotWriter::Request::Previous> previous)
{
    NVLLibrarySnapshotWriter::Request request;
    request.context = m_manager.newBackgroundContext();
    if (!m_manager.library() || !request.context) {
        // The failure is queued instead of called directly, so the completion runs after this
        // method has returned and on the main queue, as it does for a real write.
        OperationQueue::mainQueue()->addOperationWithBlock([completion = std::move(completion), path] {
            completion(Unexpected(fileError(CocoaError::FileWriteUnknown, tr("No library is open."), path)));
        });
        return;
    }
    // The writer gets the object's ID and not the object, because it works in the background
    // context while the library object belongs to the main one.
    request.libraryID = m_manager.library()->objectID();
    request.versionKeys = snapshotVersionKeys();
    request.path = path;
    request.previous = std::move(previous);
    m_snapshotWriter.write(std::move(request), std::move(completion));
}

void NVLLibraryBackupManager::createLibrarySnapshot(std::function<void()> done)
{
    // With no library, and again below when the snapshot is current, done runs before this method
    // returns; callers must be ready for that.
    if (!m_manager.library()) {
        done();
        return;
    }
    // What the snapshot shows: the store's history up to its token, by this version. A close with
    // nothing saved since the last snapshot leaves that one as it is.
    const std::shared_ptr<PersistentStore> store = m_manager.libraryPersistentStore();
    const qint64 token = store ? store->currentHistoryToken() : 0;
    // For token 120, version 4.6 and build 7001 the state is "120 4.6 7001". Without a positive
    // token it stays empty, which rules out skipping, reuse and recording, so the snapshot is
    // written whole.
    const QString state =
        token > 0 ? QStringLiteral("%1 %2 %3").arg(token).arg(m_manager.versionNumber(), m_manager.buildNumber())
                  : QString();
    const QString path = snapshotFileURL().toLocalFile();
    const QString recorded = store ? store->metadata().value(SnapshotStateKey).toString() : QString();
    // The file must still exist: a matching state alone would leave a library without a snapshot
    // if someone had deleted it.
    if (!state.isEmpty() && recorded == state && QFileInfo::exists(path)) {
        done();
        return;
    }
    // The snapshot this version wrote at an earlier token: its unchanged feeds are kept.
    std::optional<NVLLibrarySnapshotWriter::Request::Previous> previous;
    const QStringList recordedParts = recorded.split(u' ');
    // A state that is not empty implies a store, which is why the store is used here unchecked.
    // Nothing recorded splits into one part and fails the size test. The fingerprint must match
    // too, so a file replaced or altered since it was recorded is not built upon.
    if (!state.isEmpty() && recordedParts.size() == 3 && recordedParts.at(1) == m_manager.versionNumber() &&
        recordedParts.at(2) == m_manager.buildNumber() && !snapshotFileFingerprint(path).isEmpty() &&
        store->metadata().value(SnapshotFileKey).toString() == snapshotFileFingerprint(path)) {
        bool numeric = false;
        const qint64 recordedToken = recordedParts.at(0).toLongLong(&numeric);
        // With "100 4.6 7001" recorded and the token now 120, the changes after 100 decide what is
        // reused. A recorded token that is not below the present one gives no such range, so
        // everything is written anew.
        if (numeric && recordedToken > 0 && recordedToken < token) {
            previous = NVLLibrarySnapshotWriter::Request::Previous{store, recordedToken};
        }
    }
    // Holds the store by shared pointer, so it outlives the write. The state is the one taken
    // before the write began: changes saved meanwhile give a higher token and cause another
    // snapshot next time.
    auto recordState = [store, state, path, done = std::move(done)](const Result<void>& written) {
        if (!written) {
            qCWarning(backupManagerLog, "Cannot save library snapshot data: %s",
                      qUtf8Printable(written.error().debugDescription()));
        } else if (!state.isEmpty()) {
            // Read afresh, since setMetadata() gets the whole map and other entries may have
            // changed during the write. The fingerprint is likewise taken now, from the finished
            // file.
            QVariantMap metadata = store->metadata();
            metadata.insert(SnapshotStateKey, state);
            metadata.insert(SnapshotFileKey, snapshotFileFingerprint(path));
            if (auto recorded = store->setMetadata(metadata); !recorded) {
                qCWarning(backupManagerLog, "Cannot record what the library snapshot holds: %s",
                          qUtf8Printable(recorded.error().debugDescription()));
            }
        }
        // Runs after a failed write or a failed record as well, so whoever waits for the snapshot
        // is not held up.
        done();
    };
    writeLibrarySnapshot(path, std::move(recordState), std::move(previous));
}

QString NVLLibraryBackupManager::snapshotFileFingerprint(const QString& path)
{
    const QFileInfo file(path);
    // A file of 2048 bytes gives "2048 " followed by its modification time in milliseconds.
    // Callers must treat the empty answer as no match.
    return file.isFile() ? QStringLiteral("%1 %2").arg(file.size()).arg(file.lastModified().toMSecsSinceEpoch())
                         : QString();
}

// ---- recovery

bool NVLLibraryBackupManager::canAttemptRecoveryFromSnapshot()
{
    // The flag is set as soon as an attempt starts, so a snapshot that fails to help is not tried
    // again until setAttemptedRecoveryFromSnapshot(false).
    return !m_attemptedRecoveryFromSnapshot && QFileInfo(snapshotFileURL().toLocalFile()).isFile();
}

Result<void> NVLLibraryBackupManager::prepareToRecoverFromSnapshot()
{
    const QDir package(NVLLibraryManager::libraryFileURL().toLocalFile());
    if (!package.exists()) {
        const Error error =
            fileError(CocoaError::FileReadNoSuchFile, tr("The library package cannot be listed."), package.path());
        qCWarning(backupManagerLog, "Could not enumerate files for recovery: %s",
                  qUtf8Printable(error.debugDescription()));
        return Unexpected(error);
    }
    const QString storeName = QFileInfo(NVLLibraryManager::libraryDatabaseFileURL().toLocalFile()).fileName();
    // Each preparation's files keep their own time stamp: an earlier set is never replaced.
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    // Forgets the earlier preparation: its files stay in the package under their moved names but
    // can no longer be moved back from here.
    m_movedFiles.clear();
    // Listed before the first move, so the loop does not meet the files it has just renamed.
    const QStringList entries = package.entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& name : entries) {
        // Matches by prefix, so files named after the store with something appended move along
        // with it and none is left beside the new store.
        if (!name.startsWith(storeName)) {
            continue;
        }
        QString movedName = MovedFilePrefix + stamp + u'_' + name;
        // When two preparations fall in the same second, the number goes after the stamp:
        // "Moved_<stamp>-1_<name>".
        for (int number = 1; package.exists(movedName); ++number) {
            movedName = QStringLiteral("%1%2-%3_%4").arg(MovedFilePrefix, stamp).arg(number).arg(name);
        }
        const QString from = package.filePath(name);
        const QString to = package.filePath(movedName);
        QFile file(from);
        if (!file.rename(to)) {
            const Error error = fileError(CocoaError::FileWriteUnknown,
                                          tr("“%1” cannot be moved aside: %2").arg(name, file.errorString()), from);
            qCWarning(backupManagerLog, "Failed to move database files for snapshot recovery: %s",
                      qUtf8Printable(error.debugDescription()));
            // Puts back the files already moved, so a failure does not leave the store split
            // between old and new names.
            reversePreparationForSnapshotRecovery();
            return Unexpected(error);
        }
        qCInfo(backupManagerLog, "Moved %s aside to %s", qUtf8Printable(name), qUtf8Printable(movedName));
        m_movedFiles.append({from, to});
    }
    return ok();
}

QString NVLLibraryBackupManager::movedStoreFilePath() const
{
    const QString store = QFileInfo(NVLLibraryManager::libraryDatabaseFileURL().toLocalFile()).fileName();
    for (const auto& [original, aside] : m_movedFiles) {
        // The list may also hold files whose names merely begin with the store's, so the full name
        // is compared.
        if (QFileInfo(original).fileName() == store) {
            return aside;
        }
    }
    return {};
}

void NVLLibraryBackupManager::moveFilesBack(bool replaceExisting)
{
    // Takes the list and empties it, so a second call does nothing and movedStoreFilePath()
    // answers empty afterwards.
    const QList<QPair<QString, QString>> moved = std::exchange(m_movedFiles, {});
    for (const auto& [original, aside] : moved) {
        // QFile::rename() does not overwrite, so the file in the way has to go first. If it cannot
        // be removed, the original stays under its moved name and the loop goes on with the next
        // file.
        if (replaceExisting && QFileInfo::exists(original) && !QFile::remove(original)) {
            qCWarning(backupManagerLog, "Couldn't remove existing database file after recovery failure: %s",
                      qUtf8Printable(original));
            continue;
        }
        QFile file(aside);
        if (!file.rename(original)) {
            if (replaceExisting) {
                qCWarning(backupManagerLog, "Couldn't move file after snapshot recovery failure: %s: %s",
                          qUtf8Printable(aside), qUtf8Printable(file.errorString()));
            } else {
                qCWarning(backupManagerLog, "Couldn't move file for snapshot recovery reversal: %s: %s",
                          qUtf8Printable(aside), qUtf8Printable(file.errorString()));
            }
        }
    }
}

void NVLLibraryBackupManager::reversePreparationForSnapshotRecovery()
{
    // A file already at the original place makes the rename fail, which is logged, and both files
    // are kept.
    moveFilesBack(false);
}

void NVLLibraryBackupManager::moveOriginalFilesBackAfterSnapshotRecoveryFailure()
{
    // Replaces what the failed recovery left at the original places, so the new store's files are
    // lost. attemptRecoveryFromSnapshot() does not call this itself.
    moveFilesBack(true);
}

Result<void> NVLLibraryBackupManager::attemptRecoveryFromSnapshot(NVLLibrary* library)
{
    qCInfo(backupManagerLog, "Starting recovery from snapshot.");
    // Set before the file is read, so that even an unreadable snapshot counts as the one attempt.
    m_attemptedRecoveryFromSnapshot = true;
    const QString path = snapshotFileURL().toLocalFile();
    auto data = FileUtilities::readFile(path, MaximumSnapshotSize);
    if (!data) {
        qCWarning(backupManagerLog, "Error reading snapshot data: %s", qUtf8Printable(data.error().debugDescription()));
        return Unexpected(data.error());
    }
    auto parsed = PropertyListSerialization::propertyListWithData(*data, nullptr, MaximumSnapshotSize);
    // toMap() on another type would answer an empty map and the library would be rebuilt from
    // nothing, so this is turned into an error and handled with the parse failures below.
    if (parsed && parsed->metaType() != QMetaType::fromType<QVariantMap>()) {
        parsed = Unexpected(
            fileError(CocoaError::PropertyListReadCorrupt, tr("The library snapshot holds no dictionary."), path));
    }
    if (!parsed) {
        qCWarning(backupManagerLog, "Error decoding snapshot plist: %s",
                  qUtf8Printable(parsed.error().debugDescription()));
        return Unexpected(parsed.error());
    }
    const QVariantMap snapshot = parsed->toMap();
    library->restoreFromAutosaveSnapshot(snapshot);

    // The versions that wrote the snapshot go into the new store, so that the load's migrations
    // bring the rebuilt library up to date and record it only once they have been saved.
    QString versionNumber = snapshot.value(NVLLibraryVersionNumber).toString();
    QString buildNumber = snapshot.value(NVLLibraryBuildNumber).toString();
    // The two values are replaced as a pair: a snapshot with version "4.6" but no build counts as
    // 4.5.6 and 6084, never as a mix of both.
    if (versionNumber.isEmpty() || buildNumber.isEmpty()) {
        versionNumber = SnapshotFallbackVersionNumber;
        buildNumber = SnapshotFallbackBuildNumber;
    }
    // The running system's version stands in when the snapshot has none that can be unarchived.
    QVersionNumber system = NVLLibraryManager::currentOperatingSystemVersion();
    if (auto archived = NVLLibraryManager::unarchivedOperatingSystemVersion(
            snapshot.value(NVLOperationVersionNumber).toByteArray())) {
        system = *archived;
    }
    std::shared_ptr<PersistentStore> store = m_manager.libraryPersistentStore();
    if (!store) {
        return Unexpected(fileError(CocoaError::FileWriteUnknown, tr("The library has no store."), path));
    }
    // Starts from the store's own metadata so that its other entries survive the write.
    QVariantMap metadata = store->metadata();
    metadata.insert(NVLLibraryVersionNumber, versionNumber);
    metadata.insert(NVLLibraryBuildNumber, buildNumber);
    metadata.insert(NVLOperationVersionNumber, NVLLibraryManager::archivedOperatingSystemVersion(system));
    if (auto written = store->setMetadata(metadata); !written) {
        return Unexpected(written.error());
    }
    qCInfo(backupManagerLog, "Finished recovery from snapshot.");
    return ok();
}
