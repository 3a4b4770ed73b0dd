/*
 * Finds an item's ancestry by climbing parent folders, and supplies fallbacks for dragging: the
 * base writer logs an error and returns null, and the base promise returns an error.
 */
#include "model/NVLFolderItem.h"

#include "model/NVLFolder.h"
#include "model/NVLPasteboard.h"

#include <QMimeData>

namespace {

nvl::Error unimplemented(const QString& reason)
{
    return nvl::Error(QStringLiteral("Unimplemented Method"), 0, reason);
}

} // namespace

bool NVLFolderItem::isDescendentOfFolder(const NVLFolder* folder) const
{
    const NVLFolder* parent = parentFolder();
    // An item is not its own descendant. Each call climbs one parent, and running out of parents
    // gives false, as a null folder does.
    return parent && (parent == folder || parent->isDescendentOfFolder(folder));
}

std::unique_ptr<QMimeData> NVLFolderItem::pasteboardWriter()
{
    qCCritical(lcLibraryObject) << unimplemented(QStringLiteral("pasteboardWriter unimplemented")).debugDescription();
    return nullptr;
}

QString NVLFolderItem::pasteboardPropertyListForType(const QString& type) const
{
    Q_UNUSED(type);
    return NVLPasteboard::propertyListForObject(*this);
}

nvl::Result<void> NVLFolderItem::writePromiseToURL(const QUrl& url)
{
    Q_UNUSED(url);
    return nvl::Unexpected(unimplemented(QStringLiteral("writePromiseToURL:completionHandler: unimplemented")));
}
