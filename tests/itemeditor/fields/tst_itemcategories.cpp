/*
 * Tests categories at two levels: the row's menu assigns the feed's categories to one item, and
 * the sheet edits the feed's list itself. A test adds categories to the fixture feed first, then
 * openWindow() shows the row and has everything saved before the window opens. menuTitles() and
 * openSheet() both go through the row's menu, which they rebuild before reading its actions. Edits
 * in the sheet stay in its managed object context until Done, so feedCategoryNames(), which reads
 * the fixture's feed, shows whether they have been saved.
 */
#include "../../ScreenshotFile.h"
#include "ItemRowWindowTest.h"

#include "itemeditor/NVLEditItemCategoriesController.h"
#include "itemeditor/NVLItemCategoriesViewController.h"
#include "itemeditor/NVLItemWindowController.h"
#include "model/feed/NVLCategory.h"
#include "model/feed/NVLFeedItem.h"
#include "model/feed/NVLItemViewSettings.h"
#include "platform/foundation/UndoManager.h"
#include "platform/store/ManagedObjectContext.h"
#include "widgets/NVLTableView.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>

// The categories row and the category list sheet in a real item window: the menu rebuilt on each
// opening, each toggle one undo step, the line of names; the sheet's model, a blank row removed,
// the name-required error, Done saving into the library and Escape rolling back.
class TestItemCategories final : public QObject, protected ItemRowWindowTest {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void menuTogglesCategories();
    void feedWithoutCategoriesOffersOnlyTheSheet();
    void sheetAddsRenamesAndDeletes();
    void blankRowAndNameRequired();
    void escapeRollsBack();
    void pictures();

private:
    NVLCategory* addFeedCategory(const QString& name);
    bool openWindow();
    // Looks the row up afresh on each call and gives null when the window has none. It
    // dereferences m_window, so a window must be open.
    NVLItemCategoriesViewController* row() const { return m_window->findChild<NVLItemCategoriesViewController*>(); }
    QStringList menuTitles() const;
    NVLEditItemCategoriesController* openSheet();
    QStringList feedCategoryNames() const;
};

void TestItemCategories::initTestCase()
{
    setUpTestCase();
}

void TestItemCategories::init()
{
    setUpLibrary();
}

void TestItemCategories::cleanup()
{
    // The window goes before the library, because it still holds an item from it.
    closeItemWindow();
    tearDownLibrary();
}

// Nothing is saved here. The save() inside openItemWindow() does that, so the tests call this
// before openWindow().
NVLCategory* TestItemCategories::addFeedCategory(const QString& name)
{
    auto* category = m_context->insertNewObject<NVLCategory>(NVLCategory::entityName());
    category->setName(name);
    m_feed->addItemCategoriesObject(category);
    return category;
}

bool TestItemCategories::openWindow()
{
    m_feed->itemViewSettings()->setCategories(true);
    // The order of the operands matters: row() may be called only once openItemWindow() has
    // returned a window.
    return openItemWindow() && row() && row()->isVisible();
}

QStringList TestItemCategories::menuTitles() const
{
    // The menu is never popped up here, so the handler that fills it is called directly; without
    // it the actions would be those of the last rebuild.
    row()->categoriesPopUpWillPopUp();
    QStringList titles;
    for (QAction* action : row()->categoriesMenu()->actions()) {
        titles.append(action->isSeparator()
                          ? QStringLiteral("-")
                          : action->text() + (action->isChecked() ? QStringLiteral(" ✓") : QString()));
    }
    return titles;
}

// Opens the sheet the way a user does, through the last menu entry. Returns null when that entry
// is not the edit command or when the sheet does not appear.
NVLEditItemCategoriesController* TestItemCategories::openSheet()
{
    row()->categoriesPopUpWillPopUp();
    QAction* edit = row()->categoriesMenu()->actions().constLast();
    if (edit->text() != QStringLiteral("Edit Categories…")) {
        return nullptr;
    }
    edit->trigger();
    // trigger() returns while the sheet is still open, so the test can go on to drive it.
    NVLEditItemCategoriesController* sheet = m_window->categoriesSheet();
    if (!sheet || !QTest::qWaitForWindowExposed(sheet)) {
        return nullptr;
    }
    return sheet;
}

QStringList TestItemCategories::feedCategoryNames() const
{
    QStringList names;
    for (const NVLCategory* category : m_feed->itemCategories()) {
        names.append(category->name());
    }
    // Sorted so that comparisons do not depend on the order the feed returns. This is a plain
    // string sort, which would put "Harbour 10" before "Harbour 9", unlike the menu.
    names.sort();
    return names;
}

void TestItemCategories::menuTogglesCategories()
{
    // The names are added out of order, and the two harbours tell a numeric sort from a plain one:
    // by characters "10" would come before "9", but the menu must show 9 first.
    addFeedCategory(QStringLiteral("Tides"));
    addFeedCategory(QStringLiteral("Harbour 10"));
    addFeedCategory(QStringLiteral("Harbour 9"));
    QVERIFY(openWindow());
    QCOMPARE(menuTitles(),
             (QStringList{u"Harbour 9"_qs, u"Harbour 10"_qs, u"Tides"_qs, u"-"_qs, u"Edit Categories…"_qs}));
    nvl::UndoManager* undo = m_window->item()->managedObjectContext()->undoManager();

    // Ticked in any order, the names read in the order of the names.
    row()->categoriesMenu()->actions().at(2)->trigger();
    // Events are handled between the two toggles, as they would be between two clicks; the checks
    // below count the toggles as separate undo steps.
    QCoreApplication::processEvents();
    row()->categoriesPopUpWillPopUp();
    row()->categoriesMenu()->actions().at(0)->trigger();
    QCoreApplication::processEvents();
    // The expected line joins the names with the locale's group separator and a space: a locale
    // that uses "." gives "Harbour 9. Tides".
    QCOMPARE(row()->currentCategoryNames(), QLocale().groupSeparator() == u','
                                                ? u"Harbour 9, Tides"_qs
                                                : u"Harbour 9"_qs + QLocale().groupSeparator() + u" Tides"_qs);
    QCOMPARE(m_window->item()->categories().size(), 2);
    QCOMPARE(menuTitles().at(0), u"Harbour 9 ✓"_qs);

    // Each toggle is one step; undo unticks and the line follows.
    undo->undo();
    QCOMPARE(m_window->item()->categories().size(), 1);
    QCOMPARE(row()->currentCategoryNames(), u"Tides"_qs);
    QCOMPARE(menuTitles().at(0), u"Harbour 9"_qs);
    // Choosing a ticked category removes it.
    row()->categoriesMenu()->actions().at(2)->trigger();
    QVERIFY(m_window->item()->categories().isEmpty());
    QVERIFY(row()->currentCategoryNames().isEmpty());
    // Two steps are left: the removal just made and the first tick of Tides. One undo brings Tides
    // back, the next takes it away, and the manager must then be empty, which proves that no
    // toggle recorded an extra step.
    undo->undo();
    QCOMPARE(row()->currentCategoryNames(), u"Tides"_qs);
    undo->undo();
    QVERIFY(!undo->canUndo());
    QVERIFY(row()->currentCategoryNames().isEmpty());
}

void TestItemCategories::feedWithoutCategoriesOffersOnlyTheSheet()
{
    QVERIFY(openWindow());
    // With no categories there is no separator either, so the edit command is the single entry.
    QCOMPARE(menuTitles(), QStringList{u"Edit Categories…"_qs});
    QCOMPARE(row()->categoriesPopUp()->text(), u"Categories"_qs);
    QVERIFY(m_window->action(ItemWindowCommands::Command::EditCategories)->isEnabled());
}

void TestItemCategories::sheetAddsRenamesAndDeletes()
{
    addFeedCategory(QStringLiteral("Tides"));
    addFeedCategory(QStringLiteral("Harbour"));
    QVERIFY(openWindow());
    row()->categoriesPopUpWillPopUp();
    // The menu is sorted, so index 1 is Tides although it was added first.
    row()->categoriesMenu()->actions().at(1)->trigger();
    QCOMPARE(row()->currentCategoryNames(), u"Tides"_qs);

    NVLEditItemCategoriesController* sheet = openSheet();
    QVERIFY(sheet);
    QCOMPARE(sheet->windowModality(), Qt::WindowModal);
    // From here on the tester checks the model after its changes and reports any inconsistency as
    // a failure of this test.
    QAbstractItemModelTester tester(sheet->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    QCOMPARE(sheet->model()->rowCount(), 2);
    QCOMPARE(sheet->model()->index(0, 0).data().toString(), u"Harbour"_qs);

    // Rename the category the item carries, add one, delete one with the Delete key.
    QVERIFY(sheet->model()->setData(sheet->model()->index(1, 0), u"Low Tides"_qs));
    sheet->addCategory();
    QCOMPARE(sheet->model()->rowCount(), 3);
    // addCategory() opens an inline editor on the new row and gives it the focus, so the name is
    // typed into the focused widget.
    auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    QVERIFY(editor);
    QTest::keyClicks(editor, QStringLiteral("Estuary"));
    QVERIFY(sheet->commitEditing());
    // Committing the name sorts the new row into place: the rows are now Estuary, Harbour, Low
    // Tides, which makes row 1 the one to delete.
    QCOMPARE(sheet->model()->index(0, 0).data().toString(), u"Estuary"_qs);
    sheet->tableView()->setFocus();
    sheet->tableView()->selectRow(1);
    QCOMPARE(sheet->model()->index(1, 0).data().toString(), u"Harbour"_qs);
    QTest::keyClick(sheet->tableView(), Qt::Key_Delete);
    QCOMPARE(sheet->model()->rowCount(), 2);
    // Without a selection Delete does nothing.
    sheet->tableView()->clearSelection();
    QTest::keyClick(sheet->tableView(), Qt::Key_Delete);
    QCOMPARE(sheet->model()->rowCount(), 2);
    // The library has none of it before Done.
    QCOMPARE(feedCategoryNames(), (QStringList{u"Harbour"_qs, u"Tides"_qs}));

    QTest::mouseClick(sheet->doneButton(), Qt::LeftButton);
    QVERIFY(!sheet->isVisible());
    // 1 is the value of QDialog::Accepted; the Escape test expects 0, the value of Rejected.
    QCOMPARE(sheet->result(), 1);
    QCOMPARE(feedCategoryNames(), (QStringList{u"Estuary"_qs, u"Low Tides"_qs}));
    // The window's copy follows: the item's line shows the new name, the menu the new list.
    QCOMPARE(row()->currentCategoryNames(), u"Low Tides"_qs);
    QCOMPARE(menuTitles(), (QStringList{u"Estuary"_qs, u"Low Tides ✓"_qs, u"-"_qs, u"Edit Categories…"_qs}));
}

void TestItemCategories::blankRowAndNameRequired()
{
    addFeedCategory(QStringLiteral("Tides"));
    QVERIFY(openWindow());
    NVLEditItemCategoriesController* sheet = openSheet();
    QVERIFY(sheet);
    // A row added and left blank goes without a message.
    sheet->addCategory();
    QTest::mouseClick(sheet->doneButton(), Qt::LeftButton);
    QVERIFY(!sheet->isVisible());
    QCOMPARE(feedCategoryNames(), QStringList{u"Tides"_qs});
    // m_interaction collects the alerts in a list, so a test can count them and read their texts
    // without having to answer any.
    QVERIFY(m_interaction.alertsShown.isEmpty());

    // A domain without a name keeps the sheet open with the error.
    sheet = openSheet();
    QVERIFY(sheet);
    sheet->addCategory();
    // Column 1 is the domain. The unnamed row stands at 0, ahead of Tides.
    QVERIFY(sheet->model()->setData(sheet->model()->index(0, 1), u"http://example.org/tags"_qs));
    QTest::mouseClick(sheet->doneButton(), Qt::LeftButton);
    QVERIFY(sheet->isVisible());
    QCOMPARE(m_interaction.alertsShown.size(), 1);
    QCOMPARE(m_interaction.alertsShown.constFirst().message, u"Category Name is required."_qs);
    QCOMPARE(m_interaction.alertsShown.constFirst().informativeText, u"Enter a name for the category."_qs);
    // Leaving the row is refused the same way.
    sheet->tableView()->selectRow(1);
    // The selection has to jump back to the unnamed row, and the refusal adds a second alert to
    // the one from Done.
    QCOMPARE(sheet->tableView()->selectionModel()->selectedRows().constFirst().row(), 0);
    QCOMPARE(m_interaction.alertsShown.size(), 2);
    // With a name the row is valid, so the same click on Done now closes the sheet and saves.
    QVERIFY(sheet->model()->setData(sheet->model()->index(0, 0), u"Estuary"_qs));
    QTest::mouseClick(sheet->doneButton(), Qt::LeftButton);
    QVERIFY(!sheet->isVisible());
    QCOMPARE(feedCategoryNames(), (QStringList{u"Estuary"_qs, u"Tides"_qs}));
}

void TestItemCategories::escapeRollsBack()
{
    addFeedCategory(QStringLiteral("Tides"));
    addFeedCategory(QStringLiteral("Harbour"));
    QVERIFY(openWindow());
    NVLEditItemCategoriesController* sheet = openSheet();
    QVERIFY(sheet);
    // "Harbours" still sorts before "Tides", so row 1 below is Tides. A rename, a deletion and an
    // addition are then all pending when Escape is pressed.
    QVERIFY(sheet->model()->setData(sheet->model()->index(0, 0), u"Harbours"_qs));
    sheet->tableView()->selectRow(1);
    sheet->removeSelectedCategory();
    sheet->addCategory();
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Estuary"));
    // The focus leaves the inline editor first, so that Escape acts on the sheet and not on a cell
    // being edited.
    sheet->tableView()->setFocus();
    QTest::keyClick(sheet, Qt::Key_Escape);
    QVERIFY(!sheet->isVisible());
    QCOMPARE(sheet->result(), 0);
    QCOMPARE(feedCategoryNames(), (QStringList{u"Harbour"_qs, u"Tides"_qs}));
    // The sheet object outlives its closing, so its context can still be asked whether the
    // rollback left anything behind.
    QVERIFY(!sheet->managedObjectContext()->hasChanges());
    // The next showing starts from what the library holds.
    sheet = openSheet();
    QCOMPARE(sheet->model()->rowCount(), 2);
    QCOMPARE(sheet->model()->index(0, 0).data().toString(), u"Harbour"_qs);
    sheet->reject();
}

// Makes screenshots of the menu and the sheet. The pictures are compared with nothing; the checks
// cover only that both open.
void TestItemCategories::pictures()
{
    addFeedCategory(QStringLiteral("Tides"));
    addFeedCategory(QStringLiteral("Harbour"));
    addFeedCategory(QStringLiteral("Estuary"));
    QVERIFY(openWindow());
    row()->categoriesPopUpWillPopUp();
    row()->categoriesMenu()->actions().at(1)->trigger();
    m_window->resize(1280, 800);
    QCoreApplication::processEvents();
    QMenu* menu = row()->categoriesMenu();
    // popup() returns at once, whereas exec() would block until the menu closed. The point is the
    // lower left corner of the button in screen coordinates.
    menu->popup(row()->categoriesPopUp()->mapToGlobal(QPoint(0, row()->categoriesPopUp()->height())));
    QVERIFY(QTest::qWaitForWindowExposed(menu));
    saveScreenshot(*menu, QStringLiteral("categories-menu"));
    // An open popup menu takes the mouse and keyboard input, so it is hidden before the sheet
    // opens.
    menu->hide();

    NVLEditItemCategoriesController* sheet = openSheet();
    QVERIFY(sheet);
    sheet->tableView()->selectRow(1);
    saveScreenshot(*sheet, QStringLiteral("category-list-sheet"));
    sheet->reject();
}

QTEST_MAIN(TestItemCategories)
#include "tst_itemcategories.moc"
