#pragma once

#include <QStringList>
#include <QUrl>

#include <optional>

class NVLCategory;

namespace nvl {
class ManagedObject;
}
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
// The rich-text editor's HTML, an empty text stored as none, with no step: the text's own steps
// are in the undo manager already.
void setDescriptionFromRichText(NVLFeedItem* item, const QString& html);

// The private DSA key file chosen for the feed's appcast signatures, kept in the item's context (it
// reaches the library when the item is saved) as the context records it, without a step name of
// its own. False, and nothing written, when the feed has no appcast settings.
bool setPrivateDSAKeyFile(NVLFeedItem* item, const QUrl& keyFile);

// A row of the feed's items shown from now on (its flag in the feed's item view settings), as a
// choice that needs it turns it on; no step of its own.
void showRow(nvl::ManagedObject* viewSettings, const QString& key);

// The item window's own commands.
// The item a draft, or a draft no more: "Draft".
void toggleDraft(NVLFeedItem* item);
// The feed's items show the unique ID row, or hide it: "Unique ID". Nothing without view settings.
void toggleUniqueIDRow(NVLFeedItem* item);
// The feed's items show the transcripts row, or hide it: "Transcripts". Nothing without its view settings.
void toggleTranscriptsRow(NVLFeedItem* item);
// A file dropped on an item without a title names it (the file's name without its extension):
// "Title". An item with a title keeps it.
void titleFromDroppedFile(NVLFeedItem* item, const QUrl& fileURL);

} // namespace ItemValueWrites
