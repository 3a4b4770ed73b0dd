#include "model/NVLFilePromiseProvider.h"

#include "model/NVLFolderItem.h"
#include "text/StringExtensions.h"

#include <QDir>
#include <QUuid>

NVLFilePromiseProvider::NVLFilePromiseProvider(NVLFolderItem* item, const QString& stagingDirectory)
    : m_item(item),
      m_stagingDirectory(stagingDirectory.isEmpty() ? QDir::temp().filePath(QStringLiteral("Nivolo Drags"))
                                                    : stagingDirectory)
{
    for (const QString& type : item->writableTypesForPasteboard()) {
        setData(type, item->pasteboardPropertyListForType(type).toUtf8());
    }
}

QStringList NVLFilePromiseProvider::formats() const
{
    QStringList types = QMimeData::formats();
    if (!m_item->promiseFileName().isEmpty()) {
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
    m_written = true;
    const QString fileName = StringExtensions::stringSanitizedForFileName(m_item->promiseFileName());
    const QDir staging(QDir(m_stagingDirectory).filePath(QUuid::createUuid().toString(QUuid::WithoutBraces)));
    if (fileName.isEmpty() || !staging.mkpath(QStringLiteral("."))) {
        qCWarning(lcLibraryObject) << "No folder to write a dragged item into at" << staging.path();
        return {};
    }
    const QUrl url = QUrl::fromLocalFile(staging.filePath(fileName));
    if (auto written = m_item->writePromiseToURL(url); !written) {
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
    return QVariant(QList<QVariant>{url});
}
