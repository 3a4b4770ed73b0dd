#pragma once

#include <QList>
#include <QString>
#include <QUrl>

class NVLFeed;
class NVLFeedItem;
class QMimeData;

namespace nvl {
class ManagedObjectContext;
}

// Items on a drag pasteboard, and what a drop on the items list may do. A QMimeData holds one
// value per type, so several items travel as their object URIs one a line under the item type.
namespace ItemsPasteboard {

// The web address's title that browsers put beside the URL.
inline const QString URLNameType = QStringLiteral("public.url-name");

void writeItems(QMimeData& mimeData, const QList<NVLFeedItem*>& items);
// The stored items the pasteboard names in context, in pasteboard order (missing ones skipped).
QList<NVLFeedItem*> readItems(const QMimeData& mimeData, nvl::ManagedObjectContext* context);

enum class ListDrop { None, Reorder, Files, WebAddresses };
// What a drop on the list of feed does: its own items reorder a manually ordered feed (unless
// every item is dragged); regular files and web addresses become new draft items. Folders and
// packages are refused, with any file beside them.
ListDrop listDrop(const QMimeData& mimeData, const NVLFeed* feed, bool canReorderItems,
                  nvl::ManagedObjectContext* context);
// The web addresses of a drop with their titles; a title without a usable address keeps an
// empty URL.
struct WebAddress {
    QString title;
    QUrl url;
};
QList<WebAddress> webAddresses(const QMimeData& mimeData);

} // namespace ItemsPasteboard
