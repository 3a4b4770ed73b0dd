#pragma once

#include "platform/foundation/Error.h"
#include "platform/store/ManagedObjectID.h"

#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>

namespace nvl {
class ManagedObject;
class ManagedObjectContext;
class OperationQueue;
} // namespace nvl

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

    // The snapshot dictionary of the library in context, version keys included; on the context's
    // queue.
    [[nodiscard]] static nvl::Result<QVariantMap>
    snapshot(nvl::ManagedObjectContext& context, const nvl::ManagedObjectID& libraryID, const QVariantMap& versionKeys);

private:
    // Fills what the snapshot reads, a level of the owned graph at a time.
    static void prefetch(nvl::ManagedObjectContext& context, nvl::ManagedObject* library);

    std::unique_ptr<nvl::OperationQueue> m_queue;
    // Completions of writes still under way hold it weakly: the writer is gone when it has expired.
    std::shared_ptr<int> m_lifetime;
};
