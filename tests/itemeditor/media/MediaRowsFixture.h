#pragma once

#include "../../model/LibraryTestFixture.h"

#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedItem.h"
#include "model/feed/NVLFeedSettings.h"
#include "platform/foundation/UndoManager.h"

#include <QTest>
#include <functional>

// An item in a window's child context with its own undo manager, as the item window has it, and a
// shown window to put a row's editor in.
struct MediaRowsFixture {
    LibraryTestFixture library;
    std::shared_ptr<nvl::PersistentStore> store;
    std::unique_ptr<nvl::ManagedObjectContext> main;
    std::unique_ptr<nvl::ManagedObjectContext> child;
    std::unique_ptr<nvl::UndoManager> undo;
    std::unique_ptr<QWidget> window;
    NVLFeedItem* item = nullptr;

    void reset()
    {
        window.reset();
        child.reset();
        undo.reset();
        main.reset();
        store.reset();
    }

    // A feed of one item, set up by configure (feed) and then prepare (its item) before it is saved.
    bool makeFeed(const std::function<void(NVLFeed*)>& configure, const std::function<void(NVLFeedItem*)>& prepare = {})
    {
        reset();
        store = library.newStore().value();
        main = LibraryTestFixture::newMainContext(store);
        auto* feed = main->insertNewObject<NVLFeed>(NVLFeed::entityName());
        if (configure) {
            configure(feed);
        }
        NVLFeedItem* draft = feed->addNewItemAsDraft(false);
        draft->setTitle(QStringLiteral("episode"));
        if (prepare) {
            prepare(draft);
        }
        if (!main->save()) {
            return false;
        }
        child = std::make_unique<nvl::ManagedObjectContext>(nvl::ManagedObjectContext::ConcurrencyType::MainQueue);
        child->setParentContext(main.get());
        undo = std::make_unique<nvl::UndoManager>();
        child->setUndoManager(undo.get());
        item = static_cast<NVLFeedItem*>(child->existingObjectWithID(draft->objectID()).value());
        return item != nullptr;
    }

    // The editor made by make over the item, in a shown window; what was set up before is no edit.
    template <class Editor>
    Editor* open(const std::function<Editor*(NVLFeedItem*, QWidget*)>& make, QSize size = QSize(560, 60))
    {
        window = std::make_unique<QWidget>();
        window->resize(size);
        Editor* editor = make(item, window.get());
        editor->resize(size);
        window->show();
        if (!QTest::qWaitForWindowExposed(window.get())) {
            return nullptr;
        }
        QCoreApplication::processEvents();
        undo->removeAllActions();
        return editor;
    }
};
