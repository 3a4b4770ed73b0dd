#pragma once

#include <QList>

class NVLFeed;

namespace nvl {
class ManagedObject;
}

// The feed's object tables (the channel's categories, the XML stylesheets, the Podcast Index
// funding and text entries): a new row's object put at the end of its list, and the removed rows'
// objects taken out of it. The pane makes each one undo step (FeedValueEdits), and the removed
// objects are deleted there.
namespace FeedObjectLists {

nvl::ManagedObject* insertCategory(NVLFeed* feed);
void detachCategories(NVLFeed* feed, const QList<nvl::ManagedObject*>& objects);
nvl::ManagedObject* insertStylesheet(NVLFeed* feed);
void detachStylesheets(NVLFeed* feed, const QList<nvl::ManagedObject*>& objects);
nvl::ManagedObject* insertFunding(NVLFeed* feed);
void detachFunding(NVLFeed* feed, const QList<nvl::ManagedObject*>& objects);
nvl::ManagedObject* insertTextEntry(NVLFeed* feed);
void detachTextEntries(NVLFeed* feed, const QList<nvl::ManagedObject*>& objects);

} // namespace FeedObjectLists
