#pragma once

#include "itemeditor/NVLItemWindowManager.h"
#include "library/NVLLibraryManager.h"
#include "model/NVLLibrary.h"
#include "model/NVLRootFolder.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedSettings.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/store/ManagedObjectContext.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>

// What the window benchmarks share: a quiet, offscreen (unless a display is set) application over a
// temporary container, a library made once and loaded again, and the waiting and medians.
namespace WindowBenchSetup {

// About 1 KB of ordinary HTML for an item of a window benchmark.
inline QString itemDescription(int index)
{
    QString text = QStringLiteral("<p>Item %1.</p>").arg(index);
    while (text.size() < 1024) {
        text += QStringLiteral("<p>A paragraph of ordinary length that stands in for what people write.</p>");
    }
    return text;
}

// What the feeds of populateFeeds hold besides titles, unique IDs and descriptions.
struct FeedShape {
    bool authors = false;        // each item one of seven authors
    bool everyExtension = false; // every extension on, each item with its extensions' objects
};

// Feeds of the given numbers of items below the root folder, in one background save.
inline bool populateFeeds(NVLLibraryManager& manager, const QList<int>& sizes, FeedShape shape = {})
{
    auto context = manager.newBackgroundContext();
    const nvl::ManagedObjectID rootID = manager.library()->rootFolder()->objectID();
    bool saved = false;
    context->performAndWait([&] {
        nvl::ManagedObject* root = context->existingObjectWithID(rootID).value_or(nullptr);
        if (!root) {
            return;
        }
        for (int feedIndex = 0; feedIndex < sizes.size(); ++feedIndex) {
            auto* feed = static_cast<NVLFeed*>(context->insertNewObject(QStringLiteral("Feed")).value_or(nullptr));
            (void)feed->setValue(QStringLiteral("name"), QStringLiteral("Feed %1").arg(feedIndex));
            (void)feed->setValue(QStringLiteral("index"), feedIndex);
            (void)feed->setValue(QStringLiteral("parentFolder"), QVariant::fromValue(root));
            if (shape.everyExtension) {
                NVLFeedSettings* settings = feed->settings();
                settings->setUseDublinCoreExtension(true);
                settings->setUsePodcastsExtension(true);
                settings->setUseMediaExtension(true);
                settings->setUseSparkleExtension(true);
                settings->setUsePodcastIndexExtension(true);
            }
            for (int itemIndex = 0; itemIndex < sizes.at(feedIndex); ++itemIndex) {
                nvl::ManagedObject* item = context->insertNewObject(QStringLiteral("FeedItem")).value_or(nullptr);
                (void)item->setValue(QStringLiteral("title"), QStringLiteral("Episode %1").arg(itemIndex));
                if (shape.authors) {
                    (void)item->setValue(QStringLiteral("author"),
                                         QStringLiteral("host%1@example.org").arg(itemIndex % 7));
                }
                (void)item->setValue(QStringLiteral("guid"), QStringLiteral("urn:%1:%2").arg(feedIndex).arg(itemIndex));
                (void)item->setValue(QStringLiteral("descriptionText"), itemDescription(itemIndex));
                (void)item->setValue(QStringLiteral("itemOrder"), itemIndex);
                (void)item->setValue(QStringLiteral("feed"), QVariant::fromValue<nvl::ManagedObject*>(feed));
            }
            if (shape.everyExtension) {
                feed->updateForFeedExtensions();
            }
        }
        saved = bool(context->save());
    });
    return saved;
}

// Before the QApplication: only fatal and critical messages print (the figures are the output),
// the platform is offscreen without a display, and the container and settings live in the folder.
inline void prepareEnvironment(const QTemporaryDir& directory)
{
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
        if (type == QtFatalMsg || type == QtCriticalMsg) {
            std::fprintf(stderr, "%s\n", qUtf8Printable(message));
        }
    });
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    qputenv("NIVOLO_CONTAINER_DIR", directory.filePath(QStringLiteral("container")).toUtf8());
    qputenv("XDG_CONFIG_HOME", directory.filePath(QStringLiteral("config")).toUtf8());
}

// After it: the names the defaults and the container go by.
inline void nameApplication()
{
    QApplication::setApplicationName(QStringLiteral("Nivolo"));
    QApplication::setOrganizationDomain(QStringLiteral("corvantine.com"));
    QApplication::setQuitOnLastWindowClosed(false);
}

inline void waitFor(const std::function<bool()>& done)
{
    while (!done()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
}

// Until the event loop has nothing left to do.
inline void idle()
{
    bool ran = false;
    QTimer::singleShot(0, [&ran] { ran = true; });
    waitFor([&] { return ran; });
    QCoreApplication::processEvents();
}

inline double median(QList<qint64> values)
{
    std::sort(values.begin(), values.end());
    return double(values.at(values.size() / 2));
}

// A new library filled by populate and saved and closed; false (with a message) when that fails.
inline bool createLibrary(const std::function<bool(NVLLibraryManager&)>& populate)
{
    NVLLibraryManager populating;
    std::optional<nvl::Result<NVLLibrary*>> made;
    populating.loadLibraryWithCompletionHandler([&](const nvl::Result<NVLLibrary*>& result) { made = result; });
    waitFor([&] { return made.has_value(); });
    std::optional<bool> closed;
    if (*made && populate(populating)) {
        populating.saveAndCloseLibraryWithCompletionHandler(
            [&](const nvl::Result<void>& result) { closed = bool(result); });
        waitFor([&] { return closed.has_value(); });
    }
    if (!closed || !*closed) {
        std::fprintf(stderr, "Cannot create the library\n");
        return false;
    }
    return true;
}

// Loads the library into manager; false (with a message) when that fails.
inline bool loadLibrary(NVLLibraryManager& manager)
{
    std::optional<nvl::Result<NVLLibrary*>> loaded;
    manager.loadLibraryWithCompletionHandler([&](const nvl::Result<NVLLibrary*>& result) { loaded = result; });
    waitFor([&] { return loaded.has_value(); });
    if (!*loaded) {
        std::fprintf(stderr, "Cannot load the library\n");
        return false;
    }
    return true;
}

// The large and the small feed of a loaded library of two feeds, told apart by the large one's item
// count, and printed; nothing when the library holds another number of feeds.
inline std::optional<std::pair<NVLFeed*, NVLFeed*>> largeAndSmallFeed(NVLLibraryManager& manager, int large)
{
    const QList<NVLFeed*> feeds = manager.library()->rootFolder()->allFeeds().values();
    if (feeds.size() != 2) {
        std::fprintf(stderr, "The library has %lld feeds\n", qlonglong(feeds.size()));
        return std::nullopt;
    }
    NVLFeed* largeFeed = feeds.at(0)->items().size() == large ? feeds.at(0) : feeds.at(1);
    NVLFeed* smallFeed = largeFeed == feeds.at(0) ? feeds.at(1) : feeds.at(0);
    std::printf("library: a feed of %lld items and one of %lld\n", qlonglong(largeFeed->items().size()),
                qlonglong(smallFeed->items().size()));
    return std::pair{largeFeed, smallFeed};
}

// With the feeds' and item windows' defaults registered, makes the library with `populate`, loads it
// into `manager` and answers its large and small feed; nothing, after saying why, when a step fails.
inline std::optional<std::pair<NVLFeed*, NVLFeed*>>
loadLargeAndSmallFeed(NVLLibraryManager& manager, int large, const std::function<bool(NVLLibraryManager&)>& populate)
{
    nvl::UserDefaults::standardUserDefaults().registerDefaults(NVLFeed::defaultPreferences());
    nvl::UserDefaults::standardUserDefaults().registerDefaults(NVLItemWindowManager::defaultPreferences());
    if (!createLibrary(populate) || !loadLibrary(manager)) {
        return std::nullopt;
    }
    return largeAndSmallFeed(manager, large);
}

// What an item window manager needs over the loaded library; it asks through its editor services.
inline NVLItemWindowController::Services itemWindowServices(NVLLibraryManager& manager)
{
    NVLItemWindowController::Services services;
    services.session.library = &manager;
    services.session.clock = &nvl::Clock::system();
    return services;
}

// What the item windows' panes are handed: the run's defaults and notification centre, the queue
// given and `interaction`.
inline EditorServices editorServices(nvl::OperationQueue& queue, UserInteraction& interaction)
{
    return EditorServices{nvl::UserDefaults::standardUserDefaults(), nvl::NotificationCenter::defaultCenter(), queue,
                          nvl::Clock::system(), interaction};
}

// Closes every item window without its questions: the figures are about what the windows do.
inline void closeAll(NVLItemWindowManager& windows)
{
    const QList<NVLItemWindowController*> open = windows.windowControllers();
    for (NVLItemWindowController* controller : open) {
        controller->closeWithoutAsking();
    }
    waitFor([&] { return windows.numberOfWindows() == 0; });
    QCoreApplication::processEvents();
}

} // namespace WindowBenchSetup
