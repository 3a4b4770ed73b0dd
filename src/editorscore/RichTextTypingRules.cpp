/*
 * Decides what typed input does to a rich-text document: when a line turns into a list item or
 * leaves its list, which characters are swapped, what counts as an address and which character
 * format typing continues in. The functions that take an Edit ask its gate before they touch the
 * text, wrap their changes in one edit block and hand the moved cursor back through the Edit; an
 * empty Result means that nothing was done. The text functions only compute offsets and
 * replacements for the caller to apply. Nothing is kept between calls except constant tables.
 */
#include "editorscore/RichTextTypingRules.h"

#include "editorscore/RichTextDocument.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextList>
#include <QUrl>

namespace RichTextTypingRules {

namespace {

QString translated(const char* text)
{
    return QCoreApplication::translate("RichTextTypingRules", text);
}

// The item's line back to a plain paragraph: out of its list, in the paragraph's block look.
RichTextFormatting::Result leaveList(RichTextFormatting::Edit& edit, const QTextBlockFormat& paragraph,
                                     const QString& undoName)
{
    const QTextBlock block = edit.cursor.block();
    QTextList* list = block.textList();
    // The block's length counts its paragraph separator, so one less asks the gate about the
    // item's visible text only.
    if (list == nullptr ||
        !RichTextFormatting::mayChange(edit.gate, block.position(), block.length() - 1, block.text())) {
        return {};
    }
    QTextCursor cursor = edit.cursor;
    cursor.beginEditBlock();
    list->remove(block);
    // The given format may have been taken from a block in a list, and its object index would tie
    // this block to that list again. Both callers refuse a selection, so the format is set on this
    // one block alone.
    QTextBlockFormat format = paragraph;
    format.setObjectIndex(-1);
    format.setIndent(0);
    cursor.setBlockFormat(format);
    cursor.endEditBlock();
    edit.cursor = cursor;
    return {true, undoName};
}

} // namespace

std::optional<ListStart> listStart(const QString& line)
{
    // Three alternatives keep the number between 1 and 999 without a leading zero: "12. Milk"
    // matches with a prefix of 4, while "007. x" and "1000. x" do not match.
    static const QRegularExpression numbered(QStringLiteral("^([1-9]|[1-9][0-9]|[1-9][0-9][0-9])\\. "));
    const QRegularExpressionMatch match = numbered.match(line);
    // Strictly shorter, so a line of just "1. " (3 of 3 characters) is no list start, whereas a
    // bare "- " passes the bullet test below.
    if (match.hasMatch() && match.capturedLength() < line.size()) {
        return ListStart{true, int(match.capturedLength())};
    }
    static const QStringList bullets{QStringLiteral("* "), QStringLiteral("\u2022 "), QStringLiteral("\u2022\u00a0"),
                                     QStringLiteral("- ")};
    for (const QString& bullet : bullets) {
        if (line.startsWith(bullet)) {
            return ListStart{false, int(bullet.size())};
        }
    }
    return std::nullopt;
}

RichTextFormatting::Result convertLineToList(RichTextFormatting::Edit& edit)
{
    if (!RichTextFormatting::textListsInSelection(edit.cursor).isEmpty()) {
        return {};
    }
    const QTextBlock block = edit.cursor.block();
    const QString line = block.text();
    const std::optional<ListStart> start = listStart(line);
    // The gate is asked only about removing the prefix, since the rest of the line keeps its
    // characters.
    if (line.isEmpty() || !start ||
        !RichTextFormatting::mayChange(edit.gate, block.position(), start->prefixLength, QString())) {
        return {};
    }
    QTextCursor cursor = edit.cursor;
    // This outer block joins the list creation and the prefix removal, so that one undo brings
    // back the typed line.
    cursor.beginEditBlock();
    RichTextFormatting::Edit inner{cursor, edit.gate};
    RichTextFormatting::applyTextListToSelection(inner, start->numbered ? RichTextFormatting::numberedList()
                                                                        : RichTextFormatting::bulletedList());
    // Qt draws the marker itself, so the typed prefix still opens the line.
    QTextCursor prefix(block);
    prefix.setPosition(block.position() + start->prefixLength, QTextCursor::KeepAnchor);
    prefix.removeSelectedText();
    cursor.endEditBlock();
    edit.cursor = inner.cursor;
    return {true, translated(start->numbered ? "Numbered List" : "Bulleted List")};
}

RichTextFormatting::Result endListAtEmptyItem(RichTextFormatting::Edit& edit, const QTextBlockFormat& paragraph)
{
    // A picture stands in the block's text as a replacement character, so an item that holds only
    // a picture is not empty.
    if (edit.cursor.hasSelection() || !edit.cursor.block().text().isEmpty()) {
        return {};
    }
    return leaveList(edit, paragraph, translated("Typing"));
}

RichTextFormatting::Result leaveListAtItemStart(RichTextFormatting::Edit& edit, const QTextBlockFormat& paragraph)
{
    // Unlike the rule for empty items, the item may hold text here, and it keeps it. In a plain
    // paragraph leaveList finds no list and returns the empty result.
    if (edit.cursor.hasSelection() || !edit.cursor.atBlockStart()) {
        return {};
    }
    return leaveList(edit, paragraph, translated("Typing"));
}

bool dividerAllowsTyping(const QTextCursor& cursor, const QString& text)
{
    if (text.isEmpty()) {
        return true;
    }
    const QTextBlock block = cursor.document()->findBlock(cursor.selectionStart());
    // Only the spot just before the block's separator is guarded. For an empty divider block at
    // position 10 with length 1 that is 10 + 1 - 1 = 10, its sole caret position.
    if (!RichTextDocument::isDividerBlock(block.blockFormat()) ||
        cursor.selectionStart() != block.position() + block.length() - 1) {
        return true;
    }
    return text == QStringLiteral("\n") || text == QString(QChar::ParagraphSeparator);
}

std::optional<Substitution> substitution(const QString& textBefore, QChar typed, bool quotes, bool dashes)
{
    const QChar previous = textBefore.isEmpty() ? QChar() : textBefore.back();
    if (quotes && (typed == u'"' || typed == u'\'')) {
        static const QString openers = QStringLiteral("([{\u2014\u2013-/");
        const bool opening =
            previous.isNull() || previous.isSpace() || openers.contains(previous) || previous == QChar::LineSeparator;
        if (typed == u'"') {
            return Substitution{0, opening ? QStringLiteral("\u201c") : QStringLiteral("\u201d")};
        }
        return Substitution{0, opening ? QStringLiteral("\u2018") : QStringLiteral("\u2019")};
    }
    // The first hyphen is already in the text, so one character is taken away: "a-" plus "-" gives
    // "a—". A third hyphen then follows a dash, not a hyphen, and stays as typed.
    if (dashes && typed == u'-' && previous == u'-') {
        return Substitution{1, QStringLiteral("\u2014")};
    }
    return std::nullopt;
}

std::optional<DetectedLink> linkBefore(const QString& textBefore)
{
    // Walks back to the last white space or picture, then forward over opening marks: in "see ("
    // followed by an address, the start moves from 4 to 5.
    qsizetype start = textBefore.size();
    while (start > 0 && !textBefore.at(start - 1).isSpace() &&
           textBefore.at(start - 1) != QChar::ObjectReplacementCharacter) {
        --start;
    }
    // Opening punctuation before the address and closing punctuation after it belong to the sentence.
    static const QString leading = QStringLiteral("([{<\"'\u201c\u2018");
    while (start < textBefore.size() && leading.contains(textBefore.at(start))) {
        ++start;
    }
    QString word = textBefore.mid(start);
    static const QString trailing = QStringLiteral(".,;:!?)]}\"'\u201d\u2019");
    while (!word.isEmpty() && trailing.contains(word.back())) {
        word.chop(1);
    }
    QString url;
    if (word.startsWith(QStringLiteral("http://"), Qt::CaseInsensitive) ||
        word.startsWith(QStringLiteral("https://"), Qt::CaseInsensitive)) {
        url = word;
    } else if (word.startsWith(QStringLiteral("www."), Qt::CaseInsensitive) && word.indexOf(u'.', 4) > 4) {
        url = QStringLiteral("http://") + word;
    } else {
        return std::nullopt;
    }
    const QUrl parsed(url, QUrl::StrictMode);
    // A scheme with nothing after it has no host and is refused here.
    if (!parsed.isValid() || parsed.host().isEmpty()) {
        return std::nullopt;
    }
    return DetectedLink{int(start), int(word.size()), parsed.toString(QUrl::FullyEncoded)};
}

namespace {

bool hasHeadinglessStyle(const QTextCharFormat& format)
{
    return format.fontItalic() || format.fontUnderline() || format.fontStrikeOut();
}

void dropHeadinglessStyles(QTextCharFormat& format)
{
    format.setFontItalic(false);
    format.setFontUnderline(false);
    format.setFontStrikeOut(false);
}

} // namespace

bool keepHeadingPlain(const QTextCursor& cursor)
{
    const QTextBlock block = cursor.block();
    if (cursor.isNull() || block.blockFormat().headingLevel() <= 0) {
        return false;
    }
    // The ranges are gathered first because changing formats splits and joins fragments, which
    // would upset the iteration. Formatting moves no characters, so the stored positions stay
    // right.
    QList<std::pair<int, int>> styled;
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        if (hasHeadinglessStyle(fragment.charFormat())) {
            styled.append({fragment.position(), fragment.length()});
        }
    }
    if (styled.isEmpty()) {
        return false;
    }
    QTextCursor edit(block);
    // Reached only when there is something to strip, so that undo takes this back together with
    // the preceding edit and a plain heading leaves the undo stack alone.
    edit.joinPreviousEditBlock();
    for (const auto& [position, length] : styled) {
        edit.setPosition(position);
        edit.setPosition(position + length, QTextCursor::KeepAnchor);
        // Holds just these three properties, so the merge leaves links, weight and size as they
        // are.
        QTextCharFormat plain;
        plain.setFontItalic(false);
        plain.setFontUnderline(false);
        plain.setFontStrikeOut(false);
        edit.mergeCharFormat(plain);
    }
    edit.endEditBlock();
    return true;
}

QTextCharFormat withoutLink(QTextCharFormat format)
{
    format.setAnchor(false);
    format.clearProperty(QTextFormat::AnchorHref);
    format.clearProperty(RichTextProperty::LinkAttributes);
    format.clearProperty(QTextFormat::TextToolTip);
    // Clears whatever text colour is set, not only one that came from a link.
    format.clearForeground();
    return format;
}

std::optional<QTextCharFormat> typingFormatAt(const QTextCursor& cursor)
{
    if (cursor.isNull() || cursor.hasSelection()) {
        return std::nullopt;
    }
    QTextCharFormat format = cursor.charFormat();
    bool changed = false;
    if (format.isAnchor()) {
        // At a line's start Qt gives the format of the link after the caret: typing there goes
        // before the link.
        bool linkGoesOn = false;
        if (!cursor.atBlockStart() && !cursor.atBlockEnd()) {
            QTextCursor next = cursor;
            // A cursor reports the format of the character before it, so one step forward reads
            // the character after the caret.
            next.movePosition(QTextCursor::NextCharacter);
            const QTextCharFormat after = next.charFormat();
            // The attributes are compared as well as the address: two adjoining links to the same
            // address with different attributes are separate links, and typing between them
            // belongs to neither.
            linkGoesOn =
                after.isAnchor() && after.anchorHref() == format.anchorHref() &&
                after.property(RichTextProperty::LinkAttributes) == format.property(RichTextProperty::LinkAttributes);
        }
        if (!linkGoesOn) {
            format = withoutLink(format);
            changed = true;
        }
    }
    // A heading holds only text and links: the styles its export would drop are not typed there.
    if (cursor.blockFormat().headingLevel() > 0 && hasHeadinglessStyle(format)) {
        dropHeadinglessStyles(format);
        changed = true;
    }
    // No value tells the caller that the format Qt gives at the caret is already right.
    return changed ? std::optional<QTextCharFormat>(format) : std::nullopt;
}

} // namespace RichTextTypingRules
