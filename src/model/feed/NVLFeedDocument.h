#pragma once

#include "platform/foundation/Error.h"

#include <QString>
#include <QUrl>
#include <QVariantMap>

class NVLFeed;

namespace nvl {
class ManagedObjectContext;
} // namespace nvl

// The self-contained feed document: one binary property list holding the export snapshot of a
// copy of a feed, with every setting, item and extension value, which a library on this or another
// computer takes in as a new feed.
class NVLFeedDocument final {
public:
    NVLFeedDocument() = delete;

    static inline const QString TypeIdentifier = QStringLiteral("com.corvantine.nivolo.nvlfeed");
    // Declared to the desktop by resources/mime/nivolo-nvlfeed.xml.
    static inline const QString MimeType = QStringLiteral("application/x-nivolo-nvlfeed");
    static inline const QString FileExtension = QStringLiteral("nvlfeed");
    // Documents are read whole; far above the largest feed.
    static constexpr qint64 MaximumSize = 256 * 1024 * 1024;

    // Writes the feed as last saved in its store (changes its context has not saved are not in
    // it), atomically. The copy the snapshot is taken of lives in a background context that is
    // rolled back: the library is never changed by an export.
    static nvl::Result<void> write(const NVLFeed& feed, const QUrl& url);

    // A new feed in context made from the document. The feed and everything it brings get new
    // identifiers; references to objects outside the document and the files the document names
    // are dropped, so the import never links to, moves or overwrites an object of the library, and
    // files to publish are chosen again on this computer. Nothing is left in context on failure.
    static nvl::Result<NVLFeed*> read(const QUrl& url, nvl::ManagedObjectContext* context);

    // The document's snapshot made ready for restoring as above; refused when the file is no
    // property list or its root is no feed snapshot.
    static nvl::Result<QVariantMap> importSnapshot(const QUrl& url, const nvl::ManagedObjectContext& context);
};
