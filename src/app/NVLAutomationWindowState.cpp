#include "app/NVLAutomationWindowState.h"

#include "app/NVLItemsController.h"
#include "app/NVLLibraryController.h"
#include "app/NVLSidebarController.h"

#include <QCoreApplication>

NVLAutomationWindowState::NVLAutomationWindowState(NVLLibraryController* libraryController)
    : m_libraryController(libraryController)
{
}

nvl::Result<void> NVLAutomationWindowState::windowIsOpen() const
{
    if (!m_libraryController) {
        return nvl::Unexpected(
            nvl::Error(QStringLiteral("NotSupported"), 0,
                       QCoreApplication::translate("NVLAutomationWindowState", "The library window is not open.")));
    }
    return {};
}

NVLFeed* NVLAutomationWindowState::selectedFeed() const
{
    return m_libraryController ? m_libraryController->sidebarController()->selectedFeed() : nullptr;
}

nvl::Result<void> NVLAutomationWindowState::selectFeed(NVLFeed* feed)
{
    if (const nvl::Result<void> open = windowIsOpen(); !open) {
        return open;
    }
    m_libraryController->sidebarController()->selectFeed(feed);
    return {};
}

QList<NVLFeedItem*> NVLAutomationWindowState::selectedItems() const
{
    return m_libraryController ? m_libraryController->itemsController()->selectedItems() : QList<NVLFeedItem*>();
}

nvl::Result<void> NVLAutomationWindowState::selectItems(const QList<NVLFeedItem*>& items)
{
    if (const nvl::Result<void> open = windowIsOpen(); !open) {
        return open;
    }
    m_libraryController->itemsController()->selectItems(items);
    return {};
}

NVLFeedItem* NVLAutomationWindowState::currentItem() const
{
    const QList<NVLFeedItem*> selected = selectedItems();
    return selected.size() == 1 ? selected.first() : nullptr;
}
