#pragma once

#include "platform/foundation/Error.h"
#include "platform/store/ManagedObjectContext.h"

#include <QList>
#include <QString>
#include <QUrl>
#include <QVersionNumber>

#include <functional>

class NVLLibrary;
class NVLFeed;

namespace nvl {
struct HistoryTransaction;
}

// The services the library manager calls during load, save and close that belong to other parts
// of the model and to cloud sync. Each has a do-nothing implementation that serves until its real
// one is installed with NVLLibraryManager::setServices() before the library loads.

// Backups and recovery from the library snapshot.
class LibraryBackupManaging {
public:
    virtual ~LibraryBackupManaging() = default;
    // Decides whether the store written by that version needs a backup and makes it; either
    // value may be empty when the store's metadata could not be read.
    virtual void backupIfNecessaryForVersionNumber(const QString& versionNumber, const QString& buildNumber) = 0;
    virtual bool canAttemptRecoveryFromSnapshot() = 0;
    // Moves the store files aside so that the next load starts with an empty store.
    [[nodiscard]] virtual nvl::Result<void> prepareToRecoverFromSnapshot() = 0;
    // Restores the snapshot into the new, empty library.
    [[nodiscard]] virtual nvl::Result<void> attemptRecoveryFromSnapshot(NVLLibrary* library) = 0;
    // Writes the library snapshot, or leaves the last one when nothing changed since; calls done
    // on the main thread once that is settled (a failure is the snapshot's own to log).
    virtual void createLibrarySnapshot(std::function<void()> done) = 0;
    // Where the last preparation moved the main store file; empty when nothing was moved.
    virtual QString movedStoreFilePath() const { return {}; }
    // The backups of the library package, newest first.
    virtual QList<QUrl> backupFileURLs() const { return {}; }
};

// Migrations between the versions that last loaded the library and this one.
class LibraryVersionUpdating {
public:
    virtual ~LibraryVersionUpdating() = default;
    // Changes the library's context without saving it; a failure leaves changes behind that the
    // caller throws away.
    [[nodiscard]] virtual nvl::Result<void>
    performUpdatesForVersionNumber(const QString& versionNumber, const QString& buildNumber,
                                   const QVersionNumber& operatingSystemVersion) = 0;
};

// The inbox of the share-sheet extension and the library info file it reads.
class LibraryImportManaging {
public:
    virtual ~LibraryImportManaging() = default;
    virtual void checkForImports() = 0;
    virtual void updateSharletInfoFile() = 0;
    // Before the library closes: nothing may be imported after its snapshot.
    virtual void libraryWillClose() = 0;
};

// The publishing status of a feed's items, brought up to date for every feed after a load.
class LibraryFeedMaintaining {
public:
    virtual ~LibraryFeedMaintaining() = default;
    virtual void updateItemsPublishingStatus(NVLFeed* feed) = 0;
};

// Cloud sync's journal of local changes.
class LibraryChangeManaging {
public:
    virtual ~LibraryChangeManaging() = default;
    virtual void
    libraryManagedObjectContextObjectsDidChange(const nvl::ManagedObjectContext::ObjectsDidChange& changes) = 0;
    virtual void libraryManagedObjectContextDidSave() = 0;
    virtual void updateForPersistentHistoryTransaction(const nvl::HistoryTransaction& transaction,
                                                       nvl::ManagedObjectContext* libraryContext) = 0;
    virtual void finishProcessingTransactions() = 0;
};

// Cloud sync's coordinator.
class CloudDatabaseManaging {
public:
    virtual ~CloudDatabaseManaging() = default;
    virtual void libraryDidLoad(NVLLibrary* library) = 0;
    virtual void libraryWillClose() = 0;
    // Null unless the library lives in the cloud and its first fetch has completed.
    virtual LibraryChangeManaging* changeManager() = 0;
};

// Starting and ending access to a security-scoped resource. On Linux a bookmark holds the plain
// path, so there is nothing to open or close; the counting around it stays.
class SecureResourceAccessing {
public:
    virtual ~SecureResourceAccessing() = default;
    virtual void stopAccessingSecurityScopedResource(const QString& path) = 0;
};
