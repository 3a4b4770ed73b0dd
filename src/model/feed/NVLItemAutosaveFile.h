#pragma once

#include "platform/foundation/Error.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

class NVLFeed;

// The file that keeps an item's unsaved edits outside the store, so that they survive a crash:
// «Nivolo Library.nvllib/Autosave/<feed identifier>/<item identifier>». Its contents are the
// item editor's; here they are bytes.
class NVLItemAutosaveFile final {
public:
    NVLItemAutosaveFile() = delete;

    // An item snapshot is far smaller; a larger file is no autosave file of ours.
    static constexpr qint64 MaximumSize = 64 * 1024 * 1024;

    // The item's file in its feed's folder; empty when there is no folder or the item's identifier
    // is no UUID (only a UUID may name a file there).
    static QUrl fileURL(const QUrl& feedFolderURL, const QString& itemIdentifier);
    // The file's bytes; null when there is none or it cannot be read.
    static QByteArray read(const QUrl& fileURL);
    // Makes the feed's folder when it is missing and replaces the file with data in one step;
    // refused without a feed or a file.
    static nvl::Result<void> write(const NVLFeed* feed, const QUrl& fileURL, const QByteArray& data);
    // Removes the file; nothing to do when there is none.
    static nvl::Result<void> remove(const QUrl& fileURL);
};
