#pragma once

#include <QImage>

#include "model/NVLDefaultValuesHandling.h"
#include "model/NVLFeedValidation.h"
#include "model/feed/ItemPublishingStatus.h"
#include "model/generated/NVLFeedItemAccessors.h"

#include "platform/foundation/Error.h"
#include "platform/xml/XMLElement.h"

#include <QList>
#include <QTextDocumentFragment>
#include <QUrl>
#include <QVariantMap>

#include <optional>

class NVLFeed;
class NVLFeedSettings;
class QMimeData;

namespace nvl {
class ManagedObjectContext;
class UndoManager;
class XMLElement;
} // namespace nvl

// Posted (object: the item) before an item of a main-queue context is deleted, so that its
// editor window can close.
inline const QString NVLFeedItemWillBeDeletedNotification = QStringLiteral("NVLFeedItemWillBeDeletedNotification");

// One item of a feed, with its enclosure, its settings and one attribute object per extension of
// its feed that is switched on.
class NVLFeedItem final : public NVLFeedItemAccessors, public NVLFeedValidation, public NVLDefaultValuesHandling {
public:
    NVLFeedItem() = default;

    void awakeFromInsert() override;
    void prepareForDeletion() override;
    // Base behaviour, then the feed recounts its unpublished items.
    void didSave() override;

    // A new upper-case UUID as guid, which is then no permanent link.
    void generateUniqueID();
    // Creates or deletes the extension objects to match the switches of the item's feed.
    void updateForFeedExtensions();
    // Fills what the item lacks from its feed's item default values.
    void populateWithDefaultValues() override;

    bool validate() override;
    // The same with the item's feed and its settings at hand (a feed checking all its items).
    bool validate(const NVLFeed* itemFeed, const NVLFeedSettings* feedSettings);
    bool isValid() const { return errors().isEmpty(); }

    // Changes for the item editor, each undoable through the given undo manager.
    void setTitle(const QString& title, nvl::UndoManager* undoManager);
    void addCategoriesObject(NVLCategory* category, nvl::UndoManager* undoManager);
    void removeCategoriesObject(NVLCategory* category, nvl::UndoManager* undoManager);
    void addPodcastTranscriptsObject(NVLPodcastTranscript* transcript, nvl::UndoManager* undoManager);
    void removePodcastTranscriptsObject(NVLPodcastTranscript* transcript, nvl::UndoManager* undoManager);
    using NVLFeedItemAccessors::addCategoriesObject;
    using NVLFeedItemAccessors::addPodcastTranscriptsObject;
    using NVLFeedItemAccessors::removeCategoriesObject;
    using NVLFeedItemAccessors::removePodcastTranscriptsObject;
    using NVLFeedItemAccessors::setTitle;

    // Chapters the enclosure probe found in the media file (its attributes' "chapters": dictionaries
    // of "startTime", "title", "link", "imageData" and "imageType"), added as new chapters of the
    // item. Only adds: a caller that replaces the chapters removes the old ones first.
    void processChaptersFromFetchedAttributes(const QVariantMap& attributes);
    // Keeps on the enclosure's upload what a reading of its file gave (the attributes' "duration"
    // and "chapters"), to tell later which of the item's values still are the file's.
    void recordEnclosureFileReading(const QVariantMap& attributes);
    // The enclosure's file was written again and read anew: the duration (with podcast) and the
    // chapters (with chapters) take the new reading where they still equal the last one recorded;
    // a value typed over it stays, and so does every value where nothing was recorded. The new
    // reading of what is taken part in is recorded either way.
    void takeRereadEnclosureFile(const QVariantMap& attributes, bool podcast, bool chapters);

    // Autosave: the item editor's unsaved edits, kept in a file outside the store
    // (NVLItemAutosaveFile). The file is named by the item's identifier in its feed's folder; once
    // out of its feed, the item answers the file it last had. Empty without a UUID identifier.
    QUrl autosaveFileURL() const override;
    // The data last set, else the file's (read once, then kept); null when there is no file.
    QByteArray autosaveData() const override;
    // Keeps data in memory (observed, never saved) and writes it to the file; null removes the
    // file. Failures are logged and editing goes on with the data in memory.
    void setAutosaveData(const QByteArray& data) override;

    // Pasteboard: the item travels as the URI of its stored object, under the item type only.
    QStringList writableTypesForPasteboard() const;
    // Empty for any other type.
    QString pasteboardPropertyListForType(const QString& type) const;
    void writeToPasteboard(QMimeData& mimeData) const;
    static QStringList readableTypesForPasteboard(const QMimeData& mimeData);
    // The stored item itself, looked up in context (null answers null); null
    // for another type, a URI that names no item of that store, or an item deleted meanwhile.
    static NVLFeedItem* fromPasteboardPropertyList(const QString& propertyList, const QString& type,
                                                   nvl::ManagedObjectContext* context = nullptr);

    // 0 nothing to publish, 1 to be published, 2 scheduled.
    quint64 publishingStatus() const;
    quint64 publishingStatus(const QDateTime& now) const;
    // Whether the item goes into a feed written for publishDate.
    bool shouldPublishOnDate(const QDateTime& publishDate) const;

    // Whether a publish posts the item to the feed's weblog: the feed posts to a weblog that
    // validates, and the item is to be published or scheduled.
    bool shouldPostToWeblog() const;
    // Copies the post the weblog answered (the weblog entry) into the item: link, guid, and the
    // categories, matched by name among the feed's item categories or made anew.
    void updateValuesFromWeblogEntry();

    // Whether the item editor shows a field: the feed's item view settings ask for it, or the item
    // has an error for it (an error is never hidden); title and link also show while the feed
    // warns when they are empty, the unique ID while the feed's IDs are duplicated. Observable.
    bool showAuthor() const;
    bool showCategories() const;
    bool showComments() const;
    bool showGuid() const;
    bool showLink() const;
    bool showPubDate() const;
    bool showSource() const;
    bool showTitle() const;
    // The feed uses the Podcast Index extension and shows transcripts.
    bool showTranscripts() const;
    // Whether a transcript of the item is uploaded from the file at that URL's path.
    bool transcriptUploadsContainFileURL(const QUrl& fileURL) const;
    // What the editor's field for the key path offers: that field's values of the feed's other
    // items in item order, duplicates kept; for an address the channel's link comes last. None
    // for a key path that is no text or address.
    std::optional<QStringList> completionsForKeyPath(const QString& keyPath) const;

    // The episode page's artwork: the episode's own, else the feed's podcastImageForPreview.
    QImage podcastImageForPreview() const;

    // The preview pane's values of the item (PodcastPreviewValues.h names their dependencies).
    // 1 standard, then 2 with the podcasts extension, then 3 with the appcast extension.
    QList<qint64> availablePreviewTypes() const;
    // The feed's preferred preview type when set, else the one of its kind.
    qint64 effectivePreviewType() const;
    // The episode notes of the podcast page, styled (empty for no notes).
    QTextDocumentFragment episodeNoteForPreview() const;
    // The podcast summary with its links, only for an episode without notes.
    std::optional<QTextDocumentFragment> summaryForPreview() const;
    // "45 sec", "1 hr 2 min"; empty without the podcasts extension or a duration.
    QString durationForPreview() const;
    // The local file to upload when it is reachable and playable (or PDF), else the enclosure's
    // address when its MIME type is playable or PDF; empty otherwise.
    QUrl playablePodcastEnclosureURL() const;
    // "Clean", "Explicit", or empty.
    QString podcastAdvisoryForPreview() const;

    QVariant valueForKey(const QString& key) const override;
    QStringList keyPathsForValuesAffectingValueForKey(const QString& key) const override;

private:
    // Registers the call of reverse(member) as the undo of a membership change of this item.
    template <class Member>
    void registerMembershipUndo(Member* member, nvl::UndoManager* undoManager,
                                void (NVLFeedItem::*reverse)(Member*, nvl::UndoManager*));
    ItemPublishingStatus::Inputs publishingInputs() const;
    // The visibility keys by name, and the key paths each follows.
    std::optional<bool> visibilityValueForKey(const QString& key) const;
    // The preview values by name; none for other keys.
    std::optional<QVariant> previewValueForKey(const QString& key) const;
    static QStringList visibilityDependencies(const QString& key);

    mutable QUrl m_autosaveFileURL;
};
