#pragma once

#include "platform/foundation/Error.h"

#include <QList>
#include <QStringList>
#include <QUrl>

#include <functional>

class LibraryAccess;
class NVLFeed;
class NVLFeedItem;
class NVLWeblog;

// What a person asks of a feed's items, for the windows and the automation service alike. Each
// call is one undo step of the feed's context and answers what went wrong.
namespace ItemOperations {

// Deletes the posts with these identifiers from the weblog (the weblog manager's job).
using WeblogPostDeletion = std::function<void(NVLWeblog* weblog, const QStringList& postIDs)>;

// Whether removing the items offers to delete their weblog posts: the feed posts to a weblog and
// one of the items is published.
bool offersWeblogPostDeletion(const NVLFeed* feed, const QList<NVLFeedItem*>& items);
// The weblog post identifiers of the items that have one.
QStringList weblogPostIDs(const QList<NVLFeedItem*>& items);

// Removes the items from the feed and deletes them; with deletePosts, their weblog posts are
// deleted first (their entries may go with the items).
nvl::Result<void> removeItems(NVLFeed* feed, const QList<NVLFeedItem*>& items, bool deletePosts,
                              const WeblogPostDeletion& deleteWeblogPosts);
// Where a copy of the item at position goes: just above it, and at the top for the first two.
qsizetype duplicateInsertionIndex(qsizetype position);
// A copy of each item above it, with a fresh identifier and guid and edited now; the copies in
// the items' order.
nvl::Result<QList<NVLFeedItem*>> duplicateItems(NVLFeed* feed, const QList<NVLFeedItem*>& items);
// Moves the items, in order, to index among the feed's items (0 ... the number of items, counted
// without the moved ones), and renumbers the order.
nvl::Result<void> moveItems(NVLFeed* feed, const QList<NVLFeedItem*>& items, qsizetype index);
// A new item at the top of the feed from its template (the feed's default values and extension
// objects); a draft unless draft is false.
nvl::Result<NVLFeedItem*> newItem(NVLFeed* feed, bool draft = true);
// A new draft at the top of the feed with these values, in the same undo step: the title and link
// as given (empty ones clear the template's) and the description when text is not empty. It is
// listed among the feed's items at once, as a saved draft is.
nvl::Result<NVLFeedItem*> newDraft(NVLFeed* feed, const QString& title, const QUrl& link, const QString& text);

// Saves the library after an operation that keeps its change at once (a drop, a reorder); none
// leaves the change in the context.
using LibrarySave = std::function<nvl::Result<void>()>;
// The library's own save.
LibrarySave savingLibrary(LibraryAccess& library);
// Runs save, when there is one.
nvl::Result<void> save(const LibrarySave& save);
// Saves the library after an operation whose change is kept at once (a new item or feed, an import,
// replaced links, a publish's last edits).
nvl::Result<void> keepInStore(LibraryAccess& library);
// The feed's items listed by the sort key, ascending or not, as the feed's own arrangement.
void arrangeItems(NVLFeed* feed, const QString& sortKey, bool ascending);
// A dropped file's draft, as newDraft makes one: titled with the file's name without its extension;
// with attachEnclosure the file is its enclosure (else the item window attaches it). Only a regular
// file makes a draft (a folder, FIFO, socket or device is refused, and nothing is added). Saved
// through save.
nvl::Result<NVLFeedItem*> newDraftForFile(NVLFeed* feed, const QUrl& fileURL, bool attachEnclosure,
                                          const LibrarySave& save = {});
// A dropped web address's draft, as newDraft makes one: its title and link where they are given
// (an empty one keeps the template's); nothing is fetched. Saved through save.
nvl::Result<NVLFeedItem*> newDraftForWebAddress(NVLFeed* feed, const QString& title, const QUrl& url,
                                                const LibrarySave& save = {});
// The feed's items in this order (each of them once), one undo step, the order renumbered and
// saved through save.
nvl::Result<void> reorderItems(NVLFeed* feed, const QList<NVLFeedItem*>& order, const LibrarySave& save = {});

} // namespace ItemOperations
