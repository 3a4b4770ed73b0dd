#pragma once

#include "automation/AutomationWindowState.h"

#include <QPointer>

class NVLLibraryController;

// What the automation service learns of the windows: the library window's sidebar and items list
// selections, and the item of the frontmost window.
class NVLAutomationWindowState final : public AutomationWindowState {
public:
    explicit NVLAutomationWindowState(NVLLibraryController* libraryController);

    NVLFeed* selectedFeed() const override;
    nvl::Result<void> selectFeed(NVLFeed* feed) override;
    QList<NVLFeedItem*> selectedItems() const override;
    nvl::Result<void> selectItems(const QList<NVLFeedItem*>& items) override;
    // The library window's one selected item (none with two or more selected).
    NVLFeedItem* currentItem() const override;

private:
    nvl::Result<void> windowIsOpen() const;

    QPointer<NVLLibraryController> m_libraryController;
};
