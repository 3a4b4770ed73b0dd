// The application in a process of its own, as `nivolo` runs it, which ends without a word
// (SIGKILL) the way a crash ends it. Item windows run on a manual clock, so that "seven seconds
// later" is a step of the helper, not a wait.
//
// Without an argument: imports a fresh feed, edits the first item's title in the model, lets the
// autosave fire and dies; prints the item's identifier first.
//
// With a mode, on the library the test left (its feed selected at its quit), driven by the keys
// and clicks a person uses:
//   save-title TITLE      prints "ready", waits for a line on its input (the test reads the store
//                         from outside meanwhile), opens the feed's first item with Return, types
//                         TITLE into its Title field, saves with Ctrl+S, prints "saved <item>" and
//                         waits to be killed.
//   type-title TITLE      opens the first item, types TITLE into its Title field and stays in it;
//                         seven seconds; prints the item's identifier and dies.
//   new-episode TITLE     New Item (Ctrl+Alt+N); types a description, an enclosure address and
//                         type, and TITLE, staying in the Title field; seven seconds; prints the
//                         item's identifier and dies.
//   new-episode-at-once   New Item; types a title; prints the identifier and dies before any
//                         autosave.
#include "ApplicationLauncher.h"
#include "ItemWindowInput.h"

#include "app/NVLItemsController.h"
#include "itemeditor/NVLItemWindowManager.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedItem.h"
#include "platform/foundation/ManualClock.h"

#include <QApplication>
#include <QListView>

#include <csignal>
#include <cstdio>

#include <poll.h>
#include <unistd.h>

using namespace std::chrono_literals;
using ItemWindowInput::typeInto;

namespace {

void say(const QString& line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

[[noreturn]] void die()
{
    std::raise(SIGKILL);
    std::abort();
}

// A line on the input, while the application goes on running.
bool waitForInputLine()
{
    pollfd input{STDIN_FILENO, POLLIN, 0};
    while (::poll(&input, 1, 0) == 0) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        ::usleep(10000);
    }
    char byte = 0;
    while (::read(STDIN_FILENO, &byte, 1) == 1) {
        if (byte == '\n') {
            return true;
        }
    }
    return false;
}

// The window that the press opened: the one item window there is.
NVLItemWindowController* openedWindow(NVLItemWindowManager* windows)
{
    if (!QTest::qWaitFor([windows] { return windows->numberOfWindows() == 1; }, 10000)) {
        return nullptr;
    }
    NVLItemWindowController* window = windows->windowControllers().first();
    return QTest::qWaitForWindowExposed(window) ? window : nullptr;
}

NVLItemWindowController* openFirstItem(NVLLibraryController* library, NVLItemWindowManager* windows)
{
    auto* list = library->findChild<QListView*>(QStringLiteral("itemsList"));
    if (!list || !QTest::qWaitFor([list] { return list->model()->rowCount() > 0; }, 10000)) {
        return nullptr;
    }
    const QRect first = list->visualRect(list->model()->index(0, 0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, first.center());
    QTest::keyClick(list, Qt::Key_Return);
    return openedWindow(windows);
}

NVLItemWindowController* newItem(NVLLibraryController* library, NVLItemWindowManager* windows)
{
    library->activateWindow();
    if (!QTest::qWaitForWindowActive(library)) {
        return nullptr;
    }
    QTest::keyClick(library, Qt::Key_N, Qt::ControlModifier | Qt::AltModifier);
    return openedWindow(windows);
}

int runModelEdit(NVLLibraryController* library, ApplicationLauncher& launcher, NVLItemWindowManager* windows,
                 nvl::ManualClock& clock)
{
    library->importFeedFiles({QUrl::fromLocalFile(QStringLiteral(NIVOLO_TEST_DATA_DIR "/app/three-items.xml"))});
    if (!library->selectedFeed() || !launcher.currentManager().saveLibrary()) {
        return 3;
    }
    NVLFeedItem* item = library->selectedFeed()->items().first();
    say(item->identifier());
    windows->openWindowForItem(item);
    NVLItemWindowController* opened = windows->windowControllerForItem(item, false);
    opened->item()->setTitle(QStringLiteral("Tides after the storm"));
    QCoreApplication::processEvents();
    clock.advance(6s);
    die();
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Nivolo"));
    QApplication::setOrganizationDomain(QStringLiteral("corvantine.com"));
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    const QString mode = arguments.value(0);
    const QString title = arguments.value(1);
    nvl::ManualClock clock;
    ApplicationLauncher launcher;
    launcher.itemWindowClock = &clock;
    auto delegate = launcher.launch();
    if (!delegate) {
        return 2;
    }
    NVLLibraryController* library = delegate->libraryController();
    NVLItemWindowManager* windows = delegate->itemWindowManager();
    if (mode.isEmpty()) {
        return runModelEdit(library, launcher, windows, clock);
    }
    if (!library->selectedFeed()) {
        return 3;
    }
    if (mode == QLatin1String("save-title")) {
        say(QStringLiteral("ready"));
        if (!waitForInputLine()) {
            return 4;
        }
    }
    const bool newEpisode = mode.startsWith(QLatin1String("new-episode"));
    NVLItemWindowController* window = newEpisode ? newItem(library, windows) : openFirstItem(library, windows);
    QLineEdit* titleEdit = window ? ItemWindowInput::rowField(window, QStringLiteral("title")) : nullptr;
    QWidget* description = window ? ItemWindowInput::descriptionEditor(window) : nullptr;
    if (!titleEdit || !description) {
        return 5;
    }
    if (mode == QLatin1String("new-episode")) {
        typeInto(description, QStringLiteral("Low water at the pier, and the storm that moved the sand."));
        QLineEdit* enclosure = nullptr;
        for (QLineEdit* field : window->findChildren<QLineEdit*>(QStringLiteral("enclosureURLField"))) {
            if (field->isVisible()) {
                enclosure = field;
            }
        }
        if (!enclosure) {
            return 6;
        }
        typeInto(enclosure, QStringLiteral("https://example.org/tides/episode-3.mp3"));
        auto* type = enclosure->parentWidget()->findChild<QLineEdit*>(QStringLiteral("enclosureTypeField"));
        if (!type) {
            return 6;
        }
        typeInto(type, QStringLiteral("audio/mpeg"));
        QTest::keyClick(type, Qt::Key_Tab);
    }
    typeInto(titleEdit, mode == QLatin1String("new-episode-at-once") ? QStringLiteral("A crashed episode") : title);
    say(window->originalItem()->identifier());
    if (mode == QLatin1String("save-title")) {
        if (!QTest::qWaitForWindowActive(window)) {
            return 7;
        }
        QTest::keyClick(titleEdit, Qt::Key_S, Qt::ControlModifier);
        if (!QTest::qWaitFor([window] { return !window->isWindowModified(); }, 10000)) {
            return 7;
        }
        say(QStringLiteral("saved"));
        // Until the test kills the process.
        for (;;) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        }
    }
    if (mode != QLatin1String("new-episode-at-once")) {
        QCoreApplication::processEvents();
        clock.advance(7s);
        QCoreApplication::processEvents();
    }
    die();
}
