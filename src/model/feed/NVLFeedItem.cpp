/*
 * Carries a feed item through its life in the store: it gives a new item its companion objects,
 * keeps extension objects in step with the feed's switches, validates, and cleans up on deletion.
 * Most rules depend on the owning feed, so methods reach it through feed() and cope with an item
 * that has none. Editor changes pair a store setter with a registered reverse call, while the
 * store's own undo is held off. Publishing state is worked out on demand from values gathered in
 * one place, and the key-value methods expose it with the keys it depends on. Unsaved edits live
 * in a file beside the store, with a copy in memory.
 */
#include "model/feed/NVLFeedItem.h"

#include "model/NVLLibraryServices.h"
#include "model/NVLPasteboard.h"
#include "model/StoreUndoSuppression.h"
#include "model/extensions/FeedExtensionElements.h"
#include "model/extensions/NVLContentItemAttributes.h"
#include "model/extensions/NVLDublinCoreItemAttributes.h"
#include "model/extensions/NVLMediaItemAttributes.h"
#include "model/extensions/NVLPodcastChapter.h"
#include "model/extensions/NVLPodcastItemAttributes.h"
#include "model/extensions/NVLPodcastTranscript.h"
#include "model/extensions/NVLSparkleItemAttributes.h"
#include "model/extensions/NVLSparkleItemEnclosure.h"
#include "model/feed/NVLCategory.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedSettings.h"
#include "model/feed/NVLItemAutosaveFile.h"
#include "model/feed/NVLItemDefaultValues.h"
#include "model/feed/NVLItemEnclosure.h"
#include "model/feed/NVLItemSettings.h"
#include "model/feed/PodcastPreviewImage.h"
#include "model/feed/PodcastPreviewValues.h"
#include "model/publishing/NVLFeedPublishingSettings.h"
#include "model/weblog/NVLWeblog.h"
#include "model/weblog/NVLWeblogEntry.h"
#include "model/weblog/NVLWordPressItemAttributes.h"
#include "text/StringExtensions.h"

#include "platform/foundation/Clock.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UndoManager.h"
#include "platform/foundation/UniqueIdentifier.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/store/ManagedObjectContext.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// Shared by valueForKey and keyPathsForValuesAffectingValueForKey, so that the computed value and
// its dependencies answer to the same key.
const QString PublishingStatusKey = QStringLiteral("publishingStatus");
// The last length still accepted: 4000 characters pass, 4001 are reported.
constexpr qsizetype StrictDescriptionLength = 4000;

// The English text itself is the lookup key, so rewording a message here detaches it from its
// translations, and Qt then shows the English text.
QString translated(const char* text)
{
    return QCoreApplication::translate("Localizable", text);
}

// Acts only when switch and object disagree: on without an object creates one, off with an object
// deletes it, and the other two cases change nothing, so repeated calls do no harm. Switching an
// extension off and on again gives a new object; the values of the deleted one do not return.
template <class T>
void createOrDelete(NVLFeedItem* item, bool switchedOn, T* current, void (NVLFeedItemAccessors::*setter)(T*))
{
    nvl::ManagedObjectContext* context = item->managedObjectContext();
    if (switchedOn && !current) {
        (item->*setter)(context->insertNewObject<T>(T::entityName()));
    } else if (!switchedOn && current) {
        (void)context->deleteObject(current);
    }
}

// Deletes the item's objects of a to-many list. The list holds exactly the objects whose item is
// this one; reading it costs one query for a stored item and nothing for a new one, where a fetch
// would also test every object the context has inserted (thousands while a feed is read).
template <class T>
void deleteAllOfItem(NVLFeedItem* item, const QList<T*>& objects)
{
    if (!objects.isEmpty()) {
        (void)item->managedObjectContext()->deleteObjects(objects);
    }
}

} // namespace

void NVLFeedItem::awakeFromInsert()
{
    // The base runs first, so the values set below are not overwritten by anything it sets up.
    NVLFeedItemAccessors::awakeFromInsert();
    nvl::ManagedObjectContext* context = managedObjectContext();
    setPubDate(nvl::Clock::system().now());
    // Enclosure, settings and WordPress attributes are made for every new item whatever the feed's
    // switches say. The other attribute objects wait for updateForFeedExtensions, because a newly
    // inserted item need not have a feed yet.
    setEnclosure(context->insertNewObject<NVLItemEnclosure>(NVLItemEnclosure::entityName()));
    setSettings(context->insertNewObject<NVLItemSettings>(NVLItemSettings::entityName()));
    setWordPressAttributes(
        context->insertNewObject<NVLWordPressItemAttributes>(NVLWordPressItemAttributes::entityName()));
    generateUniqueID();
}

void NVLFeedItem::prepareForDeletion()
{
    // An item is often taken out of its feed before it is deleted: its file is then the one it
    // last used, or the one of the feed it was saved in.
    QUrl autosaveFile = autosaveFileURL();
    // Empty when the item has no feed now and autosaveFileURL was never asked while it had one.
    // The last saved feed is then the remaining clue to the folder.
    if (autosaveFile.isEmpty()) {
        const QVariant savedFeed = committedValues({QStringLiteral("feed")}).value(QStringLiteral("feed"));
        // An item never saved in a feed yields a null pointer here, the cast passes it on, and the
        // file address stays empty.
        if (const auto* itemFeed = dynamic_cast<const NVLFeed*>(savedFeed.value<nvl::ManagedObject*>())) {
            autosaveFile = NVLItemAutosaveFile::fileURL(itemFeed->autosaveFolderURL(), identifier());
        }
    }
    (void)NVLItemAutosaveFile::remove(autosaveFile);
    // Observers of this notification are user interface code, so deletions in background contexts
    // stay silent.
    if (managedObjectContext()->concurrencyType() == nvl::ManagedObjectContext::ConcurrencyType::MainQueue) {
        nvl::NotificationCenter::defaultCenter().post(NVLFeedItemWillBeDeletedNotification, this);
    }
    // The base comes last: the steps above still need the item's feed, its identifier and its
    // committed values.
    NVLFeedItemAccessors::prepareForDeletion();
}

void NVLFeedItem::didSave()
{
    NVLFeedItemAccessors::didSave();
    // A deleted item changed its feed's items, so the feed's own didSave recounts.
    // The feed is in the item's context: in any other than the main one the feed would do nothing,
    // and a renumbering saves every item of the feed.
    if (isDeleted() || !NVLFeed::updatesPublishingStatusIn(managedObjectContext())) {
        return;
    }
    if (NVLFeed* itemFeed = feed()) {
        itemFeed->updateItemsPublishingStatus();
    }
}

void NVLFeedItem::generateUniqueID()
{
    // The two setters belong together: a UUID is no web address, and a permalink flag left on
    // would make validate report the guid.
    setGuid(nvl::UniqueIdentifier::create());
    setGuidIsPermaLink(false);
}

void NVLFeedItem::updateForFeedExtensions()
{
    const NVLFeed* itemFeed = feed();
    const NVLFeedSettings* feedSettings = itemFeed ? itemFeed->settings() : nullptr;
    // Without a feed or its settings the switches are unknown, which is not the same as off.
    // Returning here keeps the existing extension objects and their values from being deleted.
    if (!feedSettings) {
        return;
    }
    nvl::ManagedObjectContext* context = managedObjectContext();

    // The content module follows the podcasts switch; it has none of its own.
    createOrDelete(this, feedSettings->usePodcastsExtension(), podcastAttributes(),
                   &NVLFeedItemAccessors::setPodcastAttributes);
    createOrDelete(this, feedSettings->usePodcastsExtension(), contentAttributes(),
                   &NVLFeedItemAccessors::setContentAttributes);

    createOrDelete(this, feedSettings->useSparkleExtension(), sparkleAttributes(),
                   &NVLFeedItemAccessors::setSparkleAttributes);
    // This object hangs on the enclosure rather than on the item, so createOrDelete, which takes a
    // setter of the item, cannot serve. The cases are the same: create when on and absent, delete
    // when off and present.
    if (NVLItemEnclosure* itemEnclosure = enclosure()) {
        NVLSparkleItemEnclosure* appcastEnclosure = itemEnclosure->sparkleEnclosure();
        if (feedSettings->useSparkleExtension() && !appcastEnclosure) {
            itemEnclosure->setSparkleEnclosure(
                context->insertNewObject<NVLSparkleItemEnclosure>(NVLSparkleItemEnclosure::entityName()));
        } else if (!feedSettings->useSparkleExtension() && appcastEnclosure) {
            (void)context->deleteObject(appcastEnclosure);
        }
    }

    createOrDelete(this, feedSettings->useMediaExtension(), mediaAttributes(),
                   &NVLFeedItemAccessors::setMediaAttributes);
    createOrDelete(this, feedSettings->useDublinCoreExtension(), dublinCoreAttributes(),
                   &NVLFeedItemAccessors::setDublinCoreAttributes);
    // Chapters and transcripts are lists, where empty is a normal state. Switching on therefore
    // creates nothing, and only switching off has work to do.
    if (!feedSettings->usePodloveExtension()) {
        deleteAllOfItem(this, podcastChapters());
    }
    if (!feedSettings->usePodcastIndexExtension()) {
        deleteAllOfItem(this, podcastTranscripts());
    }
}

void NVLFeedItem::populateWithDefaultValues()
{
    const NVLFeed* itemFeed = feed();
    // An item without a feed, or whose feed has no default values object, is left as it is.
    if (NVLItemDefaultValues* defaults = itemFeed ? itemFeed->itemDefaultValues() : nullptr) {
        populateFromDefaultValuesObject(*defaults);
    }
}

// With no feed, null goes on for the settings too, which skips the podcast, Sparkle and transcript
// checks and leaves the general ones.
bool NVLFeedItem::validate()
{
    const NVLFeed* itemFeed = feed();
    return validate(itemFeed, itemFeed ? itemFeed->settings() : nullptr);
}

// Collects everything wrong before storing it, instead of stopping at the first error. Keys are
// property names. Plain fields hold a message, the enclosure and attribute objects hold a nested
// map of their own errors, and transcripts hold a list of such maps.
bool NVLFeedItem::validate(const NVLFeed* itemFeed, const NVLFeedSettings* feedSettings)
{
    QVariantMap itemErrors;
    const bool podcasts = feedSettings && feedSettings->usePodcastsExtension();

    const bool titleEmpty = title().isEmpty();
    // A podcast feed insists on a title, while elsewhere a description can stand in for it. An
    // empty title with a ten-character description passes in a plain feed but fails in a podcast
    // feed.
    if (podcasts && titleEmpty) {
        itemErrors.insert(QStringLiteral("title"), translated("Title is required."));
    } else if (titleEmpty && descriptionTextLength() == 0) {
        itemErrors.insert(QStringLiteral("title"), translated("Either Title or Description must be specified."));
    }
    // The author is optional, so an empty one is no error.
    if (const QString itemAuthor = author();
        !itemAuthor.isEmpty() && !StringExtensions::containsEmailAddress(itemAuthor)) {
        itemErrors.insert(QStringLiteral("author"),
                          translated("%1 does not contain an email address.").arg(translated("Author")));
    }
    // Tests for null rather than empty: a name that was set to an empty string still asks for a
    // valid URL, while one never set does not.
    if (!sourceName().isNull() && !sourceURL().isValid()) {
        itemErrors.insert(QStringLiteral("sourceURL"), translated("Source URL is required."));
    }
    if (guidIsPermaLink()) {
        const QString lowercaseGuid = guid().toLower();
        if (!lowercaseGuid.startsWith(QLatin1String("http://")) &&
            !lowercaseGuid.startsWith(QLatin1String("https://"))) {
            itemErrors.insert(QStringLiteral("guid"),
                              translated("When PermaLink is enabled, Unique ID must be a URL."));
        }
    }
    // The duplicate check spans the feed; an item validating on its own keeps what the feed found.
    if (itemFeed && itemFeed->hasDuplicateGuids() && !itemErrors.contains(QStringLiteral("guid")) &&
        itemFeed->hasDuplicateGuid(guid())) {
        itemErrors.insert(QStringLiteral("guid"), translated("Unique ID must be unique in the feed."));
    }
    // Reused as the output of each nested check below, and read only right after a check has
    // failed.
    QVariantMap elementErrors;
    if (!FeedExtensionElements::validate(enclosure(), elementErrors)) {
        itemErrors.insert(QStringLiteral("enclosure"), elementErrors);
    }
    if (podcasts) {
        if (!FeedExtensionElements::validate(podcastAttributes(), elementErrors)) {
            itemErrors.insert(QStringLiteral("podcastAttributes"), elementErrors);
        }
        // Inserting a map replaces entries under the same key, so a length error for the guid
        // takes the place of a permalink or duplicate error found above.
        itemErrors.insert(validatePodcastAttributeLengthsForKeys(
            {QStringLiteral("title"), QStringLiteral("link"), QStringLiteral("guid")},
            {translated("Title"), translated("Link"), translated("Unique ID")}));
        const qsizetype descriptionLength = descriptionTextLength();
        // The setting is looked up only for a description long enough to matter.
        if (descriptionLength > StrictDescriptionLength &&
            NVLLibraryServices::defaultsFor(this).boolForKey(QStringLiteral("NVLPodcastsUseStrictValidation"))) {
            // Plain numbers, without the locale's digit grouping.
            itemErrors.insert(QStringLiteral("descriptionText"),
                              translated("%1 is too long (%2 characters). The maximum length is %3 characters.")
                                  .arg(translated("Description"), QString::number(descriptionLength),
                                       QString::number(StrictDescriptionLength)));
        }
    }
    if (feedSettings && feedSettings->useSparkleExtension() &&
        !FeedExtensionElements::validate(sparkleAttributes(), elementErrors)) {
        itemErrors.insert(QStringLiteral("sparkleAttributes"), elementErrors);
    }
    if (feedSettings && feedSettings->usePodcastIndexExtension()) {
        // Holds entries for failing transcripts only, so a position in it is not the transcript's
        // position: of three transcripts with just the second invalid, the list has one entry.
        QVariantList transcriptErrors;
        for (NVLPodcastTranscript* transcript : podcastTranscripts()) {
            if (!FeedExtensionElements::validate(transcript, elementErrors)) {
                transcriptErrors.append(elementErrors);
            }
        }
        if (!transcriptErrors.isEmpty()) {
            itemErrors.insert(QStringLiteral("podcastTranscripts"), transcriptErrors);
        }
    }
    // Stored even when empty, which clears the errors of an earlier run. isValid and the errors
    // key read this stored result and do not validate again.
    setErrors(itemErrors);
    return itemErrors.isEmpty();
}

void NVLFeedItem::setTitle(const QString& newTitle, nvl::UndoManager* undoManager)
{
    const QString oldTitle = title();
    // An unchanged title leaves no empty undo step behind. QString treats null and empty as equal,
    // so going from one to the other also counts as unchanged.
    if (oldTitle == newTitle) {
        return;
    }
    if (undoManager) {
        const nvl::ManagedObjectID itemID = objectID();
        nvl::ManagedObjectContext* context = managedObjectContext();
        // The undo runs this same method with the old title, which registers the opposite change
        // in turn, and that is what makes redo work. The item is looked up by ID, and if it is no
        // longer registered the undo does nothing.
        undoManager->registerUndo(this, [context, itemID, oldTitle, undoManager] {
            if (auto* item = dynamic_cast<NVLFeedItem*>(context->objectRegisteredForID(itemID))) {
                item->setTitle(oldTitle, undoManager);
            }
        });
    }
    // Needs a name to live until the end of the method; an unnamed temporary would end before the
    // setter runs.
    const StoreUndoSuppression suppression(managedObjectContext(), undoManager);
    setTitle(newTitle);
}

// The type of reverse selects the overload that takes an undo manager, since the inherited
// accessor of the same name takes only the member. Calling that overload registers the next
// reverse step, so undo and redo can alternate without end.
template <class Member>
void NVLFeedItem::registerMembershipUndo(Member* member, nvl::UndoManager* undoManager,
                                         void (NVLFeedItem::*reverse)(Member*, nvl::UndoManager*))
{
    if (!undoManager) {
        return;
    }
    // IDs, not pointers: the objects may be refaulted or re-registered before the undo runs.
    const nvl::ManagedObjectID itemID = objectID();
    const nvl::ManagedObjectID memberID = member->objectID();
    nvl::ManagedObjectContext* context = managedObjectContext();
    undoManager->registerUndo(this, [context, itemID, memberID, undoManager, reverse] {
        auto* item = dynamic_cast<NVLFeedItem*>(context->objectRegisteredForID(itemID));
        auto* restored = dynamic_cast<Member*>(context->objectRegisteredForID(memberID));
        // Both objects must still be registered; if either is gone, the step is dropped rather
        // than half applied.
        if (item && restored) {
            (item->*reverse)(restored, undoManager);
        }
    });
}

void NVLFeedItem::addCategoriesObject(NVLCategory* category, nvl::UndoManager* undoManager)
{
    if (!category) {
        return;
    }
    // Adding and removing name each other as the reverse. Only the membership changes, and the
    // category object itself stays in the store either way.
    registerMembershipUndo(category, undoManager, &NVLFeedItem::removeCategoriesObject);
    const StoreUndoSuppression suppression(managedObjectContext(), undoManager);
    addCategoriesObject(category);
}

void NVLFeedItem::removeCategoriesObject(NVLCategory* category, nvl::UndoManager* undoManager)
{
    if (!category) {
        return;
    }
    registerMembershipUndo(category, undoManager, &NVLFeedItem::addCategoriesObject);
    const StoreUndoSuppression suppression(managedObjectContext(), undoManager);
    removeCategoriesObject(category);
}

void NVLFeedItem::addPodcastTranscriptsObject(NVLPodcastTranscript* transcript, nvl::UndoManager* undoManager)
{
    if (!transcript) {
        return;
    }
    // The reverse deletes the transcript instead of merely unlinking it. After add and undo, the
    // original is gone, and redo inserts a new transcript built from its snapshot.
    registerMembershipUndo(transcript, undoManager, &NVLFeedItem::removePodcastTranscriptsObject);
    const StoreUndoSuppression suppression(managedObjectContext(), undoManager);
    addPodcastTranscriptsObject(transcript);
}

// Unlike a category, a transcript is deleted along with its membership, so registerMembershipUndo
// would find no object to put back. The undo rebuilds it from a snapshot instead.
void NVLFeedItem::removePodcastTranscriptsObject(NVLPodcastTranscript* transcript, nvl::UndoManager* undoManager)
{
    if (!transcript) {
        return;
    }
    nvl::ManagedObjectContext* context = managedObjectContext();
    if (undoManager) {
        // Undo brings back an equal transcript, not the deleted object.
        const QVariantMap transcriptSnapshot = transcript->snapshot();
        const nvl::ManagedObjectID itemID = objectID();
        undoManager->registerUndo(this, [context, itemID, transcriptSnapshot, undoManager] {
            auto* item = dynamic_cast<NVLFeedItem*>(context->objectRegisteredForID(itemID));
            if (!item) {
                return;
            }
            auto* restored = context->insertNewObject<NVLPodcastTranscript>(NVLPodcastTranscript::entityName());
            if (!restored) {
                return;
            }
            restored->restoreFromAutosaveSnapshot(transcriptSnapshot);
            // Goes through the undoable overload, so redo is registered for the new transcript's
            // ID and not for that of the deleted one.
            item->addPodcastTranscriptsObject(restored, undoManager);
        });
    }
    // The store's own undo of the deletion would bring back the original as well.
    const StoreUndoSuppression suppression(context, undoManager);
    // Unlinked first, so that the item's list no longer holds the transcript when it is deleted.
    removePodcastTranscriptsObject(transcript);
    (void)context->deleteObject(transcript);
}

QUrl NVLFeedItem::autosaveFileURL() const
{
    // Worked out afresh while the item is in a feed (its identifier may have been restored), and
    // kept for when it no longer is.
    if (const NVLFeed* itemFeed = feed()) {
        // Refreshes the remembered address as a side effect of a const call, hence the mutable
        // member. An item never asked while in a feed has nothing to fall back on and answers an
        // empty URL.
        m_autosaveFileURL = NVLItemAutosaveFile::fileURL(itemFeed->autosaveFolderURL(), identifier());
    }
    return m_autosaveFileURL;
}

QByteArray NVLFeedItem::autosaveData() const
{
    QByteArray data = NVLFeedItemAccessors::autosaveData();
    // Null means nothing is held in memory, whereas an empty but non-null array counts as data.
    // While there is no file either, each call looks for it again.
    if (data.isNull()) {
        data = NVLItemAutosaveFile::read(autosaveFileURL());
        if (!data.isNull()) {
            // Kept as the transient value, as if set: the file is read once per object.
            const_cast<NVLFeedItem*>(this)->NVLFeedItemAccessors::setAutosaveData(data);
        }
    }
    return data;
}

void NVLFeedItem::setAutosaveData(const QByteArray& data)
{
    // Memory is set before the file is touched, so the edits survive in the object when writing
    // fails.
    NVLFeedItemAccessors::setAutosaveData(data);
    const QUrl fileURL = autosaveFileURL();
    // Only null removes the file; an empty, non-null array is written like any other data.
    if (!data.isNull()) {
        if (auto written = NVLItemAutosaveFile::write(feed(), fileURL, data); !written) {
            qCWarning(lcLibraryObject).noquote()
                << QStringLiteral("Couldn't save autosave data: %1").arg(written.error().debugDescription());
        }
    } else if (auto removed = NVLItemAutosaveFile::remove(fileURL); !removed) {
        qCWarning(lcLibraryObject).noquote()
            << QStringLiteral("Couldn't remove autosave data: %1").arg(removed.error().debugDescription());
    }
}

QStringList NVLFeedItem::writableTypesForPasteboard() const
{
    return {NVLPasteboard::ItemType};
}

QString NVLFeedItem::pasteboardPropertyListForType(const QString& type) const
{
    if (type != NVLPasteboard::ItemType) {
        return {};
    }
    return NVLPasteboard::propertyListForObject(*this);
}

void NVLFeedItem::writeToPasteboard(QMimeData& mimeData) const
{
    NVLPasteboard::writeObject(mimeData, NVLPasteboard::ItemType, *this);
}

QStringList NVLFeedItem::readableTypesForPasteboard(const QMimeData& mimeData)
{
    return NVLPasteboard::availableTypes(mimeData, {NVLPasteboard::ItemType});
}

NVLFeedItem* NVLFeedItem::fromPasteboardPropertyList(const QString& propertyList, const QString& type,
                                                     nvl::ManagedObjectContext* context)
{
    if (type != NVLPasteboard::ItemType) {
        return nullptr;
    }
    if (!context) {
        return nullptr;
    }
    // The cast turns an object of another class into null, so callers need to check only for null.
    return dynamic_cast<NVLFeedItem*>(NVLPasteboard::objectForPropertyList(propertyList, context, entityName()));
}

// The single source for both the status and shouldPublishOnDate, so the two judge an item by the
// same values. Where the feed, its publishing settings or its settings are absent, the matching
// inputs keep their defaults.
ItemPublishingStatus::Inputs NVLFeedItem::publishingInputs() const
{
    ItemPublishingStatus::Inputs inputs;
    inputs.isDraft = isDraft();
    inputs.pubDate = pubDate();
    inputs.dateLastEdited = dateLastEdited();
    inputs.dateLastPublished = dateLastPublished();
    if (const NVLFeed* itemFeed = feed()) {
        if (const NVLFeedPublishingSettings* publishing = itemFeed->publishingSettings()) {
            inputs.feedDateLastPublished = publishing->dateLastPublished();
            inputs.futureItemsAction = publishing->futureItemsAction();
        }
        if (const NVLFeedSettings* feedSettings = itemFeed->settings()) {
            inputs.feedDateLastReloaded = feedSettings->dateLastReloaded();
        }
    }
    return inputs;
}

quint64 NVLFeedItem::publishingStatus() const
{
    return publishingStatus(nvl::Clock::system().now());
}

// Taking the time as an argument lets a caller judge many items against one moment; the overload
// above reads the clock at each call.
quint64 NVLFeedItem::publishingStatus(const QDateTime& now) const
{
    return ItemPublishingStatus::publishingStatus(publishingInputs(), now);
}

bool NVLFeedItem::shouldPublishOnDate(const QDateTime& publishDate) const
{
    return ItemPublishingStatus::shouldPublishOnDate(publishingInputs(), publishDate);
}

// Computed keys are tried first and stored properties come last through the base. The optional
// results tell "not my key" from a real answer, so a visibility of false or an empty preview value
// is returned and does not fall through.
QVariant NVLFeedItem::valueForKey(const QString& key) const
{
    if (key == PublishingStatusKey) {
        return publishingStatus();
    }
    if (std::optional<bool> shown = visibilityValueForKey(key)) {
        return *shown;
    }
    if (key == NVLFeedValidationErrorsKey) {
        return errors();
    }
    if (key == PodcastPreview::ImageKey) {
        return podcastImageForPreview();
    }
    if (std::optional<QVariant> value = previewValueForKey(key)) {
        return *value;
    }
    return NVLFeedItemAccessors::valueForKey(key);
}

QStringList NVLFeedItem::keyPathsForValuesAffectingValueForKey(const QString& key) const
{
    if (key == PublishingStatusKey) {
        // One key path for each field that publishingInputs fills. A new input has to be added
        // here too, or observers miss its changes. The current time also counts, but has no key
        // path.
        return {QStringLiteral("feed.publishingSettings.dateLastPublished"),
                QStringLiteral("feed.settings.dateLastReloaded"),
                QStringLiteral("feed.publishingSettings.futureItemsAction"),
                QStringLiteral("pubDate"),
                QStringLiteral("dateLastEdited"),
                QStringLiteral("dateLastPublished"),
                QStringLiteral("isDraft")};
    }
    if (QStringList keyPaths = visibilityDependencies(key); !keyPaths.isEmpty()) {
        return keyPaths;
    }
    if (key == PodcastPreview::ImageKey) {
        return PodcastPreview::itemImageDependencies();
    }
    if (QStringList keyPaths = PodcastPreview::itemValueDependencies(key); !keyPaths.isEmpty()) {
        return keyPaths;
    }
    return NVLFeedItemAccessors::keyPathsForValuesAffectingValueForKey(key);
}

bool NVLFeedItem::shouldPostToWeblog() const
{
    const NVLFeed* owner = feed();
    NVLFeedPublishingSettings* publishing = owner ? owner->publishingSettings() : nullptr;
    // The order matters: each test guards the pointer used by the next, and the weblog is
    // validated only once the feed is known to post to one.
    if (!publishing || !publishing->postToWeblog() || !publishing->weblog() || !publishing->weblog()->validate()) {
        return false;
    }
    const quint64 status = publishingStatus();
    return status == 1 || status == 2;
}

void NVLFeedItem::updateValuesFromWeblogEntry()
{
    const NVLWeblogEntry* entry = weblogEntry();
    NVLFeed* owner = feed();
    if (!entry || !owner) {
        return;
    }
    setLink(entry->link());
    setGuid(entry->itemGUID());
    setGuidIsPermaLink(entry->itemGUID().toLower().startsWith(QLatin1StringView("http")));
    // Makes the item's categories match the entry's names. With News and Mac in the entry and Mac
    // and Tips on the item, News is added, Mac stays and Tips is removed from the item, though not
    // from the feed's own list.
    const QStringList names = entry->categories();
    for (const QString& name : names) {
        NVLCategory* category = owner->itemCategoryWithName(name, QString());
        if (!category) {
            category = managedObjectContext()->insertNewObject<NVLCategory>(NVLCategory::entityName());
            category->setName(name);
        }
        // Covers a category just created above, which the feed does not list yet, and avoids a
        // second entry for one it does.
        if (!owner->itemCategories().contains(category)) {
            owner->addItemCategoriesObject(category);
        }
        if (!categories().contains(category)) {
            // The accessor without an undo manager: what the weblog answered is no edit of the
            // user and registers no step here.
            addCategoriesObject(category);
        }
    }
    for (NVLCategory* category : categories()) {
        if (!names.contains(category->name())) {
            removeCategoriesObject(category);
        }
    }
}
