#include "ItemWindowTestBase.h"

#include "editors/NVLEditorHTMLTextView.h"
#include "editors/NVLFormatBarController.h"
#include "editors/NVLInsertTagToolbarViewController.h"
#include "itemeditor/NVLItemEditorToolbarController.h"
#include "itemeditor/NVLItemEditorView.h"
#include "itemeditor/NVLItemFindBar.h"
#include "itemeditor/NVLItemWindowManager.h"
#include "itemeditorcore/ItemEditorToolbarItems.h"
#include "itemeditorcore/ItemWindowDefaults.h"
#include "library/LibraryAccess.h"
#include "model/LibraryLocations.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedItem.h"
#include "model/feed/NVLFeedSettings.h"
#include "model/feed/NVLItemViewSettings.h"
#include "platform/foundation/ManualClock.h"
#include "platform/foundation/UserDefaults.h"
#include "widgets/NVLToolbar.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QMenu>
#include <QMenuBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

using ItemWindowCommands::Command;
namespace Items = ItemEditorToolbarItems;

namespace {

// What the stand-in preview shows: just that it is the preview.
QWidget* standInPreview(NVLFeedItem*, QWidget* parent)
{
    return new QLabel(QStringLiteral("Preview"), parent);
}

} // namespace

// The item window's chrome on the real widgets, offscreen: the format bar, the editing-mode
// questions, the toolbar and its kept configuration, the margins, the preview swap and the find
// bar.
class TestItemWindowChrome final : public QObject, protected ItemWindowTestBase {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void formatBarFollowsTheFocusAndInsertsTags();
    void modeQuestionsAndMarkdownClearing();
    void toolbarKeepsItsConfigurationAndEditsTheTitle();
    void marginsToggleDragAndFullScreen();
    void previewRestoresFocusSelectionAndScroll();
    void findBarSelectsMatches();
    void menusFollowTheWindowsState();

private:
    NVLItemWindowController* openWindow(NVLFeedItem* item, bool withPreview = false);
    NVLFeedItem* newItem(const QString& title, const QString& description, bool draft = false);
    void setMode(int mode);

    std::unique_ptr<NVLItemWindowManager> m_manager;
};

void TestItemWindowChrome::initTestCase()
{
    setUpTestCase();
}

void TestItemWindowChrome::init()
{
    setUpLibrary();
    nvl::UserDefaults& defaults = nvl::UserDefaults::standardUserDefaults();
    for (const QString& key :
         {Items::ConfigurationKey, ItemWindowDefaults::ShowMarginsKey, ItemWindowDefaults::MarginsMaxWidthKey,
          ItemWindowDefaults::FormatBarVisibleKey, QStringLiteral("NVLHTMLPreferredBoldTag")}) {
        defaults.remove(key);
    }
}

void TestItemWindowChrome::cleanup()
{
    if (m_manager) {
        const QList<NVLItemWindowController*> open = m_manager->windowControllers();
        for (NVLItemWindowController* window : open) {
            window->closeWithoutAsking();
        }
        m_manager.reset();
    }
    tearDownLibrary();
}

NVLItemWindowController* TestItemWindowChrome::openWindow(NVLFeedItem* item, bool withPreview)
{
    if (!m_manager) {
        NVLItemWindowController::Services services = windowServices();
        if (withPreview) {
            services.makePreview = standInPreview;
        }
        m_manager = std::make_unique<NVLItemWindowManager>(services, editorServices());
    }
    m_manager->openWindowForItem(item);
    NVLItemWindowController* window = m_manager->windowControllerForItem(item, false);
    if (window) {
        window->resize(1000, 760);
        if (!QTest::qWaitForWindowExposed(window)) {
            return nullptr;
        }
    }
    return window;
}

NVLFeedItem* TestItemWindowChrome::newItem(const QString& title, const QString& description, bool draft)
{
    NVLFeedItem* item = m_feed->addNewItemAsDraft(draft);
    item->setTitle(title);
    item->setDescriptionText(description);
    if (!m_context->save()) {
        return nullptr;
    }
    return item;
}

void TestItemWindowChrome::setMode(int mode)
{
    m_feed->settings()->setItemEditingMode(mode);
    QVERIFY(m_context->save());
}

void TestItemWindowChrome::formatBarFollowsTheFocusAndInsertsTags()
{
    setMode(1);
    NVLItemWindowController* window = openWindow(newItem(QStringLiteral("Tides"), QStringLiteral("Low water")));
    QVERIFY(window);
    NVLFormatBarController* bar = window->formatBarController();
    QVERIFY(bar->isVisible());
    QCOMPARE(bar->formatControl()->text(), QStringLiteral("HTML"));
    QAction* bold = bar->fontStyleActions().at(0);

    // Focus in the title field: the font styles, headings and lists are off.
    window->toolbarController()->titleField()->setFocus();
    QTRY_VERIFY(window->toolbarController()->titleField()->hasFocus());
    QVERIFY(!bold->isEnabled());
    QVERIFY(!bar->headingControl()->isEnabled());
    QVERIFY(!bar->dividerAction()->isEnabled());

    // In the description they come on, and bold inserts the preferred strong with the caret inside.
    NVLEditorHTMLTextView* editor = window->descriptionTextView();
    editor->setFocus();
    QTRY_VERIFY(bold->isEnabled());
    QVERIFY(bar->headingActions().at(1)->isEnabled());
    QVERIFY(bar->listActions().at(1)->isEnabled());
    // No List is a rich-text command.
    QVERIFY(!bar->listActions().at(0)->isEnabled());
    editor->moveCursor(QTextCursor::End);
    bold->trigger();
    QCOMPARE(editor->toPlainText(), QStringLiteral("Low water<strong></strong>"));
    QCOMPARE(editor->textCursor().position(), int(QStringLiteral("Low water<strong>").size()));

    // The preferred tag changes while the window is open: the next bold is b.
    nvl::UserDefaults::standardUserDefaults().setValue(QStringLiteral("NVLHTMLPreferredBoldTag"), 0);
    editor->moveCursor(QTextCursor::End);
    bold->trigger();
    QVERIFY(editor->toPlainText().endsWith(QStringLiteral("<b></b>")));
    bar->headingActions().at(1)->trigger();
    QVERIFY(editor->toPlainText().contains(QStringLiteral("<h2></h2>")));
    bar->dividerAction()->trigger();
    QVERIFY(editor->toPlainText().contains(QStringLiteral("<hr")));

    // Hidden by the command, and every window follows the default.
    window->action(Command::ToggleFormatBar)->trigger();
    QVERIFY(!bar->isVisible());
    QVERIFY(!nvl::UserDefaults::standardUserDefaults().boolForKey(ItemWindowDefaults::FormatBarVisibleKey));
    QCOMPARE(window->action(Command::ToggleFormatBar)->text(), QStringLiteral("Show Format &Bar"));
}

void TestItemWindowChrome::modeQuestionsAndMarkdownClearing()
{
    setMode(1);
    NVLFeedItem* written = newItem(QStringLiteral("Tides"), QStringLiteral("<p>Low water</p>"));
    NVLFeedItem* holdingMarkdown = newItem(QStringLiteral("Ferry"), QStringLiteral("<p>Late</p>"));
    holdingMarkdown->setMarkdownDescriptionText(QStringLiteral("Late"));
    NVLFeedItem* empty = newItem(QStringLiteral("Lighthouse"), QString());
    QVERIFY(m_context->save());

    // With text, Markdown asks; Cancel leaves the mode, Convert switches and clears nothing.
    NVLItemWindowController* window = openWindow(written);
    QVERIFY(window);
    m_interaction.alertAnswers.insert(QStringLiteral("convertToMarkdownAlert"), {1, false});
    window->action(Command::ChooseEditingMode, 2)->trigger();
    QCOMPARE(m_interaction.alertsShown.size(), 1);
    QCOMPARE(m_interaction.alertsShown.last().message,
             QStringLiteral("Are you sure you want to convert the Description to Markdown?"));
    QCOMPARE(m_interaction.alertsShown.last().buttons.at(0).title, QStringLiteral("Convert"));
    QTest::qWait(10);
    QCOMPARE(window->item()->feed()->settings()->itemEditingMode(), 1);
    m_interaction.alertAnswers.insert(QStringLiteral("convertToMarkdownAlert"), {0, false});
    window->action(Command::ChooseEditingMode, 2)->trigger();
    QTRY_COMPARE(window->item()->feed()->settings()->itemEditingMode(), 2);
    QCOMPARE(window->formatBarController()->formatControl()->text(), QStringLiteral("Markdown"));
    QCOMPARE(window->descriptionTextView()->toPlainText().trimmed(), QStringLiteral("Low water"));
    QCOMPARE(holdingMarkdown->markdownDescriptionText(), QStringLiteral("Late"));
    // HTML never asks.
    window->action(Command::ChooseEditingMode, 1)->trigger();
    QCOMPARE(m_interaction.alertsShown.size(), 2);
    QCOMPARE(window->item()->feed()->settings()->itemEditingMode(), 1);
    window->closeWithoutAsking();

    // An empty description switches at once, and only the item holding Markdown is written.
    NVLItemWindowController* emptyWindow = openWindow(empty);
    QVERIFY(emptyWindow);
    QSignalSpy saves(m_context.get(), &nvl::ManagedObjectContext::didSave);
    emptyWindow->action(Command::ChooseEditingMode, 2)->trigger();
    QCOMPARE(m_interaction.alertsShown.size(), 2);
    QCOMPARE(emptyWindow->item()->feed()->settings()->itemEditingMode(), 2);
    QVERIFY(holdingMarkdown->markdownDescriptionText().isEmpty());
    QVERIFY(m_context->save());
    QCOMPARE(saves.size(), 1);
    // Beside the feed's settings, which hold the mode (the library's, not the window's).
    const auto notification = saves.at(0).at(0).value<nvl::SaveNotification>();
    QList<nvl::ManagedObjectID> itemsWritten;
    for (const nvl::ManagedObjectID& written : notification.updated) {
        if (written.entity()->name() == NVLFeedItem::entityName()) {
            itemsWritten.append(written);
        }
    }
    QCOMPARE(itemsWritten, QList<nvl::ManagedObjectID>{holdingMarkdown->objectID()});
    QVERIFY(notification.updated.contains(emptyWindow->originalItem()->feed()->settings()->objectID()));
    QCOMPARE(emptyWindow->focusWidget(), emptyWindow->descriptionTextView());
    emptyWindow->closeWithoutAsking();

    // Converted and saved at once, without a key pressed: nothing is written (the Markdown is made
    // from the HTML again at the next opening); typed into, the text is kept as the Markdown
    // beside the HTML.
    NVLItemWindowController* again = openWindow(written);
    QVERIFY(again);
    again->action(Command::ChooseEditingMode, 2)->trigger();
    QTRY_COMPARE(again->item()->feed()->settings()->itemEditingMode(), 2);
    QVERIFY(!again->session().hasUnsavedChanges());
    QVERIFY(again->session().saveItem());
    QVERIFY(written->markdownDescriptionText().isEmpty());
    QTest::keyClicks(again->descriptionTextView(), QStringLiteral("Lowest "));
    QVERIFY(again->session().saveItem());
    QCOMPARE(written->markdownDescriptionText().trimmed(), QStringLiteral("Lowest Low water"));
}

void TestItemWindowChrome::toolbarKeepsItsConfigurationAndEditsTheTitle()
{
    NVLFeedItem* item = newItem(QStringLiteral("Tides"), QString());
    NVLItemWindowController* window = openWindow(item);
    QVERIFY(window);
    NVLToolbar* toolbar = window->toolbar();
    // A first window: icons only, the default items, the title in the middle.
    QCOMPARE(toolbar->configuration().itemIdentifiers, Items::defaultItemIdentifiers());
    QCOMPARE(toolbar->toolButtonStyle(), Qt::ToolButtonIconOnly);
    QLineEdit* title = window->toolbarController()->titleField();
    QCOMPARE(toolbar->itemWidget(Items::Title), title);
    QVERIFY(title->isVisible());
    QCOMPARE(title->text(), QStringLiteral("Tides"));
    QCOMPARE(title->placeholderText(), QStringLiteral("Untitled"));
    const int middle = title->mapTo(toolbar, title->rect().center()).x();
    QVERIFY2(qAbs(middle - toolbar->width() / 2) <= 2, qPrintable(QString::number(middle)));
    // Insert Link and Insert Image are the insert controllers' buttons, enabled while the
    // description editor has the focus.
    NVLItemEditorToolbarController* items = window->toolbarController();
    QCOMPARE(toolbar->itemWidget(Items::Link), items->linkController()->view());
    QCOMPARE(toolbar->itemWidget(Items::Image), items->imageController()->view());
    window->descriptionTextView()->setFocus();
    QTRY_VERIFY(items->linkController()->view()->isEnabled());
    QVERIFY(items->imageController()->view()->isEnabled());
    title->setFocus();
    QTRY_VERIFY(!items->linkController()->view()->isEnabled());

    // Typing into the title field edits the item's title, one undo step.
    title->setFocus();
    title->selectAll();
    QTest::keyClicks(title, QStringLiteral("Spring tides"));
    QCOMPARE(window->item()->title(), QStringLiteral("Spring tides"));
    QVERIFY(window->windowTitle().startsWith(QStringLiteral("Spring tides — Edited")));
    // Ctrl+S at once after typing, before the event loop has turned, saves what was typed.
    QVERIFY(window->session().saveItem());
    QVERIFY(!window->session().hasUnsavedChanges());
    QTest::keyClicks(title, QStringLiteral(" ahead"));
    QTest::keyClick(title, Qt::Key_S, Qt::ControlModifier);
    QVERIFY(!window->session().hasUnsavedChanges());
    QCOMPARE(item->title(), QStringLiteral("Spring tides ahead"));
    window->descriptionTextView()->setFocus();
    QTRY_VERIFY(window->descriptionTextView()->hasFocus());
    QTest::keyClicks(window->descriptionTextView(), QStringLiteral("Low water"));
    QTest::keyClick(window->descriptionTextView(), Qt::Key_S, Qt::ControlModifier);
    QVERIFY(!window->session().hasUnsavedChanges());
    QVERIFY(item->descriptionText().contains(QStringLiteral("Low water")));
    title->setFocus();
    // Once the field is left, a change of the title from elsewhere shows in it.
    window->descriptionTextView()->setFocus();
    QTRY_VERIFY(!title->hasFocus());
    window->item()->setTitle(QStringLiteral("Neap tides"));
    QCOMPARE(title->text(), QStringLiteral("Neap tides"));

    // Customised (Upload added, labels on), kept, and there again in the next window of another run.
    ToolbarConfiguration customised{{Items::Preview, Items::FlexibleSpace, Items::Link, Items::Image, Items::Attach},
                                    ToolbarDisplayMode::IconAndLabel};
    toolbar->setConfiguration(customised);
    toolbar->saveConfiguration();
    QVERIFY(toolbar->itemWidget(Items::Attach));
    window->closeWithoutAsking();
    m_manager.reset();
    NVLItemWindowController* next = openWindow(newItem(QStringLiteral("Ferry"), QString()));
    QVERIFY(next);
    QCOMPARE(next->toolbar()->configuration(), customised);
    QCOMPARE(next->toolbar()->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
    QVERIFY(next->toolbar()->itemWidget(Items::Attach));
    QVERIFY(next->toolbar()->itemWidget(Items::Title));

    // Controls handed in later take the Link item's place.
    auto* link = new QToolButton;
    link->setObjectName(QStringLiteral("insertLinkControl"));
    next->toolbarController()->setInsertLinkControl(link);
    QCOMPARE(next->toolbar()->itemWidget(Items::Link), link);
    QVERIFY(link->isVisible());
}

void TestItemWindowChrome::marginsToggleDragAndFullScreen()
{
    nvl::UserDefaults& defaults = nvl::UserDefaults::standardUserDefaults();
    defaults.setValue(ItemWindowDefaults::MarginsMaxWidthKey, 0.0);
    NVLItemWindowController* window = openWindow(newItem(QStringLiteral("Tides"), QStringLiteral("Low water")));
    QVERIFY(window);
    NVLItemEditorView* view = window->editorView();
    QVERIFY(!view->isConstrainingView());
    QCOMPARE(window->action(Command::ToggleShowMargins)->text(), QStringLiteral("Show &Margins"));

    // A stored width below 1: the recommended width is used and stored.
    window->action(Command::ToggleShowMargins)->trigger();
    QVERIFY(view->isConstrainingView());
    QCOMPARE(view->maxWidth(), qMin(1000.0, view->width() - 20.0));
    QCOMPARE(defaults.value(ItemWindowDefaults::MarginsMaxWidthKey).toDouble(), view->maxWidth());
    QVERIFY(defaults.boolForKey(ItemWindowDefaults::ShowMarginsKey));
    QCOMPARE(window->action(Command::ToggleShowMargins)->text(), QStringLiteral("Hide &Margins"));

    // A narrower column, then the leading margin dragged 15 points right: 30 points narrower.
    view->constrainContentView(true, 600);
    const ItemEditorColumn::Span before = view->column();
    QCOMPARE(window->formWidget()->geometry().x(), int(before.x));
    const QPoint press(int(before.x) - 4, view->height() / 2);
    QTest::mousePress(view, Qt::LeftButton, {}, press);
    QTest::mouseMove(view, press + QPoint(15, 0));
    const double narrowed =
        ItemEditorColumn::draggedWidth(ItemEditorColumn::Handle::Leading, view->width(), before, 15);
    QVERIFY(narrowed <= 571 && narrowed >= 569);
    QCOMPARE(view->maxWidth(), narrowed);
    const ItemEditorColumn::Span middle = view->column();
    QTest::mouseMove(view, press + QPoint(-5, 0));
    const double widened =
        ItemEditorColumn::draggedWidth(ItemEditorColumn::Handle::Leading, view->width(), middle, -20);
    QCOMPARE(view->maxWidth(), widened);
    QTest::mouseRelease(view, Qt::LeftButton, {}, press + QPoint(-5, 0));
    QCOMPARE(defaults.value(ItemWindowDefaults::MarginsMaxWidthKey).toDouble(), widened);
    QCOMPARE(window->formWidget()->width(), int(widened));
    // A click without movement reports nothing.
    defaults.setValue(ItemWindowDefaults::MarginsMaxWidthKey, 611.0);
    QTRY_COMPARE(view->maxWidth(), 611.0);
    const QPoint still(int(view->column().right()) + 3, view->height() / 2);
    QTest::mouseClick(view, Qt::LeftButton, {}, still);
    QCOMPARE(defaults.value(ItemWindowDefaults::MarginsMaxWidthKey).toDouble(), 611.0);

    // Off again; then full screen turns the column on for its duration only.
    window->action(Command::ToggleShowMargins)->trigger();
    QVERIFY(!view->isConstrainingView());
    QVERIFY(!defaults.boolForKey(ItemWindowDefaults::ShowMarginsKey));
    view->windowFullScreenChanged(true);
    QVERIFY(view->isConstrainingView());
    view->windowFullScreenChanged(false);
    QVERIFY(!view->isConstrainingView());
}

void TestItemWindowChrome::previewRestoresFocusSelectionAndScroll()
{
    QString longText;
    for (int line = 0; line < 200; ++line) {
        longText += QStringLiteral("Line %1 of the tide table\n").arg(line);
    }
    setMode(1);
    NVLItemWindowController* window = openWindow(newItem(QStringLiteral("Tides"), longText), true);
    QVERIFY(window);
    NVLEditorHTMLTextView* editor = window->descriptionTextView();
    editor->setFocus();
    QTRY_VERIFY(editor->hasFocus());
    QTextCursor cursor = editor->textCursor();
    cursor.setPosition(1000);
    cursor.setPosition(1012, QTextCursor::KeepAnchor);
    editor->setTextCursor(cursor);
    auto* form = qobject_cast<QScrollArea*>(window->formWidget());
    QVERIFY(form);
    QTRY_VERIFY(form->verticalScrollBar()->maximum() > 500);
    form->verticalScrollBar()->setValue(400);

    QAction* preview = window->action(Command::TogglePreview);
    QVERIFY(preview->isEnabled());
    preview->trigger();
    QVERIFY(window->isPreviewVisible());
    QCOMPARE(window->editorView()->contentView(), window->previewWidget());
    QVERIFY(!window->formatBarController()->isVisible());
    QCOMPARE(preview->text(), QStringLiteral("Hide &Preview"));
    QVERIFY(!window->action(Command::ChooseEditingMode, 2)->isEnabled());
    QVERIFY(!window->action(Command::ToggleFormatBar)->isEnabled());

    preview->trigger();
    QVERIFY(!window->isPreviewVisible());
    QCOMPARE(window->editorView()->contentView(), window->formWidget());
    QTRY_VERIFY(editor->hasFocus());
    QCOMPARE(editor->textCursor().anchor(), 1000);
    QCOMPARE(editor->textCursor().position(), 1012);
    QCOMPARE(form->verticalScrollBar()->value(), 400);
    QVERIFY(window->formatBarController()->isVisible());

    // With the format bar switched off, the preview leaves it hidden.
    window->action(Command::ToggleFormatBar)->trigger();
    preview->trigger();
    preview->trigger();
    QVERIFY(!window->formatBarController()->isVisible());
}

void TestItemWindowChrome::findBarSelectsMatches()
{
    NVLItemWindowController* window =
        openWindow(newItem(QStringLiteral("Tides"), QStringLiteral("High water, low water, high water")));
    QVERIFY(window);
    QAction* find = window->action(Command::Find);
    QCOMPARE(find->shortcut(), QKeySequence(QStringLiteral("Ctrl+F")));
    find->trigger();
    NVLItemFindBar* bar = window->findBar();
    QVERIFY(bar->isVisible());
    QTRY_VERIFY(bar->findField()->hasFocus());
    QTest::keyClicks(bar->findField(), QStringLiteral("water"));
    QTest::keyClick(bar->findField(), Qt::Key_Return);
    NVLEditorHTMLTextView* editor = window->descriptionTextView();
    QCOMPARE(editor->textCursor().selectedText(), QStringLiteral("water"));
    QCOMPARE(editor->textCursor().selectionStart(), 5);
    QVERIFY(bar->findNext());
    QCOMPARE(editor->textCursor().selectionStart(), 16);
    QVERIFY(bar->findNext());
    // Round the end to the first match again.
    QVERIFY(bar->findNext());
    QCOMPARE(editor->textCursor().selectionStart(), 5);
    QVERIFY(bar->findNext(true));
    QCOMPARE(editor->textCursor().selectionStart(), 28);
    bar->findField()->setText(QStringLiteral("ebb"));
    QVERIFY(!bar->findNext());
    QCOMPARE(editor->textCursor().selectionStart(), 28);
    QTest::keyClick(bar->findField(), Qt::Key_Escape);
    QVERIFY(!bar->isVisible());
    QTRY_VERIFY(editor->hasFocus());
}

void TestItemWindowChrome::menusFollowTheWindowsState()
{
    NVLItemWindowController* draft = openWindow(newItem(QStringLiteral("Tides"), QString(), true));
    QVERIFY(draft);
    // A draft never saved in a window: Draft is disabled, Save enabled, the subtitle says Draft.
    QVERIFY(!draft->action(Command::ToggleDraft)->isEnabled());
    QVERIFY(draft->action(Command::ToggleDraft)->isChecked());
    QVERIFY(draft->action(Command::Save)->isEnabled());
    QCOMPARE(draft->windowSubtitle(), QStringLiteral("Draft"));
    // Without a preview pane in this build, Show Preview waits; the types are off while the form shows.
    QVERIFY(!draft->action(Command::TogglePreview)->isEnabled());
    QVERIFY(!draft->action(Command::ChangePreviewType, 1)->isEnabled());
    // Rich text is offered; the category list and template sheets are there.
    QVERIFY(draft->action(Command::ChooseEditingMode, 3)->isEnabled());
    QVERIFY(draft->action(Command::ChooseEditingMode, 0)->isChecked());
    QVERIFY(draft->action(Command::EditCategories)->isEnabled());
    QVERIFY(draft->action(Command::EditTemplate)->isEnabled());
    // The unique-ID row toggle edits the window's copy of the feed's settings.
    QAction* uniqueID = draft->action(Command::ToggleUniqueID);
    const bool shown = uniqueID->isChecked();
    uniqueID->trigger();
    QCOMPARE(draft->item()->feed()->itemViewSettings()->guid(), !shown);
    QCOMPARE(uniqueID->isChecked(), !shown);
    QCOMPARE(m_feed->itemViewSettings()->guid(), shown);
    // The menus are the window's own, with the editing modes in the Format menu.
    QMenu* format = draft->menuBar()->findChild<QMenu*>(QStringLiteral("formatMenu"));
    QVERIFY(format);
    QMenu* modes = draft->menuBar()->findChild<QMenu*>(QStringLiteral("editingModeMenu"));
    QVERIFY(modes);
    QCOMPARE(modes->actions().size(), 4);
    QCOMPARE(draft->formatBarController()->formatControl()->menu(), modes);
}

QTEST_MAIN(TestItemWindowChrome)
#include "tst_itemwindowchrome.moc"
