/*
 * Runs the formatting, list, indent, heading and divider commands on small QTextDocuments and
 * checks the resulting formats, the undo names, the number of undo steps and the state queries. A
 * command takes an Edit, made of a cursor and a second member that is left empty or set to the
 * read-only gate, and returns a Result with changed and undoName. Helpers build a document, select
 * by offset and turn the whole document into a string, so that a test can compare it before a
 * command and after undo. Offsets count characters plus one for each paragraph separator, so
 * changing a sample text shifts the numbers used after it.
 */
#include "editorscore/NVLHTMLTag.h"
#include "editorscore/NVLHTMLTagStyle.h"
#include "editorscore/RichTextCommands.h"
#include "editorscore/RichTextDocument.h"
#include "editorscore/RichTextFormatting.h"
#include "editorscore/RichTextTemplate.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"

#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextList>

// The rich-text editor's formatting, list, indent, heading and divider commands and its state and
// enable tables, over a document and a cursor without a view.
class TestRichTextCommands final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls a slot whose name ends in _data to fill the table of rows, then runs the slot
    // without that ending once for each row.
    void togglesDecideFromFirstRun_data();
    void togglesDecideFromFirstRun();
    void toggleAtCaretChangesOnlyTypingFormat();
    void fontAndSize();
    void readOnlyGateRefusesEveryCommand_data();
    void readOnlyGateRefusesEveryCommand();
    void numberingRestartsInEachRange();
    void listKindsReplaceAndRemove();
    void indentTargets_data();
    void indentTargets();
    void indentCommands();
    void headingToggles();
    void looksFromTagStyleTable();
    void stateTableUnderPreferredTags_data();
    void stateTableUnderPreferredTags();
    void enableTable_data();
    void enableTable();
    void listItemCommand();
    void dividerCommand();
    void dispatchByCode_data();
    void dispatchByCode();
};

namespace {

using RichTextCommands::Look;
using RichTextCommands::PreferredTags;
using RichTextCommands::Settings;
using RichTextFormatting::Edit;
using RichTextFormatting::Result;

// Counts the undo steps a document records (one per edit block).
class UndoSteps final {
public:
    explicit UndoSteps(QTextDocument* doc)
    {
        // The signal comes when a new step goes onto the undo stack, not when undo() runs. A count
        // of 1 therefore stays 1 after an undo, and indentCommands relies on this when it expects
        // 2 later.
        QObject::connect(doc, &QTextDocument::undoCommandAdded, [this] { ++m_count; });
    }
    int count() const { return m_count; }

private:
    int m_count = 0;
};

// A document of plain paragraphs.
std::unique_ptr<QTextDocument> document(const QStringList& paragraphs)
{
    auto doc = std::make_unique<QTextDocument>();
    QTextCursor cursor(doc.get());
    for (qsizetype i = 0; i < paragraphs.size(); ++i) {
        // A new QTextDocument already holds one empty paragraph, so three strings need only two
        // insertBlock calls.
        if (i > 0) {
            cursor.insertBlock();
        }
        cursor.insertText(paragraphs.at(i));
    }
    // Drops the steps made while building, so that undo() in a test takes back the command and not
    // the sample text.
    doc->clearUndoRedoStacks();
    return doc;
}

QTextCursor selection(QTextDocument* doc, int from, int to)
{
    // The first setPosition moves anchor and position together and the second leaves the anchor
    // behind. Equal offsets therefore give a caret without a selection.
    QTextCursor cursor(doc);
    cursor.setPosition(from);
    cursor.setPosition(to, QTextCursor::KeepAnchor);
    return cursor;
}

void format(QTextDocument* doc, int from, int to, const QTextCharFormat& modifier)
{
    // The modifier is merged, so properties it does not name stay as they were. This lets a test
    // lay a link over text without losing its other formatting. The undo stack is cleared again
    // because this is setup.
    QTextCursor cursor = selection(doc, from, to);
    cursor.mergeCharFormat(modifier);
    doc->clearUndoRedoStacks();
}

QTextCharFormat boldFormat()
{
    QTextCharFormat f;
    f.setFontWeight(QFont::Bold);
    return f;
}

// Returns the format of the character that starts at the position. A paragraph separator or an
// empty paragraph has no fragment there, so the block's own character format is returned instead.
QTextCharFormat charFormatAt(QTextDocument* doc, int position)
{
    const QTextBlock block = doc->findBlock(position);
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        if (it.fragment().contains(position)) {
            return it.fragment().charFormat();
        }
    }
    return block.charFormat();
}

// Everything a command could change: text, every block's properties and list, and the character
// formats (neighbouring fragments of one format read as one).
QString snapshot(const QTextDocument* doc)
{
    // The property map is sorted by key, so two formats with the same properties give the same
    // text whatever order they were set in.
    const auto properties = [](const QTextFormat& format) {
        QString text;
        const auto map = format.properties();
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            text += QStringLiteral(" %1=%2").arg(it.key()).arg(it.value().toString());
        }
        return text;
    };
    QString text;
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
        // The list's object index stands for the list, and -1 means none. Two paragraphs in the
        // same list show the same number, so a paragraph that moves to another list changes the
        // snapshot.
        text += QStringLiteral("\n[%1 list %2%3 |%4]")
                    .arg(block.text())
                    .arg(block.textList() ? block.textList()->objectIndex() : -1)
                    .arg(properties(block.blockFormat()), properties(block.charFormat()));
        QString previous;
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QString current = properties(it.fragment().charFormat());
            // A format is written only where it differs from the one before, so a run that was
            // split and later restored to equal formats compares equal to the unsplit run.
            if (current != previous) {
                text += QStringLiteral(" {%1}").arg(current);
                previous = current;
            }
            text += it.fragment().text();
        }
    }
    return text;
}

// A small tag-style table: p, h1 to h3 (h3 italic), li.
Settings settings(PreferredTags tags = {})
{
    Settings s;
    s.tags = tags;
    // Stands in for the tag-style manager. A name outside the table gives nullopt, which
    // headingToggles uses to check that h6, a heading without a look, changes nothing.
    s.looks = [](const QString& name) -> std::optional<Look> {
        Look look;
        QFont font(QStringLiteral("DejaVu Sans"));
        if (name == QLatin1String("p") || name == QLatin1String("li")) {
            font.setPointSizeF(14);
        } else if (name.size() == 2 && name.at(0) == QLatin1Char('h') && name.at(1) >= QLatin1Char('1') &&
                   name.at(1) <= QLatin1Char('3')) {
            const int level = name.at(1).digitValue();
            // Gives 26 points for h1, 22 for h2 and 18 for h3. The tests compare against these
            // numbers and against 14 for p, so the four sizes must stay different from each other.
            font.setPointSizeF(30 - 4 * level);
            font.setWeight(QFont::Bold);
            font.setItalic(level == 3);
            look.blockFormat.setHeadingLevel(level);
            look.blockFormat.setTopMargin(10);
        } else {
            return std::nullopt;
        }
        // setFont stores all properties of the font, weight and italics included. The p look
        // therefore states normal weight instead of leaving it open, and headingToggles expects a
        // bold word to come out normal.
        look.charFormat.setFont(font);
        look.charFormat.setForeground(QColor(0x20, 0x20, 0x20));
        return look;
    };
    return s;
}

using Toggle = Result (*)(Edit&);

// DemiBold and heavier count as bold. A name other than the first three is read as strikeout, here
// and in styleFormat and toggleFor, so a new style has to be added to all three.
bool hasStyle(const QTextCharFormat& f, const QString& style)
{
    if (style == QLatin1String("bold")) {
        return f.fontWeight() >= QFont::DemiBold;
    }
    if (style == QLatin1String("italic")) {
        return f.fontItalic();
    }
    if (style == QLatin1String("underline")) {
        return f.fontUnderline();
    }
    return f.fontStrikeOut();
}

// Sets one property only, so merging it into a run adds that style and leaves font, size and link
// alone.
QTextCharFormat styleFormat(const QString& style)
{
    QTextCharFormat f;
    if (style == QLatin1String("bold")) {
        f.setFontWeight(QFont::Bold);
    } else if (style == QLatin1String("italic")) {
        f.setFontItalic(true);
    } else if (style == QLatin1String("underline")) {
        f.setFontUnderline(true);
    } else {
        f.setFontStrikeOut(true);
    }
    return f;
}

Toggle toggleFor(const QString& style)
{
    if (style == QLatin1String("bold")) {
        return RichTextFormatting::toggleBoldface;
    }
    if (style == QLatin1String("italic")) {
        return RichTextFormatting::toggleItalics;
    }
    if (style == QLatin1String("underline")) {
        return RichTextFormatting::toggleUnderline;
    }
    return RichTextFormatting::toggleStrikethrough;
}

} // namespace

void TestRichTextCommands::togglesDecideFromFirstRun_data()
{
    QTest::addColumn<QString>("style");
    QTest::addColumn<bool>("firstRunStyled");
    QTest::addColumn<QString>("undoName");
    const QStringList styles{QStringLiteral("bold"), QStringLiteral("italic"), QStringLiteral("underline"),
                             QStringLiteral("strikeout")};
    const QStringList names{QStringLiteral("Bold"), QStringLiteral("Italics"), QStringLiteral("Underline"),
                            QStringLiteral("Strikethrough")};
    for (qsizetype i = 0; i < styles.size(); ++i) {
        // Style and undo name are paired by index, so both lists must keep the same order. Four
        // styles with two rows each give eight rows.
        QTest::addRow("%s from styled", qPrintable(styles.at(i))) << styles.at(i) << true << names.at(i);
        QTest::addRow("%s from plain", qPrintable(styles.at(i))) << styles.at(i) << false << names.at(i);
    }
}

void TestRichTextCommands::togglesDecideFromFirstRun()
{
    QFETCH(QString, style);
    QFETCH(bool, firstRunStyled);
    QFETCH(QString, undoName);
    // "one two three" over two paragraphs; the styled stretch is the start or the end of the selection.
    auto doc = document({QStringLiteral("one two"), QStringLiteral("three")});
    const int from = 0;
    // "one two" takes offsets 0 to 6, the separator is 7 and "three" is 8 to 12, so 13 is the end
    // of the text.
    const int to = 13;
    if (firstRunStyled) {
        // With "one" styled the first run is on and the toggle must clear the whole selection.
        // With only "three" styled the first run is plain, and the toggle must style everything
        // although the end already has the style.
        format(doc.get(), 0, 3, styleFormat(style));
    } else {
        format(doc.get(), 8, 13, styleFormat(style));
    }
    // A link inside keeps its anchor.
    QTextCharFormat link;
    link.setAnchor(true);
    link.setAnchorHref(QStringLiteral("https://example.org/"));
    // Offsets 4 to 7 are "two", in the middle of the selection, so the toggle has to pass over a
    // run with its own properties.
    format(doc.get(), 4, 7, link);
    const QString before = snapshot(doc.get());

    UndoSteps steps(doc.get());
    Edit edit{selection(doc.get(), from, to), {}};
    const Result result = toggleFor(style)(edit);
    QVERIFY(result.changed);
    QCOMPARE(result.undoName, undoName);
    for (int i = from; i < to; ++i) {
        if (i == 7) {
            continue; // the paragraph separator
        }
        // After the toggle the characters share one state, the opposite of the first run. With
        // bold on "one" at the start, none of the 12 letters and spaces may be bold at the end.
        QCOMPARE(hasStyle(charFormatAt(doc.get(), i), style), !firstRunStyled);
    }
    QCOMPARE(charFormatAt(doc.get(), 5).anchorHref(), QStringLiteral("https://example.org/"));
    QCOMPARE(steps.count(), 1);
    // One undo must bring back the mixed formatting as it was, which a toggle applied in the
    // opposite direction could not do.
    doc->undo();
    QCOMPARE(snapshot(doc.get()), before);
}

void TestRichTextCommands::toggleAtCaretChangesOnlyTypingFormat()
{
    auto doc = document({QStringLiteral("plain")});
    const QString before = snapshot(doc.get());
    UndoSteps steps(doc.get());
    // Offset 5 is the end of "plain", so there is no text for the toggle to change.
    Edit edit{selection(doc.get(), 5, 5), {}};
    const Result result = RichTextFormatting::toggleBoldface(edit);
    QVERIFY(!result.changed);
    QCOMPARE(snapshot(doc.get()), before);
    QCOMPARE(steps.count(), 0);
    // The new format lives in the cursor held by the Edit. The typing below has to go through this
    // same cursor, since another cursor at offset 5 would take its format from the text.
    QVERIFY(edit.cursor.charFormat().fontWeight() >= QFont::Bold);
    edit.cursor.insertText(QStringLiteral("B"));
    QVERIFY(charFormatAt(doc.get(), 5).fontWeight() >= QFont::Bold);
    // The "n" before the caret keeps its normal weight, so the toggle reached only what was typed
    // after it.
    QCOMPARE(charFormatAt(doc.get(), 4).fontWeight(), int(QFont::Normal));

    // Toggling again at the caret reads the typing format: off.
    Edit again{edit.cursor, {}};
    // The caret now stands behind the typed bold "B", so its typing format starts out bold and the
    // toggle turns it to normal.
    RichTextFormatting::toggleBoldface(again);
    QCOMPARE(again.cursor.charFormat().fontWeight(), int(QFont::Normal));

    // Right after an image the typing format is text: bold typed there is no picture.
    QTextImageFormat image;
    image.setName(QStringLiteral("image-1"));
    image.setWidth(20);
    // A new cursor stands at offset 0, so the image becomes character 0. A caret at offset 1 then
    // takes its format from the image, which is the case to be checked.
    QTextCursor(doc.get()).insertImage(image);
    Edit afterImage{selection(doc.get(), 1, 1), {}};
    RichTextFormatting::toggleBoldface(afterImage);
    // The text is typed through the toggled cursor and lands at offset 1. Had the image's format
    // been kept, the "x" would carry the image name.
    afterImage.cursor.insertText(QStringLiteral("x"));
    const QTextCharFormat typed = charFormatAt(doc.get(), 1);
    QVERIFY(!typed.isImageFormat());
    QVERIFY(!typed.hasProperty(QTextFormat::ImageName));
    QVERIFY(typed.fontWeight() >= QFont::Bold);
}

void TestRichTextCommands::fontAndSize()
{
    auto doc = document({QStringLiteral("ab cd")});
    QTextCharFormat underlined;
    underlined.setFontUnderline(true);
    underlined.setFontFamilies({QStringLiteral("DejaVu Serif")});
    // Only "ab" gets the underline and the serif family, so the selection of all five characters
    // covers two different runs.
    format(doc.get(), 0, 2, underlined);
    {
        Edit edit{selection(doc.get(), 0, 5), {}};
        QFont font(QStringLiteral("DejaVu Sans Mono"));
        font.setPointSizeF(17);
        font.setItalic(true);
        const Result result = RichTextFormatting::changeFontOfSelection(edit, font);
        QCOMPARE(result.undoName, QStringLiteral("Set Font"));
        const QTextCharFormat first = charFormatAt(doc.get(), 0);
        // The family list is compared as a whole: the new family replaces the earlier serif one
        // and is not added beside it.
        QCOMPARE(first.fontFamilies().toStringList(), QStringList{QStringLiteral("DejaVu Sans Mono")});
        QCOMPARE(first.fontPointSize(), 17.0);
        QVERIFY(first.fontItalic());
        QVERIFY(first.fontUnderline()); // underline is no part of the font
        QVERIFY(!charFormatAt(doc.get(), 3).fontUnderline());
    }
    {
        // Size keeps each run's family.
        format(doc.get(), 0, 2, underlined);
        // The first part gave all the text the mono family, so the serif family was merged into
        // "ab" again. Without that there would be no differing family for the size command to
        // keep.
        Edit edit{selection(doc.get(), 0, 5), {}};
        RichTextFormatting::changeFontSizeOfSelection(edit, 9);
        QCOMPARE(charFormatAt(doc.get(), 0).fontFamilies().toStringList(), QStringList{QStringLiteral("DejaVu Serif")});
        QCOMPARE(charFormatAt(doc.get(), 0).fontPointSize(), 9.0);
        QCOMPARE(charFormatAt(doc.get(), 4).fontPointSize(), 9.0);
        // A size of 0 is refused and reported as no change.
        QVERIFY(!RichTextFormatting::changeFontSizeOfSelection(edit, 0).changed);
    }
}

void TestRichTextCommands::readOnlyGateRefusesEveryCommand_data()
{
    QTest::addColumn<int>("command");
    // Numbers 0 to 15 have a case in the switch and 16 reaches the default branch. A new command
    // needs a case there and a higher count here, or it is not run.
    for (int i = 0; i < 17; ++i) {
        QTest::addRow("command %d", i) << i;
    }
}

void TestRichTextCommands::readOnlyGateRefusesEveryCommand()
{
    QFETCH(int, command);
    auto doc = document({QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")});
    format(doc.get(), 0, 3, boldFormat());
    {
        QTextCursor list = selection(doc.get(), 4, 4);
        // The setup gives the commands something to act on: "one" is bold, "two" is a numbered
        // item and "three" has a margin of 80. A refused list removal or outdent is then a real
        // refusal and not a command with nothing to do.
        list.createList(RichTextFormatting::numberedList());
        QTextBlockFormat indented = doc->findBlock(8).blockFormat();
        indented.setLeftMargin(80);
        QTextCursor(doc->findBlock(8)).setBlockFormat(indented);
        doc->clearUndoRedoStacks();
    }
    UndoSteps steps(doc.get());
    const QString before = snapshot(doc.get());
    const Settings s = settings();
    // Both rounds use the same document. That works because the first round must leave it exactly
    // as it was.
    for (const bool caret : {false, true}) {
        // Offsets 1 to 10 touch all three paragraphs, and the caret at 5 stands in the list item
        // "two".
        Edit edit{caret ? selection(doc.get(), 5, 5) : selection(doc.get(), 1, 10), RichTextFormatting::readOnlyGate()};
        // Kept because a toggle at a caret changes only the cursor, which neither the snapshot nor
        // the undo count would show.
        const QTextCharFormat typing = edit.cursor.charFormat();
        Result result;
        switch (command) {
        case 0:
            result = RichTextFormatting::toggleBoldface(edit);
            break;
        case 1:
            result = RichTextFormatting::toggleItalics(edit);
            break;
        case 2:
            result = RichTextFormatting::toggleUnderline(edit);
            break;
        case 3:
            result = RichTextFormatting::toggleStrikethrough(edit);
            break;
        case 4:
            result = RichTextFormatting::changeFontOfSelection(edit, QFont(QStringLiteral("DejaVu Serif")));
            break;
        case 5:
            result = RichTextFormatting::changeFontSizeOfSelection(edit, 30);
            break;
        case 6:
            result = RichTextFormatting::applyTextListToSelection(edit, RichTextFormatting::bulletedList());
            break;
        case 7:
            result = RichTextFormatting::applyNoTextList(edit);
            break;
        case 8:
            result = RichTextFormatting::increaseIndentLevel(edit);
            break;
        case 9:
            result = RichTextFormatting::decreaseIndentLevel(edit);
            break;
        case 10:
            result = RichTextCommands::toggleHeaderTag(edit, NVLHTMLTag::Heading1Code + 1, s);
            break;
        case 11:
            result = RichTextCommands::applyStyleForHTMLTag(edit, NVLHTMLTag::ParagraphCode, s);
            break;
        case 12:
            result = RichTextCommands::toggleBulletedList(edit);
            break;
        case 13:
            result = RichTextCommands::toggleNumberedList(edit);
            break;
        case 14:
            result = RichTextCommands::insertListItem(edit);
            break;
        case 15:
            result = RichTextCommands::insertDivider(edit);
            break;
        default:
            // Goes through the dispatcher instead of calling a command directly, so the gate is
            // also checked on that way in.
            result = RichTextCommands::insertHTMLTag(edit, NVLHTMLTag::StrongCode, s);
            break;
        }
        QVERIFY(!result.changed);
        // A refused command gives no undo name either, the same result dispatchByCode expects for
        // a code that is no command.
        QVERIFY(result.undoName.isEmpty());
        QCOMPARE(snapshot(doc.get()), before);
        QCOMPARE(steps.count(), 0);
        QCOMPARE(edit.cursor.charFormat(), typing);
    }
}

void TestRichTextCommands::numberingRestartsInEachRange()
{
    auto doc = document({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("gap"),
                         QStringLiteral("d"), QStringLiteral("e")});
    UndoSteps steps(doc.get());
    // One range of three paragraphs: one list numbered 1, 2, 3.
    {
        // "a", "b" and "c" start at 0, 2 and 4, so offset 5 is the end of "c" and "gap", which
        // starts at 6, stays outside.
        Edit edit{selection(doc.get(), 0, 5), {}};
        const Result result = RichTextFormatting::applyTextListToSelection(edit, RichTextFormatting::numberedList());
        QVERIFY(result.changed);
        QCOMPARE(steps.count(), 1);
        QTextList* list = doc->findBlock(0).textList();
        QVERIFY(list);
        QCOMPARE(list->count(), 3);
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(list->itemText(list->item(i)), QStringLiteral("%1.").arg(i + 1));
        }
        QVERIFY(!doc->findBlock(6).textList());
        // Creating the list and adding all three paragraphs was one step, so a single undo leaves
        // none of them in a list.
        doc->undo();
        QVERIFY(!doc->findBlock(0).textList());
    }
    // Two ranges (the first ends at the start of "c", which it does not touch): two lists.
    QList<QTextCursor> ranges{selection(doc.get(), 0, 4), selection(doc.get(), 11, 13)};
    // "d" starts at 10 and "e" at 12, so the second range begins at the very end of "d" and still
    // touches it. The first range ends at 4, exactly where "c" starts, and does not take "c" in.
    RichTextFormatting::applyTextListToRanges(ranges, RichTextFormatting::numberedList(), {});
    QTextList* first = doc->findBlock(0).textList();
    QTextList* second = doc->findBlock(11).textList();
    QVERIFY(first && second && first != second);
    QCOMPARE(first->count(), 2);
    QVERIFY(!doc->findBlock(4).textList());
    QCOMPARE(second->count(), 2);
    QCOMPARE(second->itemText(doc->findBlock(11)), QStringLiteral("1."));
    QCOMPARE(second->itemText(doc->findBlock(13)), QStringLiteral("2."));
    // The result has one entry for each touched paragraph, in document order, so a list with two
    // touched items appears twice.
    QCOMPARE(RichTextFormatting::textListsInRanges(ranges), (QList<QTextList*>{first, first, second, second}));

    // Items of a nested list keep their level in the new list kind: one new list per level.
    auto nested = document({QStringLiteral("outer"), QStringLiteral("inner"), QStringLiteral("outer 2")});
    QTextCursor(nested->findBlock(0)).createList(RichTextFormatting::bulletedList());
    // Paragraph 12 joins the list of paragraph 0 and skips the one between them, so the outer list
    // has an item on each side of the nested one.
    nested->findBlock(0).textList()->add(nested->findBlock(12));
    QTextListFormat level2 = RichTextFormatting::bulletedList();
    level2.setIndent(2);
    QTextCursor(nested->findBlock(6)).createList(level2);
    Edit all{selection(nested.get(), 0, 19), {}};
    RichTextCommands::toggleNumberedList(all);
    QTextList* outer = nested->findBlock(0).textList();
    QTextList* inner = nested->findBlock(6).textList();
    QVERIFY(RichTextFormatting::isNumberedList(outer) && RichTextFormatting::isNumberedList(inner));
    QCOMPARE(outer->format().indent(), 1);
    QCOMPARE(inner->format().indent(), 2);
    // Both outer items must end up in one list again. If the nested item split it, "outer 2" would
    // start over at 1 instead of reading "2."
    QCOMPARE(nested->findBlock(12).textList(), outer);
    QCOMPARE(outer->itemText(nested->findBlock(12)), QStringLiteral("2."));
    QCOMPARE(inner->itemText(nested->findBlock(6)), QStringLiteral("1."));
}

void TestRichTextCommands::listKindsReplaceAndRemove()
{
    auto doc = document({QStringLiteral("one bold"), QStringLiteral("inner"), QStringLiteral("after")});
    format(doc.get(), 4, 8, boldFormat());
    Edit numbered{selection(doc.get(), 2, 2), {}};
    // A caret is enough: the command works on the whole paragraph around offset 2 and leaves
    // "inner" and "after" alone.
    RichTextCommands::toggleNumberedList(numbered);
    QVERIFY(RichTextFormatting::isNumberedList(doc->begin().textList()));
    QVERIFY(RichTextCommands::selectionIncludesHTMLTag(numbered.cursor, NVLHTMLTag::OrderedListCode, {}));

    // The bulleted list replaces the numbered one; the text and its bold word stay.
    Edit bulleted{selection(doc.get(), 2, 2), {}};
    QCOMPARE(RichTextCommands::toggleBulletedList(bulleted).undoName, QStringLiteral("List"));
    QTextList* bullets = doc->begin().textList();
    QVERIFY(bullets && !RichTextFormatting::isNumberedList(bullets));
    QCOMPARE(doc->begin().text(), QStringLiteral("one bold"));
    QVERIFY(charFormatAt(doc.get(), 5).fontWeight() >= QFont::Bold);

    // A nested item: removing its list puts it back into the list around it.
    QTextListFormat nestedFormat = RichTextFormatting::bulletedList();
    nestedFormat.setIndent(2);
    // Offset 10 lies in "inner", which runs from 9 to 13. It becomes a level 2 item directly below
    // the level 1 bullet.
    QTextCursor(doc->findBlock(10)).createList(nestedFormat);
    Edit nested{selection(doc.get(), 10, 10), {}};
    RichTextFormatting::applyNoTextList(nested);
    // Compares the list itself, not just its kind, so the item must rejoin the existing list and
    // not get a new one that looks the same.
    QCOMPARE(doc->findBlock(10).textList(), bullets);

    // A selection holding a bulleted item and a numbered one: the bulleted command takes every
    // touched paragraph out of its list.
    QTextCursor(doc->findBlock(15)).createList(RichTextFormatting::numberedList());
    Edit both{selection(doc.get(), 0, 17), {}};
    // One entry for each of the three paragraphs: the first two share the bulleted list and
    // "after" is in the numbered one.
    QCOMPARE(RichTextFormatting::textListsInSelection(both.cursor).size(), 3);
    RichTextCommands::toggleBulletedList(both);
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
        QVERIFY(!block.textList());
        // The indent is checked as well as the list, because a paragraph could leave its list and
        // still keep an indent.
        QCOMPARE(block.blockFormat().indent(), 0);
    }
    QCOMPARE(doc->toPlainText(), QStringLiteral("one bold\ninner\nafter"));
}

void TestRichTextCommands::indentTargets_data()
{
    // Each row holds a paragraph's own tab stops, its left margin, and the margins expected after
    // one step in and one step out.
    QTest::addColumn<QList<qreal>>("tabs");
    QTest::addColumn<qreal>("margin");
    QTest::addColumn<qreal>("increased");
    QTest::addColumn<qreal>("decreased");
    const QList<qreal> none;
    QTest::newRow("default paragraph") << none << 0.0 << 80.0 << 0.0;
    // A margin that is already on a stop moves to the next one: 80 goes to 160 or to 0 and does
    // not stay where it is.
    QTest::newRow("on a default stop") << none << 80.0 << 160.0 << 0.0;
    // Between two stops the margin goes to the nearest stop on each side, so 100 goes up to 160
    // and down to 80.
    QTest::newRow("between default stops") << none << 100.0 << 160.0 << 80.0;
    QTest::newRow("own stops first") << QList<qreal>{11, 36} << 0.0 << 11.0 << 0.0;
    // 36 is the last own stop, so the way up continues with the multiples of 80 and gives 80. The
    // way down still finds the own stop at 11.
    QTest::newRow("list-like indent") << QList<qreal>{11, 36} << 36.0 << 80.0 << 11.0;
    // From 80 the way down goes to the last own stop, 36, and not straight to the default stop at
    // 0.
    QTest::newRow("past own stops") << QList<qreal>{11, 36} << 80.0 << 160.0 << 36.0;
    // The multiples of 80 count only beyond the last own stop. From 120 the way down therefore
    // gives 100, and 80 does not come into it.
    QTest::newRow("default stops only past own") << QList<qreal>{100} << 120.0 << 160.0 << 100.0;
    QTest::newRow("stop at 0 does not count") << QList<qreal>{0, 50} << 0.0 << 50.0 << 0.0;
}

void TestRichTextCommands::indentTargets()
{
    QFETCH(QList<qreal>, tabs);
    QFETCH(qreal, margin);
    QFETCH(qreal, increased);
    QFETCH(qreal, decreased);
    QTextBlockFormat format;
    QList<QTextOption::Tab> positions;
    for (qreal tab : tabs) {
        positions.append(QTextOption::Tab(tab, QTextOption::LeftTab));
    }
    format.setTabPositions(positions);
    format.setLeftMargin(margin);
    // 80 is the distance between the default stops. Both functions only calculate a margin, so no
    // document is needed here.
    QCOMPARE(RichTextFormatting::increasedIndent(format, 80), increased);
    QCOMPARE(RichTextFormatting::decreasedIndent(format, 80), decreased);
}

void TestRichTextCommands::indentCommands()
{
    auto doc = document({QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")});
    QTextOption option = doc->defaultTextOption();
    // The commands take the default stop distance from the document. With 40 set here, a margin of
    // 0 goes to 40 and a margin of 40 goes to 80.
    option.setTabStopDistance(40);
    doc->setDefaultTextOption(option);
    QTextBlockFormat indented;
    indented.setLeftMargin(40);
    // The text indent is relative to the left margin, so the command must leave -10 as it is for
    // the first line to keep its place beside the others.
    indented.setTextIndent(-10);
    QTextCursor(doc->findBlock(4)).setBlockFormat(indented);
    doc->clearUndoRedoStacks();

    UndoSteps steps(doc.get());
    // Offsets 1 to 5 touch "one" and "two" in part, and both whole paragraphs move. "three" starts
    // at 8 and stays at 0.
    Edit edit{selection(doc.get(), 1, 5), {}};
    const Result result = RichTextFormatting::increaseIndentLevel(edit);
    QCOMPARE(result.undoName, QStringLiteral("Indent"));
    QCOMPARE(doc->findBlock(0).blockFormat().leftMargin(), 40.0);
    QCOMPARE(doc->findBlock(4).blockFormat().leftMargin(), 80.0);
    QCOMPARE(doc->findBlock(4).blockFormat().textIndent(), -10.0); // the first line moves with it
    QCOMPARE(doc->findBlock(8).blockFormat().leftMargin(), 0.0);
    QCOMPARE(steps.count(), 1);
    doc->undo();
    QCOMPARE(doc->findBlock(4).blockFormat().leftMargin(), 40.0);

    // Decreasing leaves paragraphs at 0 alone; with nothing to move there is no undo step.
    Edit outdent{selection(doc.get(), 0, 13), {}};
    RichTextFormatting::decreaseIndentLevel(outdent);
    // The undo above had put "two" back to 40, so one step out brings it to 0.
    QCOMPARE(doc->findBlock(4).blockFormat().leftMargin(), 0.0);
    // The second step belongs to the outdent. The undo in between added none.
    QCOMPARE(steps.count(), 2);
    Edit again{selection(doc.get(), 0, 13), {}};
    QVERIFY(!RichTextFormatting::decreaseIndentLevel(again).changed);
    QCOMPARE(steps.count(), 2);
}

void TestRichTextCommands::headingToggles()
{
    const Settings s = settings();
    auto doc = document({QStringLiteral("Title bold"), QStringLiteral("Body")});
    // Offsets 6 to 10 are the word "bold", which lets the test see what a heading does to emphasis
    // that was already there.
    format(doc.get(), 6, 10, boldFormat());
    const QString before = snapshot(doc.get());

    UndoSteps steps(doc.get());
    // A caret in a paragraph: the whole paragraph becomes a level-2 heading with the h2 look.
    Edit edit{selection(doc.get(), 2, 2), {}};
    // Heading codes follow one another, so Heading1Code + 1 is h2.
    const Result result = RichTextCommands::insertHTMLTag(edit, NVLHTMLTag::Heading1Code + 1, s);
    QVERIFY(result.changed);
    QCOMPARE(steps.count(), 1);
    const QTextBlock title = doc->begin();
    QCOMPARE(title.blockFormat().headingLevel(), 2);
    QCOMPARE(title.blockFormat().topMargin(), 10.0);
    QCOMPARE(charFormatAt(doc.get(), 0).fontPointSize(), 22.0);
    // Offset 8 is inside the bold word, and the look has to reach that run as well as the plain
    // one before it.
    QCOMPARE(charFormatAt(doc.get(), 8).fontPointSize(), 22.0);
    QCOMPARE(doc->findBlock(11).blockFormat().headingLevel(), 0);
    QCOMPARE(edit.cursor.charFormat().fontPointSize(), 22.0); // typing goes on in the look
    QVERIFY(RichTextCommands::selectionIncludesHTMLTag(edit.cursor, NVLHTMLTag::Heading1Code + 1, s.tags));
    QVERIFY(RichTextCommands::selectionIncludesHeaderTag(edit.cursor));

    // The same command again: a "p" paragraph, the bold word's emphasis gone with the whole font.
    RichTextCommands::insertHTMLTag(edit, NVLHTMLTag::Heading1Code + 1, s);
    QCOMPARE(doc->begin().blockFormat().headingLevel(), 0);
    QCOMPARE(charFormatAt(doc.get(), 8).fontPointSize(), 14.0);
    QCOMPARE(charFormatAt(doc.get(), 8).fontWeight(), int(QFont::Normal));
    // Turning the heading on and turning it off were one step each, so two undos lead back to the
    // start, bold word included.
    doc->undo();
    doc->undo();
    QCOMPARE(snapshot(doc.get()), before);

    // A selection over a level-1 heading and a paragraph reads h1 on; toggling makes both "p".
    Edit h1{selection(doc.get(), 0, 0), {}};
    RichTextCommands::toggleHeaderTag(h1, NVLHTMLTag::Heading1Code, s);
    // "Title bold" ends at 10 and "Body" starts at 11, so offsets 3 to 13 reach from inside the
    // heading into the plain paragraph.
    Edit span{selection(doc.get(), 3, 13), {}};
    QVERIFY(RichTextCommands::selectionIncludesHTMLTag(span.cursor, NVLHTMLTag::Heading1Code, s.tags));
    QVERIFY(!RichTextCommands::selectionIncludesHTMLTag(span.cursor, NVLHTMLTag::Heading1Code + 1, s.tags));
    RichTextCommands::toggleHeaderTag(span, NVLHTMLTag::Heading1Code, s);
    QCOMPARE(doc->begin().blockFormat().headingLevel(), 0);
    QCOMPARE(doc->findBlock(11).blockFormat().headingLevel(), 0);
    QCOMPARE(charFormatAt(doc.get(), 12).fontPointSize(), 14.0);

    // A heading code without a look changes nothing.
    Edit h6{selection(doc.get(), 0, 0), {}};
    const QString plain = snapshot(doc.get());
    // The table in settings() ends at h3, so the look for h6 is nullopt and the command reports no
    // change.
    QVERIFY(!RichTextCommands::toggleHeaderTag(h6, NVLHTMLTag::Heading6Code, s).changed);
    QCOMPARE(snapshot(doc.get()), plain);

    // An empty paragraph made a heading: text typed there later (from a fresh caret) has the look.
    auto empty = document({QStringLiteral("a"), QString(), QStringLiteral("b")});
    Edit inEmpty{selection(empty.get(), 2, 2), {}};
    // The empty paragraph is at offset 2 and "b" starts at 3. There are no characters to format,
    // so the look has to be stored with the paragraph itself.
    QVERIFY(RichTextCommands::toggleHeaderTag(inEmpty, NVLHTMLTag::Heading1Code, s).changed);
    QCOMPARE(empty->findBlock(2).blockFormat().headingLevel(), 1);
    QCOMPARE(empty->findBlock(4).blockFormat().headingLevel(), 0);
    // A new cursor knows nothing of the typing format set on inEmpty.cursor. The "x" gets its 26
    // points only if the paragraph carries them.
    selection(empty.get(), 2, 2).insertText(QStringLiteral("x"));
    QCOMPARE(charFormatAt(empty.get(), 2).fontPointSize(), 26.0);
}

void TestRichTextCommands::looksFromTagStyleTable()
{
    QTemporaryDir home;
    // The settings file lies in a temporary directory, so the test neither reads nor changes the
    // settings of the person running it.
    nvl::UserDefaults defaults(home.filePath(QStringLiteral("settings.ini")));
    defaults.registerDefaults({{RichTextTemplate::RichTextFontNameKey, QStringLiteral("DejaVu Sans")},
                               {RichTextTemplate::RichTextFontSizeKey, 14.0},
                               {RichTextTemplate::FixedFontNameKey, QStringLiteral("DejaVu Sans Mono")},
                               {RichTextTemplate::FixedFontSizeKey, 12.0},
                               {QStringLiteral("NVLHTMLPreferredBoldTag"), 1},
                               {QStringLiteral("NVLHTMLPreferredItalicTag"), 1}});
    // A set value wins over a registered one. Italic therefore reads 0 below, while bold keeps its
    // registered 1.
    defaults.setValue(QStringLiteral("NVLHTMLPreferredItalicTag"), 0);
    nvl::NotificationCenter center;
    const NVLHTMLTagStyleManager manager(defaults, center);
    const NVLHTMLTagStyle* h2 = manager.htmlStyleWithName(QStringLiteral("h2"));
    const NVLHTMLTagStyle* p = manager.defaultStyle();
    QVERIFY(h2 && p);
    // This is the function from RichTextCommands that reads the defaults and the manager, not the
    // small table used by the other tests.
    const Settings s = RichTextCommands::settings(defaults, manager);
    QCOMPARE(s.tags.bold, 1);
    QCOMPARE(s.tags.italic, 0);

    auto doc = document({QStringLiteral("Title"), QStringLiteral("Body")});
    format(doc.get(), 1, 3, boldFormat());
    Edit edit{selection(doc.get(), 1, 3), {}};
    QVERIFY(RichTextCommands::insertHTMLTag(edit, NVLHTMLTag::Heading1Code + 1, s).changed);
    QCOMPARE(doc->begin().blockFormat().headingLevel(), 2);
    // Offset 0 lies outside the selection from 1 to 3 but gets the h2 size all the same, because a
    // heading applies to the whole paragraph.
    QCOMPARE(charFormatAt(doc.get(), 0).font().pointSizeF(), h2->font().pointSizeF());
    QVERIFY(h2->matchesAttributes(charFormatAt(doc.get(), 4), doc->begin().blockFormat()));
    // Looks the style up again from the formatted text and expects the manager's own h2 object, so
    // what the command writes must be recognised as that style.
    QCOMPARE(HTMLTagStyle::styleAtIndex(*doc, 2, manager), h2);
    RichTextCommands::insertHTMLTag(edit, NVLHTMLTag::Heading1Code + 1, s);
    QCOMPARE(doc->begin().blockFormat().headingLevel(), 0);
    QCOMPARE(HTMLTagStyle::styleAtIndex(*doc, 2, manager), p);
    // Offset 2 was bold at the beginning. Two changes of look later it has the weight of the p
    // style, so the earlier emphasis is not brought back.
    QVERIFY(!RichTextFormatting::isBoldWeight(charFormatAt(doc.get(), 2).fontWeight()));
    QVERIFY(p->matchesAttributes(charFormatAt(doc.get(), 0), doc->begin().blockFormat()));
}

void TestRichTextCommands::stateTableUnderPreferredTags_data()
{
    QTest::addColumn<int>("boldTag");
    QTest::addColumn<int>("italicTag");
    // 1 makes strong or em the preferred tag and 0 makes it b or i. The third row mixes the two,
    // so the two settings must be read independently of each other.
    QTest::newRow("strong and em") << 1 << 1;
    QTest::newRow("b and i") << 0 << 0;
    QTest::newRow("strong and i") << 1 << 0;
}

void TestRichTextCommands::stateTableUnderPreferredTags()
{
    QFETCH(int, boldTag);
    QFETCH(int, italicTag);
    const Settings s = settings({boldTag, italicTag});
    auto doc = document({QStringLiteral("bold italic"), QStringLiteral("Heading"), QStringLiteral("plain")});
    QTextCharFormat both = boldFormat();
    both.setFontItalic(true);
    format(doc.get(), 0, 11, both);
    {
        Edit heading{selection(doc.get(), 13, 13), {}};
        // The h3 look is both bold and italic, which is why this level is used: the two styles are
        // treated differently inside a heading.
        RichTextCommands::applyStyleForHTMLTag(heading, NVLHTMLTag::Heading1Code + 2, s); // h3: bold italic
    }
    const int b = NVLHTMLTag::BoldCode, strong = NVLHTMLTag::StrongCode;
    const int i = NVLHTMLTag::ItalicCode, em = NVLHTMLTag::EmphasisCode;
    const int preferredBold = boldTag == 1 ? strong : b, otherBold = boldTag == 1 ? b : strong;
    const int preferredItalic = italicTag == 1 ? em : i, otherItalic = italicTag == 1 ? i : em;

    // Offsets 2 to 6 lie in the first paragraph, where the text is bold and italic by its own
    // formatting and not through a heading.
    const QTextCursor text = selection(doc.get(), 2, 6);
    QVERIFY(RichTextCommands::selectionIncludesHTMLTag(text, preferredBold, s.tags));
    // Both bold tags describe the same formatting, but only the preferred one reads as on and can
    // be applied.
    QVERIFY(!RichTextCommands::selectionIncludesHTMLTag(text, otherBold, s.tags));
    QVERIFY(RichTextCommands::selectionIncludesHTMLTag(text, preferredItalic, s.tags));
    QVERIFY(!RichTextCommands::selectionIncludesHTMLTag(text, otherItalic, s.tags));
    QVERIFY(RichTextCommands::canApplyHTMLTag(text, preferredBold, s.tags));
    QVERIFY(!RichTextCommands::canApplyHTMLTag(text, otherBold, s.tags));
    QVERIFY(RichTextCommands::canApplyHTMLTag(text, preferredItalic, s.tags));
    QVERIFY(!RichTextCommands::canApplyHTMLTag(text, otherItalic, s.tags));

    // Inside the heading bold reads off for both tags, italic on (the look is italic); neither applies.
    for (const QTextCursor& inHeading : {selection(doc.get(), 14, 16), selection(doc.get(), 14, 14)}) {
        // The characters are bold here, yet the weight belongs to the heading's look, so neither
        // bold tag reads as on.
        QVERIFY(!RichTextCommands::selectionIncludesHTMLTag(inHeading, b, s.tags));
        QVERIFY(!RichTextCommands::selectionIncludesHTMLTag(inHeading, strong, s.tags));
        QVERIFY(RichTextCommands::selectionIncludesHTMLTag(inHeading, preferredItalic, s.tags));
        QVERIFY(!RichTextCommands::selectionIncludesHTMLTag(inHeading, otherItalic, s.tags));
        for (int code : {b, strong, i, em, int(NVLHTMLTag::UnderlineCode), int(NVLHTMLTag::DeleteCode)}) {
            // The message gives the code, since a failure in this loop would not show otherwise
            // which of the six tags was accepted.
            QVERIFY2(!RichTextCommands::canApplyHTMLTag(inHeading, code, s.tags), qPrintable(QString::number(code)));
        }
        QVERIFY(RichTextCommands::selectionIncludesHTMLTag(inHeading, NVLHTMLTag::Heading1Code + 2, s.tags));
    }
    // At a caret the typing format decides.
    QVERIFY(RichTextCommands::selectionIncludesHTMLTag(selection(doc.get(), 3, 3), preferredBold, s.tags));
    // Offset 25 is the end of "plain", where the typing format has neither style.
    QVERIFY(!RichTextCommands::selectionIncludesHTMLTag(selection(doc.get(), 25, 25), preferredBold, s.tags));
}

void TestRichTextCommands::enableTable_data()
{
    QTest::addColumn<QString>("where");
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("enabled");
    const int h1 = NVLHTMLTag::Heading1Code, hr = NVLHTMLTag::RuleCode, ol = NVLHTMLTag::OrderedListCode;
    const int ul = NVLHTMLTag::UnorderedListCode, li = NVLHTMLTag::ListItemCode;
    const int u = NVLHTMLTag::UnderlineCode, del = NVLHTMLTag::DeleteCode, strong = NVLHTMLTag::StrongCode;
    // where: "text" plain selection, "caret", "list" caret in a list item, "heading" caret in a
    // heading, "image" a selection holding an image, "divider" the caret in a divider, "struck"
    // and "underlined" selections.
    QTest::newRow("plain: h1") << "text" << h1 << true;
    QTest::newRow("plain: hr") << "text" << hr << true;
    QTest::newRow("plain: ol") << "text" << ol << true;
    // A list item can be added only at a caret, so the same plain paragraph refuses it with a
    // selection and accepts it without one.
    QTest::newRow("plain: li with a selection") << "text" << li << false;
    QTest::newRow("caret: li") << "caret" << li << true;
    QTest::newRow("caret: p is no command") << "caret" << int(NVLHTMLTag::ParagraphCode) << false;
    QTest::newRow("caret: blockquote is no command") << "caret" << int(NVLHTMLTag::BlockquoteCode) << false;
    QTest::newRow("list: h1") << "list" << h1 + 3 << false;
    QTest::newRow("list: hr") << "list" << hr << false;
    // The list command stays available inside a list, because that is how the list is switched off
    // or replaced.
    QTest::newRow("list: ul") << "list" << ul << true;
    QTest::newRow("list: strong") << "list" << strong << true;
    QTest::newRow("heading: ol") << "heading" << ol << false;
    QTest::newRow("heading: li") << "heading" << li << false;
    QTest::newRow("heading: h2") << "heading" << h1 + 1 << true;
    QTest::newRow("heading: hr") << "heading" << hr << true;
    // Underline and strikethrough exclude each other. In struck text underline is off limits,
    // while strikethrough stays available so that it can be removed.
    QTest::newRow("struck: u") << "struck" << u << false;
    QTest::newRow("struck: del") << "struck" << del << true;
    QTest::newRow("underlined: del") << "underlined" << del << false;
    QTest::newRow("underlined: u") << "underlined" << u << true;
    // Two places with eight codes each give 16 rows, and all of them expect the command to be
    // disabled.
    for (const char* where : {"image", "divider"}) {
        for (int code : {strong, u, del, h1, hr, ol, ul, li}) {
            QTest::addRow("%s: %d", where, code) << where << code << false;
        }
    }
}

void TestRichTextCommands::enableTable()
{
    QFETCH(QString, where);
    QFETCH(int, code);
    QFETCH(bool, enabled);
    const Settings s = settings();
    // "plain text" | list item | heading | divider | "x<image>y"
    auto doc = document({QStringLiteral("plain text"), QStringLiteral("item"), QStringLiteral("Heading"), QString(),
                         QStringLiteral("xy")});
    // The paragraphs start at 0, 11, 16, 24 and 25. The selections further down use these offsets,
    // so a change to the sample text means changing them too.
    QTextCursor(doc->findBlock(11)).createList(RichTextFormatting::bulletedList());
    QTextBlockFormat heading;
    heading.setHeadingLevel(1);
    QTextCursor(doc->findBlock(16)).setBlockFormat(heading);
    QTextCursor(doc->findBlock(24)).setBlockFormat(RichTextDocument::dividerBlockFormat());
    QTextCursor image = selection(doc.get(), 26, 26);
    QTextImageFormat imageFormat;
    imageFormat.setName(QStringLiteral("image-1"));
    // The image goes in at 26, between "x" and "y". It moves only the "y", so the offsets of the
    // earlier paragraphs still hold.
    image.insertImage(imageFormat);
    QTextCharFormat struck;
    struck.setFontStrikeOut(true);
    format(doc.get(), 0, 2, struck);
    QTextCharFormat underlined;
    underlined.setFontUnderline(true);
    format(doc.get(), 6, 8, underlined);

    QTextCursor cursor;
    if (where == QLatin1String("text")) {
        cursor = selection(doc.get(), 3, 5);
    } else if (where == QLatin1String("caret")) {
        cursor = selection(doc.get(), 3, 3);
    } else if (where == QLatin1String("list")) {
        cursor = selection(doc.get(), 12, 12);
    } else if (where == QLatin1String("heading")) {
        cursor = selection(doc.get(), 18, 18);
    } else if (where == QLatin1String("image")) {
        // Offsets 25 to 28 are "x", the image and "y", so the image is found although the
        // selection neither starts nor ends with it.
        cursor = selection(doc.get(), 25, 28);
    } else if (where == QLatin1String("divider")) {
        cursor = selection(doc.get(), 24, 24);
    } else if (where == QLatin1String("struck")) {
        cursor = selection(doc.get(), 0, 4);
    } else {
        // The selection starts with the plain space at 5, and only 6 and 7 are underlined. The
        // underline therefore counts even when the first run does not have it.
        cursor = selection(doc.get(), 5, 8);
    }
    QCOMPARE(RichTextCommands::canApplyHTMLTag(cursor, code, s.tags), enabled);
    // A divider counts as an attachment just as an image does, and these are the two places where
    // enableTable_data expects everything to be disabled.
    QCOMPARE(RichTextCommands::selectionIncludesAttachment(cursor),
             where == QLatin1String("image") || where == QLatin1String("divider"));
}

void TestRichTextCommands::listItemCommand()
{
    auto doc = document({QStringLiteral("first"), QStringLiteral("second")});
    // At a caret outside any list: a bulleted item.
    Edit edit{selection(doc.get(), 2, 2), {}};
    RichTextCommands::insertListItem(edit);
    QTextList* list = doc->begin().textList();
    QVERIFY(list && !RichTextFormatting::isNumberedList(list));
    // Offset 7 is in "second", which stays a plain paragraph since the caret was in "first".
    QVERIFY(!doc->findBlock(7).textList());

    // Inside the list: a new item after the paragraph, with the caret in it.
    Edit inside{selection(doc.get(), 1, 1), {}};
    const Result result = RichTextCommands::insertListItem(inside);
    QVERIFY(result.changed);
    QCOMPARE(doc->blockCount(), 3);
    // The caret stood after the "f", yet "first" is not split: the new empty item comes after the
    // whole paragraph.
    QCOMPARE(doc->toPlainText(), QStringLiteral("first\n\nsecond"));
    // "first" and its separator take offsets 0 to 5, so the new item starts at 6 and "second"
    // moves to 7.
    QCOMPARE(inside.cursor.position(), 6);
    QCOMPARE(inside.cursor.block().textList(), list);
    QCOMPARE(list->count(), 2);
}

void TestRichTextCommands::dividerCommand()
{
    auto doc = document({QStringLiteral("bold text")});
    format(doc.get(), 0, 4, boldFormat());
    const QString before = snapshot(doc.get());
    UndoSteps steps(doc.get());
    // The caret is in the middle of the bold word, so the paragraph has to be split and its
    // formatting carried across the divider.
    Edit edit{selection(doc.get(), 2, 2), {}};
    const Result result = RichTextCommands::insertDivider(edit);
    QCOMPARE(result.undoName, QStringLiteral("Horizontal Rule"));
    QCOMPARE(doc->blockCount(), 3);
    // "bo" stays in front, the divider is the empty line and "ld text" follows. One paragraph has
    // become three.
    QCOMPARE(doc->toPlainText(), QStringLiteral("bo\n\nld text"));
    const QTextBlock divider = doc->begin().next();
    QVERIFY(RichTextDocument::isDividerBlock(divider.blockFormat()));
    QVERIFY(!RichTextDocument::isDividerBlock(doc->begin().blockFormat()));
    QVERIFY(!RichTextDocument::isDividerBlock(divider.next().blockFormat()));
    // The divider paragraph keeps the character format found at the caret, which is bold here.
    QVERIFY(divider.charFormat().fontWeight() >= QFont::Bold);
    // The caret lands at the start of the text after the divider, offset 4 here, so typing does
    // not go into the divider.
    QCOMPARE(edit.cursor.position(), divider.next().position());
    QCOMPARE(steps.count(), 1);
    doc->undo();
    // The split, the divider and the caret's text were one step, so a single undo joins the
    // paragraph again with its bold part intact.
    QCOMPARE(snapshot(doc.get()), before);

    // A selection is replaced; the font is the one at its start.
    Edit replace{selection(doc.get(), 5, 9), {}};
    RichTextCommands::insertDivider(replace);
    // "text" at offsets 5 to 9 is gone. What is left is "bold " with its trailing space, the
    // divider starting at 6, and an empty paragraph for the caret.
    QCOMPARE(doc->toPlainText(), QStringLiteral("bold \n\n"));
    QVERIFY(RichTextDocument::isDividerBlock(doc->findBlock(6).blockFormat()));
    // The replaced text was not bold, so the divider is normal here although the paragraph begins
    // with a bold word.
    QCOMPARE(doc->findBlock(6).charFormat().fontWeight(), int(QFont::Normal));
}

void TestRichTextCommands::dispatchByCode_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("undoName");
    // An empty name in the second column marks a code that is no command. The test derives the
    // expected change and the number of undo steps from it.
    QTest::newRow("b") << int(NVLHTMLTag::BoldCode) << "Bold";
    QTest::newRow("strong") << int(NVLHTMLTag::StrongCode) << "Bold";
    QTest::newRow("i") << int(NVLHTMLTag::ItalicCode) << "Italics";
    QTest::newRow("em") << int(NVLHTMLTag::EmphasisCode) << "Italics";
    QTest::newRow("u") << int(NVLHTMLTag::UnderlineCode) << "Underline";
    QTest::newRow("del") << int(NVLHTMLTag::DeleteCode) << "Strikethrough";
    QTest::newRow("h1") << int(NVLHTMLTag::Heading1Code) << "Set Style";
    QTest::newRow("hr") << int(NVLHTMLTag::RuleCode) << "Horizontal Rule";
    QTest::newRow("ol") << int(NVLHTMLTag::OrderedListCode) << "List";
    QTest::newRow("ul") << int(NVLHTMLTag::UnorderedListCode) << "List";
    // The test runs with a selection, where enableTable_data expects li to be disabled. The
    // dispatcher still carries it out, so asking canApplyHTMLTag first is up to the caller.
    QTest::newRow("li") << int(NVLHTMLTag::ListItemCode) << "List";
    QTest::newRow("p") << int(NVLHTMLTag::ParagraphCode) << "";
    QTest::newRow("blockquote") << int(NVLHTMLTag::BlockquoteCode) << "";
    QTest::newRow("unknown") << 999 << "";
}

void TestRichTextCommands::dispatchByCode()
{
    QFETCH(int, code);
    QFETCH(QString, undoName);
    auto doc = document({QStringLiteral("some text")});
    const QString before = snapshot(doc.get());
    UndoSteps steps(doc.get());
    Edit edit{selection(doc.get(), 0, 4), {}};
    const Result result = RichTextCommands::insertHTMLTag(edit, code, settings());
    QCOMPARE(result.undoName, undoName);
    QCOMPARE(result.changed, !undoName.isEmpty());
    // Whichever command a code leads to, it records one undo step, or none if nothing changed.
    QCOMPARE(steps.count(), result.changed ? 1 : 0);
    if (!result.changed) {
        QCOMPARE(snapshot(doc.get()), before);
    }
}

QTEST_MAIN(TestRichTextCommands)
#include "tst_richtextcommands.moc"
