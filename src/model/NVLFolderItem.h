#pragma once

#include "model/generated/NVLFolderItemAccessors.h"

#include <QStringList>
#include <QUrl>

#include <memory>

class QMimeData;

// Anything that can sit in a folder of the library: a folder or a feed.
class NVLFolderItem : public NVLFolderItemAccessors {
public:
    NVLFolderItem() = default;

    // Whether the item sits in the folder or, at any depth, in one of its sub-folders.
    bool isDescendentOfFolder(const NVLFolder* folder) const;

    // What the item puts on a drag pasteboard; folders and feeds each make their own.
    virtual std::unique_ptr<QMimeData> pasteboardWriter();
    // The types the item writes, and its property list for any of them: the object-ID URI.
    virtual QStringList writableTypesForPasteboard() const { return {}; }
    QString pasteboardPropertyListForType(const QString& type) const;

    // The item dropped as a file: its name, and the writing of the file (or folder) at url,
    // finished when this returns.
    virtual QString promiseFileName() const { return {}; }
    [[nodiscard]] virtual nvl::Result<void> writePromiseToURL(const QUrl& url);
};
