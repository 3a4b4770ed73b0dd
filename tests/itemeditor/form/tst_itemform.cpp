/*
 * Drives the item edit form as a person would, with key clicks, focus changes and wheel turns, and
 * checks what lands in the item and what an undo brings back. For a test, init builds a new store,
 * a main context with three items and a child context with its own undo manager. The test may then
 * adjust the item or the feed's settings before it calls openForm, which clears the undo stack so
 * that undoSteps counts the form's own edits. The form's clock is a manual one that tests advance
 * themselves. In the end cleanup takes the objects down from the form to the store.
 */
#include "../../model/LibraryTestFixture.h"
#include "TestEditorServices.h"
#include "WidgetTestServices.h"

#include "editors/NVLEditorHTMLTextView.h"
#include "editors/NVLEditorRichTextView.h"
#include "editors/NVLEditorTextView.h"
#include "itemeditor/NVLItemDescriptionTextViewController.h"
#include "itemeditor/NVLItemEditViewController.h"
#include "itemeditor/NVLItemEditorFieldGroupViewController.h"
#include "itemeditor/NVLItemEditorFieldViewController.h"
#include "itemeditor/NVLItemSourceViewController.h"
#include "itemeditorcore/EnclosureProbeNotifier.h"
#include "itemeditorcore/ItemDescriptionDefaults.h"
#include "itemeditorcore/ItemWindowDefaults.h"
#include "model/extensions/NVLPodcastItemAttributes.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedItem.h"
#include "model/feed/NVLFeedSettings.h"
#include "model/feed/NVLItemViewSettings.h"
#include "platform/foundation/ManualClock.h"
#include "platform/foundation/UndoManager.h"
#include "text/NVLValueTransformers.h"
#include "widgets/NVLItemEditorErrorPopoverController.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QDateTimeEdit>
#include <QLabel>
#include <QLoggingCategory>
#include <QScrollBar>
#include <QTest>
#include <QTimeZone>
#include <QToolButton>
#include <QWheelEvent>

// The item form on real widgets offscreen, over an item in a window's child context whose undo
// manager is the context's.
class TestItemForm final : public QObject {
    Q_OBJECT

    TestEditorServices m_services;

private Q_SLOTS:
    void initTestCase();
    // Qt Test calls init and cleanup around each test function and each data row, so both rows of
    // editorGrowsWithItsText get a store and a form of their own.
    void init();
    void cleanup();

    void hiddenRowsTakeNoSpace();
    void wheelOverTheUnfocusedDateScrollsTheForm();
    void anErrorSetByValidationShowsItsRow();
    void oneUndoStepPerEdit();
    void urlRowStoresAURL();
    void completionOpensAfterTheDelay();
    void firstResponderAndCommit();
    void autoLineBreaksStoresParagraphs();
    void undoOfTheDescriptionReloadsTheEditor();
    void modeChangesKeepOrReplaceTheEditor();
    void keysLeaveTheEditorAndFontsReachIt();
    void editorGrowsWithItsText_data();
    void editorGrowsWithItsText();

private:
    // Null when no row has that label. Hidden rows are found too, since the search goes through
    // the object tree and not by visibility.
    NVLItemEditorFieldViewController* row(const QString& label) const;
    // Counts by undoing, so afterwards the item is back where it was before the form's edits, with
    // the steps left to be redone.
    int undoSteps();
    void openForm();

    LibraryTestFixture m_library;
    std::shared_ptr<nvl::PersistentStore> m_store;
    std::unique_ptr<nvl::ManagedObjectContext> m_main;
    std::unique_ptr<nvl::ManagedObjectContext> m_child;
    std::unique_ptr<nvl::UndoManager> m_undo;
    std::unique_ptr<nvl::ManualClock> m_clock;
    TestEditorServices m_editorServices;
    WidgetTestServices m_alerts;
    EnclosureProbeNotifier m_probes;
    std::unique_ptr<NVLItemEditViewController> m_form;
    // m_feed lives in m_main and m_item in m_child; neither is owned here, and neither may be used
    // between cleanup and the next init.
    NVLFeed* m_feed = nullptr;
    NVLFeedItem* m_item = nullptr;
};

void TestItemForm::initTestCase()
{
    QLoggingCategory::setFilterRules(QStringLiteral("nivolo.model.feed.info=false"));
    auto setUp = m_library.setUp();
    // The message argument can be evaluated on success too, so error() is read only behind the
    // check.
    QVERIFY2(setUp, qPrintable(setUp ? QString() : setUp.error().debugDescription()));
    NVLValueTransformers::registerValueTransformers({});
    // Tests that change a preference end with remove() on its key, so that the shared defaults are
    // again as registered here for the next test.
    nvl::UserDefaults::standardUserDefaults().registerDefaults(ItemWindowDefaults::windowPreferences());
    nvl::UserDefaults::standardUserDefaults().registerDefaults(ItemDescriptionDefaults::defaultPreferences());
}

void TestItemForm::init()
{
    m_store = m_library.newStore().value();
    m_main = LibraryTestFixture::newMainContext(m_store);
    m_feed = m_main->insertNewObject<NVLFeed>(NVLFeed::entityName());
    // Gives Tides 0 and Tides 2 the author Harriet and Tides 1 Harbour Master. The form opens
    // Tides 0, so Harriet can still be offered as a completion because Tides 2 has it as well.
    for (int index = 0; index < 3; ++index) {
        NVLFeedItem* item = m_feed->addNewItemAsDraft(false);
        item->setTitle(QStringLiteral("Tides %1").arg(index));
        item->setAuthor(index == 1 ? QStringLiteral("Harbour Master") : QStringLiteral("Harriet"));
    }
    // In mode 1 the description editor shows the stored HTML as it is, tags included. Tests that
    // need another mode set it themselves.
    m_feed->settings()->setItemEditingMode(1);
    // The fields a new feed's items show.
    NVLItemViewSettings* view = m_feed->itemViewSettings();
    view->setTitle(true);
    view->setLink(true);
    view->setPubDate(true);
    view->setAuthor(true);
    view->setSource(true);
    // The save comes before the child context is made, because the child then looks the item up by
    // its object ID through m_main.
    QVERIFY(m_main->save());
    m_child = std::make_unique<nvl::ManagedObjectContext>(nvl::ManagedObjectContext::ConcurrencyType::MainQueue);
    m_child->setParentContext(m_main.get());
    m_undo = std::make_unique<nvl::UndoManager>();
    // Undo groups are not to be formed by the event loop: two edits made in one pass could
    // otherwise merge and count as a single step in undoSteps.
    m_undo->setGroupsByEvent(false);
    m_child->setUndoManager(m_undo.get());
    m_clock = std::make_unique<nvl::ManualClock>();
    // Picks the item by title, so the order in which the feed returns its items does not matter.
    const QList<NVLFeedItem*> items = m_feed->items();
    const auto first = std::find_if(items.cbegin(), items.cend(),
                                    [](const NVLFeedItem* item) { return item->title() == QLatin1String("Tides 0"); });
    QVERIFY(first != items.cend());
    // Takes the child context's own instance of the item. Edits on the instance from m_main would
    // go past the child's undo manager.
    m_item = static_cast<NVLFeedItem*>(m_child->existingObjectWithID((*first)->objectID()).value());
}

void TestItemForm::openForm()
{
    // What the test set up beforehand is no edit of the form's.
    m_undo->removeAllActions();
    // The form and its editor services share one manual clock, so a single advance moves the
    // delays of both.
    m_form = std::make_unique<NVLItemEditViewController>(m_child.get(), m_item, *m_clock,
                                                         m_editorServices.services(*m_clock, m_alerts), m_probes);
    m_form->resize(800, 600);
    m_form->show();
    // Focus, geometry and popups are checked on a shown window, so the tests go on once it is
    // exposed.
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
}

void TestItemForm::cleanup()
{
    // What uses goes before what is used: the form works on the child context, and the child holds
    // plain pointers to its undo manager and to m_main. The clock stays until the next init
    // replaces it, when no form is left to read it.
    m_form.reset();
    m_child.reset();
    m_undo.reset();
    m_main.reset();
    m_store.reset();
}

NVLItemEditorFieldViewController* TestItemForm::row(const QString& label) const
{
    // The label has to match in full, colon included, as in "Title:".
    for (auto* field : m_form->findChildren<NVLItemEditorFieldViewController*>()) {
        if (field->title() == label) {
            return field;
        }
    }
    return nullptr;
}

int TestItemForm::undoSteps()
{
    int steps = 0;
    // The limit of 100 ends the loop if undoing keeps making new steps; a test expecting 1 then
    // fails instead of hanging.
    while (m_undo->canUndo() && steps < 100) {
        m_undo->undo();
        ++steps;
    }
    return steps;
}

void TestItemForm::hiddenRowsTakeNoSpace()
{
    openForm();
    NVLItemEditorFieldViewController* title = row(QStringLiteral("Title:"));
    NVLItemEditorFieldViewController* episodeTitle = row(QStringLiteral("Episode Title:"));
    NVLItemEditorFieldViewController* link = row(QStringLiteral("Link:"));
    // A hidden row still exists as a widget, so all three are found whether shown or not.
    QVERIFY(title && episodeTitle && link);
    QVERIFY(!title->isHidden());
    QVERIFY(episodeTitle->isHidden());
    QVERIFY(!link->isHidden());
    // Layout changes are applied by posted events, so they are processed before positions are
    // read. QRect's bottom() is the last row inside: a title at top 0 and 30 high has bottom 29,
    // and the next row starts at 30.
    QApplication::processEvents();
    // The link row follows the title row directly: the hidden episode title takes no space.
    QCOMPARE(link->geometry().top(), title->geometry().bottom() + 1);

    // The podcast extension switched on in the window's context shows the row in its place.
    QVERIFY(m_item->feed()
                ->itemViewSettings()
                ->value(QStringLiteral("podcastAttributes"))
                .value<nvl::ManagedObject*>()
                ->setValue(QStringLiteral("title"), true));
    // The view setting alone is not enough: while the feed does not use the podcast extension, the
    // row stays hidden.
    QVERIFY(episodeTitle->isHidden());
    m_item->feed()->settings()->setUsePodcastsExtension(true);
    // Brings the item in line with the feed's extensions, after which it has podcast attributes
    // for the row to edit.
    m_item->updateForFeedExtensions();
    QVERIFY(m_item->podcastAttributes());
    QTRY_VERIFY(!episodeTitle->isHidden());
    QApplication::processEvents();
    // The order is now title, episode title, link, with no gap between them.
    QCOMPARE(episodeTitle->geometry().top(), title->geometry().bottom() + 1);
    QCOMPARE(link->geometry().top(), episodeTitle->geometry().bottom() + 1);
}

void TestItemForm::wheelOverTheUnfocusedDateScrollsTheForm()
{
    const QDateTime date(QDate(2026, 12, 7), QTime(8, 0), QTimeZone::utc());
    m_item->setPubDate(date);
    openForm();
    // At 160 pixels high the rows no longer fit, which gives the form something to scroll.
    m_form->resize(800, 160);
    auto* picker = m_form->findChild<QDateTimeEdit*>();
    QVERIFY(picker);
    QAbstractScrollArea* scroll = nullptr;
    // Climbs from the picker to the nearest scroll area around it and stops at the first one
    // found.
    for (QWidget* up = picker->parentWidget(); up && !scroll; up = up->parentWidget()) {
        scroll = qobject_cast<QAbstractScrollArea*>(up);
    }
    QVERIFY(scroll);
    QApplication::processEvents();
    // Without this range the scroll check below could not succeed, whatever the wheel did.
    QVERIFY(scroll->verticalScrollBar()->maximum() > 0);
    const int scrolled = scroll->verticalScrollBar()->value();
    // One notch of the wheel towards the person: an angle delta of -120 moves a vertical scroll
    // bar to a higher value. sendEvent returns after delivery, so the results can be compared at
    // once.
    const auto turn = [picker] {
        const QPointF inside(picker->rect().center());
        QWheelEvent wheel(inside, picker->mapToGlobal(inside), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(picker, &wheel);
    };
    turn();
    QCOMPARE(m_item->pubDate(), date);
    QVERIFY(scroll->verticalScrollBar()->value() > scrolled);
    // With the focus the picker takes the wheel.
    picker->setFocus();
    QVERIFY(picker->hasFocus());
    turn();
    // The date is read without a commit, so a turn of the focused picker has to reach the item
    // directly.
    QVERIFY(m_item->pubDate() != date);
}

void TestItemForm::anErrorSetByValidationShowsItsRow()
{
    // Switched off before the form opens, so the source row starts hidden and can later appear
    // only because of the error.
    m_item->feed()->itemViewSettings()->setSource(false);
    m_item->feed()->itemViewSettings()->setAuthor(false);
    openForm();
    auto* source = m_form->findChild<NVLItemEditorFieldGroupViewController*>();
    QVERIFY(source);
    QVERIFY(source->isHidden());
    // A source name without a source URL fails validation, and the error is filed under sourceURL,
    // not under the name that was set.
    m_item->setSourceName(QStringLiteral("Elsewhere"));
    m_item->validate();
    QVERIFY(m_item->errors().contains(QStringLiteral("sourceURL")));
    // The error overrides the view setting, which is still off; otherwise the person could not see
    // what to mend.
    QVERIFY(!source->isHidden());
    auto* editor = qobject_cast<NVLItemSourceViewController*>(source->detailViewController());
    QVERIFY(editor);
    QVERIFY(!editor->errorButton()->isHidden());
    QTest::mouseClick(editor->errorButton(), Qt::LeftButton);
    auto* popover = editor->findChild<NVLItemEditorErrorPopoverController*>();
    QVERIFY(popover && popover->isVisible());
    // The popover shows the very text stored in the item's errors.
    QCOMPARE(popover->title(), m_item->errors().value(QStringLiteral("sourceURL")).toString());
    popover->hide();
    // Mended, the error and the row go again without reopening.
    m_item->setSourceName(QString());
    m_item->validate();
    QVERIFY(source->isHidden());
}

void TestItemForm::oneUndoStepPerEdit()
{
    openForm();
    // The 21 key clicks below replace the selected title and must end up as one undo step, since
    // the edit is written when the field loses the focus.
    NVLEditorTextField* field = row(QStringLiteral("Title:"))->textField();
    field->setFocus();
    QTRY_VERIFY(field->hasFocus());
    field->selectAll();
    QTest::keyClicks(field, QStringLiteral("Tides for the weekend"));
    // Nothing is written while typing; leaving the field ends the edit.
    QCOMPARE(m_item->title(), QStringLiteral("Tides 0"));
    row(QStringLiteral("Author:"))->textField()->setFocus();
    QTRY_COMPARE(m_item->title(), QStringLiteral("Tides for the weekend"));
    // undoSteps has undone the edit as well as counted it, so the next two checks see the old
    // title, in the item and in the open field.
    QCOMPARE(undoSteps(), 1);
    QCOMPARE(m_item->title(), QStringLiteral("Tides 0"));
    QCOMPARE(field->text(), QStringLiteral("Tides 0"));
    // One redo is enough to bring the whole edit back, as it was one step.
    m_undo->redo();
    QCOMPARE(m_item->title(), QStringLiteral("Tides for the weekend"));
    QCOMPARE(field->text(), QStringLiteral("Tides for the weekend"));
}

void TestItemForm::urlRowStoresAURL()
{
    // Set before openForm, so this address is the state that the undo at the end returns to.
    m_item->setLink(QUrl(QStringLiteral("https://example.com/before")));
    openForm();
    NVLEditorTextField* field = row(QStringLiteral("Link:"))->textField();
    QCOMPARE(field->text(), QStringLiteral("https://example.com/before"));
    field->setFocus();
    QTRY_VERIFY(field->hasFocus());
    field->selectAll();
    QTest::keyClicks(field, QStringLiteral("https://example.com/after"));
    // Return ends the edit while the field keeps the focus, unlike the title test, which leaves
    // the field.
    QTest::keyClick(field, Qt::Key_Return);
    // Read by key as a QVariant to see the stored type: a plain string under "link" has to fail
    // the comparison with QUrl.
    const QVariant stored = m_item->value(QStringLiteral("link"));
    QCOMPARE(stored.metaType(), QMetaType::fromType<QUrl>());
    QCOMPARE(stored.toUrl(), QUrl(QStringLiteral("https://example.com/after")));
    QCOMPARE(undoSteps(), 1);
    QCOMPARE(m_item->link(), QUrl(QStringLiteral("https://example.com/before")));
}

void TestItemForm::completionOpensAfterTheDelay()
{
    openForm();
    NVLEditorTextField* field = row(QStringLiteral("Author:"))->textField();
    field->setFocus();
    QTRY_VERIFY(field->hasFocus());
    field->selectAll();
    // Lower case "ha" has to match both "Harriet" and "Harbour Master", so the case of the typed
    // text does not count.
    QTest::keyClicks(field, QStringLiteral("ha"));
    QVERIFY(field->isCompletionPending());
    QVERIFY(field->completionEntries().isEmpty());
    // The delay is 350 ms: at 349 the list is still empty, and the one millisecond after that
    // fills it. The manual clock makes this exact, with no real waiting.
    m_clock->advance(std::chrono::milliseconds(349));
    QVERIFY(field->completionEntries().isEmpty());
    m_clock->advance(std::chrono::milliseconds(1));
    // The other items' authors, duplicates once, this item's own value left out.
    QStringList entries = field->completionEntries();
    // Sorted first, because the order of the entries is not part of this check.
    entries.sort();
    QCOMPARE(entries, (QStringList{"Harbour Master", "Harriet"}));
    QVERIFY(field->completer()->popup()->isVisible());
    field->completer()->popup()->hide();
    // Typing in the middle opens nothing.
    field->setCursorPosition(1);
    QTest::keyClick(field, Qt::Key_R);
    QVERIFY(!field->isCompletionPending());
    // Down opens the list at once.
    field->setText(QStringLiteral("Har"));
    // Puts the cursor at the end of "Har". The clock is not advanced from here on, so the entries
    // can only come from the Down key.
    field->setCursorPosition(3);
    QTest::keyClick(field, Qt::Key_Down);
    QCOMPARE(field->completionEntries().size(), 2);
    QVERIFY(field->completer()->popup()->isVisible());
    field->completer()->popup()->hide();
    // Switched off, no row offers completions.
    nvl::UserDefaults::standardUserDefaults().setValue(ItemWindowDefaults::AutocompletesKey, false);
    // "Ha" would match both authors, so an empty list shows that the preference was obeyed.
    field->setText(QStringLiteral("Ha"));
    field->complete();
    QVERIFY(field->completionEntries().isEmpty());
    nvl::UserDefaults::standardUserDefaults().remove(ItemWindowDefaults::AutocompletesKey);
}

void TestItemForm::firstResponderAndCommit()
{
    openForm();
    // A new form starts in the title field.
    QCOMPARE(m_form->initialFirstResponder(), row(QStringLiteral("Title:"))->textField());
    NVLEditorTextField* author = row(QStringLiteral("Author:"))->textField();
    author->setFocus();
    QTRY_VERIFY(author->hasFocus());
    author->selectAll();
    QTest::keyClicks(author, QStringLiteral("Typed, not left"));
    // Commit writes what a focused field holds.
    QVERIFY(m_form->commitEditing());
    QCOMPARE(m_item->author(), QStringLiteral("Typed, not left"));
}

void TestItemForm::autoLineBreaksStoresParagraphs()
{
    // Replaces the mode 1 from init before the form opens, so the editor is built for mode 0.
    m_item->feed()->settings()->setItemEditingMode(0);
    openForm();
    auto* description = m_form->findChild<NVLItemDescriptionTextViewController*>();
    QVERIFY(description);
    // textView and richTextView are alternatives: one of them is null, depending on the mode.
    QVERIFY(description->richTextView() == nullptr);
    NVLEditorHTMLTextView* editor = description->textView();
    editor->setFocus();
    QTest::keyClicks(editor, QStringLiteral("First paragraph."));
    // Two Returns leave a blank line, and the blank line separates paragraphs. The text typed
    // before and after it is stored as two <p> elements.
    QTest::keyClick(editor, Qt::Key_Return);
    QTest::keyClick(editor, Qt::Key_Return);
    QTest::keyClicks(editor, QStringLiteral("Second one."));
    // Typing alone marks the form as changed; the item gets the text at the commit, which clears
    // the mark.
    QVERIFY(m_form->hasUncommittedChanges());
    QVERIFY(m_form->commitEditing());
    QVERIFY(!m_form->hasUncommittedChanges());
    QCOMPARE(m_item->descriptionText().count(QStringLiteral("<p>")), 2);
    // Cleared, the description is stored as no value.
    editor->selectAll();
    QTest::keyClick(editor, Qt::Key_Delete);
    QVERIFY(m_form->commitEditing());
    // isNull is stricter than isEmpty: an empty but non-null string would not pass.
    QVERIFY(m_item->descriptionText().isNull());
}

void TestItemForm::undoOfTheDescriptionReloadsTheEditor()
{
    m_item->setDescriptionText(QStringLiteral("<p>Before</p>"));
    openForm();
    NVLEditorHTMLTextView* editor = m_form->findChild<NVLItemDescriptionTextViewController*>()->textView();
    // In mode 1 the text in the editor is the HTML itself, so it is stored as it stands.
    editor->setPlainText(QStringLiteral("<p>After</p>"));
    QVERIFY(m_form->commitEditing());
    QCOMPARE(m_item->descriptionText(), QStringLiteral("<p>After</p>"));
    QCOMPARE(undoSteps(), 1);
    // The undo changes the item, and the open editor has to follow without the form being
    // reopened.
    QCOMPARE(editor->toPlainText(), QStringLiteral("<p>Before</p>"));
}

void TestItemForm::modeChangesKeepOrReplaceTheEditor()
{
    m_item->setDescriptionText(QStringLiteral("<p>One line<br>and another</p>"));
    openForm();
    auto* description = m_form->findChild<NVLItemDescriptionTextViewController*>();
    NVLEditorHTMLTextView* editor = description->textView();
    m_item->feed()->settings()->setItemEditingMode(0);
    // The same pointer means that the widget was kept. Its text is converted, though: the <p> tags
    // go and <br> becomes a line break.
    QCOMPARE(description->textView(), editor);
    QCOMPARE(editor->toPlainText(), QStringLiteral("One line\nand another"));
    m_item->feed()->settings()->setItemEditingMode(2);
    QCOMPARE(description->textView(), editor);
    QVERIFY(editor->useMarkdown());
    // Rich text replaces the source editor with the rich one, which shows the stored HTML styled:
    // a line break is a block of its own.
    m_item->feed()->settings()->setItemEditingMode(3);
    QVERIFY(description->textView() == nullptr);
    QVERIFY(description->richTextView() != nullptr);
    QCOMPARE(description->richTextView()->document()->blockCount(), 2);
    QCOMPARE(description->richTextView()->toPlainText(), QStringLiteral("One line\nand another"));
    QVERIFY(m_form->canChangeEditingFormat());
    // The link sheet serves the rich editor too; Upload and Insert waits for the window's uploads.
    QCOMPARE(m_form->validateCommand({QStringLiteral("insertLink")}), std::optional<bool>(true));
    QCOMPARE(m_form->validateCommand({QStringLiteral("uploadAndInsertFile")}), std::optional<bool>(false));
    // Back to a source mode: a source editor again.
    m_item->feed()->settings()->setItemEditingMode(1);
    QVERIFY(description->richTextView() == nullptr);
    // The trip through modes 0, 2 and 3 had no edits, so the stored HTML comes back unchanged.
    QCOMPARE(description->textView()->toPlainText(), QStringLiteral("<p>One line<br>and another</p>"));
}

void TestItemForm::keysLeaveTheEditorAndFontsReachIt()
{
    openForm();
    // The item has no description, so the editor starts empty and its whole text can be compared
    // after the Tab.
    NVLEditorHTMLTextView* editor = m_form->findChild<NVLItemDescriptionTextViewController*>()->textView();
    editor->setFocus();
    QTRY_VERIFY(editor->hasFocus());
    // Tab types a tab; Shift-Tab leaves for the previous field, Ctrl+Tab for the next.
    QTest::keyClick(editor, Qt::Key_Tab);
    QCOMPARE(editor->toPlainText(), QStringLiteral("\t"));
    // Qt reports Shift-Tab as the key Backtab with the Shift modifier, which is what is sent here.
    QTest::keyClick(editor, Qt::Key_Backtab, Qt::ShiftModifier);
    QTRY_VERIFY(!editor->hasFocus());
    editor->setFocus();
    QTRY_VERIFY(editor->hasFocus());
    QTest::keyClick(editor, Qt::Key_Tab, Qt::ControlModifier);
    QTRY_VERIFY(!editor->hasFocus());
    // Still the one tab from the start: the two keys that moved the focus typed nothing.
    QCOMPARE(editor->toPlainText(), QStringLiteral("\t"));
    // A new size in the preferences reaches the open editor at once.
    nvl::UserDefaults::standardUserDefaults().setValue(ItemDescriptionDefaults::EditFontSizeKey, 19.0);
    // Compared with no event processing in between, so the change has to arrive before setValue
    // returns. Removing the key below brings back 12 points in the same way.
    QCOMPARE(editor->font().pointSizeF(), 19.0);
    nvl::UserDefaults::standardUserDefaults().remove(ItemDescriptionDefaults::EditFontSizeKey);
    QCOMPARE(editor->font().pointSizeF(), 12.0);
}

void TestItemForm::editorGrowsWithItsText_data()
{
    QTest::addColumn<int>("lines");
    QTest::newRow("a few lines, measured as they change") << 60;
    // So many lines that they are measured after the change, once coloured.
    QTest::newRow("a long text, measured after the change") << 600;
}

void TestItemForm::editorGrowsWithItsText()
{
    QFETCH(int, lines);
    openForm();
    NVLEditorHTMLTextView* editor = m_form->findChild<NVLItemDescriptionTextViewController*>()->textView();
    // Filling the view and overscroll both add height that does not come from the text, so they
    // are off before heights are compared.
    editor->textView()->setFillRemainingScrollViewHeight(false);
    editor->textView()->setOverscrollEnabled(false);
    QApplication::processEvents();
    const int empty = editor->height();
    QString text;
    for (int line = 0; line < lines; ++line) {
        text += QStringLiteral("Line <b>%1</b>\n").arg(line);
    }
    editor->setPlainText(text);
    QApplication::processEvents();
    // A lower bound that leaves room for differing line heights: 60 lines must add more than 40
    // line spacings, and 600 lines more than 400.
    QVERIFY2(editor->height() > empty + (lines * 2 / 3) * editor->fontMetrics().lineSpacing(),
             qPrintable(QStringLiteral("%1 → %2").arg(empty).arg(editor->height())));
    // The height kept per block equals a fresh measurement of every block.
    const double kept = editor->textView()->textHeight();
    // Throws away nothing that the test needs: kept was read before, and after the relayout the
    // total must be the same to the last digit.
    editor->textView()->relayout();
    QCOMPARE(editor->textView()->textHeight(), kept);
    // The form's scroll area scrolls, not the editor.
    QTRY_VERIFY(m_form->verticalScrollBar()->maximum() > 0);
    QCOMPARE(editor->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
}

// Builds a QApplication, which widgets need, and runs the slots. The moc file is included below
// because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestItemForm)
#include "tst_itemform.moc"
