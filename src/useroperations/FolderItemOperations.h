#pragma once

#include "platform/foundation/Error.h"

#include <QList>
#include <QUrl>

class NVLFeed;
class NVLFeedAssetsManager;
class NVLFolder;
class NVLFolderItem;
class NVLLibrary;

// What a person asks of the sidebar's feeds and folders, for the windows and the automation
// service alike. Each call is one undo step of the items' context and answers what went wrong; on
// an error nothing is lost (an item that could not be deleted goes back where it was).
namespace FolderItemOperations {

// Removes the feeds and folders: each feed's XML file (a folder's: every feed's within it) goes to
// the Trash first, then each is detached from its folder and deleted. The root folder is refused.
nvl::Result<void> removeFolderItems(const QList<NVLFolderItem*>& items);
// Keeps whether the folder shows its contents; without recording no undo step is made (the outline
// opening folders as it is restored is no edit of the person's).
void setFolderExpanded(NVLFolder* folder, bool expanded, bool recording);
// A copy of the feed ("Copy of <name>", fresh identifiers) below it in its folder.
nvl::Result<NVLFeed*> duplicateFeed(NVLFeed* feed);
// Moves the feeds and folders, in order, to the destination from index on (0 ... its number of
// children, counted without the moved ones). A folder is never put inside itself.
nvl::Result<void> moveFolderItems(const QList<NVLFolderItem*>& items, NVLFolder* destination, qsizetype index);
// Imports a feed file (RSS, or a self-contained feed document ".nvlfeed") into the folder (the
// library's root folder when null) at index. A feed read from RSS is published under the file name
// of its source address (a document keeps the one it stored); the assets manager, when given,
// fetches the feed's pictures.
nvl::Result<NVLFeed*> importFeedFile(NVLLibrary* library, const QUrl& url, NVLFolder* folder = nullptr,
                                     qsizetype index = 0, NVLFeedAssetsManager* assets = nullptr);

} // namespace FolderItemOperations
