/*
 * Checks the rich text editor from outside: each test opens a draft item in a real window, sends
 * it keys, commands, menu actions or drops, then compares the text, the lists, the image
 * attachments, the undo steps or the written HTML. openEditor is the way in, and it leaves the
 * window in m_window and the cursor at the end of the text. Settings live in the shared user
 * defaults, so init clears them before a test stores its own. Small helpers select text, type
 * characters outside ASCII and drop data, and endEvent has to run between edits that should be
 * undone separately. Most character positions are counted by hand from the HTML given to
 * openEditor, with an image taking one character.
 */
#include "ItemWindowTestBase.h"
#include "ScreenshotFile.h"

#include "editors/NVLEditorRichTextView.h"
#include "editors/NVLEditorTextView.h"
#include "editors/RichTextImageLoader.h"
#include "editorscore/NVLHTMLTag.h"
#include "editorscore/RichTextDocument.h"
#include "editorscore/RichTextTypingRules.h"
#include "itemeditor/NVLItemWindowManager.h"
#include "model/feed/NVLFeedItem.h"
#include "model/feed/NVLFeedSettings.h"
#include "platform/foundation/UndoManager.h"
#include "platform/foundation/UserDefaults.h"

#include <QBuffer>
#include <QClipboard>
#include <QMenu>
#include <QMimeData>
#include <QTest>
#include <QTextBlock>
#include <QTextFrame>
#include <QTextList>

namespace {

// Reads the list the editor itself keeps. An image is known by its alt text, and one without it
// adds an empty name, so the tests give their images different alt texts. Two images a and c give
// "a,c".
QString identifiersInOrder(const NVLEditorRichTextView& editor)
{
    QStringList names;
    for (const NVLHTMLImageAttachment& attachment : editor.imageAttachments()) {
        names.append(attachment.altText().value_or(QString()));
    }
    return names.join(u',');
}

// What the whole-document walk finds, for comparison with the bookkeeping.
QString walkedInOrder(const NVLEditorRichTextView& editor)
{
    QStringList names;
    for (const NVLHTMLImageAttachment& attachment : RichTextImages::imageAttachments(*editor.document())) {
        names.append(attachment.altText().value_or(QString()));
    }
    return names.join(u',');
}

// Types text key by key, also characters that have no key of their own.
void typeText(QWidget* widget, const QString& text)
{
    for (const QChar character : text) {
        // keyClick takes a plain char, so it serves ASCII only. The bullet and the no-break space
        // in the list table have no such key and go in as the text of an unknown key, which is
        // where the editor has to read them from.
        if (character.unicode() < 0x80) {
            QTest::keyClick(widget, char(character.unicode()));
        } else {
            QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(character), Qt::NoModifier);
        }
    }
}

// The undo manager groups what one event does: let the event loop turn so the next step is a group
// of its own.
void endEvent()
{
    QCoreApplication::processEvents();
}

// The anchor goes to start and the cursor to end. With both the same there is no selection, only a
// caret, and that is how the paste tests choose their place.
void select(NVLEditorRichTextView* editor, int start, int end)
{
    QTextCursor cursor(editor->document());
    cursor.setPosition(start);
    cursor.setPosition(end, QTextCursor::KeepAnchor);
    editor->setTextCursor(cursor);
}

// Drops data on the editor's viewport at a text position, as a drag ending there does: it enters,
// moves to the point and drops.
void dropAt(NVLEditorRichTextView* editor, QMimeData* data, int position, Qt::DropAction action)
{
    QTextCursor at(editor->document());
    at.setPosition(position);
    // The point is worked out from the caret rectangle at that text position, so it depends on the
    // present layout and has to be taken again for each drop.
    const QPointF point = QRectF(editor->cursorRect(at)).center();
    QDragEnterEvent enter(point.toPoint(), action, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(editor->viewport(), &enter);
    QDragMoveEvent move(point.toPoint(), action, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(editor->viewport(), &move);
    QDropEvent drop(point, action, data, Qt::LeftButton, Qt::NoModifier);
    // sendEvent returns after the event has been handled, so callers can compare the text at once.
    // The events only borrow the data: the caller still owns it and may drop it again.
    QCoreApplication::sendEvent(editor->viewport(), &drop);
}

} // namespace

// The typing rules and the floating images of the rich editor in a real item window, offscreen:
// automatic lists typed key by key, Return after a heading and on a divider's line, Backspace at an
// item's start, the typed substitutions, the float commands with undo and redo, and the image
// attachments kept in text order through edits and undo.
class TestRichTextTyping final : public QObject, protected ItemWindowTestBase {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test finds these slots by name: initTestCase runs once, while init and cleanup run around
    // each test, and around each row for a test that has a _data slot.
    void initTestCase();
    void init();
    void cleanup();

    void listStartsTable_data();
    void listStartsTable();
    void automaticListsOffOrInsideAListConvertNothing();
    void returnOnAnEmptyItemEndsTheList();
    void returnAfterAHeadingIsAPlainParagraph();
    void onlyReturnFollowsADivider();
    void backspaceAtAnItemsStartLeavesTheList();
    void quotesDashesAndAddresses();
    void floatCommandsUndoAndRedoAlternate();
    void attachmentsStayInTextOrder();
    void aFloatBelowTheLastLineCountsInTheHeight();
    void smartInsertAndDelete();
    void smartInsertAndDeleteOff();
    void draggingAFloatMovesIt();
    void contextMenuHasFloatAndListEntries();
    void screenshots();

private:
    // Returns null when the item can't be saved, the window doesn't appear or it holds no rich
    // text view. Each caller has to check the result before using it.
    NVLEditorRichTextView* openEditor(const QString& description);

    // Made by the first openEditor call of a test and dropped in cleanup, so no window manager
    // outlives the library it was made for.
    std::unique_ptr<NVLItemWindowManager> m_manager;
    // Not owned here. Set by openEditor and null again after cleanup, when the window it pointed
    // to is closed.
    NVLItemWindowController* m_window = nullptr;
};

void TestRichTextTyping::initTestCase()
{
    setUpTestCase();
}

void TestRichTextTyping::init()
{
    setUpLibrary();
    nvl::UserDefaults& defaults = nvl::UserDefaults::standardUserDefaults();
    // Removing the keys, instead of storing a value, brings back the state of a user who never
    // chose anything. Several tests count on that: the quotes and the smart insert tests expect
    // their features to be on without setting them.
    for (const char* key :
         {"NVLAutomaticTextListsEnabled", "NVLAutomaticQuoteSubstitutionEnabled", "NVLAutomaticDashSubstitutionEnabled",
          "NVLAutomaticLinkDetectionEnabled", "NVLSmartInsertDeleteEnabled"}) {
        defaults.remove(QString::fromLatin1(key));
    }
}

void TestRichTextTyping::cleanup()
{
    if (m_manager) {
        // Works on its own copy of the list, since closing a window may change the one the manager
        // keeps.
        const QList<NVLItemWindowController*> open = m_manager->windowControllers();
        for (NVLItemWindowController* window : open) {
            // The tests leave edited text behind, and a question about saving it would wait for an
            // answer nobody gives.
            window->closeWithoutAsking();
        }
        // The manager goes before tearDownLibrary, since its windows show items of that library.
        m_manager.reset();
    }
    m_window = nullptr;
    tearDownLibrary();
}

NVLEditorRichTextView* TestRichTextTyping::openEditor(const QString& description)
{
    m_feed->settings()->setItemEditingMode(3);
    NVLFeedItem* item = m_feed->addNewItemAsDraft(false);
    item->setTitle(QStringLiteral("Typing"));
    item->setDescriptionText(description);
    if (!m_context->save()) {
        return nullptr;
    }
    // A second call within one test uses the same manager. After cleanup there is none, so the
    // next call makes a new one.
    if (!m_manager) {
        m_manager = std::make_unique<NVLItemWindowManager>(windowServices(), editorServices());
    }
    m_manager->openWindowForItem(item);
    m_window = m_manager->windowControllerForItem(item, false);
    if (m_window == nullptr) {
        return nullptr;
    }
    m_window->resize(1000, 760);
    // Positions, caret rectangles and float rectangles come from the layout, so the window gets
    // its size first and has to be on the screen platform before any test reads them.
    if (!QTest::qWaitForWindowExposed(m_window)) {
        return nullptr;
    }
    auto* editor = m_window->findChild<NVLEditorRichTextView*>();
    if (editor != nullptr) {
        editor->setFocus();
        // The pictures mostly point to hosts that can't be reached. Stopping the loads keeps late
        // answers from changing the layout in the middle of a test.
        editor->imageLoader()->cancelAll();
        // Typing starts after the given text. The heading test needs this: its first Return has to
        // come at the end of the title.
        editor->moveCursor(QTextCursor::End);
    }
    return editor;
}

// Each row gives the typed line, the kind of list expected and the text left in the first line.
// The numbers 1 to 999 start a list when text follows; 0, a leading zero and 1000 stay as typed. A
// number alone starts nothing, but an asterisk alone does: "* " and Return give an empty first
// item with the next line in the same list, so that Return doesn't count as one on an empty item.
void TestRichTextTyping::listStartsTable_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("list"); // 0 none, 1 numbered, 2 bulleted
    QTest::addColumn<QString>("firstLine");
    QTest::newRow("1") << QStringLiteral("1. first") << 1 << QStringLiteral("first");
    QTest::newRow("12") << QStringLiteral("12. twelve") << 1 << QStringLiteral("twelve");
    QTest::newRow("999") << QStringLiteral("999. last") << 1 << QStringLiteral("last");
    QTest::newRow("0") << QStringLiteral("0. zero") << 0 << QStringLiteral("0. zero");
    QTest::newRow("leading zero") << QStringLiteral("01. one") << 0 << QStringLiteral("01. one");
    QTest::newRow("1000") << QStringLiteral("1000. big") << 0 << QStringLiteral("1000. big");
    QTest::newRow("number only") << QStringLiteral("1. ") << 0 << QStringLiteral("1. ");
    QTest::newRow("asterisk") << QStringLiteral("* star") << 2 << QStringLiteral("star");
    QTest::newRow("bullet") << QStringLiteral("\u2022 dot") << 2 << QStringLiteral("dot");
    QTest::newRow("bullet no-break") << QStringLiteral("\u2022\u00a0dot") << 2 << QStringLiteral("dot");
    QTest::newRow("hyphen") << QStringLiteral("- dash") << 2 << QStringLiteral("dash");
    QTest::newRow("asterisk only") << QStringLiteral("* ") << 2 << QString();
    QTest::newRow("asterisk no space") << QStringLiteral("*word") << 0 << QStringLiteral("*word");
}

void TestRichTextTyping::listStartsTable()
{
    QFETCH(QString, typed);
    QFETCH(int, list);
    QFETCH(QString, firstLine);
    // Stored before the editor opens, and the check after openEditor makes sure the editor took it
    // up. Without it the rows that expect no list could pass for the wrong reason.
    nvl::UserDefaults::standardUserDefaults().setValue(QStringLiteral("NVLAutomaticTextListsEnabled"), true);
    NVLEditorRichTextView* editor = openEditor(QString());
    QVERIFY(editor);
    QVERIFY(editor->isAutomaticListsEnabled());
    // With dash substitution off, the row that starts with a hyphen tests the list rule alone.
    nvl::UserDefaults::standardUserDefaults().setValue(QStringLiteral("NVLAutomaticDashSubstitutionEnabled"), false);
    typeText(editor, typed);
    // The list is looked at only after Return and another typed line, so a row also shows that the
    // new paragraph joins the same list, or that neither paragraph is in one.
    QTest::keyClick(editor, Qt::Key_Return);
    QTest::keyClicks(editor, QStringLiteral("next"));
    const QTextBlock first = editor->document()->begin();
    QCOMPARE(first.text(), firstLine);
    const QTextBlock second = first.next();
    QCOMPARE(second.text(), QStringLiteral("next"));
    if (list == 0) {
        QVERIFY(first.textList() == nullptr);
        QVERIFY(second.textList() == nullptr);
        return;
    }
    QVERIFY(first.textList() != nullptr);
    // The same list object, not just one of the same kind: two lists of one item each would both
    // start at 1.
    QCOMPARE(second.textList(), first.textList());
    QCOMPARE(RichTextFormatting::isNumberedList(first.textList()), list == 1);
    // Items are numbered by the list from 1, whatever number was typed.
    QCOMPARE(first.textList()->itemNumber(first), 0);
    const nvl::Result<QString> html = editor->HTMLString();
    QVERIFY(html.has_value());
    QVERIFY2(html->contains(list == 1 ? QLatin1String("<ol>") : QLatin1String("<ul>")), qPrintable(*html));
    QVERIFY(html->contains(QStringLiteral("<li>next</li>")));
}

void TestRichTextTyping::automaticListsOffOrInsideAListConvertNothing()
{
    nvl::UserDefaults::standardUserDefaults().setValue(QStringLiteral("NVLAutomaticTextListsEnabled"), false);
    NVLEditorRichTextView* editor = openEditor(QString());
    QVERIFY(editor);
    QVERIFY(!editor->isAutomaticListsEnabled());
    QTest::keyClicks(editor, QStringLiteral("1. plain"));
    QTest::keyClick(editor, Qt::Key_Return);
    QVERIFY(editor->document()->begin().textList() == nullptr);
    QCOMPARE(editor->document()->begin().text(), QStringLiteral("1. plain"));
    // Inside a list, a typed start stays text.
    editor->toggleAutomaticListsEnabled();
    QTest::keyClicks(editor, QStringLiteral("* outer"));
    QTest::keyClick(editor, Qt::Key_Return);
    QTest::keyClicks(editor, QStringLiteral("1. inner"));
    QTest::keyClick(editor, Qt::Key_Return);
    // Counting from 0, the blocks are "1. plain", "outer" and "1. inner". The third belongs to the
    // bulleted list that "* outer" began, and it keeps its typed number as text.
    const QTextBlock inner = editor->document()->findBlockByNumber(2);
    QCOMPARE(inner.text(), QStringLiteral("1. inner"));
    QVERIFY(inner.textList() != nullptr);
    QVERIFY(!RichTextFormatting::isNumberedList(inner.textList()));
}

void TestRichTextTyping::returnOnAnEmptyItemEndsTheList()
{
    nvl::UserDefaults::standardUserDefaults().setValue(QStringLiteral("NVLAutomaticTextListsEnabled"), true);
    NVLEditorRichTextView* editor = openEditor(QString());
    QVERIFY(editor);
    QTest::keyClicks(editor, QStringLiteral("1. first"));
    QTest::keyClick(editor, Qt::Key_Return);
    QTest::keyClicks(editor, QStringLiteral("second"));
    QTest::keyClick(editor, Qt::Key_Return);
    // The Return after "second" makes an empty third item. This one takes that item out of the
    // list without adding a paragraph, so "after" is typed into the third block and the count
    // stays 3.
    QTest::keyClick(editor, Qt::Key_Return);
    QTest::keyClicks(editor, QStringLiteral("after"));
    QTextDocument* document = editor->document();
    QCOMPARE(document->blockCount(), 3);
    QVERIFY(document->findBlockByNumber(1).textList() != nullptr);
    QCOMPARE(document->lastBlock().text(), QStringLiteral("after"));
    QVERIFY(document->lastBlock().textList() == nullptr);
    // Leaving the list has to clear the indent too, or the paragraph would still stand in like an
    // item.
    QCOMPARE(document->lastBlock().blockFormat().indent(), 0);
    const nvl::Result<QString> html = editor->HTMLString();
    QVERIFY(html.has_value());
    QCOMPARE(*html, QStringLiteral("<ol><li>first</li><li>second</li></ol>\n\n<p>after</p>\n\n"));
}

void TestRichTextTyping::returnAfterAHeadingIsAPlainParagraph()
{
    NVLEditorRichTextView* editor = openEditor(QStringLiteral("<h1>Title</h1>"));
    QVERIFY(editor);
    // Taken while the cursor is still in the title, to compare with the font of the text typed
    // below. The heading level alone wouldn't show a large font carried over by Return.
    const QFont headingFont = editor->textCursor().charFormat().font();
    QTest::keyClick(editor, Qt::Key_Return);
    QTest::keyClicks(editor, QStringLiteral("body"));
    const QTextBlock body = editor->document()->lastBlock();
    QCOMPARE(body.text(), QStringLiteral("body"));
    QCOMPARE(body.blockFormat().headingLevel(), 0);
    QVERIFY(body.begin().fragment().charFormat().font().pointSizeF() < headingFont.pointSizeF());
    const nvl::Result<QString> html = editor->HTMLString();
    QVERIFY(html.has_value());
    // Compares the whole HTML, so leftover heading format written as extra tags or styles around
    // "body" would show.
    QCOMPARE(*html, QStringLiteral("<h1>Title</h1>\n\n<p>body</p>\n\n"));
}

void TestRichTextTyping::onlyReturnFollowsADivider()
{
    NVLEditorRichTextView* editor = openEditor(QStringLiteral("<p>Before</p><hr /><p>After</p>"));
    QVERIFY(editor);
    QTextDocument* document = editor->document();
    QTextBlock divider;
    // Dividers are blocks of their own, recognised by their block format and not by their text.
    // The document has one, so the loop ends with that one.
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        if (RichTextDocument::isDividerBlock(block.blockFormat())) {
            divider = block;
        }
    }
    QVERIFY(divider.isValid());
    QTextCursor cursor(divider);
    cursor.movePosition(QTextCursor::EndOfBlock);
    editor->setTextCursor(cursor);
    const QString before = editor->toPlainText();
    // A letter typed on the divider's line has to leave the text as it was; otherwise the line
    // would hold text next to the rule.
    QTest::keyClicks(editor, QStringLiteral("x"));
    QCOMPARE(editor->toPlainText(), before);
    QTest::keyClick(editor, Qt::Key_Return);
    QTest::keyClicks(editor, QStringLiteral("new"));
    const QTextBlock typed = editor->textCursor().block();
    QCOMPARE(typed.text(), QStringLiteral("new"));
    QVERIFY(!RichTextDocument::isDividerBlock(typed.blockFormat()));
    // The new paragraph must not inherit the divider's format, and the divider must still stand
    // right above it.
    QVERIFY(RichTextDocument::isDividerBlock(typed.previous().blockFormat()));
}

void TestRichTextTyping::backspaceAtAnItemsStartLeavesTheList()
{
    NVLEditorRichTextView* editor = openEditor(QStringLiteral("<ul><li>one</li><li>two</li><li>three</li></ul>"));
    QVERIFY(editor);
    QTextBlock two = editor->document()->findBlockByNumber(1);
    QCOMPARE(two.text(), QStringLiteral("two"));
    // A cursor made from a block stands at its start, the place where Backspace means leaving the
    // list and not joining the line to the one above.
    editor->setTextCursor(QTextCursor(two));
    QTest::keyClick(editor, Qt::Key_Backspace);
    // The block is looked up again after the edit. It is still the second one, which shows that
    // "two" wasn't joined to "one".
    two = editor->document()->findBlockByNumber(1);
    QCOMPARE(two.text(), QStringLiteral("two"));
    QVERIFY(two.textList() == nullptr);
    QCOMPARE(two.blockFormat().indent(), 0);
    QVERIFY(editor->document()->findBlockByNumber(0).textList() != nullptr);
    QVERIFY(editor->document()->findBlockByNumber(2).textList() != nullptr);
    const nvl::Result<QString> html = editor->HTMLString();
    QVERIFY(html.has_value());
    // The item that left cuts the list in two in the HTML: a list with "one", a paragraph, then a
    // list with "three".
    QCOMPARE(*html, QStringLiteral("<ul><li>one</li></ul>\n\n<p>two</p>\n\n<ul><li>three</li></ul>\n\n"));
    // In the middle of a line Backspace deletes a character as always.
    QTest::keyClick(editor, Qt::Key_End);
    QTest::keyClick(editor, Qt::Key_Backspace);
    QCOMPARE(editor->document()->findBlockByNumber(1).text(), QStringLiteral("tw"));
}

void TestRichTextTyping::quotesDashesAndAddresses()
{
    NVLEditorRichTextView* editor = openEditor(QString());
    QVERIFY(editor);
    // The last space matters: the address is complete only once something follows it. The quote
    // character turns into an opening or a closing one by its place, and the one in "it's" into an
    // apostrophe.
    QTest::keyClicks(editor, QStringLiteral("\"Hi\" it's -- see www.example.com and "));
    const QString text = editor->toPlainText();
    QCOMPARE(text, QStringLiteral("\u201cHi\u201d it\u2019s \u2014 see www.example.com and "));
    const int at = int(text.indexOf(QStringLiteral("www")));
    QTextCursor cursor(editor->document());
    // A cursor's character format is that of the character before it, so one past the start of the
    // address reads its first "w".
    cursor.setPosition(at + 1);
    QVERIFY(cursor.charFormat().isAnchor());
    QCOMPARE(cursor.charFormat().anchorHref(), QStringLiteral("http://www.example.com"));
    // The address and its space are 16 characters, so 17 past the start reads the "a" of "and".
    // The link must have ended before it.
    cursor.setPosition(at + int(QStringLiteral("www.example.com ").size()) + 1);
    QVERIFY(!cursor.charFormat().isAnchor());
    // Switched off, the typed characters stay as they are.
    editor->clearText();
    // Changed while the editor is open: the switches have to act on the next typed text without a
    // new window.
    nvl::UserDefaults& defaults = nvl::UserDefaults::standardUserDefaults();
    defaults.setValue(QStringLiteral("NVLAutomaticQuoteSubstitutionEnabled"), false);
    defaults.setValue(QStringLiteral("NVLAutomaticDashSubstitutionEnabled"), false);
    defaults.setValue(QStringLiteral("NVLAutomaticLinkDetectionEnabled"), false);
    QTest::keyClicks(editor, QStringLiteral("\"a\" -- https://example.com "));
    QCOMPARE(editor->toPlainText(), QStringLiteral("\"a\" -- https://example.com "));
    cursor = QTextCursor(editor->document());
    // The address starts at 7, after the quoted letter, the two hyphens and the spaces. Position
    // 12 therefore reads the "s" of "https", well inside the address.
    cursor.setPosition(12);
    QVERIFY(!cursor.charFormat().isAnchor());
}

void TestRichTextTyping::floatCommandsUndoAndRedoAlternate()
{
    NVLEditorRichTextView* editor = openEditor(
        QStringLiteral("<p><img src=\"https://example.invalid/a.png\" alt=\"a\" width=\"40\" height=\"30\" />Text "
                       "beside the picture.</p>"));
    QVERIFY(editor);
    nvl::UndoManager* undo = editor->undoManager();
    QVERIFY(undo);
    QTextCursor cursor(editor->document());
    // A new cursor stands at 0, so this selects the one character of the image at the start of the
    // paragraph.
    cursor.setPosition(1, QTextCursor::KeepAnchor);
    editor->setTextCursor(cursor);
    QCOMPARE(editor->validateCommand({QStringLiteral("floatImageLeft"), 0}), std::optional<bool>(true));
    // Reads the attachment anew at each call, because the list returned earlier is a copy that
    // later commands don't change.
    const auto floatOf = [editor] { return editor->imageAttachments().value(0).floatAttribute(); };
    // An inline image has no floating rectangle, so this value tells whether the layout, and not
    // just the attribute, has changed.
    QVERIFY(!editor->floatingImageRect(0).has_value());
    editor->floatImageLeft();
    endEvent();
    QCOMPARE(floatOf(), NVLHTMLImageAttachment::FloatLeft);
    QVERIFY(editor->floatingImageRect(0).has_value());
    QCOMPARE(undo->undoActionName(), QStringLiteral("Image Alignment"));
    QVERIFY(editor->HTMLString()->contains(QStringLiteral("style=\"float: left\"")));
    // The same float again changes nothing and adds no step.
    editor->floatImageLeft();
    endEvent();
    // The first undo has to reach the state without a float. Had the repeated command added a step
    // of its own, the image would still float left here. The second round shows that undo and redo
    // can alternate without losing the step.
    for (int round = 0; round < 2; ++round) {
        undo->undo();
        endEvent();
        endEvent();
        QCOMPARE(floatOf(), NVLHTMLImageAttachment::FloatNone);
        QVERIFY(!editor->floatingImageRect(0).has_value());
        undo->redo();
        endEvent();
        QCOMPARE(floatOf(), NVLHTMLImageAttachment::FloatLeft);
        QVERIFY(editor->floatingImageRect(0).has_value());
    }
    // Both ends are set again, since the edits and undo steps in between can move this cursor.
    cursor.setPosition(0);
    cursor.setPosition(1, QTextCursor::KeepAnchor);
    editor->setTextCursor(cursor);
    editor->floatImageRight();
    endEvent();
    QCOMPARE(floatOf(), NVLHTMLImageAttachment::FloatRight);
    editor->floatImageNone();
    endEvent();
    QCOMPARE(floatOf(), NVLHTMLImageAttachment::FloatNone);
    // The steps are now left, right, none. One undo goes back to right and the next to left, so
    // each command is a step of its own.
    undo->undo();
    endEvent();
    QCOMPARE(floatOf(), NVLHTMLImageAttachment::FloatRight);
    undo->undo();
    endEvent();
    QCOMPARE(floatOf(), NVLHTMLImageAttachment::FloatLeft);
    QCOMPARE(editor->document()->toPlainText(), QStringLiteral("\ufffcText beside the picture."));
    // Without an image at the selection's start the commands are disabled.
    cursor.setPosition(3);
    editor->setTextCursor(cursor);
    QCOMPARE(editor->validateCommand({QStringLiteral("floatImageRight"), 0}), std::optional<bool>(false));
}

void TestRichTextTyping::attachmentsStayInTextOrder()
{
    NVLEditorRichTextView* editor =
        openEditor(QStringLiteral("<p>x<img src=\"https://example.invalid/a.png\" alt=\"a\" />y<img "
                                  "src=\"https://example.invalid/c.png\" alt=\"c\" />z</p>"));
    QVERIFY(editor);
    QCOMPARE(identifiersInOrder(*editor), QStringLiteral("a,c"));
    nvl::UndoManager* undo = editor->undoManager();
    // An image inserted between the two.
    QTextCursor cursor(editor->document());
    // The text is x, a, y, c, z with the images at 1 and 3, so position 3 lies between "y" and the
    // second image.
    cursor.setPosition(3);
    editor->setTextCursor(cursor);
    NVLHTMLTag image = NVLHTMLTag::tagWithName(QStringLiteral("img"), true);
    image.setAttribute(QStringLiteral("src"), QStringLiteral("https://example.invalid/b.png"));
    image.setAttribute(QStringLiteral("alt"), QStringLiteral("b"));
    image.setAttributeOrder({QStringLiteral("src"), QStringLiteral("alt")});
    editor->insertTag(image);
    endEvent();
    QCOMPARE(identifiersInOrder(*editor), QStringLiteral("a,b,c"));
    QCOMPARE(identifiersInOrder(*editor), walkedInOrder(*editor));
    // Typing before them moves their positions.
    editor->moveCursor(QTextCursor::Start);
    QTest::keyClicks(editor, QStringLiteral("ww"));
    endEvent();
    // Image a stood at 1 after "x", and the two typed letters push it to 3.
    QCOMPARE(editor->imageAttachments().value(0).characterPosition(), 3);
    QCOMPARE(identifiersInOrder(*editor), walkedInOrder(*editor));
    // The first one deleted.
    cursor.setPosition(3);
    cursor.setPosition(4, QTextCursor::KeepAnchor);
    editor->setTextCursor(cursor);
    QTest::keyClick(editor, Qt::Key_Delete);
    endEvent();
    QCOMPARE(identifiersInOrder(*editor), QStringLiteral("b,c"));
    undo->undo();
    endEvent();
    QCOMPARE(identifiersInOrder(*editor), QStringLiteral("a,b,c"));
    QCOMPARE(identifiersInOrder(*editor), walkedInOrder(*editor));
    // A cut across two of them and its undo.
    cursor.setPosition(2);
    cursor.setPosition(6, QTextCursor::KeepAnchor);
    editor->setTextCursor(cursor);
    QTest::keyClick(editor, Qt::Key_Backspace);
    endEvent();
    QCOMPARE(identifiersInOrder(*editor), QStringLiteral("c"));
    undo->undo();
    endEvent();
    QCOMPARE(identifiersInOrder(*editor), QStringLiteral("a,b,c"));
    QCOMPARE(identifiersInOrder(*editor), walkedInOrder(*editor));
    const QList<NVLHTMLImageAttachment> attachments = editor->imageAttachments();
    for (const NVLHTMLImageAttachment& attachment : attachments) {
        // Each recorded position must hold the character that stands for an object in the text.
        // Equal names alone wouldn't show positions that are off by one.
        QCOMPARE(editor->document()->characterAt(attachment.characterPosition()), QChar::ObjectReplacementCharacter);
    }
}

// A float isn't part of any line. A height taken from the last line's bottom would be that of one
// short line of text, and the lower part of a picture 300 high would be cut off.
void TestRichTextTyping::aFloatBelowTheLastLineCountsInTheHeight()
{
    NVLEditorRichTextView* editor = openEditor(QStringLiteral(
        "<p><img src=\"https://example.invalid/tall.png\" alt=\"tall\" width=\"40\" height=\"300\" />One line.</p>"));
    QVERIFY(editor);
    const double oneLine = editor->textView()->textHeight();
    QVERIFY(oneLine > 0);
    QTextCursor cursor(editor->document());
    cursor.setPosition(1, QTextCursor::KeepAnchor);
    editor->setTextCursor(cursor);
    editor->floatImageLeft();
    QCoreApplication::processEvents();
    // The layout and the view's height may follow the command only after more turns of the event
    // loop, so the check is repeated until it holds or time runs out.
    QTRY_VERIFY(editor->textView()->textHeight() >= 300);
    QVERIFY(editor->height() >= 300);
    editor->floatImageNone();
    QCoreApplication::processEvents();
    // Inline, the picture is part of its line again.
    QTRY_VERIFY(editor->textView()->textHeight() >= 300);
}

void TestRichTextTyping::smartInsertAndDelete()
{
    NVLEditorRichTextView* editor = openEditor(QStringLiteral("<p>the quick brown fox</p>"));
    QVERIFY(editor);
    QVERIFY(editor->isSmartInsertDeleteEnabled());
    const auto text = [editor] { return editor->document()->begin().text(); };
    nvl::UndoManager* undo = editor->undoManager();
    // Cut by its key: the clipboard has the word, the text loses one of its spaces; one step.
    select(editor, 4, 9);
    QTest::keyClick(editor, Qt::Key_X, Qt::ControlModifier);
    endEvent();
    QCOMPARE(text(), QStringLiteral("the brown fox"));
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("quick"));
    undo->undo();
    endEvent();
    QCOMPARE(text(), QStringLiteral("the quick brown fox"));
    // Cut as the Edit menu sends it, then pasted right after a word: the space goes in before it.
    select(editor, 4, 9);
    QVERIFY(QMetaObject::invokeMethod(editor, "cut"));
    endEvent();
    QCOMPARE(text(), QStringLiteral("the brown fox"));
    // Position 9 in "the brown fox" is right after "brown". The space already there serves the end
    // of the pasted word, so only one before it is added.
    select(editor, 9, 9);
    QTest::keyClick(editor, Qt::Key_V, Qt::ControlModifier);
    endEvent();
    QCOMPARE(text(), QStringLiteral("the brown quick fox"));
    // The context menu's Delete alike.
    select(editor, 4, 9);
    // The caller owns the menu. Position 6 lies inside the selected word "brown".
    std::unique_ptr<QMenu> menu(editor->createContextMenu(6));
    QAction* remove = menu->findChild<QAction*>(QStringLiteral("edit-delete"));
    QVERIFY(remove);
    remove->trigger();
    QCOMPARE(text(), QStringLiteral("the quick fox"));
    // Delete before a point takes the space before the word.
    editor->readHTMLBody(QStringLiteral("<p>the quick brown, fox</p>"), QUrl());
    select(editor, 10, 15);
    QTest::keyClick(editor, Qt::Key_Delete);
    QCOMPARE(text(), QStringLiteral("the quick, fox"));
    // At the start of the text there is no space before the word, so the one after it goes.
    select(editor, 0, 3);
    QTest::keyClick(editor, Qt::Key_Backspace);
    QCOMPARE(text(), QStringLiteral("quick, fox"));
    // Text from another application dropped right before a word gets its space after it; a point
    // inside a word is left as it is.
    auto* lazy = new QMimeData;
    lazy->setText(QStringLiteral("lazy"));
    // Position 7 in "quick, fox" is right before "fox". A space already stands before the dropped
    // word, so the new one goes after it.
    dropAt(editor, lazy, 7, Qt::CopyAction);
    QCOMPARE(text(), QStringLiteral("quick, lazy fox"));
    auto* inside = new QMimeData;
    inside->setText(QStringLiteral("x"));
    // Position 2 is between "u" and "i", with letters on both sides, so no spaces are added.
    dropAt(editor, inside, 2, Qt::CopyAction);
    QCOMPARE(text(), QStringLiteral("quxick, lazy fox"));
    delete lazy;
    delete inside;
}

void TestRichTextTyping::smartInsertAndDeleteOff()
{
    // Stored before the window opens, so the editor starts with the feature off.
    nvl::UserDefaults::standardUserDefaults().setValue(QStringLiteral("NVLSmartInsertDeleteEnabled"), false);
    NVLEditorRichTextView* editor = openEditor(QStringLiteral("<p>the quick brown fox</p>"));
    QVERIFY(editor);
    QVERIFY(!editor->isSmartInsertDeleteEnabled());
    const auto text = [editor] { return editor->document()->begin().text(); };
    select(editor, 4, 9);
    editor->cut();
    // Just the word goes and both its spaces stay. The paste that follows adds no space either,
    // and joins "quick" to "the".
    QCOMPARE(text(), QStringLiteral("the  brown fox"));
    select(editor, 3, 3);
    editor->paste();
    QCOMPARE(text(), QStringLiteral("thequick  brown fox"));
    // After "thequick" and two spaces, "brown" is at 10 to 15. Deleting it leaves three spaces in
    // a row.
    select(editor, 10, 15);
    QTest::keyClick(editor, Qt::Key_Delete);
    QCOMPARE(text(), QStringLiteral("thequick   fox"));
    // Switched on again from the defaults, an open editor follows.
    nvl::UserDefaults::standardUserDefaults().setValue(QStringLiteral("NVLSmartInsertDeleteEnabled"), true);
    QTRY_VERIFY(editor->isSmartInsertDeleteEnabled());
}

void TestRichTextTyping::draggingAFloatMovesIt()
{
    NVLEditorRichTextView* editor = openEditor(QStringLiteral(
        "<p><img src=\"https://example.invalid/a.png\" alt=\"a\" width=\"40\" height=\"30\" "
        "style=\"float: left\" />First paragraph.</p><p>Middle <img src=\"https://example.invalid/b.png\" "
        "alt=\"b\" width=\"20\" height=\"20\" /> picture.</p><p>Last words.</p>"));
    QVERIFY(editor);
    endEvent();
    QCOMPARE(identifiersInOrder(*editor), QStringLiteral("a,b"));
    QVERIFY(editor->floatingImageRect(0).has_value());
    nvl::UndoManager* undo = editor->undoManager();
    const QString before = editor->document()->toPlainText();
    const QTextBlock last = editor->document()->lastBlock();
    QCOMPARE(last.text(), QStringLiteral("Last words."));
    // What a drag of the floating picture carries, dropped back onto the picture: nothing moves.
    select(editor, 0, 1);
    // The test owns this data and uses it for three drops. It is taken before the first move and
    // isn't renewed, so it has to stay usable after the picture has changed place.
    std::unique_ptr<QMimeData> data(editor->imageDragData(0));
    QVERIFY(data);
    QVERIFY(data->hasFormat(NVLHTMLImageAttachment::PasteboardType));
    dropAt(editor, data.get(), 0, Qt::MoveAction);
    QCOMPARE(editor->document()->toPlainText(), before);
    // Dropped before "words": the picture leaves its place and floats there, as one step.
    const int target = last.position() + 5;
    dropAt(editor, data.get(), target, Qt::MoveAction);
    endEvent();
    endEvent();
    QCOMPARE(editor->document()->begin().text(), QStringLiteral("First paragraph."));
    QCOMPARE(editor->document()->lastBlock().text(), QStringLiteral("Last \ufffcwords."));
    QCOMPARE(identifiersInOrder(*editor), QStringLiteral("b,a"));
    QCOMPARE(identifiersInOrder(*editor), walkedInOrder(*editor));
    const NVLHTMLImageAttachment moved = editor->imageAttachments().last();
    QCOMPARE(moved.floatAttribute(), NVLHTMLImageAttachment::FloatLeft);
    // Taking the picture's character from the start moves all later text back by one. The last
    // paragraph starts at 36, so the target is 41 and the picture ends up at 40.
    QCOMPARE(moved.characterPosition(), target - 1);
    QVERIFY(editor->floatingImageRect(target - 1).has_value());
    // Still a float of Qt's layout (an object of its own), not an inline picture marked floating.
    bool isFloatObject = false;
    const QTextBlock dropped = editor->document()->lastBlock();
    for (auto it = dropped.begin(); !it.atEnd(); ++it) {
        if (it.fragment().charFormat().isImageFormat()) {
            // A floating picture's format refers to a frame object of the document, while an
            // inline one has no such object and the cast gives null. The last paragraph holds one
            // picture, so one result is enough.
            isFloatObject = qobject_cast<QTextFrame*>(editor->document()->objectForFormat(it.fragment().charFormat()));
        }
    }
    QVERIFY(isFloatObject);
    QVERIFY(editor->HTMLString()->contains(QStringLiteral("Last <img")));
    QCOMPARE(undo->undoActionName(), QStringLiteral("Move"));
    // A single undo has to restore both halves of the move, the removal at the old place and the
    // insertion at the new one.
    undo->undo();
    endEvent();
    QCOMPARE(editor->document()->toPlainText(), before);
    QCOMPARE(identifiersInOrder(*editor), QStringLiteral("a,b"));
    QCOMPARE(identifiersInOrder(*editor), walkedInOrder(*editor));
    undo->redo();
    endEvent();
    QCOMPARE(identifiersInOrder(*editor), QStringLiteral("b,a"));
    QCOMPARE(identifiersInOrder(*editor), walkedInOrder(*editor));
    // The same data dropped with the copy action (or by another view) copies the picture.
    select(editor, 0, 0);
    dropAt(editor, data.get(), 0, Qt::CopyAction);
    endEvent();
    QCOMPARE(identifiersInOrder(*editor), QStringLiteral("a,b,a"));
}

void TestRichTextTyping::contextMenuHasFloatAndListEntries()
{
    NVLEditorRichTextView* editor =
        openEditor(QStringLiteral("<p><img src=\"https://example.invalid/a.png\" alt=\"a\" />text</p>"));
    QVERIFY(editor);
    QTextCursor cursor(editor->document());
    cursor.setPosition(1, QTextCursor::KeepAnchor);
    editor->setTextCursor(cursor);
    std::unique_ptr<QMenu> menu(editor->createContextMenu(0));
    // Menu entries are found by object name, which doesn't depend on the text shown to the user.
    auto* left = menu->findChild<QAction*>(QStringLiteral("floatImageLeft"));
    auto* none = menu->findChild<QAction*>(QStringLiteral("floatImageNone"));
    auto* lists = menu->findChild<QAction*>(QStringLiteral("toggleAutomaticListsEnabled"));
    QVERIFY(left && none && lists);
    // The image is inline at first, so the entry for no float carries the check mark.
    QVERIFY(none->isChecked());
    QCOMPARE(lists->isChecked(), editor->isAutomaticListsEnabled());
    left->trigger();
    QCOMPARE(editor->imageAttachments().value(0).floatAttribute(), NVLHTMLImageAttachment::FloatLeft);
    const bool was = editor->isAutomaticListsEnabled();
    // The entry turns the setting over, so the test compares with the value read just before and
    // not with a fixed one.
    lists->trigger();
    QCOMPARE(editor->isAutomaticListsEnabled(), !was);
    // On text, only the lists entry.
    cursor.setPosition(3);
    editor->setTextCursor(cursor);
    // The entries depend on the position and selection at the time the menu is made, so a new menu
    // is needed after the cursor moves.
    menu.reset(editor->createContextMenu(3));
    QVERIFY(menu->findChild<QAction*>(QStringLiteral("floatImageLeft")) == nullptr);
    QVERIFY(menu->findChild<QAction*>(QStringLiteral("toggleAutomaticListsEnabled")) != nullptr);
}

void TestRichTextTyping::screenshots()
{
    // Lists typed with the automatic lists, then a paragraph after them.
    nvl::UserDefaults::standardUserDefaults().setValue(QStringLiteral("NVLAutomaticTextListsEnabled"), true);
    NVLEditorRichTextView* editor = openEditor(QStringLiteral("<h2>Packing list</h2>"));
    QVERIFY(editor);
    QTest::keyClick(editor, Qt::Key_Return);
    QTest::keyClicks(editor, QStringLiteral("Lines typed with a number or an asterisk first:"));
    for (const QString& line :
         {QStringLiteral("1. Tent"), QStringLiteral("Sleeping bag"), QStringLiteral("Stove"), QString()}) {
        // Return comes before each line here, since the cursor starts at the end of a paragraph.
        // The empty last string leaves an empty item, and the Return after the loop ends the
        // numbered list.
        QTest::keyClick(editor, Qt::Key_Return);
        QTest::keyClicks(editor, line);
    }
    QTest::keyClick(editor, Qt::Key_Return);
    for (const QString& line : {QStringLiteral("* Maps"), QStringLiteral("Compass"), QString()}) {
        QTest::keyClicks(editor, line);
        // Here Return comes after each line, because the cursor already stands in an empty
        // paragraph. After "Compass" there is an empty item, and the Return for the empty string
        // ends the bulleted list.
        QTest::keyClick(editor, Qt::Key_Return);
    }
    QTest::keyClicks(editor, QStringLiteral("Back to a paragraph -- with \"quotes\" and www.example.com done."));
    saveScreenshot(*m_window, QStringLiteral("rich-editor-lists"));
    // The second picture needs a fresh library, window and settings within the same test. The old
    // editor pointer must not be used from here until openEditor gives a new one.
    cleanup();
    init();
    // A left and a right float with the text around them, the right one selected.
    QString picture;
    {
        QImage image(60, 60, QImage::Format_RGB32);
        image.fill(QColor(70, 130, 180));
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        // The picture is carried in its own address as base64, so showing it needs no server.
        picture = QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64());
    }
    QString words;
    for (int i = 0; i < 9; ++i) {
        words += QStringLiteral("The text flows around the floating pictures on both sides of the column. ");
    }
    // The call with both arguments fills the places in one pass: %1 goes into both images and %2
    // into the three stretches of text.
    editor = openEditor(QStringLiteral("<p><img src=\"%1\" alt=\"left\" width=\"60\" height=\"60\" "
                                       "style=\"float: left\" />%2</p><p>%2<img src=\"%1\" alt=\"right\" "
                                       "width=\"80\" height=\"80\" />%2</p>")
                            .arg(picture, words));
    QVERIFY(editor);
    const QList<NVLHTMLImageAttachment> attachments = editor->imageAttachments();
    QCOMPARE(attachments.size(), 2);
    QTextCursor cursor(editor->document());
    cursor.setPosition(attachments.at(1).characterPosition());
    cursor.setPosition(attachments.at(1).characterPosition() + 1, QTextCursor::KeepAnchor);
    editor->setTextCursor(cursor);
    editor->floatImageRight();
    // Floating replaces the image's one character with another, so the position read before the
    // command still holds.
    QVERIFY(editor->floatingImageRect(attachments.at(1).characterPosition()).has_value());
    saveScreenshot(*m_window, QStringLiteral("rich-editor-floats"));
}

// The class with Q_OBJECT is declared in this source file and not in a header, so the moc file
// below has to be included after it, under the name of this source file.
QTEST_MAIN(TestRichTextTyping)
#include "tst_richtexttyping.moc"
