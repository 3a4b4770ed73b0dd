/*
 * Answers which feed and items are selected in the library window and which single item is
 * current, and passes selection requests on to that window. Each focus change moves the focused
 * window to the head of m_activationOrder, and currentItem walks that list to the first visible
 * window. Focus changes and selection changes both end in stateMayHaveChanged. With the library
 * window gone, reads of the selection give null or an empty list, while the select methods return
 * an error.
 */
#include "app/NVLAutomationWindowState.h"

#include "app/NVLItemsController.h"
#include "app/NVLLibraryController.h"
#include "app/NVLSidebarController.h"
#include "itemeditor/NVLItemWindowManager.h"
#include "model/feed/NVLFeed.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QWindow>

NVLAutomationWindowState::NVLAutomationWindowState(NVLLibraryController* libraryController,
                                                   NVLItemWindowManager* itemWindows, QObject* parent)
    : QObject(parent), m_libraryController(libraryController), m_itemWindows(itemWindows)
{
    connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, &NVLAutomationWindowState::windowWasActivated);
    // The signal reports later changes only, so the window that already has focus is recorded by
    // hand.
    windowWasActivated(QGuiApplication::focusWindow());
    // The selections, and the frontmost window that picks the current item.
    if (m_libraryController) {
        connect(m_libraryController->sidebarController(), &NVLSidebarController::selectedFeedChanged, this,
                [this] { stateMayHaveChanged(); });
        connect(m_libraryController->itemsController(), &NVLItemsController::selectionChanged, this,
                [this] { stateMayHaveChanged(); });
    }
}

void NVLAutomationWindowState::windowWasActivated(QWindow* window)
{
    // Qt passes null when no window of the application has focus; the order is kept then, so the
    // last active window still counts as the front one.
    if (!window) {
        return;
    }
    // One pass drops destroyed windows and the window's earlier entry, so a window is listed once:
    // with A, B recorded, activating B gives B, A.
    m_activationOrder.removeIf([window](const QPointer<QWindow>& known) { return !known || known == window; });
    m_activationOrder.prepend(window);
    stateMayHaveChanged();
}

nvl::Result<void> NVLAutomationWindowState::windowIsOpen() const
{
    // The QPointer turns null when the library window is destroyed.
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
    auto libraryItem = [this]() -> NVLFeedItem* {
        const QList<NVLFeedItem*> selected = selectedItems();
        return selected.size() == 1 ? selected.first() : nullptr;
    };
    for (const QPointer<QWindow>& window : m_activationOrder) {
        // A hidden or destroyed window gives way to the next in the order; the first visible one
        // settles the answer, even when that is null.
        if (!window || !window->isVisible()) {
            continue;
        }
        if (m_libraryController && m_libraryController->windowHandle() == window) {
            return libraryItem();
        }
        if (m_itemWindows) {
            for (const NVLItemWindowController* controller : m_itemWindows->windowControllers()) {
                if (controller->windowHandle() == window) {
                    return controller->originalItem();
                }
            }
        }
        // Any other window in front has no item.
        return nullptr;
    }
    // No window was activated yet (a script started us): the library window is the one in front.
    return m_libraryController && m_libraryController->isVisible() ? libraryItem() : nullptr;
}
