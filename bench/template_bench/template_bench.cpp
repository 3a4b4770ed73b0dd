// The item template sheet on a large and a small feed of the same library: a feed of 20,000 items
// and one of 20, each item with a 1 KB description, both feeds using every extension. The sheet
// reads the feed, its settings and its category list, never its items, so neither opening it nor
// saving it may cost more for the large feed.
//
//   template_bench [large items] [small items]
//
// Prints, as medians of five runs of each side in the same run:
//   ratio template-open-scaling VALUE  Edit Template on an item window until the sheet is shown
//                                      with every section built and the event loop idle, large / small
//   ratio template-save-scaling VALUE  Save after one changed default: the library save and the open
//                                      item taking the defaults, large / small
// Runs offscreen unless a display is set.

#include "../common/WindowBenchSetup.h"

#include "app/WidgetsUserInteraction.h"
#include "itemeditor/NVLItemEditTemplateController.h"
#include "itemeditor/NVLItemTemplateRows.h"
#include "itemeditor/NVLItemWindowManager.h"
#include "library/NVLLibraryManager.h"
#include "model/NVLLibrary.h"
#include "model/NVLRootFolder.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedItem.h"
#include "model/feed/NVLFeedSettings.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/store/ManagedObjectContext.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QWindow>

#include <cstdio>

using namespace nvl;
using WindowBenchSetup::closeAll;
using WindowBenchSetup::idle;
using WindowBenchSetup::median;
using WindowBenchSetup::waitFor;

namespace {

constexpr int Runs = 5;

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
        return WindowBenchSetup::populateFeeds(populating, {large, small}, {.everyExtension = true});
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
            NVLItemWindowController* window = windows.windowControllerForItem(feed->items().at(run + 1), true);
            window->showWindow();
            waitFor(
                [&] { return window->isVisible() && window->windowHandle() && window->windowHandle()->isExposed(); });
            idle();

            QElapsedTimer timer;
            timer.start();
            window->performCommand({QStringLiteral("editTemplate"), 0});
            NVLItemEditTemplateController* sheet = window->templateSheet();
            if (!sheet) {
                std::fprintf(stderr, "Edit Template opened no sheet\n");
                return 1;
            }
            waitFor([&] { return sheet->windowHandle() && sheet->windowHandle()->isExposed(); });
            idle();
            const qint64 opened = timer.nsecsElapsed();

            // One changed default, as typed into its field.
            QLineEdit* author = sheet->field(QStringLiteral("Episode Author:"))->valueField();
            author->setText(QStringLiteral("Host of run %1").arg(run));
            author->setModified(true);
            timer.restart();
            sheet->saveChanges();
            idle();
            const qint64 saved = timer.nsecsElapsed();
            if (sheet->isVisible() || window->item()->value(QStringLiteral("podcastAttributes.author")).toString() !=
                                          QStringLiteral("Host of run %1").arg(run)) {
                std::fprintf(stderr, "The save failed or the item did not take the default\n");
                return 1;
            }
            (feed == largeFeed ? openLarge : openSmall).append(opened);
            (feed == largeFeed ? saveLarge : saveSmall).append(saved);
            closeAll(windows);
            idle();
        }
        std::printf("run %d: open %.1f / %.1f ms, save %.1f / %.1f ms\n", run + 1, openLarge.last() / 1e6,
                    openSmall.last() / 1e6, saveLarge.last() / 1e6, saveSmall.last() / 1e6);
        std::fflush(stdout);
    }
    std::printf("ratio template-open-scaling %.2f\n", median(openLarge) / median(openSmall));
    std::printf("ratio template-save-scaling %.2f\n", median(saveLarge) / median(saveSmall));
    return 0;
}
