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
//   upload-file FILE      opens the first item, Enclosure Commands ▸ Choose File to Upload…, FILE
//                         typed into the file dialog; once the upload line shows a duration prints
//                         the line, saves with Ctrl+S, prints "saved" and quits as a person does.
#include "ApplicationLauncher.h"
#include "ItemWindowInput.h"

#include "app/NVLItemsController.h"
#include "itemeditor/NVLItemUploadEnclosureViewController.h"
#include "itemeditor/NVLItemWindowManager.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedItem.h"
#include "model/feed/NVLItemViewSettings.h"
#include "platform/foundation/ManualClock.h"

#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QListView>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>
#include <QToolButton>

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

// The file chosen through the item's enclosure commands and the file dialog, as a person does;
// the upload line once it shows a duration, else empty.
QString chooseFileToUpload(NVLItemWindowController* window, const QString& file)
{
    QToolButton* commands = nullptr;
    for (QToolButton* button : window->findChildren<QToolButton*>(QStringLiteral("enclosureURLPopUpButton"))) {
        if (button->isVisible()) {
            commands = button;
        }
    }
    if (!commands) {
        qWarning("no commands button");
        return QString();
    }
    // The menu runs its own loop: its entry is clicked from inside it.
    QTimer::singleShot(200, [] {
        QAction* entry = nullptr;
        if (QMenu* menu = ItemWindowInput::shownMenuWith(QStringLiteral("Choose File to Upload…"), &entry)) {
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(entry).center());
        }
    });
    QTest::mouseClick(commands, Qt::LeftButton);
    QFileDialog* dialog = nullptr;
    if (!QTest::qWaitFor(
            [&] {
                return (dialog = window->findChild<QFileDialog*>(QStringLiteral("enclosureFileDialog"))) &&
                       dialog->isVisible();
            },
            10000)) {
        qWarning("no file dialog");
        return QString();
    }
    auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    if (!name) {
        return QString();
    }
    // The dialog may clear its field as its folder loads: typed again until it takes the file.
    QPointer<QFileDialog> open(dialog);
    for (int attempt = 0; attempt < 5 && open && open->isVisible(); ++attempt) {
        QTest::keyClick(name, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(name, file);
        QTest::qWait(100);
        if (!open || name->text() != file) {
            continue;
        }
        if (QWidget* popup = QApplication::activePopupWidget()) {
            QTest::keyClick(popup, Qt::Key_Escape);
        }
        QTest::keyClick(name, Qt::Key_Return);
        (void)QTest::qWaitFor([&] { return !open || !open->isVisible(); }, 500);
    }
    if (open && open->isVisible()) {
        qWarning("the file dialog stayed open");
        return QString();
    }
    NVLItemUploadEnclosureViewController* upload = nullptr;
    static const QRegularExpression duration(QStringLiteral("\\d+:\\d\\d$"));
    if (!QTest::qWaitFor(
            [&] {
                upload = window->findChild<NVLItemUploadEnclosureViewController*>();
                return upload && upload->isVisible() && duration.match(upload->summaryLabel()->text()).hasMatch();
            },
            20000)) {
        qWarning("no duration: %s", upload ? qPrintable(upload->summaryLabel()->text()) : "no upload editor");
        return QString();
    }
    return upload->summaryLabel()->text();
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
    if (mode == QLatin1String("upload-file")) {
        // The feed's item fields show the enclosure (a setting of the feed, made before this path).
        library->selectedFeed()->itemViewSettings()->setEnclosure(true);
        if (!launcher.currentManager().saveLibrary()) {
            return 3;
        }
    }
    const bool newEpisode = mode.startsWith(QLatin1String("new-episode"));
    NVLItemWindowController* window = newEpisode ? newItem(library, windows) : openFirstItem(library, windows);
    QLineEdit* titleEdit = window ? ItemWindowInput::rowField(window, QStringLiteral("title")) : nullptr;
    QWidget* description = window ? ItemWindowInput::descriptionEditor(window) : nullptr;
    if (!titleEdit || !description) {
        return 5;
    }
    if (mode == QLatin1String("upload-file")) {
        const QString line = chooseFileToUpload(window, title);
        if (line.isEmpty()) {
            return 6;
        }
        say(line);
        window->activateWindow();
        if (!QTest::qWaitForWindowActive(window)) {
            return 7;
        }
        QTest::keyClick(window->focusWidget() ? window->focusWidget() : window, Qt::Key_S, Qt::ControlModifier);
        if (!QTest::qWaitFor([window] { return !window->isWindowModified(); }, 10000)) {
            return 7;
        }
        say(QStringLiteral("saved"));
        return launcher.quit(*delegate) ? 0 : 8;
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
