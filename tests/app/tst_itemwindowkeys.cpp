#include "ApplicationLauncher.h"
#include "ItemWindowInput.h"

#include "app/NVLItemsController.h"
#include "app/NVLSidebarController.h"
#include "editors/NVLEditorPodcastSummaryTextView.h"
#include "itemeditor/NVLItemWindowManager.h"
#include "itemeditorcore/ItemWindowChrome.h"
#include "itemeditorcore/ItemWindowDefaults.h"
#include "model/extensions/NVLPodcastItemViewSettings.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedItem.h"
#include "model/feed/NVLFeedSettings.h"
#include "model/feed/NVLItemEnclosure.h"
#include "model/feed/NVLItemViewSettings.h"
#include "platform/foundation/UserDefaults.h"
#include "widgets/NVLToolbar.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTest>
#include <QTextEdit>
#include <QToolButton>
#include <QTreeView>

#include <functional>

using ItemWindowInput::typeInto;

// The item window's keys and menus as a person uses them: Undo and Redo typed in each kind of
// row, the Edit menu opened over a selection.
class ItemWindowKeysTest final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // What a failed test left open goes without a question, so that the next launch opens the library.
    void cleanup()
    {
        m_launcher.interaction().alertAnswers.clear();
        if (m_delegate) {
            const QList<NVLItemWindowController*> open = m_delegate->itemWindowManager()->windowControllers();
            for (NVLItemWindowController* window : open) {
                window->closeWithoutAsking();
            }
            QVERIFY(m_launcher.quit(*m_delegate));
            m_delegate.reset();
        }
    }
    void undoKeysReachTheWindow_data();
    void undoKeysReachTheWindow();
    void editMenuFollowsSelectionAndClipboard();
    void editMenuUndoIsWhatTheKeysUndo_data();
    void editMenuUndoIsWhatTheKeysUndo();
    void editMenuUndoNamesTheFormRow_data();
    void editMenuUndoNamesTheFormRow();
    void newWindowsCascade();
    void everyMenuEntryHasItsOwnLetter();
    void everyContextMenuEntryHasItsOwnLetter();
    void noTipOrNameCarriesALetterMarker();
    void rowsFitTheWindow_data();
    void rowsFitTheWindow();
    void enclosureFieldsShowTheirWholeValue_data();
    void enclosureFieldsShowTheirWholeValue();

private:
    // Launches, imports the podcast fixture in the editing mode (with the summary row on); the
    // window of its first item, shown and active.
    NVLItemWindowController* openFirstItem(int editingMode)
    {
        m_delegate = m_launcher.launch();
        if (!m_delegate) {
            return nullptr;
        }
        NVLLibraryController* library = m_delegate->libraryController();
        library->importFeedFiles(
            {QUrl::fromLocalFile(QStringLiteral(NIVOLO_TEST_DATA_DIR "/app/episodic-podcast.xml"))});
        NVLFeed* feed = library->selectedFeed();
        if (!feed) {
            return nullptr;
        }
        feed->settings()->setItemEditingMode(editingMode);
        feed->itemViewSettings()->podcastAttributes()->setSummary(true);
        NVLItemWindowManager* windows = m_delegate->itemWindowManager();
        windows->openWindowForItem(feed->items().first());
        NVLItemWindowController* opened = windows->windowControllerForItem(feed->items().first(), false);
        if (!opened || !QTest::qWaitForWindowExposed(opened)) {
            return nullptr;
        }
        opened->activateWindow();
        return QTest::qWaitForWindowActive(opened) ? opened : nullptr;
    }
    static QString textOf(const QWidget* widget)
    {
        if (const auto* line = qobject_cast<const QLineEdit*>(widget)) {
            return line->text();
        }
        if (const auto* rich = qobject_cast<const QTextEdit*>(widget)) {
            return rich->toPlainText();
        }
        return qobject_cast<const QPlainTextEdit*>(widget)->toPlainText();
    }
    static QWidget* rowOfKind(NVLItemWindowController* window, const QString& kind)
    {
        if (kind == QLatin1String("title")) {
            return ItemWindowInput::rowField(window, QStringLiteral("title"));
        }
        if (kind == QLatin1String("summary")) {
            // Behind the description's switch.
            for (auto* button : window->findChildren<QToolButton*>()) {
                if (button->text() == QLatin1String("Episode Summary") && button->isVisible()) {
                    QTest::mouseClick(button, Qt::LeftButton);
                }
            }
            return window->findChild<NVLEditorPodcastSummaryTextView*>();
        }
        return ItemWindowInput::descriptionEditor(window);
    }
    // Adds to `faults` every entry of the menu and its submenus without a letter or with one an entry
    // above it has. A shown menu's submenus are opened as the pointer opens them (their letters are
    // given as they show); only what is shown counts there.
    static void checkLetters(QMenu* menu, const QString& path, QStringList& faults, bool shown)
    {
        QHash<QKeySequence, QString> letters;
        for (QAction* action : menu->actions()) {
            if (action->isSeparator() || (shown && !action->isVisible())) {
                continue;
            }
            const QKeySequence letter = QKeySequence::mnemonic(action->text());
            const QString where = path + QStringLiteral(" ▸ ") + action->text();
            if (letter.isEmpty()) {
                faults.append(where + QStringLiteral(": no letter"));
            } else if (letters.contains(letter)) {
                faults.append(where + QStringLiteral(": the letter of ") + letters.value(letter));
            }
            letters.insert(letter, action->text());
            QMenu* submenu = action->menu();
            if (!submenu) {
                continue;
            }
            if (shown) {
                submenu->popup(menu->mapToGlobal(menu->actionGeometry(action).topRight()));
                if (!QTest::qWaitFor([submenu] { return submenu->isVisible(); })) {
                    faults.append(where + QStringLiteral(": does not open"));
                    continue;
                }
            }
            checkLetters(submenu, where, faults, shown);
            if (shown) {
                submenu->hide();
            }
        }
    }
    // The window's menu opened with a click on its title in the menu bar; whether it showed.
    static bool openWithMouse(QMainWindow* window, QMenu* menu)
    {
        QMenuBar* bar = window->menuBar();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(menu->menuAction()).center());
        return QTest::qWaitFor([menu] { return menu->isVisible(); });
    }
    // A click on the open menu's entry; whether the menu closed.
    static bool clickMenuEntry(QMenu* menu, QAction* entry)
    {
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(entry).center());
        return QTest::qWaitFor([menu] { return !menu->isVisible(); });
    }
    // The window's Edit menu and its Undo and Redo, opened and clicked with the mouse.
    struct EditMenu {
        NVLItemWindowController* window = nullptr;
        QMenu* menu = nullptr;
        QAction* undo = nullptr;
        QAction* redo = nullptr;
        bool isComplete() const { return menu && undo && redo; }
        bool open() const { return openWithMouse(window, menu); }
        bool click(QAction* entry) const { return clickMenuEntry(menu, entry); }
    };
    static EditMenu editMenuOf(NVLItemWindowController* window)
    {
        return {window, window->findChild<QMenu*>(QStringLiteral("editMenu")),
                window->findChild<QAction*>(QStringLiteral("undo")),
                window->findChild<QAction*>(QStringLiteral("redo"))};
    }
    ApplicationLauncher m_launcher;
    std::unique_ptr<NVLAppDelegate> m_delegate;
};

void ItemWindowKeysTest::undoKeysReachTheWindow_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("line edit row") << "title";
    QTest::newRow("plain text row") << "summary";
    QTest::newRow("source editor") << "source";
}

// A finished edit in the link row, then typing in the row of the kind: Ctrl+Z there first takes
// back the unfinished typing as one edit, then the link row's edit; Ctrl+Shift+Z brings it back.
void ItemWindowKeysTest::undoKeysReachTheWindow()
{
    QFETCH(QString, kind);
    NVLItemWindowController* opened = openFirstItem(1);
    QVERIFY(opened);
    QLineEdit* link = ItemWindowInput::rowField(opened, QStringLiteral("link"));
    QWidget* row = rowOfKind(opened, kind);
    QVERIFY(link && row && row->isVisible());
    const QString linkBefore = link->text();
    const QString rowBefore = textOf(row);

    typeInto(link, QStringLiteral("https://example.org/tides/neap"));
    QTest::keyClick(link, Qt::Key_Tab);
    QTRY_COMPARE(opened->item()->link(), QStringLiteral("https://example.org/tides/neap"));
    typeInto(row, QStringLiteral("Low water"));
    QCOMPARE(textOf(row), QStringLiteral("Low water"));

    QTest::keyClick(row, Qt::Key_Z, Qt::ControlModifier);
    QTRY_COMPARE(textOf(row), rowBefore);
    QCOMPARE(opened->item()->link(), QStringLiteral("https://example.org/tides/neap"));
    QTest::keyClick(row, Qt::Key_Z, Qt::ControlModifier);
    QTRY_COMPARE(opened->item()->link(), linkBefore);
    QCOMPARE(link->text(), linkBefore);
    QCOMPARE(textOf(row), rowBefore);
    QTest::keyClick(row, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    QTRY_COMPARE(opened->item()->link(), QStringLiteral("https://example.org/tides/neap"));
    QCOMPARE(link->text(), QStringLiteral("https://example.org/tides/neap"));
}

// A word selected with the keys enables Cut and Copy in the Edit menu opened with the mouse; Paste
// follows what the clipboard holds.
void ItemWindowKeysTest::editMenuFollowsSelectionAndClipboard()
{
    NVLItemWindowController* opened = openFirstItem(1);
    QVERIFY(opened);
    QApplication::clipboard()->clear();
    QLineEdit* title = ItemWindowInput::rowField(opened, QStringLiteral("title"));
    QVERIFY(title);
    QTest::mouseClick(title, Qt::LeftButton, {}, QPoint(4, title->height() / 2));
    QTest::keyClick(title, Qt::Key_Home);
    QTest::keyClick(title, Qt::Key_Right, Qt::ControlModifier | Qt::ShiftModifier);
    QVERIFY(title->hasSelectedText());
    auto* cut = opened->findChild<QAction*>(QStringLiteral("cut"));
    auto* copy = opened->findChild<QAction*>(QStringLiteral("copy"));
    auto* paste = opened->findChild<QAction*>(QStringLiteral("paste"));
    QVERIFY(cut && copy && paste);

    QMenuBar* bar = opened->menuBar();
    QAction* edit = opened->findChild<QMenu*>(QStringLiteral("editMenu"))->menuAction();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(edit).center());
    QTRY_VERIFY(edit->menu()->isVisible());
    QVERIFY(cut->isEnabled());
    QVERIFY(copy->isEnabled());
    QVERIFY(!paste->isEnabled());
    QTest::keyClick(edit->menu(), Qt::Key_Escape);
    QTRY_VERIFY(!edit->menu()->isVisible());

    // Copied elsewhere while the window shows: Paste at once, though Escape left the keys in the
    // menu bar; Select All too.
    QApplication::clipboard()->setText(QStringLiteral("Neap"));
    QTRY_VERIFY(paste->isEnabled());
    QVERIFY(opened->findChild<QAction*>(QStringLiteral("selectAll"))->isEnabled());
    // The selection given up with the keys: Cut and Copy go.
    QTest::keyClick(title, Qt::Key_End);
    QTRY_VERIFY(!copy->isEnabled());
    QVERIFY(!cut->isEnabled());
}

// The link edited, then typing in the description not yet finished: the Edit menu opened with the
// mouse offers to undo the typing, as Ctrl+Z would, and its Undo takes back only that; then the
// link's edit, with the typing to redo.
void ItemWindowKeysTest::editMenuUndoIsWhatTheKeysUndo_data()
{
    QTest::addColumn<int>("editingMode");
    QTest::newRow("line breaks") << 0;
    QTest::newRow("HTML") << 1;
    QTest::newRow("Markdown") << 2;
    QTest::newRow("rich text") << 3;
}

void ItemWindowKeysTest::editMenuUndoIsWhatTheKeysUndo()
{
    QFETCH(int, editingMode);
    NVLItemWindowController* opened = openFirstItem(editingMode);
    QVERIFY(opened);
    QLineEdit* link = ItemWindowInput::rowField(opened, QStringLiteral("link"));
    QWidget* description = ItemWindowInput::descriptionEditor(opened);
    QVERIFY(link && description);
    const QUrl linkBefore = opened->item()->link();
    const QString descriptionBefore = textOf(description);
    const EditMenu edit = editMenuOf(opened);
    QVERIFY(edit.isComplete());
    QAction* undo = edit.undo;
    QAction* redo = edit.redo;

    // Only typing in the description: Undo is there for it.
    QTest::mouseClick(description, Qt::LeftButton, {}, QPoint(8, 8));
    QTest::keyClick(description, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(description, QStringLiteral("XYZ"));
    QVERIFY(edit.open());
    QVERIFY(undo->isEnabled());
    const QString typingUndo = undo->text().remove(u'&');
    QVERIFY2(typingUndo.startsWith(QStringLiteral("Undo")), qPrintable(typingUndo));
    QVERIFY(edit.click(undo));
    QTRY_COMPARE(textOf(description), descriptionBefore);

    typeInto(link, QStringLiteral("https://example.org/tides/neap"));
    QTest::keyClick(link, Qt::Key_Tab);
    QTRY_COMPARE(opened->item()->link(), QStringLiteral("https://example.org/tides/neap"));
    QTest::mouseClick(description, Qt::LeftButton, {}, QPoint(8, 8));
    QTest::keyClick(description, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(description, QStringLiteral("XYZ"));
    QVERIFY(edit.open());
    QCOMPARE(undo->text().remove(u'&'), typingUndo);
    QVERIFY(!redo->isEnabled());
    QVERIFY(edit.click(undo));
    QTRY_COMPARE(textOf(description), descriptionBefore);
    QCOMPARE(opened->item()->link(), QStringLiteral("https://example.org/tides/neap"));
    QVERIFY(edit.open());
    QCOMPARE(undo->text().remove(u'&'), QStringLiteral("Undo Link"));
    QCOMPARE(redo->text().remove(u'&'), QStringLiteral("Redo") + typingUndo.mid(4));
    QVERIFY(edit.click(undo));
    QTRY_COMPARE(opened->item()->link(), linkBefore);
    QCOMPARE(textOf(description), descriptionBefore);

    // What the editor shows is what is kept: saving writes none of the undone typing back.
    QTest::mouseClick(description, Qt::LeftButton, {}, QPoint(8, 8));
    QTest::keyClick(description, Qt::Key_S, Qt::ControlModifier);
    QTRY_VERIFY(!opened->isWindowModified());
    QCOMPARE(textOf(description), descriptionBefore);
    QVERIFY2(!opened->originalItem()->descriptionText().contains(QStringLiteral("XYZ")),
             qPrintable(opened->originalItem()->descriptionText()));
    QVERIFY(!opened->originalItem()->markdownDescriptionText().contains(QStringLiteral("XYZ")));
}

void ItemWindowKeysTest::editMenuUndoNamesTheFormRow_data()
{
    QTest::addColumn<QString>("keyPath");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("undoTitle");
    QTest::addColumn<QString>("ending");
    // The edit finished with Tab, by a click into the description, or still being typed.
    for (const char* ending : {"tab", "click", "typing"}) {
        QTest::addRow("title, %s", ending) << "title"
                                           << "Neap Tide"
                                           << "Undo Title" << ending;
        QTest::addRow("link, %s", ending) << "link"
                                          << "https://example.org/tides/neap"
                                          << "Undo Link" << ending;
    }
}

// An edit typed into a row of the form: the Edit menu opened with the mouse names the row, its
// Undo takes the edit back and Redo, named the same, brings it again.
void ItemWindowKeysTest::editMenuUndoNamesTheFormRow()
{
    QFETCH(QString, keyPath);
    QFETCH(QString, typed);
    QFETCH(QString, undoTitle);
    QFETCH(QString, ending);
    NVLItemWindowController* opened = openFirstItem(1);
    QVERIFY(opened);
    QLineEdit* row = ItemWindowInput::rowField(opened, keyPath);
    QVERIFY(row && row->isVisible());
    const QVariant before = opened->item()->value(keyPath);
    const EditMenu edit = editMenuOf(opened);
    QVERIFY(edit.isComplete());
    QAction* undo = edit.undo;
    QAction* redo = edit.redo;

    typeInto(row, typed);
    if (ending == QLatin1String("tab")) {
        QTest::keyClick(row, Qt::Key_Tab);
    } else if (ending == QLatin1String("click")) {
        QWidget* description = ItemWindowInput::descriptionEditor(opened);
        QVERIFY(description);
        QTest::mouseClick(description, Qt::LeftButton, {}, QPoint(8, 8));
    }
    QVERIFY(edit.open());
    QVERIFY(undo->isEnabled());
    QCOMPARE(undo->text().remove(u'&'), undoTitle);
    QVERIFY(edit.click(undo));
    QTRY_COMPARE(opened->item()->value(keyPath), before);
    QVERIFY(edit.open());
    QCOMPARE(redo->text().remove(u'&'), QStringLiteral("Redo") + undoTitle.mid(4));
    QVERIFY(edit.click(redo));
    QTRY_VERIFY(opened->item()->value(keyPath) != before);
    QCOMPARE(row->text(), typed);
}

// Two items opened with Return one after the other: the second window stands one step down and right
// of the first, not on top of it.
void ItemWindowKeysTest::newWindowsCascade()
{
    NVLItemWindowController* first = openFirstItem(1);
    QVERIFY(first);
    NVLLibraryController* library = m_delegate->libraryController();
    NVLFeedItem* second = library->selectedFeed()->items().at(1);
    library->itemsController()->selectItems({second});
    library->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(library));
    auto* list = library->findChild<QListView*>(QStringLiteral("itemsList"));
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Return);
    NVLItemWindowController* opened = m_delegate->itemWindowManager()->windowControllerForItem(second, false);
    QVERIFY(opened && QTest::qWaitForWindowExposed(opened));
    QCOMPARE(opened->geometry().topLeft(),
             first->geometry().topLeft() + QPoint(ItemWindowChrome::CascadeStep, ItemWindowChrome::CascadeStep));
}

// Every entry of every menu of the library and item windows is reached with a letter of its own
// within its menu (Alt+E, then U for Undo).
void ItemWindowKeysTest::everyMenuEntryHasItsOwnLetter()
{
    NVLItemWindowController* opened = openFirstItem(1);
    QVERIFY(opened);
    QStringList faults;
    for (QMainWindow* window :
         {static_cast<QMainWindow*>(m_delegate->libraryController()), static_cast<QMainWindow*>(opened)}) {
        QHash<QKeySequence, QString> titles;
        for (const QAction* top : window->menuBar()->actions()) {
            const QKeySequence letter = QKeySequence::mnemonic(top->text());
            if (letter.isEmpty() || titles.contains(letter)) {
                faults.append(top->text() + QStringLiteral(": no letter of its own"));
            }
            titles.insert(letter, top->text());
            checkLetters(top->menu(), window->windowTitle() + QStringLiteral(": ") + top->text(), faults, false);
        }
    }
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
}

void ItemWindowKeysTest::rowsFitTheWindow_data()
{
    QTest::addColumn<bool>("newEpisode");
    QTest::addColumn<bool>("margins");
    QTest::newRow("episode") << false << false;
    QTest::newRow("episode with margins") << false << true;
    QTest::newRow("new episode") << true << false;
    QTest::newRow("new episode with margins") << true << true;
}

// At the default width of an item window, with and without Show Margins, no control of the form is
// cut off at the edge of the window or of the column.
void ItemWindowKeysTest::rowsFitTheWindow()
{
    QFETCH(bool, newEpisode);
    QFETCH(bool, margins);
    NVLItemWindowController* opened = openFirstItem(1);
    QVERIFY(opened);
    // Show Margins is every window's: each case starts without.
    nvl::UserDefaults::standardUserDefaults().setValue(ItemWindowDefaults::ShowMarginsKey, false);
    if (newEpisode) {
        m_delegate->libraryController()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_delegate->libraryController()));
        QTest::keyClick(m_delegate->libraryController(), Qt::Key_N, Qt::ControlModifier | Qt::AltModifier);
        QTRY_COMPARE(m_delegate->itemWindowManager()->numberOfWindows(), 2);
        opened = m_delegate->itemWindowManager()->windowControllers().last();
        QVERIFY(QTest::qWaitForWindowExposed(opened));
    }
    opened->resize(720, opened->height());
    if (margins) {
        QVERIFY(ItemWindowInput::chooseMenuEntry(opened, {QStringLiteral("View"), QStringLiteral("Show Margins")}));
    }
    QStringList clipped;
    const auto check = [&] {
        clipped.clear();
        for (QWidget* control : opened->findChildren<QWidget*>()) {
            auto* button = qobject_cast<QAbstractButton*>(control);
            if (!control->isVisible() || (!button && !qobject_cast<QLineEdit*>(control)) ||
                control->visibleRegion().isEmpty()) {
                continue;
            }
            // Cut off at the right: less of it shows than it is wide.
            if (control->visibleRegion().boundingRect().right() < control->rect().right()) {
                clipped.append(button ? button->text() : control->accessibleName());
            }
        }
        return clipped.isEmpty();
    };
    QVERIFY2(QTest::qWaitFor(check, 2000), qPrintable(clipped.join(QStringLiteral(", "))));
}

// The context menus a person opens with the right button (the sidebar's, the items list's, the
// toolbar's, the description editor's with its own entries, a text field's from Qt) reach every entry
// with a letter of its own within the menu, their submenus too.
void ItemWindowKeysTest::everyContextMenuEntryHasItsOwnLetter()
{
    NVLItemWindowController* opened = openFirstItem(1);
    QVERIFY(opened);
    NVLLibraryController* library = m_delegate->libraryController();
    QStringList faults;
    // A right click at the point: the context menu the widget opens there.
    const auto openContextMenu = [&](QWidget* widget, QPoint at, const QString& name) {
        QVERIFY2(widget && widget->isVisible(), qPrintable(name));
        widget->window()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(widget->window()));
        QContextMenuEvent click(QContextMenuEvent::Mouse, at, widget->mapToGlobal(at));
        QApplication::sendEvent(widget, &click);
        QMenu* menu = nullptr;
        QTRY_VERIFY2((menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) && menu->isVisible(),
                     qPrintable(name));
        checkLetters(menu, name, faults, true);
        menu->close();
        QTRY_VERIFY(!QApplication::activePopupWidget());
    };
    QTreeView* sidebar = library->sidebarController()->outlineView();
    openContextMenu(sidebar->viewport(), sidebar->visualRect(sidebar->model()->index(0, 0)).center(),
                    QStringLiteral("sidebar"));
    QListView* items = library->itemsController()->listView();
    items->setCurrentIndex(items->model()->index(1, 0));
    openContextMenu(items->viewport(), items->visualRect(items->model()->index(1, 0)).center(),
                    QStringLiteral("items list"));
    openContextMenu(library->toolbar(), QPoint(2, library->toolbar()->height() / 2), QStringLiteral("toolbar"));
    QWidget* description = ItemWindowInput::descriptionEditor(opened);
    auto* scrolling = qobject_cast<QAbstractScrollArea*>(description);
    QWidget* area = scrolling ? scrolling->viewport() : description;
    openContextMenu(area, QPoint(4, 4), QStringLiteral("description"));
    QLineEdit* title = ItemWindowInput::rowField(opened, QStringLiteral("title"));
    openContextMenu(title, title->rect().center(), QStringLiteral("title field"));
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
}

// What a tooltip or a screen reader says of a control never carries a menu letter's "&" ("&Bold"
// read aloud), in the library window and the item window with its format bar.
void ItemWindowKeysTest::noTipOrNameCarriesALetterMarker()
{
    NVLItemWindowController* opened = openFirstItem(1);
    QVERIFY(opened);
    static const QRegularExpression marker(QStringLiteral("&[^&\\s]|&&"));
    QStringList faults;
    const auto check = [&](const QString& text, const QString& what) {
        if (text.contains(marker)) {
            faults.append(what + QStringLiteral(": ") + text);
        }
    };
    for (QWidget* window : {static_cast<QWidget*>(m_delegate->libraryController()), static_cast<QWidget*>(opened)}) {
        QList<QWidget*> widgets = window->findChildren<QWidget*>();
        widgets.prepend(window);
        for (QWidget* widget : std::as_const(widgets)) {
            if (qobject_cast<QMenu*>(widget)) {
                continue;
            }
            const QString what = QString::fromLatin1(widget->metaObject()->className()) + u' ' + widget->objectName();
            check(widget->toolTip(), what + QStringLiteral(" tooltip"));
            check(widget->accessibleName(), what + QStringLiteral(" name"));
            if (QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget)) {
                check(accessible->text(QAccessible::Name), what + QStringLiteral(" read as"));
            }
            for (const QAction* action : widget->actions()) {
                check(action->toolTip(), what + QStringLiteral(" action ") + action->objectName());
            }
        }
    }
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
}

void ItemWindowKeysTest::enclosureFieldsShowTheirWholeValue_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("margins");
    QTest::newRow("audio, default width") << "audio/mpeg" << 0 << false;
    QTest::newRow("octet stream, default width") << "application/octet-stream" << 0 << false;
    QTest::newRow("audio, 720 with margins") << "audio/mpeg" << 720 << true;
    QTest::newRow("octet stream, 720 with margins") << "application/octet-stream" << 720 << true;
}

// The enclosure's URL, type and length each show in full in their fields: none scrolled so that
// its start is out of sight.
void ItemWindowKeysTest::enclosureFieldsShowTheirWholeValue()
{
    QFETCH(QString, type);
    QFETCH(int, width);
    QFETCH(bool, margins);
    NVLItemWindowController* opened = openFirstItem(1);
    QVERIFY(opened);
    nvl::UserDefaults::standardUserDefaults().setValue(ItemWindowDefaults::ShowMarginsKey, false);
    QVERIFY(opened->item()->enclosure());
    opened->item()->enclosure()->setType(type);
    if (width > 0) {
        opened->resize(width, opened->height());
    }
    if (margins) {
        QVERIFY(ItemWindowInput::chooseMenuEntry(opened, {QStringLiteral("View"), QStringLiteral("Show Margins")}));
    }
    QStringList cut;
    const auto check = [&] {
        cut.clear();
        for (const char* name : {"Enclosure URL", "Enclosure Type", "Enclosure Length"}) {
            QLineEdit* field = nullptr;
            for (auto* candidate : opened->findChildren<QLineEdit*>()) {
                if (candidate->isVisible() && candidate->accessibleName() == QLatin1String(name)) {
                    field = candidate;
                }
            }
            if (!field) {
                cut.append(QLatin1String(name) + QStringLiteral(" (not shown)"));
                continue;
            }
            // Where the caret stands at the start and at the end: the text's whole width apart
            // unless the field scrolled it.
            field->setCursorPosition(0);
            const int start = field->inputMethodQuery(Qt::ImCursorRectangle).toRect().center().x();
            field->setCursorPosition(int(field->text().size()));
            const int end = field->inputMethodQuery(Qt::ImCursorRectangle).toRect().center().x();
            const int needed = field->fontMetrics().horizontalAdvance(field->text());
            if (end - start < needed - 1 || end >= field->width()) {
                cut.append(QStringLiteral("%1 \"%2\" (%3 of %4 px)")
                               .arg(QLatin1String(name), field->text())
                               .arg(end - start)
                               .arg(needed));
            }
            field->setCursorPosition(0);
        }
        return cut.isEmpty();
    };
    QVERIFY2(QTest::qWaitFor(check, 2000), qPrintable(cut.join(QStringLiteral(", "))));
}

int main(int argc, char* argv[])
{
    return runInPrivateFolders<ItemWindowKeysTest>(argc, argv);
}

#include "tst_itemwindowkeys.moc"
