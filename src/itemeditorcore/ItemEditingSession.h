#pragma once

#include "itemeditorcore/EnclosureProbeNotifier.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/ObserverToken.h"
#include "platform/foundation/UndoManager.h"
#include "platform/store/ManagedObjectContext.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QVariantMap>

#include <chrono>
#include <memory>
#include <optional>

class ItemFormEditing;
class LibraryAccess;
class NVLFeedItem;
class NVLPublishingManaging;

namespace nvl {
class NotificationCenter;
}

// The editing of one item in its own window, without the window: a child context of the library's
// main context holds the edits until they are saved, one undo manager (the context's own) makes
// every edit one undo step, and unsaved work is written beside the library five seconds after the
// first edit so that it survives a crash or a quit.
class ItemEditingSession final : public QObject {
    Q_OBJECT

public:
    struct Services {
        LibraryAccess* library = nullptr;
        // Null when nothing is scheduled (tests).
        NVLPublishingManaging* publishing = nullptr;
        nvl::Clock* clock = nullptr;
        nvl::NotificationCenter* notificationCenter = nullptr;
    };

    static constexpr std::chrono::milliseconds AutosaveDelay{5000};

    // item: in the library's main context.
    ItemEditingSession(NVLFeedItem* originalItem, const Services& services, QObject* parent = nullptr);
    ~ItemEditingSession() override;

    // A change of only these never counts as an unsaved change.
    static const QSet<QString>& propertyNamesToExcludeFromChangeMonitoring();

    NVLFeedItem* item() const { return m_item; }
    NVLFeedItem* originalItem() const { return m_originalItem; }
    nvl::ManagedObjectContext* managedObjectContext() const { return m_context.get(); }
    nvl::UndoManager* undoManager() const { return m_undoManager; }
    // What the probes of the item's enclosure files read, for its enclosure editors.
    EnclosureProbeNotifier& enclosureProbes() { return m_enclosureProbes; }

    // The form whose pending text counts as unsaved; may be null.
    void setForm(ItemFormEditing* form) { m_form = form; }
    ItemFormEditing* form() const { return m_form; }

    // When the window loads: restores the item from its autosave file (the restored edits are
    // unsaved changes) and validates a non-draft. A file that does not parse, is too large or names
    // another item is logged and left alone.
    void load();
    // Looks whether the enclosure's file changed on disk (at load and whenever the window comes to
    // the front): its length follows at once, its duration and chapters once the file is read again.
    void noticeEnclosureFileChange();

    bool hasUnsavedChanges() const;
    qint64 changeCount() const { return m_changeCount; }
    void setChangeCount(qint64 count);

    // Commits the form, then saves the editing context and the library's; the error of the first
    // step that fails. After a failed library save the window stays edited and the next save tries
    // the library again.
    nvl::Result<void> saveItem();
    // Drops every unsaved edit, the autosave file and the undo stack.
    void revertItem();
    // Commits the form (for the close and the commands that need the item complete).
    nvl::Result<void> commitEditing();
    // A setting of the item's feed (its editing mode, its preview type) is no edit of the item: it
    // is made in the library's context, and the window's copy of the feed follows without counting
    // as unsaved work (the item is neither "Edited" nor dated anew by its next save).
    nvl::Result<void> setFeedSetting(const QString& key, const QVariant& value);

    bool deleteItemOnClose() const { return m_deleteItemOnClose; }
    // A new item never saved goes with its window: out of its feed, deleted (which removes its
    // autosave file), and its frame forgotten. The library's coalesced save writes it.
    void deleteOriginalItem();
    void setDeleteItemOnClose(bool deleteOnClose) { m_deleteItemOnClose = deleteOnClose; }
    bool isSaving() const { return m_saving; }
    // The restored snapshot while it is not saved or reverted.
    const std::optional<QVariantMap>& initialAutosaveSnapshot() const { return m_initialAutosaveSnapshot; }

    // Autosave.
    void scheduleAutosave();
    // The form reports typed text: arms the timer when none is pending.
    void formTextDidChange();
    void setAutosaveSuspended(bool suspended);
    bool isAutosaveSuspended() const { return m_autosaveSuspended; }
    bool isAutosavePending() const { return m_autosaveTimer.isActive(); }
    // Writes the item's snapshot to its autosave file.
    nvl::Result<void> autosaveItem();
    // At quit: whenever the window has unsaved changes, commits the form and writes the snapshot;
    // an error when either fails (the quit then stops).
    nvl::Result<void> autosaveItemForAppTermination();
    // The window closes: autosave stops for good.
    void windowWillClose();
    // The person threw the unsaved work away (Don't Save): its autosave file goes with it, or the
    // next launch would bring the discarded text back.
    void discardAutosave();

Q_SIGNALS:
    void hasUnsavedChangesChanged(bool hasUnsavedChanges);
    // After a library save that the window merged, and after a revert: the form shows the item anew.
    void itemChangedElsewhere();
    // A save or merge of the library removed the item (a script, another machine).
    void itemRemovedElsewhere();

private:
    void objectsDidChange(const nvl::ManagedObjectContext::ObjectsDidChange& changes);
    void libraryDidSave(const nvl::SaveNotification& notification);
    void libraryObjectsDidChange(const nvl::ManagedObjectContext::ObjectsDidChange& changes);
    void feedAssetsDidEnd(const void* operation);
    void undoOrRedoDidRun();
    bool contextHasRealChanges() const;
    const QVariantMap& currentSnapshot() const;
    void cancelAutosave();
    void autosaveDocument();
    void updateUnsavedState();
    void restoreFromAutosaveData();

    NVLFeedItem* m_originalItem = nullptr;
    NVLFeedItem* m_item = nullptr;
    Services m_services;
    QPointer<nvl::ManagedObjectContext> m_libraryContext;
    nvl::UndoManager* m_undoManager = nullptr;
    std::unique_ptr<nvl::ManagedObjectContext> m_context;
    ItemFormEditing* m_form = nullptr;
    EnclosureProbeNotifier m_enclosureProbes;
    nvl::TimerHandle m_autosaveTimer;
    nvl::ObserverToken m_feedAssetsObserver;
    std::optional<QVariantMap> m_initialAutosaveSnapshot;
    mutable std::optional<QVariantMap> m_snapshotCache;
    qint64 m_changeCount = 0;
    bool m_autosaveSuspended = false;
    bool m_saving = false;
    bool m_deleteItemOnClose = false;
    // The edits reached the library's context, whose save failed.
    bool m_libraryChangesPending = false;
    bool m_lastUnsavedState = false;
};
