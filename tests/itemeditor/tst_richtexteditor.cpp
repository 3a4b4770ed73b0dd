/*
 * Exercises the rich description editor as a user would and then reads back the text document, the
 * exported HTML or the saved item. The window tests store an item with setMode() and newItem(),
 * open it with openWindow() through the shared m_manager, and fetch the editor with richEditor().
 * The mode has to be set before the window opens, because it decides which editor the window
 * builds. init() makes a new library and clears preferences before a test; cleanup() closes the
 * windows before that library is torn down. The last test uses a bare editor widget and needs no
 * item.
 */
#include "ItemWindowTestBase.h"

#include "editors/NVLEditorHTMLTextView.h"
#include "editors/NVLEditorRichTextView.h"
#include "editors/NVLFormatBarController.h"
#include "editors/RichTextImageLoader.h"
#include "editors/TextCheckingSwitches.h"
#include "editorscore/NVLHTMLTag.h"
#include "editorscore/NVLHTMLTagStyle.h"
#include "editorscore/RichTextDocument.h"
#include "itemeditor/NVLItemDescriptionTextViewController.h"
#include "itemeditor/NVLItemEditorToolbarController.h"
#include "itemeditor/NVLItemWindowManager.h"
#include "itemeditorcore/ItemWindowDefaults.h"
#include "model/feed/NVLFeedItem.h"
#include "model/feed/NVLFeedSettings.h"
#include "platform/foundation/UndoManager.h"
#include "platform/xml/XMLDocument.h"

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextList>
#include <QToolButton>

using ItemWindowCommands::Command;

namespace {

// The words drawn with the spelling underline, in text order.
QStringList underlinedWords(QTextDocument* document)
{
    QStringList words;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        // A text layout's extra formats are looked at, not the document's own character formats:
        // marks added there for display are not part of the text's formatting. A range counts from
        // the start of its block, so start 0 and length 5 in a block opening with Ocaen gives that
        // word.
        for (const QTextLayout::FormatRange& range : block.layout()->formats()) {
            if (range.format.underlineStyle() == QTextCharFormat::SpellCheckUnderline) {
                words.append(block.text().mid(range.start, range.length));
            }
        }
    }
    return words;
}

// A separator becomes a dash, so the index in the list equals the index in the menu and a test can
// check where a separator stands.
QStringList actionTexts(const QMenu* menu)
{
    QStringList texts;
    for (const QAction* action : menu->actions()) {
        texts.append(action->isSeparator() ? QStringLiteral("-") : action->text());
    }
    return texts;
}

// Selects the first occurrence of the text, matching case. Offsets in the plain text are used as
// document positions, which works because a paragraph break counts as one character in both: in
// High water followed by Low water today, the words water today begin at 11 + 4 = 15.
void selectText(NVLEditorRichTextView* editor, const QString& text)
{
    const int start = int(editor->toPlainText().indexOf(text));
    QVERIFY(start >= 0);
    QTextCursor cursor(editor->document());
    cursor.setPosition(start);
    cursor.setPosition(start + int(text.size()), QTextCursor::KeepAnchor);
    editor->setTextCursor(cursor);
}

} // namespace

// The rich editor in a real item window, offscreen: a Rich Text feed's item opens styled, the
// format bar formats it and what is saved is clean body HTML, a switch from HTML keeps unsaved
// typing, Undo walks text and field edits in order, and the context menu and spelling.
class TestRichTextEditor final : public QObject, protected ItemWindowTestBase {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void richFeedOpensStyled();
    void formatBarEditsAreSavedAsCleanHTML();
    void switchingFromHTMLKeepsUnsavedTyping();
    void undoWalksTextAndFieldEditsInOrder();
    void contextMenuEntries();
    void linksAndImagesGoInAsTheirTags();
    void misspeltWordsAreUnderlinedLinksNever();
    void aFontChangeRerendersKeepingTheSelection();
    void aFloatingPictureIsClickedAndSelected();

private:
    NVLItemWindowController* openWindow(NVLFeedItem* item);
    NVLFeedItem* newItem(const QString& title, const QString& description);
    void setMode(int mode);
    static NVLEditorRichTextView* richEditor(NVLItemWindowController* window);

    // Made by the first openWindow() call of a test and dropped in cleanup(), so a test that opens
    // no window has none.
    std::unique_ptr<NVLItemWindowManager> m_manager;
};

void TestRichTextEditor::initTestCase()
{
    setUpTestCase();
}

void TestRichTextEditor::init()
{
    setUpLibrary();
    nvl::UserDefaults& defaults = nvl::UserDefaults::standardUserDefaults();
    // The defaults object is shared by the whole process, so a value left by one test would reach
    // the next one. Removing a key, rather than writing a value, brings back whatever applies when
    // nothing is set.
    for (const QString& key : {ItemWindowDefaults::FormatBarVisibleKey, QStringLiteral("NVLHTMLPreferredBoldTag"),
                               QStringLiteral("NVLContinuousSpellCheckingEnabled")}) {
        defaults.remove(key);
    }
}

void TestRichTextEditor::cleanup()
{
    if (m_manager) {
        const QList<NVLItemWindowController*> open = m_manager->windowControllers();
        for (NVLItemWindowController* window : open) {
            window->closeWithoutAsking();
        }
        // The manager goes before tearDownLibrary(), since its windows work on items of that
        // library.
        m_manager.reset();
    }
    tearDownLibrary();
}

NVLItemWindowController* TestRichTextEditor::openWindow(NVLFeedItem* item)
{
    if (!m_manager) {
        m_manager = std::make_unique<NVLItemWindowManager>(windowServices(), editorServices());
    }
    m_manager->openWindowForItem(item);
    NVLItemWindowController* window = m_manager->windowControllerForItem(item, false);
    if (window) {
        window->resize(1000, 760);
        // Focus, clicks and layout need a window that is on screen; the call runs the event loop
        // until the window is exposed or a timeout passes.
        if (!QTest::qWaitForWindowExposed(window)) {
            return nullptr;
        }
    }
    return window;
}

// Saves the item before returning it, so that the window, which edits a copy of its own, can start
// from a stored title and description. Returns null if the save fails.
NVLFeedItem* TestRichTextEditor::newItem(const QString& title, const QString& description)
{
    NVLFeedItem* item = m_feed->addNewItemAsDraft(false);
    item->setTitle(title);
    item->setDescriptionText(description);
    if (!m_context->save()) {
        return nullptr;
    }
    return item;
}

// Mode 1 gives the window the HTML source editor and mode 3 the rich editor, as the switching test
// shows. The change is saved so that a window opened afterwards works with it.
void TestRichTextEditor::setMode(int mode)
{
    m_feed->settings()->setItemEditingMode(mode);
    QVERIFY(m_context->save());
}

// Searches the window's children by type, so the result is null while the HTML source editor is
// shown. Fetch the editor again after a mode switch.
NVLEditorRichTextView* TestRichTextEditor::richEditor(NVLItemWindowController* window)
{
    return window->findChild<NVLEditorRichTextView*>();
}

void TestRichTextEditor::richFeedOpensStyled()
{
    setMode(3);
    NVLItemWindowController* window = openWindow(
        newItem(QStringLiteral("Tides"), QStringLiteral("<h2>High water</h2><p>Low <strong>water</strong> at "
                                                        "<a href=\"https://example.com/tides\" title=\"Table\">the "
                                                        "table</a></p><ul><li>one</li><li>two</li></ul><hr />"
                                                        "<p>After</p>")));
    QVERIFY(window);
    NVLEditorRichTextView* editor = richEditor(window);
    QVERIFY(editor);
    QVERIFY(window->descriptionTextView() == nullptr);
    QCOMPARE(editor->accessibleName(), QStringLiteral("Item Description"));
    QTextDocument* document = editor->document();
    QCOMPARE(document->begin().text(), QStringLiteral("High water"));
    QCOMPARE(document->begin().blockFormat().headingLevel(), 2);
    const QTextBlock paragraph = document->begin().next();
    bool sawBold = false;
    bool sawLink = false;
    // A fragment is a run of characters with one format, so the bold word forms a fragment of its
    // own, apart from Low before it.
    for (auto it = paragraph.begin(); !it.atEnd(); ++it) {
        const QTextCharFormat format = it.fragment().charFormat();
        sawBold = sawBold || (it.fragment().text() == QLatin1String("water") && format.fontWeight() >= QFont::Bold);
        if (format.isAnchor()) {
            // The checks on the link sit inside the loop and would not run at all without an
            // anchor, so the flag proves that one was found.
            sawLink = true;
            QCOMPARE(format.anchorHref(), QStringLiteral("https://example.com/tides"));
            QCOMPARE(format.toolTip(), QStringLiteral("Table"));
            QVERIFY(!format.fontUnderline());
        }
    }
    QVERIFY(sawBold);
    QVERIFY(sawLink);
    // Every list entry and the divider occupy a block of their own, so counting blocks gives 2 and
    // 1 for this HTML; the heading and the two paragraphs add to neither.
    int listItems = 0;
    int dividers = 0;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        listItems += block.textList() != nullptr ? 1 : 0;
        dividers += RichTextDocument::isDividerBlock(block.blockFormat()) ? 1 : 0;
    }
    QCOMPARE(listItems, 2);
    QCOMPARE(dividers, 1);
    // Only looked at: nothing to write back.
    QVERIFY(!window->session().hasUnsavedChanges());
    // The format bar's mode says so, and its Rich Text entry is enabled.
    QCOMPARE(window->formatBarController()->formatControl()->text(), QStringLiteral("Rich Text"));
    QVERIFY(window->action(Command::ChooseEditingMode, 3)->isEnabled());
}

void TestRichTextEditor::formatBarEditsAreSavedAsCleanHTML()
{
    setMode(3);
    NVLFeedItem* item = newItem(QStringLiteral("Tides"), QString());
    NVLItemWindowController* window = openWindow(item);
    QVERIFY(window);
    // The window edits its own copy of the item.
    item = window->item();
    NVLEditorRichTextView* editor = richEditor(window);
    QVERIFY(editor);
    editor->setFocus();
    QTRY_VERIFY(editor->hasFocus());
    QTest::keyClicks(editor, QStringLiteral("Harbour"));
    QTest::keyClick(editor, Qt::Key_Return);
    QTest::keyClicks(editor, QStringLiteral("Low water today"));
    NVLFormatBarController* bar = window->formatBarController();
    // A word selected and the bold button clicked.
    selectText(editor, QStringLiteral("water"));
    // Index 0 is the bold action. Its enabled state can follow the selection with a delay, and a
    // disabled QAction ignores trigger(), so the test waits before using it.
    QAction* bold = bar->fontStyleActions().at(0);
    QTRY_VERIFY(bold->isEnabled());
    bold->trigger();
    QVERIFY(bold->isChecked());
    // The first line made a heading.
    QTextCursor start(editor->document());
    // A cursor made from the document stands at position 0 with nothing selected; the heading
    // action then applies to the whole paragraph that holds the caret.
    editor->setTextCursor(start);
    QTRY_VERIFY(bar->headingActions().at(0)->isEnabled());
    bar->headingActions().at(0)->trigger();
    QCOMPARE(editor->document()->begin().blockFormat().headingLevel(), 1);
    QVERIFY(bar->headingActions().at(0)->isChecked());
    QVERIFY(window->session().saveItem());
    const QString stored = item->descriptionText();
    QVERIFY2(stored.contains(QLatin1String("<h1>Harbour</h1>")), qPrintable(stored));
    QVERIFY2(stored.contains(QLatin1String("<strong>water</strong>")), qPrintable(stored));
    // Formatting has to be expressed by tags alone. Qt's own HTML export writes style attributes,
    // and the stored text must not carry them.
    QVERIFY(!stored.contains(QLatin1String("style=")));
    QVERIFY(!stored.contains(QLatin1String("class=")));
    // Well-formed once wrapped in a body.
    QVERIFY(nvl::XMLDocument::fromData(("<body>" + stored + "</body>").toUtf8()).has_value());
}

void TestRichTextEditor::switchingFromHTMLKeepsUnsavedTyping()
{
    setMode(1);
    NVLFeedItem* item = newItem(QStringLiteral("Tides"), QStringLiteral("<p>Low water</p>"));
    NVLItemWindowController* window = openWindow(item);
    QVERIFY(window);
    // The window edits its own copy of the item.
    item = window->item();
    NVLEditorHTMLTextView* source = window->descriptionTextView();
    QVERIFY(source);
    source->setFocus();
    source->moveCursor(QTextCursor::End);
    QTest::keyClicks(source, QStringLiteral("<p>Typed <b>now</b></p>"));
    // Convert answers the question; the typing goes into the HTML first.
    m_interaction.alertAnswers.insert(QStringLiteral("convertToRichTextAlert"), {0, false});
    // The answer has to be registered before the action is triggered, because the question is
    // asked during the switch.
    QVERIFY(window->action(Command::ChooseEditingMode, 3)->isEnabled());
    window->action(Command::ChooseEditingMode, 3)->trigger();
    QCOMPARE(m_interaction.alertsShown.size(), 1);
    QTRY_COMPARE(item->feed()->settings()->itemEditingMode(), 3);
    QCOMPARE(m_interaction.alertsShown.last().message,
             QStringLiteral("Are you sure you want to convert the Description to rich text?"));
    // The test asked for no save, yet the item holds the typing: the switch wrote it. The b tag is
    // kept as typed and not turned into strong.
    QVERIFY(item->descriptionText().contains(QLatin1String("Typed <b>now</b>")));
    NVLEditorRichTextView* editor = richEditor(window);
    QVERIFY(editor);
    QVERIFY(window->descriptionTextView() == nullptr);
    QVERIFY(editor->toPlainText().contains(QLatin1String("Low water")));
    QVERIFY(editor->toPlainText().contains(QLatin1String("Typed now")));
    // The new editor has the focus the source editor had, and the format bar acts on it.
    QTRY_COMPARE(window->focusWidget(), static_cast<QWidget*>(editor));
    QCOMPARE(window->formatBarController()->textView(), static_cast<QWidget*>(editor));
    // Back to HTML: the source editor shows the stored HTML again.
    window->action(Command::ChooseEditingMode, 1)->trigger();
    QTRY_VERIFY(window->descriptionTextView() != nullptr);
    // The b tag is still there, so merely showing the text in the rich editor did not rewrite the
    // stored HTML.
    QVERIFY(window->descriptionTextView()->toPlainText().contains(QLatin1String("Typed <b>now</b>")));
    QVERIFY(richEditor(window) == nullptr);
}

// Makes three edits in the order title, typing, bold, and expects three Undo commands to take them
// back in reverse, although the first was made in another widget.
void TestRichTextEditor::undoWalksTextAndFieldEditsInOrder()
{
    setMode(3);
    NVLFeedItem* item = newItem(QStringLiteral("Tides"), QStringLiteral("<p>Harbour</p>"));
    NVLItemWindowController* window = openWindow(item);
    QVERIFY(window);
    // The window edits its own copy of the item.
    item = window->item();
    // A field edit first.
    QLineEdit* title = window->toolbarController()->titleField();
    title->setFocus();
    title->selectAll();
    QTest::keyClicks(title, QStringLiteral("Ferry"));
    // Leaving the field ends its edit.
    QVERIFY(window->session().commitEditing().has_value());
    NVLEditorRichTextView* editor = richEditor(window);
    editor->setFocus();
    QTRY_VERIFY(editor->hasFocus());
    QCOMPARE(item->title(), QStringLiteral("Ferry"));
    // Lets the event loop run between the edits, which are expected below to be separate undo
    // steps.
    QTest::qWait(1);
    editor->moveCursor(QTextCursor::End);
    QTest::keyClicks(editor, QStringLiteral(" today"));
    QTest::qWait(1);
    selectText(editor, QStringLiteral("Harbour"));
    window->formatBarController()->fontStyleActions().at(0)->trigger();
    QTest::qWait(1);
    QVERIFY(editor->isHTMLTagOn(NVLHTMLTag::StrongCode));
    // One Undo takes back the bold only.
    window->action(Command::Undo)->trigger();
    QCOMPARE(editor->toPlainText(), QStringLiteral("Harbour today"));
    // The selection is made anew because an undo may move it, and the tag state is asked for the
    // selected text.
    selectText(editor, QStringLiteral("Harbour"));
    QVERIFY(!editor->isHTMLTagOn(NVLHTMLTag::StrongCode));
    // Then the typing, then the title.
    window->action(Command::Undo)->trigger();
    QCOMPARE(editor->toPlainText(), QStringLiteral("Harbour"));
    QCOMPARE(item->title(), QStringLiteral("Ferry"));
    window->action(Command::Undo)->trigger();
    QCOMPARE(item->title(), QStringLiteral("Tides"));
    // Redo walks forward again.
    window->action(Command::Redo)->trigger();
    // Three steps were undone and two are redone: first the title, then the typing. The bold stays
    // undone, so only text and title are compared.
    window->action(Command::Redo)->trigger();
    QCOMPARE(editor->toPlainText(), QStringLiteral("Harbour today"));
    QCOMPARE(item->title(), QStringLiteral("Ferry"));
}

// Builds the menu for a text position without showing it, so its entries can be read and triggered
// directly. The caller owns the returned menu, hence the unique_ptr.
void TestRichTextEditor::contextMenuEntries()
{
    setMode(3);
    NVLItemWindowController* window = openWindow(newItem(
        QStringLiteral("Tides"), QStringLiteral("<p>Plain words and <a href=\"https://example.com/\">a link</a></p>")));
    QVERIFY(window);
    NVLEditorRichTextView* editor = richEditor(window);
    QVERIFY(editor);
    // On plain text: Add Link… and a separator first, the text-checking switches last.
    std::unique_ptr<QMenu> plain(editor->createContextMenu(2));
    QStringList texts = actionTexts(plain.get());
    // value() gives an empty string for a missing entry, so a menu that is too short fails the
    // comparison and does not index out of range.
    QCOMPARE(texts.value(0), QStringLiteral("Add Link…"));
    QCOMPARE(texts.value(1), QStringLiteral("-"));
    QVERIFY2(std::any_of(texts.begin(), texts.end(),
                         [](const QString& text) { return text.startsWith(QLatin1String("&Copy")); }),
             qPrintable(texts.join(QLatin1Char('|'))));
    QCOMPARE(texts.constLast(), QStringLiteral("Substitutions"));
    QVERIFY(texts.contains(QStringLiteral("Spelling and Grammar")));
    QVERIFY(plain->actions().at(0)->isEnabled());
    // On a link: Remove Link, which takes the link off and leaves the text.
    const int inLink = int(editor->toPlainText().indexOf(QLatin1String("link")));
    QTextCursor caret(editor->document());
    caret.setPosition(inLink);
    editor->setTextCursor(caret);
    std::unique_ptr<QMenu> onLink(editor->createContextMenu(inLink));
    texts = actionTexts(onLink.get());
    QCOMPARE(texts.value(0), QStringLiteral("Remove Link"));
    QVERIFY(!texts.contains(QStringLiteral("Add Link…")));
    onLink->actions().at(0)->trigger();
    QVERIFY(!editor->linkRangeAt(inLink).has_value());
    QCOMPARE(editor->toPlainText(), QStringLiteral("Plain words and a link"));
    // The spelling switch in the menu follows the editor's switch.
    std::unique_ptr<QMenu> again(editor->createContextMenu(2));
    // The submenu belongs to the menu held in again, which has to outlive the pointers taken from
    // it.
    QMenu* spelling = again->findChild<QMenu*>(QStringLiteral("spellingMenu"));
    QVERIFY(spelling);
    QAction* check = spelling->actions().at(0);
    // The two are compared with each other, not with a fixed value, so the test does not depend on
    // the state the switch starts in.
    QCOMPARE(check->isChecked(), editor->textChecking()->isOn(TextCheckingSwitches::Switch::ContinuousSpellChecking));
    check->trigger();
    QCOMPARE(check->isChecked(), editor->textChecking()->isOn(TextCheckingSwitches::Switch::ContinuousSpellChecking));
}

void TestRichTextEditor::linksAndImagesGoInAsTheirTags()
{
    setMode(3);
    NVLFeedItem* item = newItem(QStringLiteral("Tides"), QStringLiteral("<p>Harbour</p>"));
    NVLItemWindowController* window = openWindow(item);
    QVERIFY(window);
    // The window edits its own copy of the item.
    item = window->item();
    NVLEditorRichTextView* editor = richEditor(window);
    editor->setFocus();
    editor->moveCursor(QTextCursor::End);
    // A link tag with no value at a bare caret takes its address as its text.
    NVLHTMLTag link = NVLHTMLTag::tagWithName(QStringLiteral("a"), false);
    link.setAttribute(QStringLiteral("href"), QStringLiteral("https://example.com/a"));
    link.setAttribute(QStringLiteral("target"), QStringLiteral("_blank"));
    editor->insertTag(link);
    QVERIFY(editor->toPlainText().endsWith(QLatin1String("https://example.com/a")));
    // "strong" toggles bold like "b"; "span" does nothing.
    selectText(editor, QStringLiteral("Harbour"));
    editor->insertTag(NVLHTMLTag::tagWithName(QStringLiteral("strong"), false));
    QVERIFY(editor->isHTMLTagOn(NVLHTMLTag::StrongCode));
    const QString before = editor->HTMLString().value_or(QString());
    editor->insertTag(NVLHTMLTag::tagWithName(QStringLiteral("span"), false));
    QCOMPARE(editor->HTMLString().value_or(QString()), before);
    // An image from a data address; an image tag that makes no picture inserts nothing.
    editor->moveCursor(QTextCursor::End);
    NVLHTMLTag image = NVLHTMLTag::tagWithName(QStringLiteral("img"), true);
    image.setAttribute(QStringLiteral("alt"), QStringLiteral("nothing"));
    editor->insertTag(image);
    QCOMPARE(editor->imageAttachments().size(), 0);
    image.setAttribute(QStringLiteral("src"), QStringLiteral("https://example.invalid/p.png"));
    image.setAttributeOrder({QStringLiteral("src"), QStringLiteral("alt")});
    // The invalid top-level domain is reserved and does not resolve, so the attachment counts
    // without any image data having arrived.
    editor->insertTag(image);
    QCOMPARE(editor->imageAttachments().size(), 1);
    // A selection of text and an image: no link may go on it; plain text alone may.
    editor->selectAll();
    // An empty optional would not equal this one: the editor has to give an answer, and the answer
    // has to be no.
    QCOMPARE(editor->validateCommand({QStringLiteral("insertLink"), 0}), std::optional<bool>(false));
    selectText(editor, QStringLiteral("Harbour"));
    QCOMPARE(editor->validateCommand({QStringLiteral("insertLink"), 0}), std::optional<bool>(true));
    QVERIFY(window->session().saveItem());
    const QString stored = item->descriptionText();
    QVERIFY2(stored.contains(QLatin1String("href=\"https://example.com/a\"")), qPrintable(stored));
    QVERIFY2(stored.contains(QLatin1String("target=\"_blank\"")), qPrintable(stored));
    QVERIFY2(stored.contains(QLatin1String("src=\"https://example.invalid/p.png\"")), qPrintable(stored));
}

// The text holds three misspellings: Ocaen in plain text, an address shown as link text, and
// mispelt as the words of a link. Only the first may be marked.
void TestRichTextEditor::misspeltWordsAreUnderlinedLinksNever()
{
    setMode(3);
    NVLItemWindowController* window = openWindow(
        newItem(QStringLiteral("Tides"), QStringLiteral("<p>Ocaen harbor <a href=\"https://wrng.exmple/"
                                                        "\">https://wrng.exmple/</a> and "
                                                        "<a href=\"https://example.com/\">mispelt</a></p>")));
    QVERIFY(window);
    NVLEditorRichTextView* editor = richEditor(window);
    editor->textChecking()->setOn(TextCheckingSwitches::Switch::ContinuousSpellChecking, true);
    // The marks can come some time after the switch, so the test waits for the first; if none
    // comes, the message points at the dictionary the test needs.
    QTRY_VERIFY2(!underlinedWords(editor->document()).isEmpty(), "no English dictionary (hunspell-en-us)");
    QCOMPARE(underlinedWords(editor->document()), QStringList{QStringLiteral("Ocaen")});
    QVERIFY(editor->misspelledWordAt(1).has_value());
    QVERIFY(!editor->misspelledWordAt(int(editor->toPlainText().indexOf(QLatin1String("mispelt")))).has_value());
    // The underline is drawn, never stored: the export is unchanged.
    QVERIFY(!editor->HTMLString().value_or(QString()).contains(QLatin1String("underline")));
    editor->textChecking()->setOn(TextCheckingSwitches::Switch::ContinuousSpellChecking, false);
    QTRY_VERIFY(underlinedWords(editor->document()).isEmpty());
}

void TestRichTextEditor::aFontChangeRerendersKeepingTheSelection()
{
    setMode(3);
    NVLItemWindowController* window = openWindow(
        newItem(QStringLiteral("Tides"), QStringLiteral("<h2>High water</h2><p>Low <strong>water</strong> today</p>")));
    QVERIFY(window);
    NVLEditorRichTextView* editor = richEditor(window);
    (void)NVLHTMLTagStyleManager::sharedManager();
    selectText(editor, QStringLiteral("water today"));
    const QString before = editor->HTMLString().value_or(QString());
    // The new size is derived from the current one, 6 points more, so the test works with whatever
    // default applies: 12 would become 18.
    const qreal size = editor->document()->defaultFont().pointSizeF();
    // The preference changes: the looks are rebuilt and the text is shown again in them.
    nvl::UserDefaults& defaults = nvl::UserDefaults::standardUserDefaults();
    defaults.setValue(QStringLiteral("NVLEditRichTextFontSize"), size + 6);
    // The guard removes the preference when the function ends, also when a failed check returns
    // early, so that later tests start from the default size.
    const auto restore = qScopeGuard([&defaults] { defaults.remove(QStringLiteral("NVLEditRichTextFontSize")); });
    QTRY_VERIFY(editor->document()->defaultFont().pointSizeF() > size);
    QCOMPARE(editor->HTMLString().value_or(QString()), before);
    QCOMPARE(editor->textCursor().selectedText(), QStringLiteral("water today"));
    QCOMPARE(editor->document()->begin().blockFormat().headingLevel(), 2);
}

void TestRichTextEditor::aFloatingPictureIsClickedAndSelected()
{
    NVLEditorRichTextView editor(editorServices());
    editor.resize(500, 300);
    editor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&editor));
    QVERIFY(editor
                .readHTMLBody(QStringLiteral("<p><img src=\"https://example.invalid/a.png\" alt=\"a\" width=\"40\" "
                                             "height=\"30\" style=\"float: left\" />Text beside the picture.</p>"),
                              QUrl())
                .has_value());
    // With the loads cancelled the picture's size comes from its width and height attributes
    // alone, which is why 40 by 30 is expected below.
    editor.imageLoader()->cancelAll();
    const std::optional<QRectF> rect = editor.floatingImageRect(0);
    QVERIFY(rect.has_value());
    QCOMPARE(rect->size(), QSizeF(40, 30));
    const QPoint inside = rect->center().toPoint();
    QCOMPARE(editor.floatingImageAt(inside), std::optional<int>(0));
    QSignalSpy clicks(&editor, &NVLEditorRichTextView::imageAttachmentClicked);
    // Pressed and released outside: nothing is selected.
    QTest::mousePress(editor.viewport(), Qt::LeftButton, {}, inside);
    QTest::mouseRelease(editor.viewport(), Qt::LeftButton, {}, QPoint(300, 200));
    QCOMPARE(clicks.count(), 0);
    QVERIFY(!editor.textCursor().hasSelection());
    // A click selects the picture's character and reports it.
    QTest::mouseClick(editor.viewport(), Qt::LeftButton, {}, inside);
    QCOMPARE(clicks.count(), 1);
    QCOMPARE(editor.textCursor().selectionStart(), 0);
    // The picture is one character in the document, so selecting it spans 0 to 1.
    QCOMPARE(editor.textCursor().selectionEnd(), 1);
    // The click shows the image popover, which takes the pointer until it closes.
    QVERIFY(editor.imagePopover() && editor.imagePopover()->isVisible());
    editor.imagePopover()->close();
    // The arrow over the picture, the I-beam over the text.
    QTest::mouseMove(editor.viewport(), inside);
    QCOMPARE(editor.viewport()->cursor().shape(), Qt::ArrowCursor);
    QTest::mouseMove(editor.viewport(), QPoint(300, 10));
    QCOMPARE(editor.viewport()->cursor().shape(), Qt::IBeamCursor);
}

// Supplies main() with an application object. The moc include after it is needed because a
// Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestRichTextEditor)
#include "tst_richtexteditor.moc"
