#pragma once

#include "../ItemWindowTestBase.h"

#include "itemeditor/NVLItemWindowController.h"
#include "model/feed/NVLFeedItem.h"
#include "platform/foundation/UndoManager.h"
#include "platform/store/ManagedObjectContext.h"

#include <functional>

// What the row tests share: a new item of the fixture feed, prepared and saved, in a real item
// window whose undo manager starts empty.
class ItemRowWindowTest : protected ItemWindowTestBase {
protected:
    void closeItemWindow()
    {
        m_window = nullptr;
        m_manager.reset();
    }
    // The window on the new item; null when it did not open.
    NVLItemWindowController* openItemWindow(const std::function<void(NVLFeedItem*)>& prepare = {})
    {
        NVLFeedItem* item = m_feed->addNewItemAsDraft(false);
        item->setTitle(QStringLiteral("Tides at Dawn"));
        if (prepare) {
            prepare(item);
        }
        if (!m_context->save()) {
            return nullptr;
        }
        m_manager = std::make_unique<NVLItemWindowManager>(windowServices(), editorServices());
        m_manager->openWindowForItem(item);
        m_window = m_manager->windowControllerForItem(item, false);
        if (!m_window || !QTest::qWaitForWindowExposed(m_window)) {
            return nullptr;
        }
        m_window->activateWindow();
        QCoreApplication::processEvents();
        undo()->removeAllActions();
        return m_window;
    }
    nvl::UndoManager* undo() const { return m_window->item()->managedObjectContext()->undoManager(); }

    std::unique_ptr<NVLItemWindowManager> m_manager;
    NVLItemWindowController* m_window = nullptr;
};
