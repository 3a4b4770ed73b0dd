#include "model/feed/NVLFeed.h"

#include "model/LibraryLocations.h"
#include "model/NVLLibraryServices.h"
#include "model/extensions/FeedExtensionElements.h"
#include "model/extensions/NVLMediaChannelAttributes.h"
#include "model/extensions/NVLPodcastChannelAttributes.h"
#include "model/extensions/NVLPodcastIndexChannelAttributes.h"
#include "model/extensions/NVLPodcastIndexFeedTextEntry.h"
#include "model/extensions/NVLPodcastIndexFunding.h"
#include "model/extensions/NVLSpotifyChannelAttributes.h"
#include "model/feed/FeedShareState.h"
#include "model/feed/NVLCategory.h"
#include "model/feed/NVLFeedChannelAttributes.h"
#include "model/feed/NVLFeedItem.h"
#include "model/feed/NVLFeedSettings.h"
#include "model/feed/NVLItemDefaultValues.h"
#include "model/feed/NVLItemEnclosure.h"
#include "model/feed/NVLItemSettings.h"
#include "model/feed/NVLItemViewSettings.h"
#include "model/feed/NVLSharedFeedAttributes.h"
#include "model/feed/PodcastPreviewImage.h"
#include "model/feed/PodcastPreviewValues.h"
#include "model/publishing/NVLFeedPublishingSettings.h"
#include "model/publishing/NVLItemEnclosureUpload.h"
#include "model/publishing/NVLPublishingManaging.h"

#include "platform/foundation/UndoManager.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/store/ManagedObjectContext.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSet>
#include <QUuid>

Q_LOGGING_CATEGORY(lcFeed, "nivolo.model.feed")

namespace {

const QString ErrorsChannelKey = QStringLiteral("channel");
const QString ErrorsPodcastAttributesKey = QStringLiteral("podcastAttributes");
const QString ErrorsPodcastIndexAttributesKey = QStringLiteral("podcastIndexAttributes");
const QString ErrorsPodcastFundingKey = QStringLiteral("podcastFunding");
const QString ErrorsPodcastIndexTextEntriesKey = QStringLiteral("podcastIndexTextEntries");
const QString ErrorsItemsKey = QStringLiteral("items");

QString translated(const char* text)
{
    return QCoreApplication::translate("Localizable", text);
}

QString textOrNull(const QString& text)
{
    return text.isNull() ? QStringLiteral("<null>") : text;
}

QVariantMap itemErrorEntry(NVLFeedItem* item)
{
    return {{QStringLiteral("objectID"), QVariant::fromValue(item->objectID())},
            {QStringLiteral("identifier"), textOrNull(item->identifier())},
            {QStringLiteral("title"), textOrNull(item->title())}};
}

// Identifiers name folders on disk; only the canonical UUID form may do so.
bool isUsableAsPathComponent(const QString& identifier)
{
    return !QUuid::fromString(identifier).isNull() && identifier.size() == 36;
}

// Replaces, inserts or deletes the extension object held in one to-one slot of the feed.
template <class T>
void updateExtensionObject(NVLFeed* feed, bool switchedOn, T* current, void (NVLFeedAccessors::*setter)(T*))
{
    nvl::ManagedObjectContext* context = feed->managedObjectContext();
    if (switchedOn && !current) {
        (feed->*setter)(context->insertNewObject<T>(T::entityName()));
    } else if (!switchedOn && current) {
        (void)context->deleteObject(current);
    }
}

} // namespace

QVariantMap NVLFeed::defaultPreferences()
{
    return {{QStringLiteral("NVLFormatXMLFiles"), true},
            {QStringLiteral("NVLPodcastsUseStrictValidation"), false},
            {QStringLiteral("NVLFeedEnableStoreEnclosuresInCloudByDefault"), false},
            {QStringLiteral("NVLGeneratedFilenameStyle"), 4},
            {QStringLiteral("NVLFeedItemAutomaticPublicationDate"), true}};
}

template <class T>
T* NVLFeed::insertCompanion()
{
    return managedObjectContext()->insertNewObject<T>(T::entityName());
}

void NVLFeed::awakeFromInsert()
{
    NVLFeedAccessors::awakeFromInsert();
    setChannel(insertCompanion<NVLFeedChannelAttributes>());
    setSettings(insertCompanion<NVLFeedSettings>());
    setPublishingSettings(insertCompanion<NVLFeedPublishingSettings>());
    setItemViewSettings(insertCompanion<NVLItemViewSettings>());
    setItemDefaultValues(insertCompanion<NVLItemDefaultValues>());
}

void NVLFeed::prepareForDeletion()
{
    const QUrl folder = autosaveFolderURL();
    if (folder.isLocalFile()) {
        QDir(folder.toLocalFile()).removeRecursively();
    }
    NVLFeedAccessors::prepareForDeletion();
}

void NVLFeed::didSave()
{
    NVLFeedAccessors::didSave();
    if (!isDeleted()) {
        updateItemsPublishingStatus();
    }
}

QUrl NVLFeed::autosaveFolderURL() const
{
    if (m_autosaveFolderURL.isValid()) {
        return m_autosaveFolderURL;
    }
    const QString feedIdentifier = identifier();
    if (feedIdentifier.isEmpty()) {
        return {};
    }
    if (!isUsableAsPathComponent(feedIdentifier)) {
        qCWarning(lcFeed) << "Feed identifier is not usable as a folder name:" << feedIdentifier;
        return {};
    }
    const QDir autosaveRoot(LibraryLocations::autosaveFolderURL().toLocalFile());
    const QString path = autosaveRoot.filePath(feedIdentifier);
    m_autosaveFolderURL = QUrl::fromLocalFile(path);
    return m_autosaveFolderURL;
}

nvl::Result<QUrl> NVLFeed::createAutosaveFolder() const
{
    const QUrl folder = autosaveFolderURL();
    if (!folder.isLocalFile()) {
        return nvl::Unexpected(nvl::Error(nvl::ErrorDomain::Cocoa, nvl::CocoaError::FileWriteUnknown,
                                          QStringLiteral("The feed has no identifier usable as a folder name.")));
    }
    if (!QFileInfo(folder.toLocalFile()).isDir() && !QDir().mkpath(folder.toLocalFile())) {
        qCWarning(lcFeed).noquote()
            << QStringLiteral("Error creating autosave directory: %1").arg(folder.toLocalFile());
        nvl::Error error(nvl::ErrorDomain::Cocoa, nvl::CocoaError::FileWriteUnknown,
                         QStringLiteral("Error creating autosave directory: %1").arg(folder.toLocalFile()));
        error.setUserInfoValue(nvl::ErrorKey::FilePath, folder.toLocalFile());
        return nvl::Unexpected(error);
    }
    return folder;
}

QString NVLFeed::name() const
{
    const QString storedName = NVLFeedAccessors::name();
    if (!storedName.isEmpty()) {
        return storedName;
    }
    const NVLFeedChannelAttributes* feedChannel = channel();
    return feedChannel ? feedChannel->title() : QString();
}

void NVLFeed::setParentFolder(NVLFolder* folder)
{
    NVLFeedAccessors::setParentFolder(folder);
    if (NVLSharedFeedAttributes* shared = sharedFeedAttributes()) {
        shared->setParentFolder(folder);
    }
}

QVariant NVLFeed::valueForKey(const QString& key) const
{
    if (key == PodcastPreview::ImageKey) {
        return podcastImageForPreview();
    }
    if (key == PodcastPreview::TitleKey) {
        return podcastTitleForPreview();
    }
    return NVLFeedAccessors::valueForKey(key);
}

QStringList NVLFeed::keyPathsForValuesAffectingValueForKey(const QString& key) const
{
    if (key == QLatin1String("name")) {
        return {QStringLiteral("channel.title")};
    }
    if (key == PodcastPreview::ImageKey) {
        return PodcastPreview::feedImageDependencies();
    }
    if (QStringList keyPaths = PodcastPreview::feedValueDependencies(key); !keyPaths.isEmpty()) {
        return keyPaths;
    }
    return NVLFeedAccessors::keyPathsForValuesAffectingValueForKey(key);
}

void NVLFeed::updateItemsOrder()
{
    // The numbers follow the list: undo gives back the list and then renumbers once, instead of
    // recording the number of every item that moved (all of them, for an item added on top).
    nvl::ManagedObjectContext* context = managedObjectContext();
    nvl::UndoManager* undoManager = context ? context->undoManager() : nullptr;
    const bool registering = undoManager && undoManager->isUndoRegistrationEnabled();
    if (registering) {
        const nvl::ManagedObjectID feedID = objectID();
        undoManager->registerFinalUndo(this, this, [context, feedID] {
            if (auto* feed = dynamic_cast<NVLFeed*>(context->objectRegisteredForID(feedID))) {
                feed->updateItemsOrder();
            }
        });
        undoManager->disableUndoRegistration();
    }
    const QList<nvl::ManagedObject*> orderedItems = toManyObjects(itemsIndex);
    for (qsizetype position = 0; position < orderedItems.size(); ++position) {
        auto* item = static_cast<NVLFeedItem*>(orderedItems.at(position));
        // Unchanged numbers stay untouched, so renumbering marks only the items that moved.
        item->setItemOrder(position);
    }
    if (registering) {
        undoManager->enableUndoRegistration();
    }
}

void NVLFeed::updateOrderOfAddedItems(const QList<NVLFeedItem*>& added)
{
    // Renumbering on every addition rewrote every item at each save, and reading every item to find
    // the added ones made each addition cost the whole feed (library_bench add-4000-with-saves):
    // the list is walked by identifier until every added item is found, and only the neighbours of
    // the added runs are read; the numbers of the others stay in order as they were.
    QSet<nvl::ManagedObjectID> addedIDs;
    addedIDs.reserve(added.size());
    for (const NVLFeedItem* item : added) {
        addedIDs.insert(item->objectID());
    }
    nvl::ManagedObjectContext* context = managedObjectContext();
    const QList<nvl::ManagedObjectID> orderedIDs = toManyObjectIDs(itemsIndex);
    const auto itemAt = [context, &orderedIDs](qsizetype position) {
        return static_cast<NVLFeedItem*>(context->objectWithID(orderedIDs.at(position)));
    };
    const auto numberAt = [&orderedIDs, &itemAt](qsizetype position) -> std::optional<qint64> {
        if (position < 0 || position >= orderedIDs.size()) {
            return std::nullopt;
        }
        return itemAt(position)->itemOrder();
    };
    struct Run {
        qsizetype first = 0;
        qsizetype count = 0;
        qint64 start = 0;
    };
    QList<Run> runs;
    qsizetype found = 0;
    for (qsizetype position = 0; position < orderedIDs.size() && found < addedIDs.size(); ++position) {
        if (!addedIDs.contains(orderedIDs.at(position))) {
            continue;
        }
        qsizetype end = position;
        while (end < orderedIDs.size() && addedIDs.contains(orderedIDs.at(end))) {
            ++end;
        }
        const qsizetype count = end - position;
        found += count;
        const std::optional<qint64> low = numberAt(position - 1);
        const std::optional<qint64> high = numberAt(end);
        if (low && high && *high - *low - 1 < count) {
            updateItemsOrder();
            return;
        }
        runs.append(Run{position, count, low ? *low + 1 : (high ? *high - count : 0)});
        position = end;
    }
    for (const Run& run : std::as_const(runs)) {
        for (qsizetype offset = 0; offset < run.count; ++offset) {
            itemAt(run.first + offset)->setItemOrder(run.start + offset);
        }
    }
}

bool NVLFeed::updatesPublishingStatusIn(const nvl::ManagedObjectContext* context)
{
    return context && context->name() == QLatin1String("NVLMainContext");
}

void NVLFeed::updateItemsPublishingStatus()
{
    if (!updatesPublishingStatusIn(managedObjectContext())) {
        return;
    }
    NVLLibraryServices::forObject(this)->publishingManager().updateItemStatusForFeedIfNecessary(this);
}

void NVLFeed::updateMaxNumberOfItems()
{
    const NVLFeedSettings* feedSettings = settings();
    if (!feedSettings || !feedSettings->limitNumberOfItems() || feedSettings->maxNumberOfItems() < 1) {
        return;
    }
    nvl::FetchRequest request = NVLFeedItem::fetchRequest();
    request.setPredicate(
        nvl::Predicate::equal(QStringLiteral("feed"), QVariant::fromValue<nvl::ManagedObject*>(this)) &&
        nvl::Predicate::equal(QStringLiteral("isDraft"), false));
    request.setSortDescriptors({{QStringLiteral("pubDate"), false}});
    nvl::ManagedObjectContext* context = managedObjectContext();
    const auto published = context->fetch(request);
    if (!published) {
        qCWarning(lcFeed) << "Cannot fetch the items of a feed to limit them:" << published.error().debugDescription();
        return;
    }
    const qsizetype limit = feedSettings->maxNumberOfItems();
    for (qsizetype position = limit; position < published->size(); ++position) {
        auto* item = static_cast<NVLFeedItem*>(published->at(position));
        removeItemsObject(item);
        (void)context->deleteObject(item);
    }
}

NVLFeedItem* NVLFeed::addNewItemAsDraft(bool draft)
{
    auto* item = insertCompanion<NVLFeedItem>();
    item->setIsDraft(draft);
    if (NVLItemSettings* itemSettings = item->settings()) {
        itemSettings->setAutoGeneratePubDate(
            NVLLibraryServices::defaultsFor(this).boolForKey(QStringLiteral("NVLFeedItemAutomaticPublicationDate")));
    }
    insertItemsObject(item, 0);
    if (!draft) {
        updateMaxNumberOfItems();
    }
    if (!item->isDeleted()) {
        updateOrderOfAddedItems({item});
    }
    // The limit removes the new item itself when every kept item is dated later; companions made
    // for it now would be left behind without an owner.
    if (!item->isDeleted()) {
        item->updateForFeedExtensions();
        item->populateWithDefaultValues();
    }
    return item;
}

nvl::Result<NVLFeedItem*> NVLFeed::addCopyOfItem(NVLFeedItem* item, qsizetype index)
{
    if (!item) {
        return nvl::Unexpected(
            nvl::Error(NVLFeedErrorDomain, NVLFeedError::IndexOutOfRange, translated("There is no item to copy.")));
    }
    if (item->managedObjectContext() != managedObjectContext()) {
        return nvl::Unexpected(nvl::Error(NVLFeedErrorDomain, NVLFeedError::ItemInOtherContext,
                                          translated("The item belongs to another context than the feed.")));
    }
    const qsizetype count = toManyObjectIDs(itemsIndex).size();
    if (index < 0 || index > count) {
        return nvl::Unexpected(
            nvl::Error(NVLFeedErrorDomain, NVLFeedError::IndexOutOfRange,
                       translated("The item cannot be placed at position %1 of %2.").arg(index).arg(count)));
    }
    auto copy = item->copy();
    if (!copy) {
        return nvl::Unexpected(copy.error());
    }
    auto* copied = static_cast<NVLFeedItem*>(*copy);
    insertItemsObject(copied, index);
    updateMaxNumberOfItems();
    if (!copied->isDeleted()) {
        copied->updateForFeedExtensions();
    }
    validate();
    NVLLibraryServices::forObject(this)->publishingManager().updateScheduleForFeed(this);
    return copied;
}

void NVLFeed::removeAndDeleteItems(const QList<NVLFeedItem*>& itemsToDelete)
{
    nvl::ManagedObjectContext* context = managedObjectContext();
    // Undo of the deletions runs this first-registered action last, once the items are back.
    if (nvl::UndoManager* undoManager = context->undoManager();
        undoManager && undoManager->isUndoRegistrationEnabled()) {
        const nvl::ManagedObjectID feedID = objectID();
        undoManager->registerUndo(this, [context, feedID] {
            if (auto* feed = dynamic_cast<NVLFeed*>(context->objectRegisteredForID(feedID))) {
                NVLLibraryServices::forObject(feed)->publishingManager().updateScheduleForFeed(feed);
            }
        });
    }
    for (NVLFeedItem* item : itemsToDelete) {
        if (!item || item->isDeleted()) {
            continue;
        }
        removeItemsObject(item);
        (void)context->deleteObject(item);
    }
    updateItemsOrder();
    validate();
    context->processPendingChanges();
    NVLLibraryServices::forObject(this)->publishingManager().updateScheduleForFeed(this);
}

NVLCategory* NVLFeed::itemCategoryWithName(const QString& name, const QString& domain)
{
    // The pool is the feed's own list: matching it in memory costs as much as the pool is long,
    // where a fetch would also test every object the context has inserted (thousands while a
    // feed document is read).
    nvl::Predicate predicate = nvl::Predicate::equal(
        QStringLiteral("name"), name, nvl::Predicate::CaseInsensitive | nvl::Predicate::DiacriticInsensitive);
    if (!domain.isEmpty()) {
        predicate = predicate && nvl::Predicate::equal(QStringLiteral("domain"), domain);
    }
    for (NVLCategory* category : itemCategories()) {
        if (!category->isDeleted() && predicate.evaluate(*category)) {
            return category;
        }
    }
    return nullptr;
}

void NVLFeed::updateForFeedExtensions()
{
    NVLFeedSettings* feedSettings = settings();
    if (!feedSettings) {
        return;
    }
    feedSettings->updateForFeedExtensions();
    if (NVLItemViewSettings* viewSettings = itemViewSettings()) {
        viewSettings->updateForFeedExtensions();
    }
    updateExtensionObject(this, feedSettings->usePodcastsExtension(), podcastAttributes(),
                          &NVLFeedAccessors::setPodcastAttributes);
    updateExtensionObject(this, feedSettings->useSpotifyExtension(), spotifyAttributes(),
                          &NVLFeedAccessors::setSpotifyAttributes);
    updateExtensionObject(this, feedSettings->useMediaExtension(), mediaAttributes(),
                          &NVLFeedAccessors::setMediaAttributes);
    updateExtensionObject(this, feedSettings->usePodcastIndexExtension(), podcastIndexAttributes(),
                          &NVLFeedAccessors::setPodcastIndexAttributes);
    if (!feedSettings->usePodcastIndexExtension()) {
        // The text entries stay: they are written again once the switch is back on.
        (void)managedObjectContext()->deleteObjects(podcastIndexFunding());
    }
    for (nvl::ManagedObject* item : toManyObjects(itemsIndex)) {
        static_cast<NVLFeedItem*>(item)->updateForFeedExtensions();
    }
}

void NVLFeed::updateFeedTypeFromExtensions()
{
    NVLFeedSettings* feedSettings = settings();
    if (!feedSettings) {
        return;
    }
    if (feedSettings->usePodcastsExtension() || feedSettings->usePodloveExtension() ||
        feedSettings->useSpotifyExtension()) {
        feedSettings->setFeedType(NVLFeedSettings::PodcastFeed);
    } else if (feedSettings->useSparkleExtension()) {
        feedSettings->setFeedType(NVLFeedSettings::SoftwareUpdateFeed);
    } else {
        feedSettings->setFeedType(NVLFeedSettings::StandardFeed);
    }
}

bool NVLFeed::isChannelValid() const
{
    for (const QString& key : {ErrorsChannelKey, ErrorsPodcastAttributesKey, ErrorsPodcastIndexAttributesKey,
                               ErrorsPodcastFundingKey, ErrorsPodcastIndexTextEntriesKey}) {
        if (errors().contains(key)) {
            return false;
        }
    }
    return true;
}

qsizetype NVLFeed::numberOfItemErrors() const
{
    return errors().value(ErrorsItemsKey).toList().size();
}

bool NVLFeed::hasItems() const
{
    nvl::ManagedObjectContext* context = managedObjectContext();
    if (!context) {
        return !toManyObjectIDs(itemsIndex).isEmpty();
    }
    nvl::FetchRequest request = NVLFeedItem::fetchRequest();
    request.setPredicate(nvl::Predicate::equal(QStringLiteral("feed"),
                                               QVariant::fromValue<nvl::ManagedObject*>(const_cast<NVLFeed*>(this))));
    request.setFetchLimit(1);
    const auto fetched = context->fetch(request);
    return fetched ? !fetched->isEmpty() : !toManyObjectIDs(itemsIndex).isEmpty();
}

bool NVLFeed::validate()
{
    return validateItems(nullptr);
}

bool NVLFeed::validateSavedItems(const QList<NVLFeedItem*>& items)
{
    const QSet<const nvl::ManagedObject*> changedItems(items.cbegin(), items.cend());
    return validateItems(&changedItems);
}

void NVLFeed::validateAfterSave()
{
    nvl::ManagedObjectContext* context = managedObjectContext();
    QSet<const nvl::ManagedObject*> changedItems;
    // Errors kept from the last check are only as good as the values they were made from: values
    // that came from elsewhere since then (merges, refreshes) mean a full check.
    if (context && m_validatedAt && context->savedChanges().noOutsideChangesSince(*m_validatedAt) &&
        itemsChangedBySave(changedItems)) {
        validateItems(&changedItems);
        return;
    }
    validateItems(nullptr);
}

bool NVLFeed::itemsChangedBySave(QSet<const nvl::ManagedObject*>& items) const
{
    const nvl::SavedChanges& saved = managedObjectContext()->savedChanges();
    if (!saved.isSaving() || saved.isInserted(this)) {
        return false;
    }
    // Of the feed itself only the item list and bookkeeping may have changed.
    static const QSet<QString> listAndBookkeepingKeys = {
        QStringLiteral("items"), QStringLiteral("index"), QStringLiteral("dateRecordChanged"),
        QStringLiteral("unpublishedItemsCount"), QStringLiteral("cloudRecordData")};
    const QStringList feedKeys = saved.keysForObject(this);
    if (!std::all_of(feedKeys.cbegin(), feedKeys.cend(),
                     [](const QString& key) { return listAndBookkeepingKeys.contains(key); })) {
        return false;
    }
    // A deleted item simply drops out of the list; the owner of any other deleted object can no
    // longer be told (its item may have stayed).
    for (const nvl::ManagedObject* deleted : saved.deletedObjects()) {
        if (deleted->entity().name() != NVLFeedItem::entityName()) {
            return false;
        }
    }
    // Every other saved object counts through its owner: the item or feed up its chain of owning
    // (cascading) to-one relationships. Objects outside any feed are no input of validation.
    const auto ownerOf = [](const nvl::ManagedObject* object) -> const nvl::ManagedObject* {
        for (const nvl::RelationshipDescription* relationship : object->entity().relationships()) {
            const nvl::RelationshipDescription* inverse = relationship->inverseRelationship();
            if (relationship->isToMany() || !inverse || inverse->deleteRule() != nvl::DeleteRule::Cascade) {
                continue;
            }
            if (const nvl::ManagedObject* owner = object->toOneObject(relationship->index())) {
                return owner;
            }
        }
        return nullptr;
    };
    // Walks the owners of a saved object up to its item; false when it belongs to the feed itself.
    const auto addOwningItem = [&](const nvl::ManagedObject* object) {
        for (int depth = 0; object && depth < 8; ++depth) {
            if (const auto* item = dynamic_cast<const NVLFeedItem*>(object)) {
                if (item->feed() == this) {
                    items.insert(item);
                }
                return true;
            }
            if (dynamic_cast<const NVLFeed*>(object)) {
                // A companion of the feed itself (channel, settings, extension objects).
                return object != this;
            }
            object = ownerOf(object);
        }
        return true;
    };
    for (const nvl::ManagedObject* inserted : saved.insertedObjects()) {
        if (inserted != this && !addOwningItem(inserted)) {
            return false;
        }
    }
    // An object whose keys leave validation alone is not looked at. Objects saved alike share one
    // key list, which is judged once.
    const QStringList* lastKeys = nullptr;
    bool lastLeaveValidationAlone = false;
    for (const nvl::SavedChanges::Update& update : saved.updatedObjects()) {
        if (update.keys != lastKeys) {
            lastKeys = update.keys;
            lastLeaveValidationAlone = keysLeaveValidationAlone(*update.keys);
        }
        if (lastLeaveValidationAlone || update.object == this) {
            continue;
        }
        if (!addOwningItem(update.object)) {
            return false;
        }
    }
    return true;
}

bool NVLFeed::validateItems(const QSet<const nvl::ManagedObject*>* changedItems)
{
    QVariantMap feedErrors;
    const NVLFeedSettings* feedSettings = settings();

    QVariantMap elementErrors;
    if (!FeedExtensionElements::validate(channel(), elementErrors)) {
        feedErrors.insert(ErrorsChannelKey, elementErrors);
    }
    if (feedSettings && feedSettings->usePodcastsExtension() &&
        !FeedExtensionElements::validate(podcastAttributes(), elementErrors)) {
        feedErrors.insert(ErrorsPodcastAttributesKey, elementErrors);
    }
    if (feedSettings && feedSettings->usePodcastIndexExtension()) {
        if (!FeedExtensionElements::validate(podcastIndexAttributes(), elementErrors)) {
            feedErrors.insert(ErrorsPodcastIndexAttributesKey, elementErrors);
        }
        QVariantList fundingErrors;
        for (NVLPodcastIndexFunding* funding : podcastIndexFunding()) {
            if (!FeedExtensionElements::validate(funding, elementErrors)) {
                fundingErrors.append(elementErrors);
            }
        }
        if (!fundingErrors.isEmpty()) {
            feedErrors.insert(ErrorsPodcastFundingKey, fundingErrors);
        }
        QVariantList textEntryErrors;
        for (NVLPodcastIndexFeedTextEntry* entry : podcastIndexTextEntries()) {
            if (!FeedExtensionElements::validate(entry, elementErrors)) {
                textEntryErrors.append(elementErrors);
            }
        }
        if (!textEntryErrors.isEmpty()) {
            feedErrors.insert(ErrorsPodcastIndexTextEntriesKey, textEntryErrors);
        }
    }

    // Kept errors of an item whose guid is or was a duplicate may carry a stale duplicate message:
    // such items are checked again too.
    const QVariantList duplicates = duplicateGuids(changedItems);
    QSet<QString> guidsToRecheck;
    if (changedItems) {
        guidsToRecheck = m_duplicateGuids;
        for (const QVariant& guid : duplicates) {
            guidsToRecheck.insert(guid.toString());
        }
    }
    // The items' own checks must not see the last run's finding; it is added to them below.
    m_duplicateGuids.clear();
    nvl::ManagedObjectContext* context = managedObjectContext();
    if (changedItems && context && guidsToRecheck.isEmpty() && duplicates.isEmpty() &&
        canPatchItemErrorsFor(context->savedChanges())) {
        editErrors([&](QVariantMap& errors) {
            // Taken out, the entries are held here alone and change in place.
            QVariantList entries = errors.take(ErrorsItemsKey).toList();
            const bool itemsChanged = patchItemErrors(*changedItems, context->savedChanges(), feedSettings, entries);
            const bool othersChanged = errors != feedErrors;
            errors = feedErrors;
            if (!entries.isEmpty()) {
                errors.insert(ErrorsItemsKey, std::move(entries));
            }
            m_itemErrors.didPatch(errors.value(ErrorsItemsKey).toList());
            return itemsChanged || othersChanged;
        });
        // No duplicates: this only takes back the guid column a duplicate had shown.
        (void)duplicateGuidEntries({}, duplicates);
        return didValidate();
    }
    QList<QVariantMap> itemErrors;
    QList<const nvl::ManagedObject*> errorItems;
    // Entries of items left alone are taken from the last check: reading every invalid item's
    // values again made each save of a feed with thousands of them cost as much as a full check
    // (library_bench add-4000-with-saves).
    const QHash<const nvl::ManagedObject*, QVariantMap> keptEntries = m_itemErrors.takeEntriesByItem();
    const auto checkItem = [&](nvl::ManagedObject* object) {
        auto* item = static_cast<NVLFeedItem*>(object);
        bool check = true;
        if (changedItems) {
            // An item kept valid is skipped whether or not it is a draft; most items of an
            // incremental check end here without reading a value.
            check =
                changedItems->contains(item) || (!guidsToRecheck.isEmpty() && guidsToRecheck.contains(item->guid()));
            if (!check && item->isValid()) {
                return;
            }
        }
        if (item->isDraft()) {
            return;
        }
        if (check ? item->validate(this, feedSettings) : item->isValid()) {
            return;
        }
        QVariantMap entry = check ? QVariantMap() : keptEntries.value(item);
        if (entry.isEmpty()) {
            entry = itemErrorEntry(item);
            entry.insert(QStringLiteral("errors"), item->errors());
        }
        m_itemErrors.keepEntry(item, entry);
        itemErrors.append(entry);
        errorItems.append(item);
    };
    if (changedItems && guidsToRecheck.isEmpty() && m_validatedAt) {
        // Only the changed items and those invalid at the last check (whose entries it kept) can
        // add an entry; the others are not even made objects.
        QSet<nvl::ManagedObjectID> wanted;
        wanted.reserve(changedItems->size() + keptEntries.size());
        for (const nvl::ManagedObject* item : *changedItems) {
            wanted.insert(item->objectID());
        }
        for (auto kept = keptEntries.cbegin(); kept != keptEntries.cend(); ++kept) {
            wanted.insert(kept.key()->objectID());
        }
        for (const nvl::ManagedObjectID& objectID : toManyObjectIDs(itemsIndex)) {
            if (wanted.contains(objectID)) {
                checkItem(context->objectWithID(objectID));
            }
        }
    } else if (changedItems) {
        for (nvl::ManagedObject* object : toManyObjects(itemsIndex)) {
            checkItem(object);
        }
    } else {
        // The full check reads every item with its enclosure, a batch at a time that is let go
        // again: a large feed is not kept in memory for it. The items keep their errors.
        managedObjectContext()->visitInBatches(toManyObjects(itemsIndex), {QStringLiteral("enclosure")}, checkItem);
    }
    itemErrors = duplicateGuidEntries(itemErrors, duplicates);
    QVariantList list;
    list.reserve(itemErrors.size());
    for (const QVariantMap& entry : std::as_const(itemErrors)) {
        list.append(entry);
    }
    if (!list.isEmpty()) {
        feedErrors.insert(ErrorsItemsKey, list);
    }
    // Entries of duplicates are added after the others; without them the list follows the items.
    const auto orderOf = [](const nvl::ManagedObject* item) {
        return static_cast<const NVLFeedItem*>(item)->itemOrder();
    };
    const bool inItemOrder = duplicates.isEmpty() && std::is_sorted(errorItems.cbegin(), errorItems.cend(),
                                                                    [&orderOf](const nvl::ManagedObject* left,
                                                                               const nvl::ManagedObject* right) {
                                                                        return orderOf(left) < orderOf(right);
                                                                    });
    list.clear();
    const bool valid = setValidatedErrors(feedErrors);
    // The entries as the feed holds them (the last ones, where these came out the same).
    m_itemErrors.assign(std::move(errorItems), errors().value(ErrorsItemsKey).toList(), inItemOrder);
    return valid;
}

bool NVLFeed::setValidatedErrors(const QVariantMap& feedErrors)
{
    setErrors(feedErrors);
    return didValidate();
}

bool NVLFeed::didValidate()
{
    if (const nvl::ManagedObjectContext* context = managedObjectContext()) {
        m_validatedAt = context->savedChanges().stamp();
    }
    // The description of thousands of item errors costs more than the check: made only when logged.
    if (!errors().isEmpty() && lcFeed().isInfoEnabled()) {
        QString description;
        QDebug(&description) << errors();
        qCInfo(lcFeed).noquote()
            << QStringLiteral("Errors for feed %1 (%2):\n%3").arg(name(), identifier(), description);
    }
    return errors().isEmpty();
}

bool NVLFeed::canPatchItemErrorsFor(const nvl::SavedChanges& saved) const
{
    if (!m_itemErrors.canPatch(errors().value(ErrorsItemsKey).toList()) || !m_validatedAt ||
        !saved.directlyFollows(*m_validatedAt)) {
        return false;
    }
    // An item whose number changed may stand elsewhere among the entries, and one that changed
    // feeds leaves them: both are left to the rebuilt list.
    const QStringList* lastKeys = nullptr;
    for (const nvl::SavedChanges::Update& update : saved.updatedObjects()) {
        if (update.keys == lastKeys) {
            continue;
        }
        lastKeys = update.keys;
        if (update.keys->contains(QLatin1String("itemOrder")) || update.keys->contains(QLatin1String("feed"))) {
            return false;
        }
    }
    return true;
}

bool NVLFeed::patchItemErrors(const QSet<const nvl::ManagedObject*>& changedItems, const nvl::SavedChanges& saved,
                              const NVLFeedSettings* feedSettings, QVariantList& entries)
{
    bool changed = false;
    if (!saved.deletedObjects().isEmpty()) {
        const QSet<const nvl::ManagedObject*> deleted(saved.deletedObjects().cbegin(), saved.deletedObjects().cend());
        changed = m_itemErrors.removeItems(deleted, entries);
    }
    nvl::ManagedObjectContext* context = managedObjectContext();
    for (const nvl::ManagedObject* changedItem : changedItems) {
        auto* item = static_cast<NVLFeedItem*>(context->objectWithID(changedItem->objectID()));
        if (!item) {
            continue;
        }
        // The save renumbered no item, so an entry of this item stands among those of its number.
        QVariantMap entry;
        if (!item->isDraft() && !item->validate(this, feedSettings)) {
            entry = itemErrorEntry(item);
            entry.insert(QStringLiteral("errors"), item->errors());
        }
        changed = m_itemErrors.replaceItem(item, entry, entries) || changed;
    }
    return changed;
}

QVariantList NVLFeed::duplicateGuids(const QSet<const nvl::ManagedObject*>* changedItems)
{
    const nvl::ManagedObjectContext* context = managedObjectContext();
    nvl::FetchRequest countRequest = NVLFeedItem::fetchRequest();
    nvl::Predicate ofThisFeed =
        nvl::Predicate::equal(QStringLiteral("feed"), QVariant::fromValue<nvl::ManagedObject*>(this));
    QVariantList duplicates;
    // When the last count was taken after the context's previous save, this save is all that
    // changed since: a guid can have become a duplicate only through the items it touched, and only
    // the last duplicates can have stopped being ones. Counting those guids alone finds the same.
    const nvl::SavedChanges& saved = context->savedChanges();
    const bool countedAfterPreviousSave = m_duplicatesCountedAt && saved.directlyFollows(*m_duplicatesCountedAt);
    m_duplicatesCountedAt.reset();
    if (changedItems && countedAfterPreviousSave) {
        QSet<QString> candidates = m_duplicateGuids;
        for (const nvl::ManagedObject* object : *changedItems) {
            candidates.insert(static_cast<const NVLFeedItem*>(object)->guid());
        }
        candidates.remove(QString());
        if (candidates.isEmpty()) {
            m_duplicatesCountedAt = saved.stamp();
            return duplicates;
        }
        QVariantList guids;
        guids.reserve(candidates.size());
        for (const QString& guid : std::as_const(candidates)) {
            guids.append(guid);
        }
        ofThisFeed = ofThisFeed && nvl::Predicate::in(QStringLiteral("guid"), guids);
    }
    countRequest.setPredicate(ofThisFeed);
    const auto groups = managedObjectContext()->groupedCount(countRequest, {QStringLiteral("guid")}, 2);
    if (!groups) {
        qCWarning(lcFeed) << "Cannot count the guids of a feed:" << groups.error().debugDescription();
        return duplicates;
    }
    m_duplicatesCountedAt = saved.stamp();
    for (const QVariantMap& group : *groups) {
        const QVariant guid = group.value(QStringLiteral("guid"));
        // An empty guid is no guid: such items are never duplicates.
        if (!guid.toString().isEmpty() && group.value(QStringLiteral("count")).toLongLong() > 1) {
            duplicates.append(guid);
        }
    }
    return duplicates;
}

QList<QVariantMap> NVLFeed::duplicateGuidEntries(QList<QVariantMap> itemErrors, const QVariantList& duplicateGuids)
{
    nvl::ManagedObjectContext* context = managedObjectContext();
    const nvl::Predicate ofThisFeed =
        nvl::Predicate::equal(QStringLiteral("feed"), QVariant::fromValue<nvl::ManagedObject*>(this));
    for (const QVariant& guid : std::as_const(duplicateGuids)) {
        m_duplicateGuids.insert(guid.toString());
    }

    NVLItemViewSettings* viewSettings = itemViewSettings();
    if (duplicateGuids.isEmpty()) {
        if (viewSettings && viewSettings->forceGUIDVisibleForError()) {
            viewSettings->setForceGUIDVisibleForError(false);
        }
        return itemErrors;
    }

    const QString message = translated("Unique ID must be unique in the feed.");
    nvl::FetchRequest request = NVLFeedItem::fetchRequest();
    request.setPredicate(ofThisFeed && nvl::Predicate::in(QStringLiteral("guid"), duplicateGuids));
    const auto duplicates = context->fetch(request);
    if (!duplicates) {
        qCWarning(lcFeed) << "Cannot fetch the items with duplicate guids:" << duplicates.error().debugDescription();
        return itemErrors;
    }
    // Items in the feed's order, so that the entries added follow it too.
    QList<NVLFeedItem*> sorted;
    for (nvl::ManagedObject* object : *duplicates) {
        sorted.append(static_cast<NVLFeedItem*>(object));
    }
    std::sort(sorted.begin(), sorted.end(),
              [](const NVLFeedItem* left, const NVLFeedItem* right) { return left->itemOrder() < right->itemOrder(); });
    QHash<nvl::ManagedObjectID, qsizetype> entryPositions;
    for (qsizetype position = 0; position < itemErrors.size(); ++position) {
        entryPositions.insert(itemErrors.at(position).value(QStringLiteral("objectID")).value<nvl::ManagedObjectID>(),
                              position);
    }
    for (NVLFeedItem* item : std::as_const(sorted)) {
        QVariantMap ownErrors = item->errors();
        ownErrors.insert(QStringLiteral("guid"), message);
        item->setErrors(ownErrors);

        const auto existing = entryPositions.constFind(item->objectID());
        QVariantMap entry = existing == entryPositions.constEnd() ? QVariantMap() : itemErrors.at(*existing);
        entry.insert(itemErrorEntry(item));
        entry.insert(QStringLiteral("guid"), message);
        if (existing == entryPositions.constEnd()) {
            entryPositions.insert(item->objectID(), itemErrors.size());
            itemErrors.append(entry);
        } else {
            itemErrors[*existing] = entry;
        }
    }
    if (viewSettings) {
        viewSettings->setForceGUIDVisibleForError(true);
    }
    return itemErrors;
}

bool NVLFeed::isLocalRecord() const
{
    // Answered from the stored share, so it holds without the cloud mapping installed.
    return FeedShareState::isLocalRecord(cloudShareData());
}

void NVLFeed::setCloudShareData(const QByteArray& value)
{
    NVLFeedAccessors::setCloudShareData(value);
    updateSharedAttributes();
}

void NVLFeed::updateSharedAttributes()
{
    nvl::ManagedObjectContext* context = managedObjectContext();
    if (isDeleted() || !context) {
        return;
    }
    NVLSharedFeedAttributes* shared = sharedFeedAttributes();
    if (FeedShareState::isShared(cloudShareData())) {
        if (!shared) {
            shared = context->insertNewObject<NVLSharedFeedAttributes>(QStringLiteral("SharedFeedAttributes"));
            // Through the attributes' side first, so that they take the feed's folder.
            shared->setFeed(this);
            if (sharedFeedAttributes() != shared) {
                setSharedFeedAttributes(shared);
            }
        }
    } else if (shared && !shared->isDeleted()) {
        (void)context->deleteObject(shared);
    }
}

void NVLFeed::updateFromCloudRecord(const NVLLibraryObjectCloudMapping& mapping, const nvl::cloud::Record& record)
{
    const NVLSharedFeedAttributes* shared = sharedFeedAttributes();
    if (!shared || shared->isDeleted()) {
        NVLFeedAccessors::updateFromCloudRecord(mapping, record);
        return;
    }
    nvl::cloud::Record current(shared->entity().name(), shared->cloudRecordID(mapping));
    shared->updateRecordWithCurrentValues(mapping, current);
    auto own = record;
    const QString key = QStringLiteral("parentFolder");
    own.setValue(key, current.value(key));
    NVLFeedAccessors::updateFromCloudRecord(mapping, own);
}

QVariant NVLFeed::decodeValueForKey(const QString& key) const
{
    if (key == QLatin1String("cloudShare")) {
        if (auto share = nvl::cloud::Record::fromSystemFields(cloudShareData())) {
            return QVariant::fromValue(*share);
        }
        return {};
    }
    return NVLFeedAccessors::decodeValueForKey(key);
}

void NVLFeed::updateStoredEnclosuresInCloud()
{
    for (auto* item : items()) {
        auto* enclosure = item ? item->enclosure() : nullptr;
        if (auto* upload = enclosure ? enclosure->upload() : nullptr) {
            upload->updateNeedsAssetStoredInCloud();
        }
    }
}
