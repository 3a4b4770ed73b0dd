/*
 * Builds numbered feeds and items in a managed object context and commits them together.
 * populateLibrary opens a background context, finds the root folder again there by its object ID
 * and passes both to populateContext, which inserts and saves. False means that an insert or the
 * save failed, or that the root was not found; nothing is rolled back here, so objects already
 * inserted stay unsaved in the context.
 */
#pragma once

#include "library/NVLLibraryManager.h"
#include "model/NVLLibrary.h"
#include "model/NVLRootFolder.h"
#include "platform/store/ManagedObjectContext.h"

#include <QDateTime>
#include <QUrl>

#include <cstdio>

// Fills a library with feeds of items below its root folder in one save of the context, the library
// the load, window and sync benchmarks measure. Call on the context's queue.
inline bool populateContext(nvl::ManagedObjectContext& context, nvl::ManagedObject* root, int feeds, int itemsPerFeed)
{
    // A fixed UTC start gives the same dates on every run and in every time zone. Items follow
    // hourly, so item 25 is dated 2 January 2024, 01:00, in each feed alike.
    const QDateTime base(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC);
    for (int feedIndex = 0; feedIndex < feeds; ++feedIndex) {
        nvl::ManagedObject* feed = context.insertNewObject(QStringLiteral("Feed")).value_or(nullptr);
        if (!feed) {
            return false;
        }
        (void)feed->setValue(QStringLiteral("name"), QStringLiteral("Feed %1").arg(feedIndex));
        (void)feed->setValue(QStringLiteral("index"), feedIndex);
        (void)feed->setValue(QStringLiteral("parentFolder"), QVariant::fromValue(root));
        // Both numbers go into the guid, so item 3 of feed 2 is urn:feed:2:item:3 and no two items
        // share one, though titles' item numbers and itemOrder restart at 0 in each feed.
        for (int itemIndex = 0; itemIndex < itemsPerFeed; ++itemIndex) {
            nvl::ManagedObject* item = context.insertNewObject(QStringLiteral("FeedItem")).value_or(nullptr);
            if (!item) {
                return false;
            }
            (void)item->setValue(QStringLiteral("title"),
                                 QStringLiteral("Episode %1 of feed %2").arg(itemIndex).arg(feedIndex));
            (void)item->setValue(QStringLiteral("guid"),
                                 QStringLiteral("urn:feed:%1:item:%2").arg(feedIndex).arg(itemIndex));
            (void)item->setValue(QStringLiteral("descriptionText"),
                                 QStringLiteral("<p>The description of item %1, a paragraph of ordinary length "
                                                "that stands in for what people write.</p>")
                                     .arg(itemIndex));
            (void)item->setValue(QStringLiteral("link"),
                                 QUrl(QStringLiteral("https://example.com/%1/%2").arg(feedIndex).arg(itemIndex)));
            (void)item->setValue(QStringLiteral("pubDate"), base.addSecs(itemIndex * 3600));
            (void)item->setValue(QStringLiteral("itemOrder"), itemIndex);
            (void)item->setValue(QStringLiteral("feed"), QVariant::fromValue(feed));
        }
    }
    // With zero feeds the loops are skipped and the save still runs.
    auto result = context.save();
    if (!result) {
        std::fprintf(stderr, "Cannot save the library: %s\n", qUtf8Printable(result.error().debugDescription()));
        return false;
    }
    return true;
}

// The same in a background save of a loaded library.
inline bool populateLibrary(NVLLibraryManager& manager, int feeds, int itemsPerFeed)
{
    auto context = manager.newBackgroundContext();
    const nvl::ManagedObjectID rootID = manager.library()->rootFolder()->objectID();
    bool saved = false;
    // The block uses the locals by reference and sets saved, so it must have finished before this
    // function returns.
    context->performAndWait([&] {
        nvl::ManagedObject* root = context->existingObjectWithID(rootID).value_or(nullptr);
        // A missing root stops here with false, before anything is inserted.
        saved = root && populateContext(*context, root, feeds, itemsPerFeed);
    });
    return saved;
}
