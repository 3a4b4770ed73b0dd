/*
 * Changes a feed's items and makes new ones, drafts included. The functions that change a given
 * list of items first run checkItemsOfFeed, then edit the feed inside an UndoGroup. Drafts are
 * built by keptDraft on top of newItem, inside a group that its caller has opened, so the item and
 * its values form one undo step. Where a LibrarySave is accepted, it runs after that group has
 * closed; if it fails, its error is returned but the edit stays in the context.
 */
#include "useroperations/ItemOperations.h"

#include "model/feed/NVLFeedSettings.h"
#include "useroperations/UndoGroup.h"

#include "library/LibraryAccess.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedItem.h"
#include "model/feed/NVLItemEnclosure.h"
#include "model/publishing/NVLFeedPublishingSettings.h"
#include "model/weblog/NVLWeblog.h"
#include "model/weblog/NVLWeblogEntry.h"
#include "platform/foundation/FileUtilities.h"
#include "platform/store/ManagedObjectContext.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QSet>

#include <optional>

namespace ItemOperations {

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("ItemOperations", text);
}

nvl::Error operationError(const QString& description)
{
    return nvl::Error(nvl::ErrorDomain::Cocoa, nvl::CocoaError::Validation, description);
}

// Requires a feed and that every entry is a non-null item of that feed. An empty list passes, so
// callers that have nothing to do for one test for it themselves.
nvl::Result<void> checkItemsOfFeed(const NVLFeed* feed, const QList<NVLFeedItem*>& items)
{
    if (!feed) {
        return nvl::Unexpected(operationError(tr("There is no feed for the items.")));
    }
    for (const NVLFeedItem* item : items) {
        if (!item || item->feed() != feed) {
            return nvl::Unexpected(operationError(tr("An item is not in the feed “%1”.").arg(feed->name())));
        }
    }
    return nvl::ok();
}

} // namespace

bool offersWeblogPostDeletion(const NVLFeed* feed, const QList<NVLFeedItem*>& items)
{
    // A null feed or missing publishing settings answer false. Drafts do not count: two drafts and
    // one published item answer true, two drafts alone false.
    const NVLFeedPublishingSettings* publishing = feed ? feed->publishingSettings() : nullptr;
    return publishing && publishing->postToWeblog() &&
           std::any_of(items.cbegin(), items.cend(), [](const NVLFeedItem* item) { return !item->isDraft(); });
}

// Items without an entry or with an empty identifier are skipped, so the result can be shorter
// than the list and its positions do not match the items'.
QStringList weblogPostIDs(const QList<NVLFeedItem*>& items)
{
    QStringList postIDs;
    for (const NVLFeedItem* item : items) {
        if (const NVLWeblogEntry* entry = item->weblogEntry(); entry && !entry->postID().isEmpty()) {
            postIDs.append(entry->postID());
        }
    }
    return postIDs;
}

nvl::Result<void> removeItems(NVLFeed* feed, const QList<NVLFeedItem*>& items, bool deletePosts,
                              const WeblogPostDeletion& deleteWeblogPosts)
{
    // One test covers two exits: a failed check returns its error, and an empty list returns the
    // success that checked already holds.
    if (const nvl::Result<void> checked = checkItemsOfFeed(feed, items); !checked || items.isEmpty()) {
        return checked;
    }
    // The posts go first: their entries may go with the items.
    NVLWeblog* weblog = feed->publishingSettings() ? feed->publishingSettings()->weblog() : nullptr;
    // The callback runs before the undo group opens and reports nothing back, so the items are
    // removed whatever became of the posts.
    if (const QStringList postIDs = weblogPostIDs(items); deletePosts && weblog && !postIDs.isEmpty()) {
        // Calling an empty std::function would throw, so without a callback the posts are left
        // alone and the items are still removed.
        if (deleteWeblogPosts) {
            deleteWeblogPosts(weblog, postIDs);
        }
    }
    UndoGroup group(feed->managedObjectContext(), items.size() == 1 ? tr("Remove Item") : tr("Remove Items"));
    feed->removeAndDeleteItems(items);
    return nvl::ok();
}

// The result never goes below zero: positions 0 and 1 give 0, 2 gives 1 and 5 gives 4.
qsizetype duplicateInsertionIndex(qsizetype position)
{
    return position <= 1 ? 0 : position - 1;
}

nvl::Result<QList<NVLFeedItem*>> duplicateItems(NVLFeed* feed, const QList<NVLFeedItem*>& items)
{
    if (const nvl::Result<void> checked = checkItemsOfFeed(feed, items); !checked) {
        return nvl::Unexpected(checked.error());
    }
    UndoGroup group(feed->managedObjectContext(), items.size() == 1 ? tr("Duplicate Item") : tr("Duplicate Items"));
    QList<NVLFeedItem*> copies;
    for (NVLFeedItem* original : items) {
        // The position is looked up afresh for each original, because every copy already inserted
        // may have shifted the items after it.
        const qsizetype position = feed->items().indexOf(original);
        const nvl::Result<NVLFeedItem*> copy = feed->addCopyOfItem(original, duplicateInsertionIndex(position));
        if (!copy) {
            return nvl::Unexpected(copy.error());
        }
        (*copy)->setDateLastEdited(QDateTime::currentDateTimeUtc());
        (*copy)->generateUniqueID();
        copies.append(*copy);
    }
    // Validation runs once, after all copies have their new identifiers.
    feed->validate();
    return copies;
}

nvl::Result<void> moveItems(NVLFeed* feed, const QList<NVLFeedItem*>& items, qsizetype index)
{
    if (const nvl::Result<void> checked = checkItemsOfFeed(feed, items); !checked || items.isEmpty()) {
        return checked;
    }
    // The index counts only the items that stay: with ten items and three of them moving, 0 to 7
    // is accepted, and 7 puts them at the end.
    const qsizetype remaining = feed->items().size() - items.size();
    if (index < 0 || index > remaining) {
        return nvl::Unexpected(
            operationError(tr("Position %1 is outside the feed's %2 other items.").arg(index).arg(remaining)));
    }
    UndoGroup group(feed->managedObjectContext(), items.size() == 1 ? tr("Move Item") : tr("Move Items"));
    // All the items are taken out before any goes back in, so that the index means the same for
    // each. Moving B and D to 1 in A B C D E leaves A C E, then gives A B D C E.
    for (NVLFeedItem* item : items) {
        feed->removeItemsObject(item);
    }
    qsizetype position = index;
    for (NVLFeedItem* item : items) {
        feed->insertItemsObject(item, position++);
    }
    // The stored order is renumbered once the last item is in place, not after each insertion.
    feed->updateItemsOrder();
    return nvl::ok();
}

nvl::Result<NVLFeedItem*> newItem(NVLFeed* feed, bool draft)
{
    if (!feed) {
        return nvl::Unexpected(operationError(tr("There is no feed for the new item.")));
    }
    UndoGroup group(feed->managedObjectContext(), tr("New Item"));
    NVLFeedItem* item = feed->addNewItemAsDraft(draft);
    if (!item) {
        return nvl::Unexpected(operationError(tr("The item couldn't be added.")));
    }
    return item;
}

namespace {

// A kept draft with the values that are given; the caller's undo group holds it.
nvl::Result<NVLFeedItem*> keptDraft(NVLFeed* feed, const std::optional<QString>& title, const std::optional<QUrl>& link,
                                    const QString& text)
{
    // newItem opens its own group inside the caller's. It also refuses a null feed, which is why
    // the callers can pass one on unchecked.
    const nvl::Result<NVLFeedItem*> made = newItem(feed, true);
    if (!made) {
        return made;
    }
    NVLFeedItem* item = *made;
    // A kept draft, listed with the feed's items (not one an item window has just begun).
    item->setDraftSavedFirstTime(true);
    // A missing title or link keeps the template's value, while a given but empty one overwrites
    // it. The text has no such distinction: an empty one is simply not set.
    if (title) {
        item->setTitle(*title);
    }
    if (link) {
        item->setLink(*link);
    }
    if (!text.isEmpty()) {
        item->setDescriptionText(text);
    }
    return item;
}

// Hands the item back once the save has succeeded; without a save function that is at once.
nvl::Result<NVLFeedItem*> saved(NVLFeedItem* item, const LibrarySave& save)
{
    if (save) {
        if (const nvl::Result<void> done = save(); !done) {
            return nvl::Unexpected(done.error());
        }
    }
    return item;
}

} // namespace

// Title and link are handed on as given values, so even empty ones are set. A null feed leaves the
// group without a context and comes back as newItem's error.
nvl::Result<NVLFeedItem*> newDraft(NVLFeed* feed, const QString& title, const QUrl& link, const QString& text)
{
    // The values join the new item's own undo step.
    UndoGroup group(feed ? feed->managedObjectContext() : nullptr, tr("New Item"));
    return keptDraft(feed, title, link, text);
}

// The function returned holds a reference to the library, so the library must outlive every copy
// of it.
LibrarySave savingLibrary(LibraryAccess& library)
{
    return [&library] { return library.saveLibrary(); };
}

// An empty function counts as success, so callers need not test for one.
nvl::Result<void> save(const LibrarySave& save)
{
    return save ? save() : nvl::ok();
}

nvl::Result<void> keepInStore(LibraryAccess& library)
{
    return library.saveLibrary();
}

// Opens no undo group and saves nothing; without a feed or its settings it does nothing.
void arrangeItems(NVLFeed* feed, const QString& sortKey, bool ascending)
{
    if (NVLFeedSettings* settings = feed ? feed->settings() : nullptr) {
        settings->setItemsSortKey(sortKey);
        settings->setItemsSortAscending(ascending);
    }
}

nvl::Result<NVLFeedItem*> newDraftForFile(NVLFeed* feed, const QUrl& fileURL, bool attachEnclosure,
                                          const LibrarySave& save)
{
    // The file is checked before the draft is made, so a refused file leaves the feed untouched.
    if (const nvl::Result<QString> file = nvl::FileUtilities::regularFileForURL(fileURL); !file) {
        return nvl::Unexpected(file.error());
    }
    // Declared outside the block because the result is needed after the undo group has closed. The
    // error is only a starting value that keptDraft's result replaces.
    nvl::Result<NVLFeedItem*> made = nvl::Unexpected(operationError(tr("The item couldn't be added.")));
    {
        UndoGroup group(feed ? feed->managedObjectContext() : nullptr, tr("New Item"));
        // Only the last extension is dropped: "episode.12.mp3" becomes "episode.12". The link is
        // passed as missing, which keeps the template's.
        made = keptDraft(feed, QFileInfo(fileURL.toLocalFile()).completeBaseName(), std::nullopt, QString());
        if (!made) {
            return made;
        }
        if (NVLItemEnclosure* enclosure = (*made)->enclosure(); enclosure && attachEnclosure) {
            // The enclosure is filled inside the group, so undoing the new item takes the
            // attachment with it.
            if (const nvl::Result<void> attached = enclosure->updateEnclosureFromFileURL(fileURL); !attached) {
                return nvl::Unexpected(attached.error());
            }
        }
    }
    return saved(*made, save);
}

nvl::Result<NVLFeedItem*> newDraftForWebAddress(NVLFeed* feed, const QString& title, const QUrl& url,
                                                const LibrarySave& save)
{
    nvl::Result<NVLFeedItem*> made = nvl::Unexpected(operationError(tr("The item couldn't be added.")));
    {
        UndoGroup group(feed ? feed->managedObjectContext() : nullptr, tr("New Item"));
        // Empty values are turned into missing ones here, because keptDraft would otherwise
        // overwrite the template's title and link with them.
        made = keptDraft(feed, title.isEmpty() ? std::nullopt : std::optional<QString>(title),
                         url.isEmpty() ? std::nullopt : std::optional<QUrl>(url), QString());
        if (!made) {
            return made;
        }
    }
    return saved(*made, save);
}

nvl::Result<void> reorderItems(NVLFeed* feed, const QList<NVLFeedItem*>& order, const LibrarySave& save)
{
    if (const nvl::Result<void> checked = checkItemsOfFeed(feed, order); !checked) {
        return checked;
    }
    const QList<NVLFeedItem*> items = feed->items();
    // Every entry is already known to be of this feed, so equal length and no repeats mean that
    // none is left out. For A B C, the order A A B has the right length but only two distinct
    // items and is refused.
    if (order.size() != items.size() || QSet<NVLFeedItem*>(order.cbegin(), order.cend()).size() != items.size()) {
        return nvl::Unexpected(operationError(tr("The new order does not name each of the feed's items once.")));
    }
    {
        UndoGroup group(feed->managedObjectContext(), tr("Reorder Items"));
        feed->setItems(order);
        feed->updateItemsOrder();
    }
    // The save comes after the block so that the reordering's undo group is closed first.
    if (save) {
        return save();
    }
    return nvl::ok();
}

} // namespace ItemOperations
