#pragma once

#include "../../model/LibraryTestFixture.h"

#include "itemeditor/NVLItemEnclosureViewController.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedItem.h"
#include "model/feed/NVLFeedSettings.h"
#include "platform/foundation/UndoManager.h"

#include <QSignalSpy>
#include <QVBoxLayout>

#include <QTest>
#include <functional>

// An item titled "episode" in a window's child context with its own undo manager, and an enclosure
// editor over it in a shown window.
struct EnclosureEditorFixture {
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

    // A feed of one item, with the podcast and chapters extensions or without, set up further by
    // configure before it is saved.
    bool makeFeed(bool podcast, const std::function<void(NVLFeed*)>& configure = {})
    {
        reset();
        store = library.newStore().value();
        main = LibraryTestFixture::newMainContext(store);
        auto* feed = main->insertNewObject<NVLFeed>(NVLFeed::entityName());
        if (podcast) {
            feed->settings()->setUsePodcastsExtension(true);
            feed->settings()->setUsePodloveExtension(true);
            feed->updateForFeedExtensions();
        }
        if (configure) {
            configure(feed);
        }
        NVLFeedItem* draft = feed->addNewItemAsDraft(false);
        draft->setTitle(QStringLiteral("episode"));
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

    NVLItemEnclosureViewController* openEditor()
    {
        window = std::make_unique<QWidget>();
        window->resize(500, 120);
        auto* editor = new NVLItemEnclosureViewController(item, window.get());
        window->show();
        if (!QTest::qWaitForWindowExposed(window.get())) {
            return nullptr;
        }
        QCoreApplication::processEvents();
        // What the test set up beforehand is no edit of the editor's.
        undo->removeAllActions();
        return editor;
    }

    // Another editor of the item, made by make over the shown window.
    template <typename Make>
    auto openWith(Make make) -> decltype(make(nullptr))
    {
        window = std::make_unique<QWidget>();
        window->resize(640, 200);
        auto* layout = new QVBoxLayout(window.get());
        auto* editor = make(window.get());
        layout->addWidget(editor);
        window->show();
        if (!QTest::qWaitForWindowExposed(window.get())) {
            return nullptr;
        }
        QCoreApplication::processEvents();
        undo->removeAllActions();
        return editor;
    }

    // Waits for the running probe's result to be taken in.
    static bool waitForProbe(NVLItemEnclosureViewController* editor)
    {
        QSignalSpy finished(editor, &NVLItemEnclosureViewController::fetchFinished);
        if (!editor->isFetchInProgress()) {
            return false;
        }
        const bool done = finished.wait(20000);
        QCoreApplication::processEvents();
        return done && !editor->isFetchInProgress();
    }
};
