#pragma once

#include "platform/store/ManagedObjectID.h"

#include <QMimeData>
#include <QPointer>
#include <QUrl>

class NVLFolderItem;

namespace nvl {
class ManagedObjectContext;
}

// A drag pasteboard item that carries a folder item's object reference and promises its file: a
// drop target outside the application that asks for "text/uri-list" gets the item written into a
// fresh staging folder at that moment, and its URL.
class NVLFilePromiseProvider : public QMimeData {
    Q_OBJECT

public:
    static inline const QString URIListType = QStringLiteral("text/uri-list");

    // stagingDirectory: where promised files are written, each drag in a folder of its own; by
    // default a folder in the system's temporary directory.
    explicit NVLFilePromiseProvider(NVLFolderItem* item, const QString& stagingDirectory = QString());

    QStringList formats() const override;
    bool hasFormat(const QString& mimeType) const override;
    // The URL of the promised file, or nothing when it could not be written or the item is gone.
    QUrl promisedFileURL() const;

protected:
    QVariant retrieveData(const QString& mimeType, QMetaType type) const override;
    // The dragged item as its context holds it now; null once the item is deleted or its context
    // has gone. A drag runs a nested event loop in which a sync or an undo can do either, so the
    // item is looked up by ID each time rather than held.
    NVLFolderItem* item() const;

private:
    NVLFolderItem* currentItem(bool logMissing) const;

    QPointer<nvl::ManagedObjectContext> m_context;
    nvl::ManagedObjectID m_objectID;
    QString m_stagingDirectory;
    // Written once per drag, however often the target asks.
    mutable bool m_written = false;
    mutable QUrl m_fileURL;
};
