#pragma once

#include <QStringList>

#include <optional>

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
// "Episode Summary".
void setEpisodeSummary(NVLFeedItem* item, const QString& summary);
// For an autosave: the summary (when there is one) without an undo step, and the context's
// pending changes processed without one either.
void setEpisodeSummaryForAutosave(NVLFeedItem* item, const std::optional<QString>& summary);
// The source editor's text as the item keeps it, the Markdown (when given) and the HTML (when
// given), an empty text stored as none: "Description".
void setDescription(NVLFeedItem* item, const std::optional<QString>& markdown, const std::optional<QString>& html);

} // namespace ItemValueWrites
