// Item windows on a large and a small feed of the same library: a feed of 20,000 items and one of
// 20, each item with a 1 KB description. Nothing an item window does when it opens or saves may
// read its whole feed, and a library save must not cost much more with item windows open.
//
//   item_window_bench [large items] [small items]
//
// Prints, as medians of five runs of each side in the same run:
//   ratio window-open-scaling VALUE  opening a window to its first expose, large feed / small feed
//   ratio save-scaling VALUE         Save after one edited field, large / small
//   ratio window-merge VALUE         a save changing 5,000 items of the large feed with 10 windows
//                                    open on other items of it / with none
// Runs offscreen unless a display is set.

#include "../common/WindowBenchSetup.h"

#include "app/WidgetsUserInteraction.h"
#include "itemeditor/NVLItemWindowManager.h"
#include "library/NVLLibraryManager.h"
#include "model/NVLLibrary.h"
#include "model/NVLRootFolder.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedItem.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/store/ManagedObjectContext.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <optional>

using namespace nvl;
using WindowBenchSetup::closeAll;
using WindowBenchSetup::median;
using WindowBenchSetup::waitFor;

namespace {

constexpr int Runs = 5;

// Notes the first expose of a window.
class ExposeWatcher final : public QObject {
public:
    QWidget* window = nullptr;
    std::optional<qint64> exposedAt;
    QElapsedTimer timer;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Expose && !exposedAt && window) {
            auto* exposed = qobject_cast<QWindow*>(watched);
            if (exposed && exposed == window->windowHandle() && exposed->isExposed()) {
                exposedAt = timer.nsecsElapsed();
            }
        }
        return false;
    }
};

NVLItemWindowController* open(NVLItemWindowManager& windows, NVLFeedItem* item, qint64* elapsed)
{
    ExposeWatcher watcher;
    qApp->installEventFilter(&watcher);
    watcher.timer.start();
    NVLItemWindowController* controller = windows.windowControllerForItem(item, true);
    watcher.window = controller;
    controller->showWindow();
    waitFor([&] { return watcher.exposedAt.has_value(); });
    qApp->removeEventFilter(&watcher);
    if (elapsed) {
        *elapsed = *watcher.exposedAt;
    }
    return controller;
}

} // namespace

int main(int argc, char* argv[])
{
    QTemporaryDir directory;
    WindowBenchSetup::prepareEnvironment(directory);
    QApplication application(argc, argv);
    WindowBenchSetup::nameApplication();
    const int large = argc > 1 ? QByteArray(argv[1]).toInt() : 20000;
    const int small = argc > 2 ? QByteArray(argv[2]).toInt() : 20;
    NVLLibraryManager manager;
    const auto feeds = WindowBenchSetup::loadLargeAndSmallFeed(manager, large, [&](NVLLibraryManager& populating) {
        return WindowBenchSetup::populateFeeds(populating, {large, small}, {.authors = true});
    });
    if (!feeds) {
        return 1;
    }
    const auto [largeFeed, smallFeed] = *feeds;

    WidgetsUserInteraction interaction;
    nvl::OperationQueue queue;
    NVLItemWindowManager windows(WindowBenchSetup::itemWindowServices(manager),
                                 WindowBenchSetup::editorServices(queue, interaction));

    QList<qint64> openLarge, openSmall, saveLarge, saveSmall;
    for (int run = 0; run < Runs; ++run) {
        for (NVLFeed* feed : {largeFeed, smallFeed}) {
            NVLFeedItem* item = feed->items().at(run + 1);
            qint64 opened = 0;
            NVLItemWindowController* controller = open(windows, item, &opened);
            controller->item()->setTitle(QStringLiteral("Edited %1").arg(run));
            QCoreApplication::processEvents();
            QElapsedTimer timer;
            timer.start();
            if (!controller->session().saveItem()) {
                std::fprintf(stderr, "The save failed\n");
                return 1;
            }
            const qint64 saved = timer.nsecsElapsed();
            (feed == largeFeed ? openLarge : openSmall).append(opened);
            (feed == largeFeed ? saveLarge : saveSmall).append(saved);
            closeAll(windows);
        }
        std::printf("run %d: open %.1f / %.1f ms, save %.1f / %.1f ms\n", run + 1, openLarge.last() / 1e6,
                    openSmall.last() / 1e6, saveLarge.last() / 1e6, saveSmall.last() / 1e6);
        std::fflush(stdout);
    }

    // A save of 5,000 changed items of the large feed, with ten windows open on others and with none.
    QList<qint64> withWindows, without;
    const QList<NVLFeedItem*> items = largeFeed->items();
    for (int run = 0; run < Runs; ++run) {
        for (const bool windowsOpen : {true, false}) {
            if (windowsOpen) {
                for (int index = 0; index < 10; ++index) {
                    open(windows, items.at(items.size() - 1 - index), nullptr);
                }
            }
            for (int index = 0; index < std::min<qsizetype>(5000, items.size() / 2); ++index) {
                items.at(index * 2)->setAuthor(QStringLiteral("run%1-%2@example.org").arg(run).arg(windowsOpen));
            }
            QElapsedTimer timer;
            timer.start();
            if (!manager.saveLibrary()) {
                std::fprintf(stderr, "The library save failed\n");
                return 1;
            }
            QCoreApplication::processEvents();
            (windowsOpen ? withWindows : without).append(timer.nsecsElapsed());
            closeAll(windows);
        }
        std::printf("run %d: save of 5,000 items %.1f ms with ten windows, %.1f ms without\n", run + 1,
                    withWindows.last() / 1e6, without.last() / 1e6);
        std::fflush(stdout);
    }
    std::printf("ratio window-open-scaling %.2f\n", median(openLarge) / median(openSmall));
    std::printf("ratio save-scaling %.2f\n", median(saveLarge) / median(saveSmall));
    std::printf("ratio window-merge %.2f\n", median(withWindows) / median(without));
    return 0;
}
