#pragma once

#include "interchange/ImportFile.h"
#include "library/LibraryManagerSeams.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <atomic>
#include <memory>

class NVLLibraryManager;
class QFileSystemWatcher;

namespace nvl {
class ManagedObjectContext;
class OperationQueue;
} // namespace nvl

// Where the share tool and the application meet: writes the library info file the share tool
// reads ("Sharlet/LibraryInfo.plist": the feeds and whether the library lives in the cloud), and
// turns every import file the share tool leaves in "Imports" into one new item of its feed,
// deleting the file once the item is saved.
//
// Every import, from the inbox at load, from the folder's watcher or from the cloud, and every
// write of the info file runs on one serial queue, so that one import never becomes two items.
// The watcher and the queue live on the main thread's side; the work runs on background
// contexts of the library manager.
class NVLLibraryImportManager final : public QObject, public LibraryImportManaging {
    Q_OBJECT

public:
    static inline const QString ImportFileExtension = nvl::interchange::ImportFile::Extension;
    // A larger file is no import of the share tool's.
    static constexpr qint64 MaximumImportFileSize = nvl::interchange::ImportFile::MaximumSize;

    explicit NVLLibraryImportManager(NVLLibraryManager& manager, QObject* parent = nullptr);
    ~NVLLibraryImportManager() override;

    // "Imports" in the library folder, created when missing (a failure is logged).
    static QUrl importFolderURL();
    // "Sharlet" in the library folder, not created here.
    static QUrl sharletFolderURL();
    // "LibraryInfo.plist" in sharletFolderURL().
    static QUrl libraryInfoFileURL();

    // Queues taking every import file in the inbox, and watches the inbox from now on.
    void checkForImports() override;
    // Queues a rewrite of the library info file.
    void updateSharletInfoFile() override;
    // Stops watching and waits for the queued work.
    void libraryWillClose() override;
    // Blocks until the queued work has run.
    void waitUntilIdle();

    // For cloud sync: an import record's values ("feedIdentifier", "itemIdentifier", "title",
    // "link", "descriptionText") become an item on the import queue, in a context of its own that
    // is saved before this returns; the record may go once this succeeds. Not on the queue itself.
    [[nodiscard]] nvl::Result<void> processSharletCloudImport(const QVariantMap& recordValues);

    // Turns an import into a new item of its feed in the context (nothing when its item is in the
    // library already or its feed is gone); the caller saves. Callable on the context's queue.
    static void processImport(const QVariantMap& import, nvl::ManagedObjectContext* context);
    // The dictionary the library info file holds, from the context's feeds.
    static QVariantMap libraryInfo(nvl::ManagedObjectContext* context, bool storeInCloud);

private:
    // On the queue.
    void takeImports();
    void processImportAtPath(const QString& path);
    [[nodiscard]] nvl::Result<void> importAndSave(const QVariantMap& import);
    void writeSharletInfoFile();
    // Logs a file once for the state it is in (its size and time); true when it was logged.
    bool reportOnce(const QString& path);

    NVLLibraryManager& m_manager;
    std::unique_ptr<nvl::OperationQueue> m_queue;
    QFileSystemWatcher* m_watcher = nullptr;
    // Read on the queue, written on the main thread.
    std::atomic<bool> m_closed = false;
    // Files found unreadable, by path, with the state they were logged for. On the queue only.
    QHash<QString, QString> m_reported;
};
