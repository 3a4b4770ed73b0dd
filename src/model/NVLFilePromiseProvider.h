#pragma once

#include <QMimeData>
#include <QUrl>

class NVLFolderItem;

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
    // The URL of the promised file, or nothing when it could not be written.
    QUrl promisedFileURL() const;

protected:
    QVariant retrieveData(const QString& mimeType, QMetaType type) const override;

private:
    NVLFolderItem* m_item;
    QString m_stagingDirectory;
    // Written once per drag, however often the target asks.
    mutable bool m_written = false;
    mutable QUrl m_fileURL;
};
