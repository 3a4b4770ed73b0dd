#pragma once

#include <QStringList>

class NVLCategory;
class NVLFeedItem;

// The writes of the item form's one-value rows, each one named undo step of the item's context (the
// item window's). A row whose attributes the item lacks writes nothing.
namespace ItemValueWrites {

// Adds the category to the item, or takes it off when the item has it: "Categories".
void toggleCategory(NVLFeedItem* item, NVLCategory* category);
// "Episode Captioned".
void setCloseCaptioned(NVLFeedItem* item, bool closeCaptioned);
// The cleaned tags: "WordPress Tags".
void setWordPressTags(NVLFeedItem* item, const QStringList& tags);
// In whole seconds: "Episode Duration".
void setEpisodeDuration(NVLFeedItem* item, qint64 seconds);

} // namespace ItemValueWrites
