#pragma once

#include "../../model/LibraryTestFixture.h"

#include "itemeditorcore/EnclosureProbeNotifier.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedItem.h"
#include "model/feed/NVLFeedSettings.h"
#include "platform/foundation/UndoManager.h"

#include <functional>
#include <memory>

// An item titled "episode" in a window's child context with its own undo manager, and what its
// editing session's probes read.
struct EnclosureItemFixture {
    LibraryTestFixture library;
    std::shared_ptr<nvl::PersistentStore> store;
    std::unique_ptr<nvl::ManagedObjectContext> main;
    std::unique_ptr<nvl::ManagedObjectContext> child;
    std::unique_ptr<nvl::UndoManager> undo;
    // One per item, as its session holds it.
    std::unique_ptr<EnclosureProbeNotifier> probes;
    NVLFeedItem* item = nullptr;

    void reset()
    {
        item = nullptr;
        child.reset();
        undo.reset();
        probes.reset();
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
        probes = std::make_unique<EnclosureProbeNotifier>();
        item = static_cast<NVLFeedItem*>(child->existingObjectWithID(draft->objectID()).value());
        return item != nullptr;
    }
};
