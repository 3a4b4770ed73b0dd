#pragma once

#include "editorscore/RichTextFormatting.h"

#include <QString>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>

#include <optional>

// The rules the rich-text editor applies to what is typed: lines that start like a list become
// one on Return, Return after a heading continues in the paragraph look, only Return follows a
// divider, Backspace at an item's start leaves the list, and the small substitutions of typed
// quotes, dashes and addresses. Each rule decides over a document and a cursor; the view calls them
// from its key handling.
namespace RichTextTypingRules {

// How a line starts a list: numbered or bulleted, and the length of the typed prefix.
struct ListStart {
    bool numbered = false;
    int prefixLength = 0;
};

// "1. " to "999. " (no leading zero) when text follows it; else "* ", "• ", "•" with a no-break
// space or "- " (a line of only the bullet start counts too). None for any other line.
std::optional<ListStart> listStart(const QString& line);

// Makes the line of the cursor a list item when it starts like a list and is in no list yet, and
// removes the typed prefix, in one undo step named "Numbered List" or "Bulleted List".
RichTextFormatting::Result convertLineToList(RichTextFormatting::Edit& edit);

// Return on an empty list item: the item leaves its list and takes the paragraph look (one step).
RichTextFormatting::Result endListAtEmptyItem(RichTextFormatting::Edit& edit, const QTextBlockFormat& paragraph);

// Backspace at the start of a list item: the line leaves its list and takes the paragraph look.
RichTextFormatting::Result leaveListAtItemStart(RichTextFormatting::Edit& edit, const QTextBlockFormat& paragraph);

// Whether text may be typed at the cursor: in a divider's line only a line break.
bool dividerAllowsTyping(const QTextCursor& cursor, const QString& text);

// A typed character replaced by its typographic form: the characters before the caret to take away
// and the text that goes in place of them and the typed one.
struct Substitution {
    int removeBefore = 0;
    QString text;
};
// Straight quotes become curly ones (opening after a space, an opening bracket or at the start),
// and a second hyphen after a hyphen becomes an em dash. None when nothing changes.
std::optional<Substitution> substitution(const QString& textBefore, QChar typed, bool quotes, bool dashes);

// The address that ends right before a typed word break: its start in the text, its length and the
// URL it links to (http, https or "www." given http). None for other words.
struct DetectedLink {
    int start = 0;
    int length = 0;
    QString url;
};
std::optional<DetectedLink> linkBefore(const QString& textBefore);

// A character format without its link (anchor, address, link attributes, tool tip and link colour);
// every other style stays.
QTextCharFormat withoutLink(QTextCharFormat format);

// The format what is typed at a caret takes where it differs from the character before it, which
// Qt gives: none at a link's end (the character after the caret is no part of the same link, or
// the line ends), so that typing after a link never extends it however the caret got there; and
// in a heading none of the styles a heading does not keep (italic, underline, strike-out).
std::optional<QTextCharFormat> typingFormatAt(const QTextCursor& cursor);

// Takes the styles a heading does not keep (italic, underline, strike-out) off the characters of
// the cursor's heading, as part of the edit just made (a paragraph joined to it by Backspace or
// Delete, a paste); whether anything changed. Other blocks are left alone.
bool keepHeadingPlain(const QTextCursor& cursor);

} // namespace RichTextTypingRules
