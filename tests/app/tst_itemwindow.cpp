#include "../platform/media/MediaFixtures.h"
#include "ApplicationLauncher.h"
#include "ItemWindowInput.h"
#include "NivoloProcess.h"
#include "ProcessLocks.h"
#include "app/NVLAppCommands.h"

#include "app/NVLItemsController.h"
#include "app/NVLSidebarController.h"
#include "appcore/LibraryWindowCommands.h"
#include "editors/NVLEditorHTMLTextView.h"
#include "editors/NVLFormatBarController.h"
#include "itemeditor/NVLItemEditTemplateController.h"
#include "itemeditor/NVLItemTemplateRows.h"
#include "itemeditor/NVLItemUploadEnclosureViewController.h"
#include "itemeditor/NVLItemWindowManager.h"
#include "itemeditorcore/ItemWindowDefaults.h"
#include "model/LibraryLocations.h"
#include "model/extensions/NVLPodcastItemAttributes.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedItem.h"
#include "model/feed/NVLFeedSettings.h"
#include "model/feed/NVLItemDefaultValues.h"
#include "model/feed/NVLItemEnclosure.h"
#include "model/feed/NVLItemSettings.h"
#include "model/publishing/NVLItemEnclosureUpload.h"
#include "platform/foundation/ManualClock.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/plist/PropertyListSerialization.h"
#include "widgets/NVLItemEditorErrorPopoverController.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>
#include <QToolButton>

using ItemWindowInput::typeInto;
using LibraryWindowCommands::Command;
using namespace std::chrono_literals;

// The item windows in the running application: opened from the library window, edited, saved,
// closed, deleted with their items, written at quit and opened again at the next launch.
class ItemWindowTest final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The answers a test scripted end with it.
    void cleanup() { m_launcher.interaction().alertAnswers.clear(); }
    void returnOpensTheSelectionAndTenItemsAskFirst();
    void newItemClosedWithoutSavingIsDeleted();
    void saveReachesTheLibrary();
    void applicationMenusReachTheApplication();
    void deletingTheItemClosesItsWindow();
    void droppedFileOpensItsDraft_data();
    void droppedFileOpensItsDraft();
    void quitKeepsTheEditAndRelaunchReopensTheWindow();
    void uploadLineKeepsItsDurationAfterRelaunch();
    void unwritableAutosaveKeepsTheApplicationRunning();
    void crashKeepsTheAutosavedEdit();
    void outsideReadLosesNoSavedEdit();
    void crashReopensTheWindowWithItsWork_data();
    void crashReopensTheWindowWithItsWork();
    void crashedEpisodeUsesUpNoNumber();
    void importedItemKeepsItsDateWhenEdited();
    void modeChangeWithoutTypingChangesNothing();
    void templateDefaultThatBreaksARuleStaysInTheSheet();

private:
    // Imports the three-item feed and selects it; its items in order.
    static QList<NVLFeedItem*> importFeed(NVLLibraryController* window)
    {
        window->importFeedFiles({QUrl::fromLocalFile(QStringLiteral(NIVOLO_TEST_DATA_DIR "/app/three-items.xml"))});
        return window->selectedFeed() ? window->selectedFeed()->items() : QList<NVLFeedItem*>();
    }
    // Opens the item's window; its controller.
    static NVLItemWindowController* openWindow(NVLItemWindowManager* windows, NVLFeedItem* item)
    {
        windows->openWindowForItem(item);
        return windows->windowControllerForItem(item, false);
    }
    // The item selected in the list and opened with Return; its window once it shows.
    static NVLItemWindowController* openWithReturn(NVLAppDelegate& delegate, NVLFeedItem* item)
    {
        delegate.libraryController()->itemsController()->selectItems({item});
        pressReturnInList(delegate.libraryController());
        NVLItemWindowController* opened = delegate.itemWindowManager()->windowControllerForItem(item, false);
        return opened && QTest::qWaitForWindowExposed(opened) ? opened : nullptr;
    }
    static QListView* itemsList(NVLLibraryController* window)
    {
        return window->findChild<QListView*>(QStringLiteral("itemsList"));
    }
    static void pressReturnInList(NVLLibraryController* window)
    {
        QListView* list = itemsList(window);
        list->setFocus();
        QTest::keyClick(list, Qt::Key_Return);
    }
    static QMessageBox* waitForBox(QWidget* window, const QString& name)
    {
        QMessageBox* box = nullptr;
        (void)QTest::qWaitFor([&] {
            box = window->findChild<QMessageBox*>(name);
            return box && box->isVisible();
        });
        return box;
    }
    static void clickButton(QMessageBox* box, const QString& title)
    {
        for (QAbstractButton* button : box->buttons()) {
            if (button->text() == title) {
                button->click();
                return;
            }
        }
        QFAIL(qPrintable(QStringLiteral("No button %1").arg(title)));
    }
    // Imports the feed file of the app fixtures and quits: the next launch is a library's second.
    bool prepareLibrary(const QString& fixture)
    {
        auto delegate = launch();
        if (!delegate) {
            return false;
        }
        delegate->libraryController()->importFeedFiles(
            {QUrl::fromLocalFile(QStringLiteral(NIVOLO_TEST_DATA_DIR "/app/") + fixture)});
        return delegate->libraryController()->selectedFeed() && quit(*delegate);
    }
    // The crash helper in the mode, started; it shares the test's private folders.
    static std::unique_ptr<QProcess> startHelper(const QStringList& arguments)
    {
        auto helper = std::make_unique<QProcess>();
        helper->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        helper->start(QStringLiteral(NIVOLO_CRASH_HELPER), arguments);
        return helper;
    }
    // The next line the helper prints; empty when it ends first.
    static QString helperLine(QProcess& helper)
    {
        while (!helper.canReadLine()) {
            if (!helper.waitForReadyRead(60000)) {
                return QString();
            }
        }
        return QString::fromUtf8(helper.readLine()).trimmed();
    }
    // Runs the helper in a mode that dies on its own; the identifier it printed, or empty when it
    // did not die as a crash does.
    static QString crashHelper(const QStringList& arguments)
    {
        const std::unique_ptr<QProcess> helper = startHelper(arguments);
        const QString identifier = helperLine(*helper);
        if (!helper->waitForFinished(60000) || helper->exitStatus() != QProcess::CrashExit) {
            qWarning("The helper ended with status %d", helper->exitCode());
            return QString();
        }
        return identifier;
    }
    NVLFeedItem* itemWithIdentifier(const QString& identifier) const
    {
        return dynamic_cast<NVLFeedItem*>(NVLLibraryObject::libraryObjectForEntityName(
            NVLFeedItem::entityName(), m_launcher.currentManager().mainContext(), identifier));
    }
    // The autosave file written for the item, wherever its feed's folder is.
    static QString autosaveFileOf(const QString& identifier)
    {
        QDirIterator files(LibraryLocations::autosaveFolderURL().toLocalFile(), {identifier}, QDir::Files,
                           QDirIterator::Subdirectories);
        return files.hasNext() ? files.next() : QString();
    }
    // Ctrl+S in the window; a new item's questions (a draft into the feed, no link or description)
    // answered as a person saving it into the feed does.
    void saveWithKeys(NVLItemWindowController* window)
    {
        for (const char* question : {"saveDraftToFeedAlert", "linkEmptyAlert", "descriptionEmptyAlert"}) {
            m_launcher.interaction().alertAnswers.insert(QLatin1String(question), {0, false});
        }
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window));
        QWidget* target = window->focusWidget() ? window->focusWidget() : window;
        QTest::keyClick(target, Qt::Key_S, Qt::ControlModifier);
    }
    // New Item from the library window's keys; the window it opened.
    static NVLItemWindowController* newItemWithKeys(NVLAppDelegate& delegate)
    {
        NVLItemWindowManager* windows = delegate.itemWindowManager();
        const QList<NVLItemWindowController*> before = windows->windowControllers();
        delegate.libraryController()->activateWindow();
        if (!QTest::qWaitForWindowActive(delegate.libraryController())) {
            return nullptr;
        }
        QTest::keyClick(delegate.libraryController(), Qt::Key_N, Qt::ControlModifier | Qt::AltModifier);
        for (NVLItemWindowController* controller : windows->windowControllers()) {
            if (!before.contains(controller)) {
                return controller;
            }
        }
        return nullptr;
    }
    std::unique_ptr<NVLAppDelegate> launch() { return m_launcher.launch(); }
    bool quit(NVLAppDelegate& delegate) { return m_launcher.quit(delegate); }

    ApplicationLauncher m_launcher;
};

void ItemWindowTest::returnOpensTheSelectionAndTenItemsAskFirst()
{
    auto delegate = launch();
    QVERIFY(delegate);
    NVLLibraryController* window = delegate->libraryController();
    NVLItemWindowManager* windows = delegate->itemWindowManager();
    const QList<NVLFeedItem*> items = importFeed(window);
    QCOMPARE(items.size(), 3);
    window->itemsController()->selectItems({items.first()});
    pressReturnInList(window);
    QCOMPARE(windows->numberOfWindows(), 1);
    NVLItemWindowController* opened = windows->windowControllerForItem(items.first(), false);
    QVERIFY(opened);
    QVERIFY(QTest::qWaitForWindowExposed(opened));
    QCOMPARE(opened->windowTitle(), QStringLiteral("Tides for the week[*]"));
    QVERIFY(!opened->isWindowModified());
    // Opening again shows the same window.
    pressReturnInList(window);
    QCOMPARE(windows->numberOfWindows(), 1);

    // Ten and more ask first.
    NVLFeed* feed = window->selectedFeed();
    for (int number = 0; number < 7; ++number) {
        feed->addNewItemAsDraft(false)->setTitle(QStringLiteral("Tide table %1").arg(number));
    }
    QVERIFY(m_launcher.currentManager().saveLibrary());
    QTRY_COMPARE(itemsList(window)->model()->rowCount(), 10);
    window->itemsController()->selectItems(feed->items());
    pressReturnInList(window);
    QMessageBox* box = waitForBox(window, QStringLiteral("openItemsAlert"));
    QVERIFY(box);
    QCOMPARE(box->text(), QStringLiteral("Are you sure you want to open these 10 items?"));
    clickButton(box, QStringLiteral("Cancel"));
    QTRY_VERIFY(!window->findChild<QMessageBox*>(QStringLiteral("openItemsAlert")));
    QCOMPARE(windows->numberOfWindows(), 1);
    pressReturnInList(window);
    box = waitForBox(window, QStringLiteral("openItemsAlert"));
    QVERIFY(box);
    clickButton(box, QStringLiteral("Open"));
    QTRY_COMPARE(windows->numberOfWindows(), 10);

    // Closing all of them, none edited, asks nothing.
    std::optional<bool> closed;
    windows->closeAllWindowsWithCompletionHandler([&closed](bool all) { closed = all; });
    QTRY_VERIFY(closed.has_value());
    QVERIFY(*closed);
    QCOMPARE(windows->numberOfWindows(), 0);
    QVERIFY(quit(*delegate));
}

void ItemWindowTest::newItemClosedWithoutSavingIsDeleted()
{
    auto delegate = launch();
    QVERIFY(delegate);
    NVLLibraryController* window = delegate->libraryController();
    NVLItemWindowManager* windows = delegate->itemWindowManager();
    QCOMPARE(importFeed(window).size(), 3);
    NVLFeed* feed = window->selectedFeed();
    QVERIFY(window->action(Command::NewItem)->isEnabled());

    // Untouched: it closes at once and the draft goes.
    window->action(Command::NewItem)->trigger();
    QCOMPARE(windows->numberOfWindows(), 1);
    NVLItemWindowController* opened = windows->windowControllers().first();
    QVERIFY(opened->deleteItemOnClose());
    // A new item is a draft: the subtitle says so.
    QCOMPARE(opened->windowTitle(), QStringLiteral("Untitled — Draft[*]"));
    QCOMPARE(feed->items().size(), 4);
    opened->performClose();
    QTRY_COMPARE(feed->items().size(), 3);
    QCOMPARE(windows->numberOfWindows(), 0);

    // Edited and closed with Don't Save: the draft goes with its autosave file and frame.
    window->action(Command::NewItem)->trigger();
    opened = windows->windowControllers().first();
    QVERIFY(QTest::qWaitForWindowExposed(opened));
    opened->item()->setTitle(QStringLiteral("Spring tides"));
    QTRY_VERIFY(opened->isWindowModified());
    QCOMPARE(opened->windowTitle(), QStringLiteral("Spring tides — Draft[*]"));
    QVERIFY(opened->session().autosaveItem());
    const QString autosaveFile = opened->item()->autosaveFileURL().toLocalFile();
    const QString frameKey = ItemWindowDefaults::frameKey(opened->item()->identifier());
    QVERIFY(QFileInfo::exists(autosaveFile));
    m_launcher.interaction().alertAnswers.insert(QStringLiteral("saveDraftAlert"), {2, false});
    opened->performClose();
    QTRY_COMPARE(feed->items().size(), 3);
    QCOMPARE(windows->numberOfWindows(), 0);
    QCOMPARE(m_launcher.interaction().alertsShown.last().name, QStringLiteral("saveDraftAlert"));
    // A new item is proposed for the feed: the box starts unticked.
    QVERIFY(!m_launcher.interaction().alertsShown.last().checkBoxChecked);
    QVERIFY(!QFileInfo::exists(autosaveFile));
    QVERIFY(!nvl::UserDefaults::standardUserDefaults().value(frameKey).isValid());
    m_launcher.interaction().alertAnswers.clear();
    QVERIFY(quit(*delegate));
}

void ItemWindowTest::saveReachesTheLibrary()
{
    auto delegate = launch();
    QVERIFY(delegate);
    NVLLibraryController* window = delegate->libraryController();
    NVLItemWindowManager* windows = delegate->itemWindowManager();
    const QList<NVLFeedItem*> items = importFeed(window);
    NVLItemWindowController* opened = openWindow(windows, items.at(1));
    QVERIFY(QTest::qWaitForWindowExposed(opened));
    opened->item()->setTitle(QStringLiteral("The ferry timetable changes again"));
    QTRY_VERIFY(opened->isWindowModified());
    auto* save = opened->findChild<QAction*>(QStringLiteral("saveDocument"));
    QVERIFY(save);
    QCOMPARE(save->shortcut(), QKeySequence(QStringLiteral("Ctrl+S")));
    save->trigger();
    QCOMPARE(items.at(1)->title(), QStringLiteral("The ferry timetable changes again"));
    QVERIFY(!m_launcher.currentManager().mainContext()->hasChanges());
    QTRY_VERIFY(!opened->isWindowModified());
    // Undo after the save takes the edit back in the window (and marks it edited again).
    auto* undo = opened->findChild<QAction*>(QStringLiteral("undo"));
    QVERIFY(undo->isEnabled());
    undo->trigger();
    QCOMPARE(opened->item()->title(), QStringLiteral("The ferry timetable changes"));
    QTRY_VERIFY(opened->isWindowModified());
    // Revert to Saved, answered Revert: as stored again, nothing left to undo.
    m_launcher.interaction().alertAnswers.insert(QStringLiteral("revertItemAlert"), {0, false});
    opened->findChild<QAction*>(QStringLiteral("revertDocumentToSaved"))->trigger();
    QTRY_COMPARE(opened->item()->title(), QStringLiteral("The ferry timetable changes again"));
    QVERIFY(!opened->session().undoManager()->canUndo());
    QTRY_VERIFY(!opened->isWindowModified());
    m_launcher.interaction().alertAnswers.clear();
    opened->performClose();
    QTRY_COMPARE(windows->numberOfWindows(), 0);
    QVERIFY(quit(*delegate));
}

// An item window ends its menu bar with the library window's Window and Help menus, whose commands
// reach the application from there too.
void ItemWindowTest::applicationMenusReachTheApplication()
{
    auto delegate = launch();
    QVERIFY(delegate);
    NVLLibraryController* window = delegate->libraryController();
    NVLItemWindowManager* windows = delegate->itemWindowManager();
    const QList<NVLFeedItem*> items = importFeed(window);
    NVLItemWindowController* opened = openWindow(windows, items.first());
    QVERIFY(QTest::qWaitForWindowExposed(opened));
    const auto names = [](const QMenu* menu) {
        QStringList found;
        for (const QAction* action : menu->actions()) {
            found.append(action->isSeparator() ? QStringLiteral("-") : action->objectName());
        }
        return found;
    };
    for (const QString& menuName : {QStringLiteral("windowMenu"), QStringLiteral("helpMenu")}) {
        const auto* own = opened->menuBar()->findChild<QMenu*>(menuName);
        const auto* library = window->menuBar()->findChild<QMenu*>(menuName);
        QVERIFY2(own && library, qPrintable(menuName));
        QCOMPARE(names(own), names(library));
    }
    QCOMPARE(opened->menuBar()->actions().last()->menu()->objectName(), QStringLiteral("helpMenu"));
    auto* preferences = opened->menuBar()->findChild<QAction*>(NVLAppCommands::ShowPreferences);
    QVERIFY(preferences);
    QCOMPARE(preferences->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Comma));
    QTRY_VERIFY(preferences->isEnabled());
    preferences->trigger();
    QTRY_VERIFY(delegate->appCommands()->preferencesWindow() &&
                delegate->appCommands()->preferencesWindow()->isVisible());
    delegate->appCommands()->preferencesWindow()->close();
    opened->performClose();
    QTRY_COMPARE(windows->numberOfWindows(), 0);
    QVERIFY(quit(*delegate));
}

void ItemWindowTest::deletingTheItemClosesItsWindow()
{
    auto delegate = launch();
    QVERIFY(delegate);
    NVLLibraryController* window = delegate->libraryController();
    NVLItemWindowManager* windows = delegate->itemWindowManager();
    const QList<NVLFeedItem*> items = importFeed(window);
    NVLFeedItem* item = items.at(2);
    NVLItemWindowController* opened = openWindow(windows, item);
    QVERIFY(QTest::qWaitForWindowExposed(opened));
    opened->item()->setTitle(QStringLiteral("Lighthouse closed"));
    QVERIFY(opened->session().autosaveItem());
    opened->saveFrame();
    const QString autosaveFile = opened->item()->autosaveFileURL().toLocalFile();
    const QString frameKey = ItemWindowDefaults::frameKey(item->identifier());
    QVERIFY(QFileInfo::exists(autosaveFile));
    QVERIFY(nvl::UserDefaults::standardUserDefaults().value(frameKey).isValid());

    // Removed from the library: the window goes without a question, with its frame and file.
    const qsizetype asked = m_launcher.interaction().alertsShown.size();
    window->selectedFeed()->removeAndDeleteItems({item});
    QCOMPARE(windows->numberOfWindows(), 0);
    QCOMPARE(m_launcher.interaction().alertsShown.size(), asked);
    QVERIFY(!QFileInfo::exists(autosaveFile));
    QVERIFY(!nvl::UserDefaults::standardUserDefaults().value(frameKey).isValid());
    QVERIFY(quit(*delegate));
}

void ItemWindowTest::droppedFileOpensItsDraft_data()
{
    QTest::addColumn<bool>("podcast");
    QTest::newRow("plain feed") << false;
    QTest::newRow("podcast") << true;
}

// An MP3 dropped on the items list opens a new item named after the file, whose enclosure editor
// made the file its upload and probed it.
void ItemWindowTest::droppedFileOpensItsDraft()
{
    QFETCH(bool, podcast);
    if (!MediaFixtures::haveTools()) {
        QFAIL("ffmpeg and ffprobe are needed (scripts/install-deps.sh)");
    }
    QTemporaryDir media;
    QVERIFY(media.isValid());
    QVERIFY(MediaFixtures::makeTaggedAudio(QDir(media.path()), QStringLiteral("Lighthouse.mp3"),
                                           QStringLiteral("libmp3lame")));
    const QString path = QDir(media.path()).filePath(QStringLiteral("Lighthouse.mp3"));
    const QJsonObject probed = MediaFixtures::probe(path);

    auto delegate = launch();
    QVERIFY(delegate);
    NVLLibraryController* window = delegate->libraryController();
    NVLItemWindowManager* windows = delegate->itemWindowManager();
    QCOMPARE(importFeed(window).size(), 3);
    if (podcast) {
        window->selectedFeed()->settings()->setUsePodcastsExtension(true);
        window->selectedFeed()->updateForFeedExtensions();
    }
    QMimeData mimeData;
    mimeData.setUrls({QUrl::fromLocalFile(path)});
    QAbstractItemModel* model = itemsList(window)->model();
    QVERIFY(model->dropMimeData(&mimeData, Qt::CopyAction, 0, 0, QModelIndex()));
    QCOMPARE(windows->numberOfWindows(), 1);
    NVLItemWindowController* opened = windows->windowControllers().first();
    QVERIFY(opened->item()->isDraft());
    QVERIFY(opened->deleteItemOnClose());
    QVERIFY(QTest::qWaitForWindowExposed(opened));
    NVLItemEnclosure* enclosure = opened->item()->enclosure();
    QVERIFY(enclosure->upload());
    QCOMPARE(enclosure->upload()->localFileURL(), QUrl::fromLocalFile(path));
    QTRY_COMPARE_WITH_TIMEOUT(enclosure->type(), QStringLiteral("audio/mpeg"), 20000);
    QCOMPARE(enclosure->length(), QFileInfo(path).size());
    // The row shows the upload editor now.
    const QString editorName =
        podcast ? QStringLiteral("podcastEnclosureEditor") : QStringLiteral("uploadEnclosureEditor");
    QWidget* editor = opened->findChild<QWidget*>(editorName);
    QVERIFY(editor);
    QTRY_VERIFY(editor->isVisible());
    if (podcast) {
        // The title was the file's name, so it follows the track name; the duration is ffprobe's.
        QTRY_COMPARE(opened->item()->title(), QStringLiteral("Test Episode"));
        const qint64 duration = qint64(
            probed.value(QStringLiteral("format")).toObject().value(QStringLiteral("duration")).toString().toDouble());
        QCOMPARE(opened->item()->podcastAttributes()->duration(), duration);
    } else {
        QCOMPARE(opened->item()->title(), QStringLiteral("Lighthouse"));
        // The upload editor shows the size, the type and the duration the probe read.
        auto* upload = qobject_cast<NVLItemUploadEnclosureViewController*>(editor);
        QVERIFY(upload);
        QTRY_VERIFY_WITH_TIMEOUT(upload->summaryLabel()->text().endsWith(QStringLiteral("0:05")), 20000);
    }
    opened->closeWithoutAsking();
    QTRY_COMPARE(windows->numberOfWindows(), 0);
    QVERIFY(quit(*delegate));
}

void ItemWindowTest::quitKeepsTheEditAndRelaunchReopensTheWindow()
{
    QString identifier;
    {
        auto delegate = launch();
        QVERIFY(delegate);
        NVLLibraryController* window = delegate->libraryController();
        NVLItemWindowManager* windows = delegate->itemWindowManager();
        const QList<NVLFeedItem*> items = importFeed(window);
        identifier = items.first()->identifier();
        NVLItemWindowController* opened = openWindow(windows, items.first());
        QVERIFY(QTest::qWaitForWindowExposed(opened));
        // Committed a moment before the quit, long before any autosave; quit from the item window.
        opened->item()->setTitle(QStringLiteral("Tides for the weekend"));
        auto* quitAction = opened->findChild<QAction*>(QStringLiteral("terminate"));
        QVERIFY(quitAction);
        QCOMPARE(quitAction->shortcut(), QKeySequence(QKeySequence::Quit));
        quitAction->trigger();
        QTRY_VERIFY(m_launcher.hasExited());
    }
    auto delegate = launch();
    QVERIFY(delegate);
    NVLItemWindowManager* windows = delegate->itemWindowManager();
    QCOMPARE(windows->numberOfWindows(), 1);
    NVLItemWindowController* reopened = windows->windowControllers().first();
    QCOMPARE(reopened->originalItem()->identifier(), identifier);
    QCOMPARE(reopened->originalItem()->title(), QStringLiteral("Tides for the week"));
    QCOMPARE(reopened->item()->title(), QStringLiteral("Tides for the weekend"));
    QVERIFY(QTest::qWaitForWindowExposed(reopened));
    QVERIFY(reopened->isWindowModified());
    // Don't Save throws the edit and its file away.
    m_launcher.interaction().alertAnswers.insert(QStringLiteral("saveChangesAlert"), {2, false});
    const QString autosaveFile = reopened->item()->autosaveFileURL().toLocalFile();
    reopened->performClose();
    QTRY_COMPARE(windows->numberOfWindows(), 0);
    QVERIFY(!QFileInfo::exists(autosaveFile));
    m_launcher.interaction().alertAnswers.clear();
    QVERIFY(quit(*delegate));
}

// An MP3 chosen for the upload of an item in a Standard feed and saved in one run of the
// application: after the relaunch the item's upload line shows the duration it showed before.
void ItemWindowTest::uploadLineKeepsItsDurationAfterRelaunch()
{
    if (!MediaFixtures::haveTools()) {
        QFAIL("ffmpeg and ffprobe are needed (scripts/install-deps.sh)");
    }
    QTemporaryDir media;
    QVERIFY(media.isValid());
    QVERIFY(MediaFixtures::makeTaggedAudio(QDir(media.path()), QStringLiteral("Harbour.mp3"),
                                           QStringLiteral("libmp3lame")));
    const QString path = QDir(media.path()).filePath(QStringLiteral("Harbour.mp3"));
    QVERIFY(prepareLibrary(QStringLiteral("three-items.xml")));

    const std::unique_ptr<QProcess> helper = startHelper({QStringLiteral("upload-file"), path});
    const QString shown = helperLine(*helper);
    if (shown.isEmpty()) {
        helper->waitForFinished(60000);
        QFAIL(qPrintable(QStringLiteral("The helper ended with status %1").arg(helper->exitCode())));
    }
    QVERIFY2(shown.endsWith(QStringLiteral("0:05")), qPrintable(shown));
    QCOMPARE(helperLine(*helper), QStringLiteral("saved"));
    QVERIFY(helper->waitForFinished(60000));
    QCOMPARE(helper->exitStatus(), QProcess::NormalExit);
    QCOMPARE(helper->exitCode(), 0);

    auto delegate = launch();
    QVERIFY(delegate);
    NVLFeedItem* item = nullptr;
    for (NVLFeedItem* candidate : delegate->libraryController()->selectedFeed()->items()) {
        const NVLItemEnclosure* enclosure = candidate->enclosure();
        if (enclosure && enclosure->upload() && enclosure->upload()->localFileURL() == QUrl::fromLocalFile(path)) {
            item = candidate;
        }
    }
    QVERIFY(item);
    NVLItemWindowController* opened = openWithReturn(*delegate, item);
    QVERIFY(opened);
    auto* upload = opened->findChild<NVLItemUploadEnclosureViewController*>();
    QVERIFY(upload);
    QTRY_VERIFY(upload->isVisible());
    QTRY_COMPARE_WITH_TIMEOUT(upload->summaryLabel()->text(), shown, 20000);
    // Reading the duration is no edit of the item.
    QVERIFY(!opened->isWindowModified());
    opened->performClose();
    QTRY_COMPARE(delegate->itemWindowManager()->numberOfWindows(), 0);
    QVERIFY(quit(*delegate));
}

void ItemWindowTest::unwritableAutosaveKeepsTheApplicationRunning()
{
    auto delegate = launch();
    QVERIFY(delegate);
    NVLLibraryController* window = delegate->libraryController();
    NVLItemWindowManager* windows = delegate->itemWindowManager();
    const QList<NVLFeedItem*> items = importFeed(window);
    NVLItemWindowController* opened = openWindow(windows, items.first());
    QVERIFY(QTest::qWaitForWindowExposed(opened));
    opened->item()->setTitle(QStringLiteral("Tides for the weekend"));
    // A file where the feed's autosave folder goes.
    const QString folder = window->selectedFeed()->autosaveFolderURL().toLocalFile();
    QVERIFY(QDir().mkpath(QFileInfo(folder).path()));
    QDir(folder).removeRecursively();
    QFile blocker(folder);
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    QSignalSpy cancelled(delegate.get(), &NVLAppDelegate::terminationCancelled);
    delegate->applicationShouldTerminate();
    QTRY_COMPARE(cancelled.count(), 1);
    QVERIFY(!m_launcher.hasExited());
    QCOMPARE(m_launcher.interaction().alertsShown.last().name, QStringLiteral("cannotSaveItemAlert"));
    QCOMPARE(m_launcher.interaction().alertsShown.last().message, QStringLiteral("Cannot save the item."));
    QVERIFY(opened->isVisible());
    QVERIFY(window->isVisible());

    QVERIFY(QFile::remove(folder));
    m_launcher.interaction().alertAnswers.insert(QStringLiteral("saveChangesAlert"), {2, false});
    opened->performClose();
    QTRY_COMPARE(windows->numberOfWindows(), 0);
    m_launcher.interaction().alertAnswers.clear();
    QVERIFY(quit(*delegate));
}

void ItemWindowTest::crashKeepsTheAutosavedEdit()
{
    // The helper opens the first item of a fresh feed, types, lets the autosave fire and kills itself.
    QProcess helper;
    helper.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    helper.start(QStringLiteral(NIVOLO_CRASH_HELPER), {});
    QVERIFY(helper.waitForFinished(60000));
    QCOMPARE(helper.exitStatus(), QProcess::CrashExit);
    const QString identifier = QString::fromUtf8(helper.readAllStandardOutput()).trimmed();

    auto delegate = launch();
    QVERIFY(delegate);
    NVLLibraryController* window = delegate->libraryController();
    auto* item = dynamic_cast<NVLFeedItem*>(NVLLibraryObject::libraryObjectForEntityName(
        NVLFeedItem::entityName(), m_launcher.currentManager().mainContext(), identifier));
    QVERIFY2(item, qPrintable(identifier));
    window->sidebarController()->selectFeed(item->feed());
    QCOMPARE(item->title(), QStringLiteral("Tides for the week"));
    // The file is a binary property list of the item's snapshot, as Python reads it.
    const QString autosaveFile = item->autosaveFileURL().toLocalFile();
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import plistlib,sys; print(plistlib.load(open(sys.argv[1],'rb'))['title'])"),
                  autosaveFile});
    QVERIFY(python.waitForFinished(30000));
    QCOMPARE(QString::fromUtf8(python.readAllStandardOutput()).trimmed(), QStringLiteral("Tides after the storm"));

    window->itemsController()->selectItems({item});
    pressReturnInList(window);
    NVLItemWindowController* opened = delegate->itemWindowManager()->windowControllerForItem(item, false);
    QVERIFY(opened);
    QCOMPARE(opened->item()->title(), QStringLiteral("Tides after the storm"));
    QVERIFY(opened->isWindowModified());
    m_launcher.interaction().alertAnswers.insert(QStringLiteral("saveChangesAlert"), {2, false});
    opened->performClose();
    QTRY_VERIFY(!delegate->itemWindowManager()->windowControllerForItem(item, false));
    m_launcher.interaction().alertAnswers.clear();
    QVERIFY(quit(*delegate));
}

// The library on disk, opened by a running `nivolo` for the second time, keeps SQLite's lock on
// its file; a program that reads the file meanwhile (a backup tool, a viewer: here sqlite3) then
// leaves the application's write-ahead log alone, and an edit saved in the window after it
// survives the process being killed.
void ItemWindowTest::outsideReadLosesNoSavedEdit()
{
    QVERIFY(prepareLibrary(QStringLiteral("three-items.xml")));
    const QString store = LibraryLocations::libraryDatabaseFileURL().toLocalFile();
    QVERIFY2(!outsideSqlite3(store, QStringLiteral("SELECT 1")).isEmpty(),
             "sqlite3 is needed (scripts/install-deps.sh installs it)");

    // The application as it is installed.
    {
        QProcess application;
        QVERIFY(startNivoloUntilLoaded(application, QStringLiteral(NIVOLO_EXECUTABLE)));
        QVERIFY(processHoldsPosixLock(application.processId(), store));
        QVERIFY(endNivoloAsLogoutDoes(application));
    }

    const QString title = QStringLiteral("Tides after the outside read");
    const std::unique_ptr<QProcess> helper = startHelper({QStringLiteral("save-title"), title});
    QCOMPARE(helperLine(*helper), QStringLiteral("ready"));
    QVERIFY(processHoldsPosixLock(helper->processId(), store));
    const QString read = outsideSqlite3(store, QStringLiteral("SELECT count(*) FROM sqlite_master"));
    QVERIFY2(!read.isEmpty() && !read.startsWith(QStringLiteral("error:")), qPrintable(read));
    QVERIFY(QFileInfo::exists(store + QStringLiteral("-wal")));
    helper->write("go\n");
    const QString identifier = helperLine(*helper);
    QCOMPARE(helperLine(*helper), QStringLiteral("saved"));
    QVERIFY(processHoldsPosixLock(helper->processId(), store));
    helper->kill();
    QVERIFY(helper->waitForFinished(30000));
    QCOMPARE(helper->exitStatus(), QProcess::CrashExit);

    auto delegate = launch();
    QVERIFY(delegate);
    NVLFeedItem* item = itemWithIdentifier(identifier);
    QVERIFY2(item, qPrintable(identifier));
    QCOMPARE(item->title(), title);
    QCOMPARE(delegate->itemWindowManager()->numberOfWindows(), 0);
    QVERIFY(quit(*delegate));
}

// Killed seven seconds after the typing began: the next launch opens the window again with the
// typed work as unsaved work, the title too, whose field was never left; Ctrl+S saves it. A new
// episode (New Item, with a description and an enclosure typed) is saved into its feed by it, and
// the next new episode is numbered after it.
void ItemWindowTest::crashReopensTheWindowWithItsWork_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<bool>("newEpisode");
    QTest::newRow("new episode") << "episodic-podcast.xml"
                                 << "new-episode" << true;
    QTest::newRow("title of an item") << "three-items.xml"
                                      << "type-title" << false;
}

void ItemWindowTest::crashReopensTheWindowWithItsWork()
{
    QFETCH(QString, fixture);
    QFETCH(QString, mode);
    QFETCH(bool, newEpisode);
    QVERIFY(prepareLibrary(fixture));
    const QString title = QStringLiteral("Tides after the storm");
    const QString identifier = crashHelper({mode, title});
    QVERIFY(!identifier.isEmpty());
    QVERIFY2(!autosaveFileOf(identifier).isEmpty(), "the autosave file was written before the crash");

    auto delegate = launch();
    QVERIFY(delegate);
    NVLItemWindowManager* windows = delegate->itemWindowManager();
    NVLFeedItem* item = itemWithIdentifier(identifier);
    QVERIFY(item);
    QVERIFY(item->title() != title);
    NVLItemWindowController* reopened = windows->windowControllerForItem(item, false);
    QVERIFY2(reopened, "the window with unsaved work opens again");
    QVERIFY(QTest::qWaitForWindowExposed(reopened));
    QVERIFY(reopened->isWindowModified());
    QCOMPARE(reopened->deleteItemOnClose(), newEpisode);
    QCOMPARE(ItemWindowInput::rowField(reopened, QStringLiteral("title"))->text(), title);
    const QUrl enclosure(QStringLiteral("https://example.org/tides/episode-3.mp3"));
    if (newEpisode) {
        QCOMPARE(reopened->item()->enclosure()->url(), enclosure);
        QVERIFY(reopened->item()->descriptionText().contains(QStringLiteral("Low water at the pier")));
        QCOMPARE(reopened->item()->podcastAttributes()->episode(), 3);
        // Not in the feed's list until it is saved.
        QVERIFY(!item->draftSavedFirstTime());
    }

    saveWithKeys(reopened);
    QTRY_VERIFY(!reopened->isWindowModified());
    QCOMPARE(item->title(), title);
    QVERIFY(!reopened->deleteItemOnClose());
    QVERIFY(autosaveFileOf(identifier).isEmpty());
    if (newEpisode) {
        QVERIFY(item->draftSavedFirstTime());
        QCOMPARE(item->enclosure()->url(), enclosure);
        QCOMPARE(item->podcastAttributes()->episode(), 3);
        NVLItemWindowController* next = newItemWithKeys(*delegate);
        QVERIFY(next);
        QCOMPARE(next->item()->podcastAttributes()->season(), 1);
        QCOMPARE(next->item()->podcastAttributes()->episode(), 4);
        next->performClose();
    }
    reopened->performClose();
    QTRY_COMPARE(windows->numberOfWindows(), 0);
    QVERIFY(quit(*delegate));
}

// A new episode killed before anything was autosaved leaves nothing to reopen, and its number is
// free again: the next new episode takes it.
void ItemWindowTest::crashedEpisodeUsesUpNoNumber()
{
    QVERIFY(prepareLibrary(QStringLiteral("episodic-podcast.xml")));
    QVERIFY(!crashHelper({QStringLiteral("new-episode-at-once")}).isEmpty());

    auto delegate = launch();
    QVERIFY(delegate);
    QCOMPARE(delegate->itemWindowManager()->numberOfWindows(), 0);
    NVLItemWindowController* next = newItemWithKeys(*delegate);
    QVERIFY(next);
    QCOMPARE(next->item()->podcastAttributes()->episode(), 3);
    next->performClose();
    QTRY_COMPARE(delegate->itemWindowManager()->numberOfWindows(), 0);
    QVERIFY(quit(*delegate));
}

// A typo fixed in an item read from a feed, saved with Ctrl+S: the item keeps the date it came
// with. A new item saved the same way is dated at its save.
void ItemWindowTest::importedItemKeepsItsDateWhenEdited()
{
    auto delegate = launch();
    QVERIFY(delegate);
    NVLLibraryController* window = delegate->libraryController();
    const QList<NVLFeedItem*> items = importFeed(window);
    NVLFeedItem* item = items.first();
    const QDateTime dated(QDate(2026, 12, 7), QTime(8, 0), QTimeZone::utc());
    QCOMPARE(item->pubDate(), dated);
    NVLItemWindowController* opened = openWithReturn(*delegate, item);
    QVERIFY(opened);
    QLineEdit* title = ItemWindowInput::rowField(opened, QStringLiteral("title"));
    typeInto(title, QStringLiteral("Tides for the week ahead"));
    QTest::keyClick(title, Qt::Key_Tab);
    saveWithKeys(opened);
    QTRY_VERIFY(!opened->isWindowModified());
    QCOMPARE(item->title(), QStringLiteral("Tides for the week ahead"));
    QCOMPARE(item->pubDate(), dated);
    opened->performClose();

    NVLItemWindowController* made = newItemWithKeys(*delegate);
    QVERIFY(made);
    QVERIFY(QTest::qWaitForWindowExposed(made));
    typeInto(ItemWindowInput::rowField(made, QStringLiteral("title")), QStringLiteral("Storm warning"));
    const QDateTime beforeSave = QDateTime::currentDateTimeUtc().addSecs(-1);
    // Saved straight from the title field, which is part of what is saved.
    saveWithKeys(made);
    QTRY_VERIFY(!made->isWindowModified());
    QVERIFY(made->originalItem()->pubDate() >= beforeSave);
    QCOMPARE(made->originalItem()->title(), QStringLiteral("Storm warning"));
    made->performClose();
    QTRY_COMPARE(delegate->itemWindowManager()->numberOfWindows(), 0);
    QVERIFY(quit(*delegate));
}

// Format ▸ Editing Mode chosen in a Rich Text feed's item without a key pressed: the item stays as
// it was (not edited, its HTML and date the same after Ctrl+S, nothing asked at its close).
// Converted to Markdown, a line break stays a line break.
void ItemWindowTest::modeChangeWithoutTypingChangesNothing()
{
    auto delegate = launch();
    QVERIFY(delegate);
    NVLLibraryController* window = delegate->libraryController();
    NVLFeedItem* item = importFeed(window).first();
    const QString html = QStringLiteral("<p>High water at seven.<br />\nLow water at one.</p>");
    // Dated at each save, as a new item is.
    item->setDescriptionText(html);
    item->settings()->setAutoGeneratePubDate(true);
    window->selectedFeed()->settings()->setItemEditingMode(3);
    QVERIFY(m_launcher.currentManager().saveLibrary());
    const QDateTime dated = item->pubDate();
    const QDateTime edited = item->dateLastEdited();
    NVLItemWindowController* opened = openWithReturn(*delegate, item);
    QVERIFY(opened);

    const QStringList modes{QStringLiteral("Format"), QStringLiteral("Editing Mode")};
    QVERIFY(ItemWindowInput::chooseMenuEntry(opened, modes + QStringList{QStringLiteral("Auto Line Breaks")}));
    QTRY_COMPARE(opened->formatBarController()->formatControl()->text(), QStringLiteral("Auto Line Breaks"));
    QVERIFY(ItemWindowInput::chooseMenuEntry(opened, modes + QStringList{QStringLiteral("HTML")}));
    QTRY_COMPARE(opened->formatBarController()->formatControl()->text(), QStringLiteral("HTML"));
    QCOMPARE(opened->descriptionTextView()->toPlainText(), html);
    QVERIFY(!opened->isWindowModified());
    // The feed's mode, not the item's: in the library at once.
    QCOMPARE(item->feed()->settings()->itemEditingMode(), 1);
    QVERIFY(!opened->windowTitle().contains(QStringLiteral("Edited")));
    saveWithKeys(opened);
    QCOMPARE(item->descriptionText(), html);
    QCOMPARE(item->pubDate(), dated);
    QCOMPARE(item->dateLastEdited(), edited);

    // Markdown asks first; its text keeps the line break, and what is typed into it stores it.
    m_launcher.interaction().alertAnswers.insert(QStringLiteral("convertToMarkdownAlert"), {0, false});
    QVERIFY(ItemWindowInput::chooseMenuEntry(opened, modes + QStringList{QStringLiteral("Markdown")}));
    QTRY_COMPARE(opened->formatBarController()->formatControl()->text(), QStringLiteral("Markdown"));
    m_launcher.interaction().alertAnswers.clear();
    QCOMPARE(opened->descriptionTextView()->toPlainText(), QStringLiteral("High water at seven.  \nLow water at one."));
    QVERIFY(!opened->isWindowModified());
    // Closed as it is, it asks nothing: the conversion changed nothing.
    const qsizetype asked = m_launcher.interaction().alertsShown.size();
    opened->performClose();
    QTRY_COMPARE(delegate->itemWindowManager()->numberOfWindows(), 0);
    QCOMPARE(m_launcher.interaction().alertsShown.size(), asked);
    QCOMPARE(item->descriptionText(), html);
    QVERIFY(item->markdownDescriptionText().isEmpty());
    opened = openWithReturn(*delegate, item);
    QVERIFY(opened);
    NVLEditorHTMLTextView* markdown = opened->descriptionTextView();
    QCOMPARE(markdown->toPlainText(), QStringLiteral("High water at seven.  \nLow water at one."));
    markdown->setFocus();
    markdown->moveCursor(QTextCursor::End);
    QTest::keyClicks(markdown, QStringLiteral(" Spring tide."));
    saveWithKeys(opened);
    QTRY_VERIFY(!opened->isWindowModified());
    QVERIFY2(item->descriptionText().contains(QRegularExpression(QStringLiteral("seven\\.<br ?/>"))),
             qPrintable(item->descriptionText()));
    QVERIFY(item->descriptionText().contains(QStringLiteral("Low water at one. Spring tide.")));
    opened->performClose();
    QTRY_COMPARE(delegate->itemWindowManager()->numberOfWindows(), 0);
    QVERIFY(quit(*delegate));
}

// The crash helper inherits the private folders.
// A default author without an address, typed into Edit Template…: the sheet's row says what is wrong
// and Save keeps the sheet open, so the open item stays as it was and can still be saved; once the
// author is right the sheet saves and the open item takes it.
void ItemWindowTest::templateDefaultThatBreaksARuleStaysInTheSheet()
{
    auto delegate = launch();
    QVERIFY(delegate);
    NVLLibraryController* window = delegate->libraryController();
    NVLItemWindowManager* windows = delegate->itemWindowManager();
    const QList<NVLFeedItem*> items = importFeed(window);
    QVERIFY(!items.isEmpty());
    // Opened with Return in the items list, and given the keyboard.
    window->itemsController()->selectItems({items.first()});
    pressReturnInList(window);
    NVLItemWindowController* opened = nullptr;
    QTRY_VERIFY((opened = windows->windowControllerForItem(items.first(), false)) && opened->isVisible());
    opened->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(opened));

    // Item ▸ Edit Template…
    auto* itemMenu = opened->menuBar()->findChild<QMenu*>(QStringLiteral("itemMenu"));
    QVERIFY(itemMenu);
    QTest::mouseClick(opened->menuBar(), Qt::LeftButton, {},
                      opened->menuBar()->actionGeometry(itemMenu->menuAction()).center());
    QVERIFY(QTest::qWaitForWindowExposed(itemMenu));
    QAction* editTemplate = opened->action(ItemWindowCommands::Command::EditTemplate);
    QTest::mouseClick(itemMenu, Qt::LeftButton, {}, itemMenu->actionGeometry(editTemplate).center());
    NVLItemEditTemplateController* sheet = nullptr;
    QTRY_VERIFY((sheet = opened->templateSheet()) && sheet->isVisible());
    // No window manager runs to hand the sheet the keyboard.
    sheet->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(sheet));
    NVLItemTemplateFieldViewController* author = sheet->field(QStringLiteral("Author:"));
    QVERIFY(author && author->valueField());
    QVERIFY(author->errorButton()->isHidden());

    QTest::mouseClick(author->valueField(), Qt::LeftButton);
    QTest::keyClicks(author->valueField(), QStringLiteral("Harbour Master"));
    QTest::keyClick(author->valueField(), Qt::Key_Tab);
    QTRY_VERIFY(!author->errorButton()->isHidden());
    const QString message = QStringLiteral("Author does not contain an email address.");
    QCOMPARE(author->errorMessage(), message);
    QTest::mouseClick(author->errorButton(), Qt::LeftButton);
    QVERIFY(author->errorPopoverController() && author->errorPopoverController()->isVisible());
    author->errorPopoverController()->hide();

    QPushButton* save = sheet->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Save);
    QTest::mouseClick(save, Qt::LeftButton);
    QVERIFY(sheet->isVisible());
    QVERIFY(sheet->errorLabel()->isVisible());
    QVERIFY2(sheet->errorLabel()->text().contains(message), qPrintable(sheet->errorLabel()->text()));
    // Nothing reached the feed or the open item, which saves as before.
    QVERIFY(items.first()->feed()->itemDefaultValues()->author().isEmpty());
    QVERIFY(opened->item()->author().isEmpty());
    QVERIFY(!opened->item()->errors().contains(QStringLiteral("author")));

    // With an address the sheet saves, and the open item takes the author.
    QTest::mouseClick(author->valueField(), Qt::LeftButton);
    QTest::keyClick(author->valueField(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(author->valueField(), QStringLiteral("master@harbour.example (Harbour Master)"));
    QTest::keyClick(author->valueField(), Qt::Key_Tab);
    QTRY_VERIFY(author->errorButton()->isHidden());
    QTest::mouseClick(save, Qt::LeftButton);
    QTRY_VERIFY(!sheet->isVisible());
    QCOMPARE(items.first()->feed()->itemDefaultValues()->author(),
             QStringLiteral("master@harbour.example (Harbour Master)"));
    QCOMPARE(opened->item()->author(), QStringLiteral("master@harbour.example (Harbour Master)"));
    QTRY_VERIFY(opened->isWindowModified());
    opened->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(opened));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_S, Qt::ControlModifier);
    QTRY_VERIFY(!opened->isWindowModified());
    for (const auto& alert : std::as_const(m_launcher.interaction().alertsShown)) {
        QVERIFY2(alert.name != QLatin1String("invalidItemAlert"), qPrintable(alert.message));
    }
    QCOMPARE(items.first()->author(), QStringLiteral("master@harbour.example (Harbour Master)"));
    opened->performClose();
    QTRY_COMPARE(windows->numberOfWindows(), 0);
    QVERIFY(quit(*delegate));
}

int main(int argc, char* argv[])
{
    return runInPrivateFolders<ItemWindowTest>(argc, argv);
}

#include "tst_itemwindow.moc"
