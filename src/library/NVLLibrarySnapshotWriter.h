#pragma once

#include "platform/foundation/Error.h"
#include "platform/store/ManagedObjectID.h"

#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

namespace nvl {
class ManagedObject;
class ManagedObjectContext;
class OperationQueue;
class PersistentStore;
} // namespace nvl
class NVLSnapshotReuse;

// Builds the library snapshot and writes it as a binary property list, off the GUI thread, in a
// private context of its own over the library's store: the close of a large library leaves the
// event loop free while it waits for the file. Used on the main thread.
class NVLLibrarySnapshotWriter final {
public:
    struct Request {
        // A private context over the store whose library the snapshot shows; the writer owns it
        // from here on.
        std::unique_ptr<nvl::ManagedObjectContext> context;
        nvl::ManagedObjectID libraryID;
        // Keys the snapshot holds beside the library's own.
        QVariantMap versionKeys;
        QString path;
        // Set when the file at path is the snapshot this version wrote at that history token of
        // the store: the parts no save since touched are then taken from it as they stand
        // (NVLSnapshotReuse).
        struct Previous {
            std::shared_ptr<nvl::PersistentStore> store;
            qint64 historyToken = 0;
        };
        std::optional<Previous> previous;
    };
    using Completion = std::function<void(const nvl::Result<void>& result)>;

    NVLLibrarySnapshotWriter();
    // Waits for a write under way; its completion is not called any more.
    ~NVLLibrarySnapshotWriter();
    NVLLibrarySnapshotWriter(const NVLLibrarySnapshotWriter&) = delete;
    NVLLibrarySnapshotWriter& operator=(const NVLLibrarySnapshotWriter&) = delete;

    // Starts the write; completion runs on the main queue once the file is in place (streamed to
    // a temporary file and renamed, so a failed write leaves the previous one) or the write failed.
    void write(Request request, Completion completion);

    // The snapshot dictionary of the library in context, version keys included, with what the
    // reuse takes from the previous snapshot; on the context's queue.
    [[nodiscard]] static nvl::Result<QVariantMap> snapshot(nvl::ManagedObjectContext& context,
                                                           const nvl::ManagedObjectID& libraryID,
                                                           const QVariantMap& versionKeys,
                                                           NVLSnapshotReuse* reuse = nullptr);

private:
    // Fills what the snapshot reads, a level of the owned graph at a time, what the reuse takes
    // from the previous snapshot left out.
    static void prefetch(nvl::ManagedObjectContext& context, nvl::ManagedObject* library, NVLSnapshotReuse* reuse);

    std::unique_ptr<nvl::OperationQueue> m_queue;
    // Completions of writes still under way hold it weakly: the writer is gone when it has expired.
    std::shared_ptr<int> m_lifetime;
};
