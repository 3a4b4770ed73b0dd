#pragma once

#include "itemeditor/NVLItemWindowController.h"
#include "platform/foundation/ObserverToken.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <functional>

class NVLFeedItem;

// The open item windows: at most one per item, found by the library's copy of the item. The
// application delegate owns it and hands it to the library window and the quit path. It closes
// the window of an item about to be deleted (and forgets that window's frame), deletes a new item
// whose window closes before it was ever saved, and at quit has every window write its unsaved
// work.
//
// Linux windows have no tabs: item windows are top-level windows, and the tabbing mode that the
// open calls take is accepted and ignored.
class NVLItemWindowManager final : public QObject {
    Q_OBJECT

public:
    using Completion = std::function<void(bool)>;

    NVLItemWindowManager(const NVLItemWindowController::Services& services, const EditorServices& editorServices,
                         QObject* parent = nullptr);
    ~NVLItemWindowManager() override;

    // The item editor's registered defaults: the tabbing setting and the windows' own.
    static QVariantMap defaultPreferences();
    // What the quit says when a window cannot write its unsaved work.
    static UserInteraction::Alert cannotSaveItemAlert(const nvl::Error& error);

    qsizetype numberOfWindows() const { return m_windowControllers.size(); }
    const QList<NVLItemWindowController*>& windowControllers() const { return m_windowControllers; }

    // Shows the item's window (made when there is none). isNewItem: the item was made for the
    // window and goes again when the window closes before it was saved.
    void openWindowForItem(NVLFeedItem* item, bool isNewItem = false);
    // A window for a new item with the file attached as its enclosure.
    void openWindowForItem(NVLFeedItem* item, const QUrl& enclosureFileURL);
    // The item's window; made (not shown) when there is none and create is true.
    NVLItemWindowController* windowControllerForItem(NVLFeedItem* item, bool createIfNecessary);
    bool isWindowOpenForItem(NVLFeedItem* item) const;

    // Closes every window as the Close command does; the completion learns, once, whether all
    // closed.
    void closeAllWindowsWithCompletionHandler(Completion completion);
    // At quit: every window writes its unsaved work; at the first that cannot, "Cannot save the
    // item." and the completion gets false. The completion runs on a later turn, never inside
    // this call.
    void saveAllWindowsWithCompletionHandler(Completion completion);

private:
    void windowControllerDidClose(NVLItemWindowController* controller, bool closed);
    void itemWillBeDeleted(const void* object);
    void finishCloseAll(bool closed);

    NVLItemWindowController::Services m_services;
    EditorServices m_editorServices;
    QList<NVLItemWindowController*> m_windowControllers;
    Completion m_windowDidCloseCompletionHandler;
    nvl::ObserverToken m_deletionObserver;
};
