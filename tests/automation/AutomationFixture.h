/*
 * Loads a real library through the application's services and hands automation code the
 * environment it works in. setUp() has to succeed before anything but the window state is used,
 * since the accessors and builders reach through the services object it creates; tearDown() closes
 * the library and destroys that object. The builders insert objects straight into the main context
 * and leave them unsaved, so a test calls save() first when it wants unchanged() to judge a later
 * request.
 */
#pragma once

#include "app/ScriptedUserInteraction.h"

#include "appcore/ApplicationServices.h"
#include "automation/AutomationEnvironment.h"
#include "automation/AutomationWindowState.h"
#include "library/NVLLibraryManager.h"
#include "model/NVLFolder.h"
#include "model/NVLLibrary.h"
#include "model/NVLRootFolder.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedChannelAttributes.h"
#include "model/feed/NVLFeedItem.h"
#include "model/feed/NVLFeedSettings.h"
#include "platform/store/ManagedObjectContext.h"

#include <QTest>

#include <memory>

// What a window shows, as a test sets it.
class TestWindowState final : public AutomationWindowState {
public:
    NVLFeed* feed = nullptr;
    QList<NVLFeedItem*> items;
    NVLFeedItem* frontItem = nullptr;

    NVLFeed* selectedFeed() const override { return feed; }
    nvl::Result<void> selectFeed(NVLFeed* selected) override
    {
        feed = selected;
        return {};
    }
    QList<NVLFeedItem*> selectedItems() const override { return items; }
    nvl::Result<void> selectItems(const QList<NVLFeedItem*>& selected) override
    {
        items = selected;
        return {};
    }
    NVLFeedItem* currentItem() const override
    {
        // An explicitly set front item wins. Without one, a single selected item counts as
        // current, while an empty selection or one of two or more items gives null.
        return frontItem ? frontItem : (items.size() == 1 ? items.first() : nullptr);
    }
};

// A real library in the test's container, loaded by the application's own services (publishing
// included), with feeds made as a test needs them.
class AutomationFixture {
public:
    // Returns false when the library has not loaded within ten seconds. A load that ends in an
    // error leaves the flag false, so it also shows up as that timeout.
    bool setUp()
    {
        ApplicationServices::Options options;
        options.watchSystem = false;
        options.libraryBackups = false;
        options.automation = false;
        m_services = std::make_unique<ApplicationServices>(m_interaction, options);
        bool loaded = false;
        m_services->libraryManager().loadLibraryWithCompletionHandler(
            [&](const nvl::Result<NVLLibrary*>& result) { loaded = result.has_value(); });
        if (!QTest::qWaitFor([&] { return loaded; }, 10000)) {
            return false;
        }
        m_services->libraryWindowDidShow();
        return true;
    }

    void tearDown()
    {
        if (!m_services) {
            return;
        }
        // Closing is answered through a completion handler, so the services must stay alive until
        // it has run or the wait has given up; only then are they destroyed.
        bool closed = false;
        m_services->libraryWillClose();
        m_services->libraryManager().saveAndCloseLibraryWithCompletionHandler(
            [&](const nvl::Result<void>&) { closed = true; });
        if (!QTest::qWaitFor([&] { return closed; }, 10000)) {
            qWarning("The library never closed.");
        }
        m_services.reset();
    }

    // The result holds plain pointers into the services and to this fixture's window, so it must
    // not be used after tearDown().
    AutomationEnvironment environment()
    {
        AutomationEnvironment environment;
        environment.library = &m_services->libraryManager();
        environment.publishing = &m_services->publishingManager();
        environment.window = &window;
        return environment;
    }

    NVLLibraryManager& manager() const { return m_services->libraryManager(); }
    nvl::ManagedObjectContext* context() const { return manager().mainContext(); }
    NVLLibrary* library() const { return manager().library(); }
    NVLRootFolder* root() const { return library()->rootFolder(); }

    NVLFolder* addFolder(const QString& name, NVLFolder* parent = nullptr)
    {
        auto* folder = context()->insertNewObject<NVLFolder>(NVLFolder::entityName());
        folder->setName(name);
        NVLFolder* into = parent ? parent : root();
        // Using the child count as index appends: with two children present, the new folder goes
        // to index 2.
        if (!into->insertChild(folder, into->children().size())) {
            qFatal("Cannot put the folder in place");
        }
        return folder;
    }

    NVLFeed* addFeed(const QString& name, const QStringList& titles, NVLFolder* folder = nullptr, bool podcast = false,
                     bool appcast = false)
    {
        auto* feed = context()->insertNewObject<NVLFeed>(NVLFeed::entityName());
        feed->setName(name);
        feed->channel()->setTitle(name);
        feed->settings()->setUsePodcastsExtension(podcast);
        feed->settings()->setUseSparkleExtension(appcast);
        feed->updateForFeedExtensions();
        // Listed in the order given, the first on top.
        for (auto title = titles.crbegin(); title != titles.crend(); ++title) {
            // Each new item lands on top, so {"One", "Two"} is added as Two, then One, which
            // leaves One at index 0.
            feed->addNewItemAsDraft(false)->setTitle(*title);
        }
        NVLFolder* into = folder ? folder : root();
        if (!into->insertChild(feed, into->children().size())) {
            qFatal("Cannot put the feed in its folder");
        }
        return feed;
    }

    // Everything so far stored: a later refused intent must leave the main context without changes.
    bool save()
    {
        context()->processPendingChanges();
        return manager().saveLibrary().has_value();
    }
    bool unchanged() const
    {
        // Pending edits are processed before the question is put, so that a change made just
        // before the call counts too.
        context()->processPendingChanges();
        return !context()->hasChanges();
    }

    TestWindowState window;

private:
    ScriptedUserInteraction m_interaction;
    // Declared after m_interaction, which it is built with, and therefore destroyed before it.
    std::unique_ptr<ApplicationServices> m_services;
};
