/*
 * Offers a dragged folder item as ready-made pasteboard data plus a file that is written only when
 * asked for. The constructor copies the item's data and then keeps just its context and object ID,
 * so later calls look the item up again. Asking for the URI list leads from retrieveData to
 * promisedFileURL, which writes the file once and remembers the outcome, while listing the formats
 * writes nothing.
 */
#include "model/NVLFilePromiseProvider.h"

#include "model/NVLFolderItem.h"
#include "platform/store/ManagedObjectContext.h"
#include "text/StringExtensions.h"

#include <QDir>
#include <QUuid>

NVLFilePromiseProvider::NVLFilePromiseProvider(NVLFolderItem* item, const QString& stagingDirectory)
    : m_context(item->managedObjectContext()), m_objectID(item->objectID()),
      m_stagingDirectory(stagingDirectory.isEmpty() ? QDir::temp().filePath(QStringLiteral("Nivolo Drags"))
                                                    : stagingDirectory)
{
    // Copied now, so these types can still be delivered after the item is deleted or its library
    // closed.
    for (const QString& type : item->writableTypesForPasteboard()) {
        setData(type, item->pasteboardPropertyListForType(type).toUtf8());
    }
}

NVLFolderItem* NVLFilePromiseProvider::item() const
{
    return currentItem(false);
}

NVLFolderItem* NVLFilePromiseProvider::currentItem(bool logMissing) const
{
    // The guarded pointer turns null when the context is destroyed.
    if (!m_context) {
        if (logMissing) {
            qCWarning(lcLibraryObject) << "The dragged item's library was closed during the drag.";
        }
        return nullptr;
    }
    auto object = m_context->existingObjectWithID(m_objectID);
    if (!object) {
        if (logMissing) {
            qCWarning(lcLibraryObject) << "The dragged item is gone:" << object.error().debugDescription();
        }
        return nullptr;
    }
    auto* item = dynamic_cast<NVLFolderItem*>(*object);
    if (!item || item->isDeleted()) {
        if (logMissing) {
            qCWarning(lcLibraryObject) << "The dragged item was deleted during the drag.";
        }
        return nullptr;
    }
    return item;
}

QStringList NVLFilePromiseProvider::formats() const
{
    QStringList types = QMimeData::formats();
    // The URI list is offered only while the item exists and has a file name to promise. This
    // lookup is the silent one, so listing formats logs no warnings for a missing item.
    if (const NVLFolderItem* current = item(); current && !current->promiseFileName().isEmpty()) {
        types.append(URIListType);
    }
    return types;
}

bool NVLFilePromiseProvider::hasFormat(const QString& mimeType) const
{
    return formats().contains(mimeType);
}

QUrl NVLFilePromiseProvider::promisedFileURL() const
{
    if (m_written) {
        return m_fileURL;
    }
    NVLFolderItem* current = currentItem(true);
    if (!current) {
        return {};
    }
    // Set before the attempt, so a failed write is not retried: later calls return the empty URL.
    // A missing item returns above and leaves this unset.
    m_written = true;
    const QString fileName = StringExtensions::stringSanitizedForFileName(current->promiseFileName());
    // A new folder for each drag lets the file keep its plain name without meeting files from
    // earlier drags.
    const QDir staging(QDir(m_stagingDirectory).filePath(QUuid::createUuid().toString(QUuid::WithoutBraces)));
    // The name is tested first, so no folder is made when sanitising leaves nothing of it.
    if (fileName.isEmpty() || !staging.mkpath(QStringLiteral("."))) {
        qCWarning(lcLibraryObject) << "No folder to write a dragged item into at" << staging.path();
        return {};
    }
    const QUrl url = QUrl::fromLocalFile(staging.filePath(fileName));
    if (auto written = current->writePromiseToURL(url); !written) {
        qCWarning(lcLibraryObject) << "Could not write the dragged item:" << written.error().debugDescription();
        return {};
    }
    m_fileURL = url;
    return m_fileURL;
}

QVariant NVLFilePromiseProvider::retrieveData(const QString& mimeType, QMetaType type) const
{
    if (mimeType != URIListType) {
        return QMimeData::retrieveData(mimeType, type);
    }
    const QUrl url = promisedFileURL();
    if (url.isEmpty()) {
        return {};
    }
    // QMimeData handles URLs as a list of variants, so even a single one is wrapped.
    return QVariant(QList<QVariant>{url});
}
