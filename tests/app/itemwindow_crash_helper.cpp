// Opens the first item of a freshly imported feed in its window, edits its title, lets the
// autosave fire on a manual clock and then dies without a word, as a crash does. Prints the
// item's identifier first.
#include "ApplicationLauncher.h"

#include "itemeditor/NVLItemWindowManager.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedItem.h"
#include "platform/foundation/ManualClock.h"

#include <QApplication>

#include <csignal>
#include <cstdio>

using namespace std::chrono_literals;

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Nivolo"));
    QApplication::setOrganizationDomain(QStringLiteral("corvantine.com"));
    nvl::ManualClock clock;
    ApplicationLauncher launcher;
    launcher.itemWindowClock = &clock;
    auto delegate = launcher.launch();
    if (!delegate) {
        return 2;
    }
    NVLLibraryController* window = delegate->libraryController();
    window->importFeedFiles({QUrl::fromLocalFile(QStringLiteral(NIVOLO_TEST_DATA_DIR "/app/three-items.xml"))});
    if (!window->selectedFeed() || !launcher.currentManager().saveLibrary()) {
        return 3;
    }
    NVLFeedItem* item = window->selectedFeed()->items().first();
    std::printf("%s\n", qPrintable(item->identifier()));
    std::fflush(stdout);
    delegate->itemWindowManager()->openWindowForItem(item);
    NVLItemWindowController* opened = delegate->itemWindowManager()->windowControllerForItem(item, false);
    opened->item()->setTitle(QStringLiteral("Tides after the storm"));
    QCoreApplication::processEvents();
    clock.advance(6s);
    std::raise(SIGKILL);
    return 4;
}
