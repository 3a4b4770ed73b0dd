#include "itemeditorcore/ItemEditingSession.h"

#include "itemeditorcore/ItemAutosaveRecovery.h"
#include "itemeditorcore/ItemFormEditing.h"
#include "library/LibraryAccess.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedItem.h"
#include "model/feed/NVLFeedSettings.h"
#include "model/feed/NVLItemAutosaveFile.h"
#include "model/feed/NVLItemEnclosure.h"
#include "model/feed/NVLItemSettings.h"
#include "model/publishing/NVLItemEnclosureUpload.h"
#include "model/publishing/NVLPublishingManaging.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/plist/PropertyListSerialization.h"
#include "retrieval/NVLFetchFeedAssetsOperation.h"

#include <QCoreApplication>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcItemWindow, "nivolo.itemwindow")

namespace {

// Whether an updated object holds a value that differs from the one last saved, among the keys
// that count.
bool hasRealChange(const nvl::ManagedObject* object)
{
    if (!object->hasChanges()) {
        return false;
    }
    const QSet<QString>& excluded = ItemEditingSession::propertyNamesToExcludeFromChangeMonitoring();
    const QVariantMap changed = object->changedValues();
    QStringList keys;
    for (auto it = changed.cbegin(); it != changed.cend(); ++it) {
        if (!excluded.contains(it.key())) {
            keys.append(it.key());
        }
    }
    if (keys.isEmpty()) {
        return false;
    }
    const QVariantMap committed = object->committedValues(keys);
    for (const QString& key : keys) {
        if (changed.value(key) != committed.value(key)) {
            return true;
        }
    }
    return false;
}

} // namespace

ItemEditingSession::ItemEditingSession(NVLFeedItem* originalItem, const Services& services, QObject* parent)
    : QObject(parent), m_originalItem(originalItem), m_services(services),
      m_libraryContext(originalItem->managedObjectContext()), m_undoManager(new nvl::UndoManager(this))
{
    Q_ASSERT(m_services.clock && m_services.library);
    m_context = std::make_unique<nvl::ManagedObjectContext>(nvl::ManagedObjectContext::ConcurrencyType::MainQueue);
    m_context->setName(QStringLiteral("NVLItemWindowContext"));
    m_context->setParentContext(m_libraryContext);
    // The context registers each edit with the window's undo manager, and nothing else does: each
    // edit is one undo step.
    m_context->setUndoManager(m_undoManager);
    m_item = dynamic_cast<NVLFeedItem*>(m_context->objectWithID(originalItem->objectID()));
    Q_ASSERT(m_item);

    connect(m_context.get(), &nvl::ManagedObjectContext::objectsDidChange, this, &ItemEditingSession::objectsDidChange);
    if (m_libraryContext) {
        connect(m_libraryContext, &nvl::ManagedObjectContext::didSave, this, &ItemEditingSession::libraryDidSave);
        connect(m_libraryContext, &nvl::ManagedObjectContext::objectsDidChange, this,
                &ItemEditingSession::libraryObjectsDidChange);
    }
    connect(m_undoManager, &nvl::UndoManager::didUndo, this, &ItemEditingSession::undoOrRedoDidRun);
    connect(m_undoManager, &nvl::UndoManager::didRedo, this, &ItemEditingSession::undoOrRedoDidRun);
    nvl::NotificationCenter* center =
        m_services.notificationCenter ? m_services.notificationCenter : &nvl::NotificationCenter::defaultCenter();
    QPointer<ItemEditingSession> self(this);
    m_feedAssetsObserver =
        center->addObserver(NVLFetchFeedAssetsOperationDidEndNotification, nullptr, nvl::OperationQueue::mainQueue(),
                            [self](const nvl::Notification& notification) {
                                if (self) {
                                    self->feedAssetsDidEnd(notification.object);
                                }
                            });
}

ItemEditingSession::~ItemEditingSession()
{
    m_autosaveTimer.cancel();
    m_feedAssetsObserver.remove();
    // The context goes before the undo manager it registers with.
    m_context.reset();
}

const QSet<QString>& ItemEditingSession::propertyNamesToExcludeFromChangeMonitoring()
{
    static const QSet<QString> names{QStringLiteral("cloudRecordData"), QStringLiteral("dateRecordChanged"),
                                     QStringLiteral("dateLastEdited")};
    return names;
}

void ItemEditingSession::load()
{
    setChangeCount(0);
    restoreFromAutosaveData();
    noticeEnclosureFileChange();
    if (!m_item->isDraft()) {
        m_item->validate();
    }
    m_context->processPendingChanges();
    updateUnsavedState();
}

void ItemEditingSession::noticeEnclosureFileChange()
{
    const NVLItemEnclosure* enclosure = m_item ? m_item->enclosure() : nullptr;
    if (NVLItemEnclosureUpload* upload = enclosure ? enclosure->upload() : nullptr) {
        upload->checkForFileChange();
    }
}

void ItemEditingSession::deleteOriginalItem()
{
    NVLFeedItem* item = m_originalItem;
    if (item && item->managedObjectContext() && !item->isDeleted()) {
        if (NVLFeed* feed = item->feed()) {
            feed->removeItemsObject(item);
        }
        (void)item->managedObjectContext()->deleteObject(item);
    }
}

void ItemEditingSession::restoreFromAutosaveData()
{
    const QByteArray data = m_item->autosaveData();
    if (data.isNull()) {
        return;
    }
    const nvl::Result<QVariantMap> restored = ItemAutosaveRecovery::itemSnapshot(data, m_item->identifier());
    if (!restored) {
        qCWarning(lcItemWindow, "Cannot restore from autosave data: %s",
                  qUtf8Printable(restored.error().localizedDescription()));
        return;
    }
    const QVariantMap& snapshot = *restored;
    m_initialAutosaveSnapshot = snapshot;
    // The restore is where the window starts, not an edit that Undo takes back.
    m_undoManager->disableUndoRegistration();
    m_item->restoreFromAutosaveSnapshot(snapshot);
    m_context->processPendingChanges();
    m_undoManager->enableUndoRegistration();
    m_snapshotCache.reset();
}

bool ItemEditingSession::hasUnsavedChanges() const
{
    if (m_changeCount >= 1) {
        return true;
    }
    if (m_form && m_form->hasUncommittedChanges()) {
        return true;
    }
    if (m_libraryChangesPending) {
        return true;
    }
    if (contextHasRealChanges()) {
        return true;
    }
    return m_initialAutosaveSnapshot && currentSnapshot() != *m_initialAutosaveSnapshot;
}

bool ItemEditingSession::contextHasRealChanges() const
{
    if (!m_context->hasChanges()) {
        return false;
    }
    if (!m_context->insertedObjects().isEmpty() || !m_context->deletedObjects().isEmpty()) {
        return true;
    }
    const QList<nvl::ManagedObject*> updated = m_context->updatedObjects();
    return std::any_of(updated.cbegin(), updated.cend(), hasRealChange);
}

const QVariantMap& ItemEditingSession::currentSnapshot() const
{
    // Asked on every change notice; the item changes far less often than it is asked.
    if (!m_snapshotCache) {
        m_snapshotCache = m_item->snapshot();
    }
    return *m_snapshotCache;
}

void ItemEditingSession::setChangeCount(qint64 count)
{
    m_changeCount = count;
    if (count != 0) {
        scheduleAutosave();
    } else {
        cancelAutosave();
    }
    updateUnsavedState();
}

void ItemEditingSession::undoOrRedoDidRun()
{
    // Undo and redo move a count towards zero; edits themselves are seen in the context.
    if (m_changeCount > 0) {
        --m_changeCount;
    } else if (m_changeCount < 0) {
        ++m_changeCount;
    }
    m_snapshotCache.reset();
    updateUnsavedState();
}

void ItemEditingSession::objectsDidChange(const nvl::ManagedObjectContext::ObjectsDidChange& changes)
{
    m_snapshotCache.reset();
    bool real = !changes.inserted.isEmpty() || !changes.deleted.isEmpty();
    for (auto it = changes.updated.cbegin(); !real && it != changes.updated.cend(); ++it) {
        real = hasRealChange(it.key());
    }
    const bool differsFromRestored =
        !real && m_initialAutosaveSnapshot && currentSnapshot() != *m_initialAutosaveSnapshot;
    if (real || differsFromRestored) {
        scheduleAutosave();
        m_item->validate();
    }
    updateUnsavedState();
}

void ItemEditingSession::updateUnsavedState()
{
    const bool unsaved = hasUnsavedChanges();
    if (unsaved != m_lastUnsavedState) {
        m_lastUnsavedState = unsaved;
        Q_EMIT hasUnsavedChangesChanged(unsaved);
    }
}

void ItemEditingSession::libraryDidSave(const nvl::SaveNotification& notification)
{
    // The window's own save is in the library already; merging it back would only repeat it.
    if (m_saving) {
        return;
    }
    // The item itself was removed elsewhere: nothing is merged into a window that goes with it.
    if (notification.deleted.contains(m_originalItem->objectID())) {
        Q_EMIT itemRemovedElsewhere();
        return;
    }
    m_context->mergeChangesFromContextDidSave(notification);
    m_snapshotCache.reset();
    Q_EMIT itemChangedElsewhere();
}

// What another context or another machine saved reaches the library's context by a merge, not by
// a save of its own: the window follows it as it follows a save.
void ItemEditingSession::libraryObjectsDidChange(const nvl::ManagedObjectContext::ObjectsDidChange& changes)
{
    if (changes.refreshed.isEmpty() && !changes.deleted.contains(m_originalItem)) {
        return;
    }
    nvl::SaveNotification merged;
    for (const nvl::ManagedObject* object : changes.refreshed) {
        merged.updated.append(object->objectID());
    }
    for (const nvl::ManagedObject* object : changes.deleted) {
        merged.deleted.append(object->objectID());
    }
    libraryDidSave(merged);
}

void ItemEditingSession::feedAssetsDidEnd(const void* operation)
{
    const auto* fetch = static_cast<const NVLFetchFeedAssetsOperation*>(operation);
    NVLFeed* feed = m_item->feed();
    if (!fetch || !feed || fetch->feedID() != feed->objectID()) {
        return;
    }
    // New pictures show before the library's next save reaches the window.
    m_context->refresh(feed, true);
}

nvl::Result<void> ItemEditingSession::commitEditing()
{
    if (!m_form) {
        return nvl::ok();
    }
    return m_form->commitEditing();
}

nvl::Result<void> ItemEditingSession::setFeedSetting(const QString& key, const QVariant& value)
{
    NVLFeed* feed = m_originalItem->feed();
    NVLFeedSettings* settings = feed ? feed->settings() : nullptr;
    if (!settings) {
        return nvl::ok();
    }
    if (auto set = settings->setValue(key, value); !set) {
        return set;
    }
    NVLFeed* shownFeed = m_item->feed();
    if (NVLFeedSettings* shown = shownFeed ? shownFeed->settings() : nullptr) {
        m_context->refresh(shown, true);
        m_context->processPendingChanges();
    }
    return nvl::ok();
}

nvl::Result<void> ItemEditingSession::saveItem()
{
    cancelAutosave();
    if (auto committed = commitEditing(); !committed) {
        return committed;
    }
    // The save's own bookkeeping is no edit: Undo after a save takes back the last edit.
    // What the feed's error list holds of the item, to be compared after the save.
    const QVariantMap errorsBefore = m_originalItem->errors();
    const QString guidBefore = m_originalItem->guid();
    m_undoManager->disableUndoRegistration();
    m_item->setDraftSavedFirstTime(true);
    const bool hasChanges = m_context->hasChanges();
    if (hasChanges) {
        const QDateTime now = m_services.clock->now();
        m_item->setDateLastEdited(now);
        if (const NVLItemSettings* settings = m_item->settings(); settings && settings->autoGeneratePubDate()) {
            m_item->setPubDate(now);
        }
    }
    m_context->processPendingChanges();
    m_undoManager->enableUndoRegistration();
    if (hasChanges) {
        m_saving = true;
        const nvl::Result<void> saved = m_context->save();
        m_saving = false;
        if (!saved) {
            updateUnsavedState();
            return saved;
        }
        m_libraryChangesPending = true;
    }
    // The library's context is saved whenever it has changes: after a failed library save the
    // edits are there already, and the editing context is clean.
    if (m_libraryChangesPending || (m_libraryContext && m_libraryContext->hasChanges())) {
        m_saving = true;
        const nvl::Result<void> saved = m_services.library->saveLibrary();
        m_saving = false;
        if (!saved) {
            m_libraryChangesPending = true;
            updateUnsavedState();
            return saved;
        }
    }
    m_libraryChangesPending = false;
    m_initialAutosaveSnapshot.reset();
    // The library's save checked the item again; when that changed what the feed lists (its
    // errors, or its guid and so the duplicates), the feed checks it and those sharing its guid,
    // never every item. The item limit and the schedule follow.
    if (NVLFeed* feed = m_originalItem->feed()) {
        feed->updateMaxNumberOfItems();
        if (m_originalItem->errors() != errorsBefore || m_originalItem->guid() != guidBefore) {
            feed->validateSavedItems({m_originalItem});
        }
        if (m_services.publishing) {
            m_services.publishing->updateScheduleForFeed(feed);
        }
    }
    m_item->setAutosaveData(QByteArray());
    m_snapshotCache.reset();
    m_deleteItemOnClose = false;
    setChangeCount(0);
    return nvl::ok();
}

void ItemEditingSession::revertItem()
{
    cancelAutosave();
    if (m_form) {
        m_form->discardEditing();
    }
    m_context->rollback();
    m_item->setAutosaveData(QByteArray());
    m_initialAutosaveSnapshot.reset();
    m_snapshotCache.reset();
    m_undoManager->removeAllActions();
    setChangeCount(0);
    Q_EMIT itemChangedElsewhere();
}

void ItemEditingSession::discardAutosave()
{
    cancelAutosave();
    m_item->setAutosaveData(QByteArray());
}

void ItemEditingSession::scheduleAutosave()
{
    if (m_autosaveSuspended || m_autosaveTimer.isActive()) {
        return;
    }
    // Five seconds after the first edit since the last write; later typing does not push it back.
    QPointer<ItemEditingSession> self(this);
    m_autosaveTimer = m_services.clock->schedule(AutosaveDelay, [self] {
        if (self) {
            self->autosaveDocument();
        }
    });
}

void ItemEditingSession::formTextDidChange()
{
    if (!m_autosaveTimer.isActive()) {
        scheduleAutosave();
    }
    updateUnsavedState();
}

void ItemEditingSession::setAutosaveSuspended(bool suspended)
{
    m_autosaveSuspended = suspended;
    if (suspended) {
        cancelAutosave();
    } else {
        scheduleAutosave();
    }
}

void ItemEditingSession::cancelAutosave()
{
    m_autosaveTimer.cancel();
}

void ItemEditingSession::autosaveDocument()
{
    // The pending text first: a field being typed in may hold the only unsaved work.
    if (m_form) {
        m_form->commitEditingForAutosave();
    }
    if (!hasUnsavedChanges()) {
        return;
    }
    if (const nvl::Result<void> written = autosaveItem(); !written) {
        qCWarning(lcItemWindow, "Cannot write the autosave data of the item: %s",
                  qUtf8Printable(written.error().localizedDescription()));
    }
}

nvl::Result<void> ItemEditingSession::autosaveItem()
{
    auto data =
        nvl::PropertyListSerialization::dataWithPropertyList(m_item->snapshot(), nvl::PropertyListFormat::Binary);
    if (!data) {
        return nvl::Unexpected(data.error());
    }
    // Written here rather than through the item, which logs a failed write and carries on: the
    // caller at quit must know.
    return NVLItemAutosaveFile::write(m_item->feed(), m_item->autosaveFileURL(), *data);
}

nvl::Result<void> ItemEditingSession::autosaveItemForAppTermination()
{
    cancelAutosave();
    // Whatever is unsaved is written, committed or not: an edit committed since the last write
    // would otherwise be lost, and so would the text of the field being typed in.
    if (m_form) {
        m_form->commitEditingForAutosave();
    }
    if (!hasUnsavedChanges()) {
        return nvl::ok();
    }
    if (auto committed = commitEditing(); !committed) {
        return committed;
    }
    return autosaveItem();
}

void ItemEditingSession::windowWillClose()
{
    cancelAutosave();
    m_autosaveSuspended = true;
}
