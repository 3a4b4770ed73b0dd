/*
 * Writes single values of a feed item, its attribute objects or its feed's settings into the
 * item's managed object context. Most functions first look up the object that holds the value,
 * then open an undo group with a translated name and write inside it. The writes for autosave and
 * rich text keep undo registration off instead, and a few leave the step to the context. The
 * functions that take an item use it without a null check, so callers must pass one.
 */
#include "itemeditorcore/ItemValueWrites.h"

#include "model/StoreUndoSuppression.h"
#include "model/extensions/NVLPodcastIndexItemViewSettings.h"
#include "model/extensions/NVLPodcastItemAttributes.h"
#include "model/extensions/NVLSparkleFeedSettings.h"
#include "model/feed/NVLCategory.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedItem.h"
#include "model/feed/NVLFeedSettings.h"
#include "model/feed/NVLItemViewSettings.h"
#include "model/weblog/NVLWordPressItemAttributes.h"
#include "platform/foundation/UndoManager.h"
#include "platform/store/ManagedObjectContext.h"
#include "useroperations/UndoGroup.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace ItemValueWrites {

namespace {
nvl::UndoManager* undoManagerOf(const NVLFeedItem* item)
{
    // An item outside a context has no undo manager; the null result is passed on to the setters
    // as it is.
    nvl::ManagedObjectContext* context = item->managedObjectContext();
    return context ? context->undoManager() : nullptr;
}

QString actionName(const char* name)
{
    return QCoreApplication::translate("ItemValueWrites", name);
}

// Turns an empty text into an invalid QVariant, so that the item holds no value rather than an
// empty string. Queries that compare the attribute with an invalid QVariant, as
// clearMarkdownDescriptions does, then pass over such items.
QVariant storedText(const QString& text)
{
    return text.isEmpty() ? QVariant() : QVariant(text);
}
} // namespace

void toggleCategory(NVLFeedItem* item, NVLCategory* category)
{
    UndoGroup group(item->managedObjectContext(), actionName("Categories"));
    // The item's present categories decide the direction, so calling this twice with the same
    // category restores the first state.
    if (item->categories().contains(category)) {
        item->removeCategoriesObject(category, undoManagerOf(item));
    } else {
        item->addCategoriesObject(category, undoManagerOf(item));
    }
}

void setCloseCaptioned(NVLFeedItem* item, bool closeCaptioned)
{
    // The group is opened only once the attributes are found, so an item without them gets no undo
    // group that holds no change.
    if (NVLPodcastItemAttributes* attributes = item->podcastAttributes()) {
        UndoGroup group(item->managedObjectContext(), actionName("Episode Captioned"));
        attributes->setIsCloseCaptioned(closeCaptioned, undoManagerOf(item));
    }
}

void setWordPressTags(NVLFeedItem* item, const QStringList& tags)
{
    if (NVLWordPressItemAttributes* attributes = item->wordPressAttributes()) {
        UndoGroup group(item->managedObjectContext(), actionName("WordPress Tags"));
        attributes->setTagList(tags, undoManagerOf(item));
    }
}

void setEpisodeDuration(NVLFeedItem* item, qint64 seconds)
{
    if (NVLPodcastItemAttributes* attributes = item->podcastAttributes()) {
        UndoGroup group(item->managedObjectContext(), actionName("Episode Duration"));
        attributes->setDuration(seconds, undoManagerOf(item));
    }
}

void setEpisodeSummary(NVLFeedItem* item, const QString& summary)
{
    if (NVLPodcastItemAttributes* attributes = item->podcastAttributes()) {
        UndoGroup group(item->managedObjectContext(), actionName("Episode Summary"));
        attributes->setSummary(summary);
    }
}

void setEpisodeSummaryForAutosave(NVLFeedItem* item, const std::optional<QString>& summary)
{
    nvl::ManagedObjectContext* context = item->managedObjectContext();
    nvl::UndoManager* undo = context ? context->undoManager() : nullptr;
    if (undo) {
        // Registration stays off across both the write and the processing below. There must be no
        // early return before it is enabled again, or the window's later edits would go
        // unrecorded.
        undo->disableUndoRegistration();
    }
    // Without a summary the write is skipped, but the context's pending changes are still
    // processed.
    if (NVLPodcastItemAttributes* attributes = item->podcastAttributes(); attributes && summary) {
        attributes->setSummary(*summary);
    }
    if (context) {
        // Has to run before registration is enabled again: changes still pending at that point
        // would be processed later and could become an undo step.
        context->processPendingChanges();
    }
    if (undo) {
        undo->enableUndoRegistration();
    }
}

void setDescription(NVLFeedItem* item, const std::optional<QString>& markdown, const std::optional<QString>& html)
{
    UndoGroup group(item->managedObjectContext(), actionName("Description"));
    // The two texts are independent: an absent optional leaves the stored text alone, while a
    // present but empty one clears it. Both writes share one group, so a single undo takes back
    // Markdown and HTML together.
    if (markdown) {
        (void)item->setValue(QStringLiteral("markdownDescriptionText"), storedText(*markdown));
    }
    if (html) {
        (void)item->setValue(QStringLiteral("descriptionText"), storedText(*html));
    }
}

void setDescriptionFromRichText(NVLFeedItem* item, const QString& html)
{
    // Must be a named local, since a temporary would be gone before the write; this one lives
    // until the function returns and so covers it.
    const StoreUndoSuppression suppression(item->managedObjectContext(), undoManagerOf(item));
    (void)item->setValue(QStringLiteral("descriptionText"), storedText(html));
}

bool setPrivateDSAKeyFile(NVLFeedItem* item, const QUrl& keyFile)
{
    const NVLFeed* feed = item->feed();
    // Follows item, feed, settings and appcast settings, where a null at one step makes the
    // following ones null too, so one check at the end is enough.
    NVLFeedSettings* settings = feed ? feed->settings() : nullptr;
    NVLSparkleFeedSettings* appcast = settings ? settings->sparkleSettings() : nullptr;
    if (!appcast) {
        return false;
    }
    appcast->setPrivateDSAKeyFileURL(keyFile);
    return true;
}

void showRow(nvl::ManagedObject* viewSettings, const QString& key)
{
    if (viewSettings) {
        (void)viewSettings->setValue(key, true);
    }
}

void toggleDraft(NVLFeedItem* item)
{
    UndoGroup group(item->managedObjectContext(), actionName("Draft"));
    // Flips the stored flag, so the same call both makes a draft and ends one.
    item->setIsDraft(!item->isDraft());
}

void toggleUniqueIDRow(NVLFeedItem* item)
{
    // The flag belongs to the feed's view settings, so the change shows on the feed's other items
    // as well.
    if (NVLItemViewSettings* shown = item->feed() ? item->feed()->itemViewSettings() : nullptr) {
        UndoGroup group(item->managedObjectContext(), actionName("Unique ID"));
        shown->setGuid(!shown->guid());
    }
}

void toggleTranscriptsRow(NVLFeedItem* item)
{
    NVLItemViewSettings* shown = item->feed() ? item->feed()->itemViewSettings() : nullptr;
    // The transcripts flag sits one object deeper than the unique ID flag, and both the view
    // settings and their podcast index part may be missing.
    if (NVLPodcastIndexItemViewSettings* podcastIndex = shown ? shown->podcastIndexAttributes() : nullptr) {
        UndoGroup group(item->managedObjectContext(), actionName("Transcripts"));
        podcastIndex->setTranscripts(!podcastIndex->transcripts());
    }
}

void titleFromDroppedFile(NVLFeedItem* item, const QUrl& fileURL)
{
    if (item->title().isEmpty()) {
        UndoGroup group(item->managedObjectContext(), actionName("Title"));
        // completeBaseName cuts only the last extension: "show.12.mp3" gives the title "show.12".
        item->setTitle(QFileInfo(fileURL.toLocalFile()).completeBaseName());
    }
}

} // namespace ItemValueWrites
