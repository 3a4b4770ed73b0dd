#pragma once

#include "library/LibraryManagerSeams.h"
#include "library/NVLLibrarySnapshotWriter.h"
#include "platform/foundation/Error.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>
#include <QVariantMap>

class NVLLibraryManager;

// Keeps copies of the library: a backup of the whole package before a version that needs one
// opens a library written by an older one, and the library snapshot, a property list of every
// object, written at each close. When the store cannot be read, the store files are moved aside
// and the library is rebuilt from the snapshot in a new store.
//
// Used on the main thread, during the load and the close of the library; the snapshot is built
// and written on a queue of its own.
class NVLLibraryBackupManager final : public LibraryBackupManaging {
public:
    // Snapshot keys besides the library's own.
    static inline const QString MovedFilePrefix = QStringLiteral("Moved_");
    static inline const QString SnapshotFileName = QStringLiteral("Library Snapshot.plist");
    // The store metadata key that says which history token and version the snapshot was written at.
    static inline const QString SnapshotStateKey = QStringLiteral("NVLLibrarySnapshotState");
    // The size and modification time of the snapshot file written at that state: a store put back
    // from a backup, whose recorded state is older than the file, never reuses the file's parts.
    static inline const QString SnapshotFileKey = QStringLiteral("NVLLibrarySnapshotFile");
    // What a snapshot without version keys counts as.
    static inline const QString SnapshotFallbackVersionNumber = QStringLiteral("4.5.6");
    static inline const QString SnapshotFallbackBuildNumber = QStringLiteral("6084");
    // A larger file is no snapshot of ours.
    static constexpr qint64 MaximumSnapshotSize = qint64(2) * 1024 * 1024 * 1024 - 1;

    explicit NVLLibraryBackupManager(NVLLibraryManager& manager);

    // "Backup" in the library folder, created when missing (a failure is logged; the URL is
    // answered anyway).
    static QUrl backupFolderURL();
    // "Library Snapshot.plist" in the library package.
    static QUrl snapshotFileURL();

    void backupIfNecessaryForVersionNumber(const QString& versionNumber, const QString& buildNumber) override;
    // Copies the library package into the backup folder as "Nivolo Library (<version>).nvllib",
    // made unique there.
    [[nodiscard]] nvl::Result<QUrl> createBackupWithVersionNumber(const QString& versionNumber);
    // The backups, newest first.
    static QList<QUrl> allBackupFileURLs();

    // Skipped when the store has not changed since the last snapshot; done runs on the main
    // queue once the file is written (or the write failed, which is logged).
    void createLibrarySnapshot(std::function<void()> done) override;
    QString movedStoreFilePath() const override;
    QList<QUrl> backupFileURLs() const override { return allBackupFileURLs(); }
    // Writes the snapshot of the manager's library as its store holds it (saved changes only) to
    // path, off the GUI thread; completion runs on the main queue. With previous, the unchanged
    // feeds' parts of the snapshot at path are kept as they stand.
    void writeLibrarySnapshot(const QString& path, NVLLibrarySnapshotWriter::Completion completion,
                              std::optional<NVLLibrarySnapshotWriter::Request::Previous> previous = std::nullopt);

    bool canAttemptRecoveryFromSnapshot() override;
    // Moves the store files aside under names with "Moved_" and a time stamp, so that files moved
    // aside before are never replaced.
    [[nodiscard]] nvl::Result<void> prepareToRecoverFromSnapshot() override;
    // Moves the files of the last preparation back where they were, unless a file is there.
    void reversePreparationForSnapshotRecovery();
    [[nodiscard]] nvl::Result<void> attemptRecoveryFromSnapshot(NVLLibrary* library) override;
    // Like the reversal, but replaces files of the same name.
    void moveOriginalFilesBackAfterSnapshotRecoveryFailure();

    bool attemptedRecoveryFromSnapshot() const { return m_attemptedRecoveryFromSnapshot; }
    void setAttemptedRecoveryFromSnapshot(bool attempted) { m_attemptedRecoveryFromSnapshot = attempted; }

private:
    // Size and modification time, or empty when there is no file.
    static QString snapshotFileFingerprint(const QString& path);
    void moveFilesBack(bool replaceExisting);

    // The keys the snapshot holds beside the library's own.
    QVariantMap snapshotVersionKeys() const;

    NVLLibraryManager& m_manager;
    bool m_attemptedRecoveryFromSnapshot = false;
    // Original path and the path it was moved to, of the last preparation.
    QList<QPair<QString, QString>> m_movedFiles;
    // Last: a write under way ends before the rest goes.
    NVLLibrarySnapshotWriter m_snapshotWriter;
};
