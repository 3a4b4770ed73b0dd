#pragma once

#include "automation/AutomationWindowState.h"

#include <QList>
#include <QObject>
#include <QPointer>

class NVLItemWindowManager;
class NVLLibraryController;
class QWindow;

// What the automation service learns of the windows: the library window's sidebar and items list
// selections, and the item of the frontmost window. Front to back is the order in which the
// windows were last activated, recorded here (Qt has no stacking order under Wayland).
class NVLAutomationWindowState final : public QObject, public AutomationWindowState {
    Q_OBJECT

public:
    NVLAutomationWindowState(NVLLibraryController* libraryController, NVLItemWindowManager* itemWindows,
                             QObject* parent = nullptr);

    NVLFeed* selectedFeed() const override;
    nvl::Result<void> selectFeed(NVLFeed* feed) override;
    QList<NVLFeedItem*> selectedItems() const override;
    nvl::Result<void> selectItems(const QList<NVLFeedItem*>& items) override;
    // The frontmost shown window's item: the library window's one selected item (none with two or
    // more), or the item an item window edits; none for any other window.
    NVLFeedItem* currentItem() const override;

private:
    nvl::Result<void> windowIsOpen() const;
    void windowWasActivated(QWindow* window);

    QPointer<NVLLibraryController> m_libraryController;
    QPointer<NVLItemWindowManager> m_itemWindows;
    // Most recently activated first.
    QList<QPointer<QWindow>> m_activationOrder;
};
