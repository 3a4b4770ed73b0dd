/*
 * Puts dragged feed items into mime data as text, one line per item, reads them back as objects of
 * a given context, and decides from the same kind of data what a drop on the list does. The drop
 * decision goes through the reader, so writer, reader and decision depend on one line format. Web
 * addresses are paired with their titles by position.
 */
#include "appcore/ItemsPasteboard.h"

#include "model/NVLPasteboard.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedItem.h"

#include <QFileInfo>
#include <QMimeData>

namespace ItemsPasteboard {

void writeItems(QMimeData& mimeData, const QList<NVLFeedItem*>& items)
{
    QStringList lines;
    for (const NVLFeedItem* item : items) {
        lines.append(NVLPasteboard::propertyListForObject(*item));
    }
    mimeData.setData(NVLPasteboard::ItemType, lines.join(QLatin1Char('\n')).toUtf8());
}

QList<NVLFeedItem*> readItems(const QMimeData& mimeData, nvl::ManagedObjectContext* context)
{
    QList<NVLFeedItem*> items;
    const QStringList lines = QString::fromUtf8(mimeData.data(NVLPasteboard::ItemType)).split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        // Lines that resolve to the same object count once, so the size of the result can be
        // compared with the size of a feed.
        NVLFeedItem* item = NVLFeedItem::fromPasteboardPropertyList(line.trimmed(), NVLPasteboard::ItemType, context);
        if (item && !items.contains(item)) {
            items.append(item);
        }
    }
    return items;
}

ListDrop listDrop(const QMimeData& mimeData, const NVLFeed* feed, bool canReorderItems,
                  nvl::ManagedObjectContext* context)
{
    if (!feed) {
        return ListDrop::None;
    }
    // Item data is judged first and alone: when it is present, URLs in the same drag are not
    // looked at.
    if (mimeData.hasFormat(NVLPasteboard::ItemType)) {
        if (!canReorderItems) {
            return ListDrop::None;
        }
        const QList<NVLFeedItem*> items = readItems(mimeData, context);
        const bool ownItems = !items.isEmpty() && std::all_of(items.cbegin(), items.cend(), [feed](NVLFeedItem* item) {
            return item->feed() == feed;
        });
        // In a feed of 5 items, dragging 2 gives Reorder; dragging all 5 leaves nothing to move
        // them past and gives None.
        return ownItems && items.size() != feed->items().size() ? ListDrop::Reorder : ListDrop::None;
    }
    const QList<QUrl> urls = mimeData.urls();
    if (urls.isEmpty()) {
        return ListDrop::None;
    }
    const bool allFiles = std::all_of(urls.cbegin(), urls.cend(), [](const QUrl& url) { return url.isLocalFile(); });
    if (allFiles) {
        for (const QUrl& url : urls) {
            const QFileInfo info(url.toLocalFile());
            if (!info.exists() || info.isDir() || info.isBundle()) {
                return ListDrop::None;
            }
        }
        return ListDrop::Files;
    }
    // One URL that is not a local file is enough to get here, so files may be mixed in;
    // webAddresses gives those an empty URL.
    return ListDrop::WebAddresses;
}

QList<WebAddress> webAddresses(const QMimeData& mimeData)
{
    const QStringList titles = QString::fromUtf8(mimeData.data(URLNameType)).split(QLatin1Char('\n'));
    QList<WebAddress> addresses;
    const QList<QUrl> urls = mimeData.urls();
    for (qsizetype i = 0; i < urls.size(); ++i) {
        const QUrl& url = urls.at(i);
        const bool usable = url.isValid() && !url.scheme().isEmpty() && !url.isLocalFile();
        // value(i) is empty past the last title, so two URLs with the single title "Home" give
        // "Home" and an empty title.
        addresses.append({titles.value(i).trimmed(), usable ? url : QUrl()});
    }
    if (addresses.isEmpty() && mimeData.hasFormat(URLNameType)) {
        addresses.append({titles.value(0).trimmed(), QUrl()});
    }
    return addresses;
}

} // namespace ItemsPasteboard
