#pragma once

#include <QImage>

#include "model/NVLFeedValidation.h"
#include "model/feed/FeedItemErrorList.h"
#include "model/generated/NVLFeedAccessors.h"

#include "platform/foundation/Error.h"
#include "platform/store/SavedChanges.h"
#include "platform/xml/XMLDocument.h"

#include <QSet>
#include <QUrl>
#include <QVariantMap>

#include <optional>

class NVLCategory;
class NVLFeedItem;
class QMimeData;

inline const QString NVLFeedErrorDomain = QStringLiteral("NVLFeedErrorDomain");

namespace NVLFeedError {
// Feed documents: an RSS document without its "rss" (or "rdf:RDF") or "channel" element, and a
// document that is neither RSS nor has an Atom "feed" element.
constexpr int RSSElementNotFound = 10001;
constexpr int ChannelElementNotFound = 10002;
constexpr int FeedElementNotFound = 10004;
// An item position outside the feed's items.
constexpr int IndexOutOfRange = 10003;
// An item of another context than the feed's, which the feed cannot hold.
constexpr int ItemInOtherContext = 10005;
} // namespace NVLFeedError

// One feed of the library: its channel, settings, publishing settings, the item view settings and
// item default values that shape its items, the ordered items themselves and one attribute object
// per extension vocabulary it uses.
class NVLFeed final : public NVLFeedAccessors, public NVLFeedValidation {
public:
    NVLFeed() = default;

    // Whether the feed is the user's own, not one shared with the user by someone else.
    bool isLocalRecord() const;
    // Storing the share (its record's system fields; empty when unshared) keeps the shared
    // attributes in step.
    void setCloudShareData(const QByteArray& value) override;
    // A shared feed has shared attributes (its place in this user's library), an unshared one none.
    void updateSharedAttributes();
    // A shared feed keeps its own folder: the record's folder is replaced by its shared attributes'.
    void updateFromCloudRecord(const NVLLibraryObjectCloudMapping& mapping, const nvl::cloud::Record& record) override;
    // The transient cloudShare: the share record's system fields, when the feed is shared.
    QVariant decodeValueForKey(const QString& key) const override;

    // The entries the feed contributes to the registered user defaults.
    static QVariantMap defaultPreferences();

    void awakeFromInsert() override;
    void prepareForDeletion() override;
    // Base behaviour, then the publishing manager recounts the items.
    void didSave() override;

    // The folder of the items' autosave files (not created here); empty without a usable
    // identifier.
    QUrl autosaveFolderURL() const override;
    // Makes autosaveFolderURL() on disk when it is missing and answers it.
    nvl::Result<QUrl> createAutosaveFolder() const;
    // The stored name, or the channel title when that is empty.
    QString name() const override;
    void setParentFolder(NVLFolder* folder) override;
    // The podcast page's artwork: the feed's podcast artwork, else the missing-artwork picture.
    QImage podcastImageForPreview() const;
    // The podcast title when the feed uses the podcasts extension and has one, else the channel's.
    QString podcastTitleForPreview() const;
    QVariant valueForKey(const QString& key) const override;
    QStringList keyPathsForValuesAffectingValueForKey(const QString& key) const override;

    // itemOrder of each item = its position in items.
    void updateItemsOrder();
    // Numbers items just inserted into items between their neighbours' numbers, so that an addition
    // changes no other item (itemOrder then keeps the order of items, with gaps); renumbers them all
    // when there is no room between the neighbours.
    void updateOrderOfAddedItems(const QList<NVLFeedItem*>& added);
    // Asks the publishing manager to recount the unpublished items (main context only).
    void updateItemsPublishingStatus();
    // Whether saves in this context reach the publishing manager: only the main context's do.
    static bool updatesPublishingStatusIn(const nvl::ManagedObjectContext* context);
    // Deletes the oldest published items beyond the feed's limit.
    void updateMaxNumberOfItems();
    // Every enclosure file of the items travels with the library exactly while it waits for the
    // next publish and the feed stores unpublished enclosures in the cloud.
    void updateStoredEnclosuresInCloud();
    // A new item at the top of the feed, with its extension objects and the feed's default values.
    NVLFeedItem* addNewItemAsDraft(bool draft);
    // A deep copy of item at index (0 ... number of items); an index beyond the end is refused.
    nvl::Result<NVLFeedItem*> addCopyOfItem(NVLFeedItem* item, qsizetype index);
    void removeAndDeleteItems(const QList<NVLFeedItem*>& itemsToDelete);
    // The feed's item category with that name (ignoring case and diacritics), in that domain unless
    // domain is empty; null when there is none.
    NVLCategory* itemCategoryWithName(const QString& name, const QString& domain);

    // Creates or deletes the extension objects (the feed's and its items') to match the switches.
    void updateForFeedExtensions();
    void updateFeedTypeFromExtensions();

    // The self-contained feed document (NVLFeedDocument): written from the feed as last saved,
    // read back into a new feed of context.
    nvl::Result<void> writeSelfContainedFeedToURL(const QUrl& url) const;
    static nvl::Result<NVLFeed*> feedFromSelfContainedFileAtURL(const QUrl& url, nvl::ManagedObjectContext* context);

    // Pasteboard: the feed travels as the URI of its stored object under the feed type; dropped
    // outside the application it becomes its RSS document, written when the drop target asks.
    QStringList writableTypesForPasteboard() const override;
    void writeToPasteboard(QMimeData& mimeData) const;
    std::unique_ptr<QMimeData> pasteboardWriter() override;
    static QStringList readableTypesForPasteboard(const QMimeData& mimeData);
    // The stored feed itself in context; null for another type, a URI that names no feed of that
    // store, or a feed deleted meanwhile. Never a new feed.
    static NVLFeed* fromPasteboardPropertyList(const QString& propertyList, const QString& type,
                                               nvl::ManagedObjectContext* context);
    // The feed's name made safe as a file name, with ".xml".
    QString promiseFileName() const override;
    nvl::Result<void> writePromiseToURL(const QUrl& url) override;
    // Replaces the pasteboard's contents by the feed's address, as a URL and as text: the source
    // URL while publishing keeps it up to date, else the published feed URL or the source URL.
    // False, with the pasteboard left alone, when there is none.
    bool copyFeedURLToPasteboard(QMimeData& mimeData) const;

    bool validate() override;
    // After a save that changed only the item list and items, checks just the items the save
    // touched (and those whose guid is or was a duplicate); anything else gets the full check.
    void validateAfterSave() override;
    bool isValid() const { return errors().isEmpty(); }
    // After items were saved on their own (an item window's save): those items, and those whose
    // guid is or was a duplicate, are checked again and the feed's errors follow; the others keep
    // what the last check found.
    bool validateSavedItems(const QList<NVLFeedItem*>& items);
    bool isChannelValid() const;
    qsizetype numberOfItemErrors() const;
    // Whether the feed has any item; asks the store for one row instead of reading the list, which
    // for a large feed costs as much as the rest of selecting it (items_list_bench select-feed).
    bool hasItems() const;
    // Whether the last validate found more than one item with this (non-empty) guid. Items consult it
    // when they validate on their own, so that their errors keep the feed's duplicate-guid entry.
    bool hasDuplicateGuid(const QString& guid) const { return !guid.isEmpty() && m_duplicateGuids.contains(guid); }
    bool hasDuplicateGuids() const { return !m_duplicateGuids.isEmpty(); }

private:
    template <class T>
    T* insertCompanion();
    // Checks the items again (only changedItems when given) and gathers the feed's errors.
    bool validateItems(const QSet<const nvl::ManagedObject*>* changedItems);
    // The items of this feed the running save inserted or changed (directly or through what they
    // own); false when the save changed something else that validation reads.
    bool itemsChangedBySave(QSet<const nvl::ManagedObject*>& items) const;
    // The guids stored more than once among the feed's items (given the items a save changed,
    // counted among the guids that save can have changed where that is exact).
    QVariantList duplicateGuids(const QSet<const nvl::ManagedObject*>* changedItems);
    QList<QVariantMap> duplicateGuidEntries(QList<QVariantMap> itemErrors, const QVariantList& duplicates);
    // Sets the feed's errors and notes where the context stood for them; true when there are none.
    bool setValidatedErrors(const QVariantMap& feedErrors);
    // Notes where the context stood for the errors set; true when there are none.
    bool didValidate();
    // Whether the kept error list can be patched for the running save: it was made right after the
    // previous save, follows the items' order, and this save moved no item within or out of a feed.
    bool canPatchItemErrorsFor(const nvl::SavedChanges& saved) const;
    // Replaces the entries of the changed items (and drops those of deleted ones) in the feed's
    // entries, which stay in the items' order; true when that changed them.
    bool patchItemErrors(const QSet<const nvl::ManagedObject*>& changedItems, const nvl::SavedChanges& saved,
                         const NVLFeedSettings* feedSettings, QVariantList& entries);

    mutable QUrl m_autosaveFolderURL;
    QSet<QString> m_duplicateGuids;
    FeedItemErrorList m_itemErrors;
    // Where the context stood when the items were last all checked; unset before.
    std::optional<nvl::SavedChanges::Stamp> m_validatedAt;
    // Where the context stood when the duplicate guids were last counted; unset when that count
    // failed.
    std::optional<nvl::SavedChanges::Stamp> m_duplicatesCountedAt;
};
