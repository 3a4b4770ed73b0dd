// The application in a process of its own, walked as a person walks it, which the road test kills
// (SIGKILL) as a crash ends it, or lets quit. Its item windows run on a manual clock: seven seconds
// pass and the autosave writes the window's work.
//
//   road_crash_helper AUDIO TITLE DESCRIPTION
//     On the library the test left: Item ▸ New Item, the audio chosen through the enclosure's
//     commands (the file dialog answered), a description typed, then the title typed into its
//     field, which is not left. Once autosaved it prints "autosaved" and the item's identifier,
//     then waits for its end.
//   road_crash_helper discard-draft TITLE TEXT EXTRA quit|wait
//     A new user's standard feed; Item ▸ New Item with TITLE and TEXT, Ctrl+W ▸ Save as Draft ▸
//     Save Draft; the draft opened from the list, EXTRA typed at the end of its description and
//     autosaved, Ctrl+W ▸ Don't Save. Prints "discarded" and the item's identifier, then quits
//     through File ▸ Quit Nivolo (quit) or waits for its end (wait).
//   road_crash_helper windows
//     On the library the test left, once a restored window has had the time to come back: prints
//     "window" and the title of each item window open, then each item of the library as "item",
//     draft or published, and its description; then "end", and quits.
#include "RoadApplication.h"
#include "RoadFinder.h"

#include "app/NVLLibraryController.h"
#include "appcore/ApplicationServices.h"
#include "itemeditor/NVLItemWindowController.h"
#include "model/feed/NVLFeedItem.h"
#include "platform/foundation/ManualClock.h"
#include "platform/store/FetchRequest.h"
#include "platform/store/ManagedObjectContext.h"
#include "widgets/WindowExtensions.h"

#include <QApplication>
#include <QFileInfo>
#include <QTextEdit>

#include <cstdio>

using namespace std::chrono_literals;

namespace {

// Why the walk stopped, and an exit status of its own.
int stopped(int status)
{
    std::fprintf(stderr, "road_crash_helper: %s\n", qPrintable(RoadFinder::lastFailure()));
    return status;
}

[[noreturn]] void waitForTheEnd()
{
    // Until the test kills the process.
    for (;;) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
}

// The application whose item windows run on a manual clock.
struct ClockedRun {
    nvl::ManualClock clock;
    RoadApplication road;
    ClockedRun() { road.launcher().itemWindowClock = &clock; }
};

void printLine(const QString& line)
{
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

int newEpisode(const QString& audio, const QString& title, const QString& description)
{
    ClockedRun run;
    auto delegate = run.road.launch();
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
    run.clock.advance(7s);
    QCoreApplication::processEvents();
    auto* item = qobject_cast<NVLItemWindowController*>(window);
    if (!item) {
        return 8;
    }
    printLine(QStringLiteral("autosaved ") + item->originalItem()->identifier());
    waitForTheEnd();
}

int discardDraftEdit(const QString& title, const QString& text, const QString& extra, bool quit)
{
    ClockedRun run;
    auto delegate = run.road.launch();
    if (!delegate) {
        return 3;
    }
    QWidget* library = delegate->libraryController();
    if (!run.road.createStandardFeed(QStringLiteral("Harbour Log"), QStringLiteral("https://harbour.example.org/"),
                                     QStringLiteral("What the harbour saw."))) {
        return stopped(4);
    }
    QWidget* window = RoadApplication::newItem(library, title);
    if (!window || !RoadFinder::click(QStringLiteral("Item Description"), window)) {
        return stopped(5);
    }
    QTest::keyClicks(QApplication::focusWidget(), text);
    if (!RoadFinder::press(QKeySequence(QStringLiteral("Ctrl+W")), window) ||
        !RoadFinder::setChecked(QStringLiteral("Save as Draft"), true) ||
        !RoadFinder::answerMessageBox(QStringLiteral("Save Draft"), QStringLiteral("save this item")) ||
        !RoadFinder::waitUntilClosed(window) || !RoadFinder::clickItem(title, library, 2)) {
        return stopped(6);
    }
    window = RoadFinder::waitForWindow(title + QStringLiteral(" — Draft"));
    auto* description = window ? RoadFinder::find<QTextEdit>(QStringLiteral("Item Description"), window) : nullptr;
    auto* controller = qobject_cast<NVLItemWindowController*>(window);
    if (!description || !controller || !RoadFinder::click(description)) {
        return stopped(7);
    }
    const QString identifier = controller->originalItem()->identifier();
    QTest::keyClick(description, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(description, extra);
    QCoreApplication::processEvents();
    run.clock.advance(7s);
    QCoreApplication::processEvents();
    if (!RoadFinder::press(QKeySequence(QStringLiteral("Ctrl+W")), window) ||
        !RoadFinder::answerMessageBox(QStringLiteral("Don't Save"), QStringLiteral("save this item")) ||
        !RoadFinder::waitUntilClosed(window)) {
        return stopped(8);
    }
    printLine(QStringLiteral("discarded ") + identifier);
    if (!quit) {
        waitForTheEnd();
    }
    if (!RoadFinder::chooseMenu({QStringLiteral("File"), QStringLiteral("Quit Nivolo")}, library)) {
        return stopped(9);
    }
    return QTest::qWaitFor([&run] { return run.road.launcher().hasExited(); }, 10000) ? 0 : 10;
}

int reportWindows()
{
    RoadApplication road;
    auto delegate = road.launch();
    if (!delegate) {
        return 3;
    }
    // Given the time a restored window takes to come back.
    QTest::qWait(1000);
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (qobject_cast<NVLItemWindowController*>(window) && window->isVisible()) {
            printLine(QStringLiteral("window ") + window->windowTitle());
        }
    }
    // Every item the library holds, whichever feed the window shows.
    nvl::ManagedObjectContext* context = road.launcher().currentServices().libraryManager().mainContext();
    const auto items = context ? context->fetch(nvl::FetchRequest(NVLFeedItem::entityName()))
                               : nvl::Result<QList<nvl::ManagedObject*>>(QList<nvl::ManagedObject*>());
    for (nvl::ManagedObject* object : items ? *items : QList<nvl::ManagedObject*>()) {
        if (const auto* item = dynamic_cast<const NVLFeedItem*>(object)) {
            printLine(QStringLiteral("item %1 %2")
                          .arg(item->isDraft() ? QStringLiteral("draft") : QStringLiteral("published"),
                               item->descriptionText().simplified()));
        }
    }
    printLine(QStringLiteral("end"));
    return road.quit(*delegate) ? 0 : 10;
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
    if (arguments.size() == 6 && arguments.at(1) == u"discard-draft") {
        return discardDraftEdit(arguments.at(2), arguments.at(3), arguments.at(4), arguments.at(5) == u"quit");
    }
    if (arguments.size() == 2 && arguments.at(1) == u"windows") {
        return reportWindows();
    }
    if (arguments.size() == 4) {
        return newEpisode(arguments.at(1), arguments.at(2), arguments.at(3));
    }
    return 2;
}
