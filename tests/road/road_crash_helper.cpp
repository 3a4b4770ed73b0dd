// The application in a process of its own, walked as a person walks it, which the road test kills
// (SIGKILL) as a crash ends it. On the library the test left: Item ▸ New Item, the audio chosen
// through the enclosure's commands (the file dialog answered), a description typed, then the
// title typed into its field, which is not left. Its item windows run on a manual clock: seven
// seconds pass, the autosave writes the window's work, and the helper prints "autosaved" and the
// item's identifier, then waits for its end.
//
//   road_crash_helper AUDIO TITLE DESCRIPTION
#include "RoadApplication.h"
#include "RoadFinder.h"

#include "itemeditor/NVLItemWindowController.h"
#include "itemeditor/NVLItemWindowManager.h"
#include "model/feed/NVLFeedItem.h"
#include "platform/foundation/ManualClock.h"
#include "widgets/WindowExtensions.h"

#include <QApplication>
#include <QFileInfo>

#include <cstdio>

using namespace std::chrono_literals;

namespace {

// Why the walk stopped, and an exit status of its own.
int stopped(int status)
{
    std::fprintf(stderr, "road_crash_helper: %s\n", qPrintable(RoadFinder::lastFailure()));
    return status;
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    QApplication application(argc, argv);
    QApplication::setStyle(QStringLiteral("Fusion"));
    QApplication::setApplicationName(QStringLiteral("Nivolo"));
    QApplication::setOrganizationDomain(QStringLiteral("corvantine.com"));
    WindowExtensions::returnFocusAfterDialogs(&application);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 4) {
        return 2;
    }
    const QString audio = arguments.at(1);
    const QString title = arguments.at(2);
    const QString description = arguments.at(3);

    nvl::ManualClock clock;
    RoadApplication road;
    road.launcher().itemWindowClock = &clock;
    auto delegate = road.launch();
    if (!delegate) {
        return 3;
    }
    QWidget* library = delegate->libraryController();
    if (!RoadFinder::chooseMenu({QStringLiteral("Item"), QStringLiteral("New Item")}, library)) {
        return stopped(4);
    }
    QWidget* window = RoadFinder::waitForWindow(QStringLiteral("Untitled — Draft"));
    if (!window) {
        return stopped(4);
    }
    {
        const auto dialog = RoadFinder::answerFileDialog(audio);
        if (!RoadFinder::chooseFromPopup(RoadFinder::find(QStringLiteral("Enclosure Commands"), window),
                                         {QStringLiteral("Choose File to Upload…")}) ||
            !RoadFinder::waitForAnswer(dialog) || !RoadFinder::find(QFileInfo(audio).fileName(), window)) {
            return stopped(5);
        }
    }
    if (!RoadFinder::click(QStringLiteral("Item Description"), window)) {
        return stopped(6);
    }
    QTest::keyClicks(QApplication::focusWidget(), description);
    // Typed, and the field not left.
    if (!RoadFinder::click(QStringLiteral("Title"), window)) {
        return stopped(7);
    }
    QTest::keyClicks(QApplication::focusWidget(), title);
    QCoreApplication::processEvents();
    clock.advance(7s);
    QCoreApplication::processEvents();
    auto* item = qobject_cast<NVLItemWindowController*>(window);
    if (!item) {
        return 8;
    }
    std::printf("autosaved %s\n", qPrintable(item->originalItem()->identifier()));
    std::fflush(stdout);
    // Until the test kills the process.
    for (;;) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
}
