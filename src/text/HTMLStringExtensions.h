#pragma once

#include "text/StringExtensions.h"

#include <QSet>
#include <QString>

// The HTML side of the string operations: tag scanning and the conversions between an item description's
// HTML and its plain-text forms.
namespace StringExtensions {

// The tags after which a new paragraph starts without a "<p>" of its own ("/p", "br", "ul", "pre", ...).
const QSet<QString>& implicitParagraphTags();

// The next tag at or after `index`: from a "<" that is followed by a letter, "!" or "/" through the first ">"
// after it. A null string when there is none; `tagRange`, when given, receives the tag's range.
QString nextTagFromIndex(const QString& text, qsizetype index, Range* tagRange = nullptr);
// `tag` up to its first space or tab.
QString tagWithoutAttributes(const QString& tag);

// Plain text of HTML: paragraphs and line breaks as newlines (or spaces), list items led by `replacementBullet`
// ("* " when it is null), other markup removed, the common entities decoded.
QString stringByRemovingHTMLMarkupPreservingNewlines(const QString& html, bool preservingNewlines,
                                                     const QString& replacementBullet);
QString stringByRemovingHTMLMarkup(const QString& html);

// Paragraph and line-break tags turned into newlines in the text itself, list tags normalised; other markup
// stays. Without `preservingNewlines` the newlines of the source are dropped first.
QString stringByRemovingHTMLParagraphsAndLineBreaksPreservingNewlines(const QString& html, bool preservingNewlines);
QString stringByRemovingHTMLParagraphsAndLineBreaks(const QString& html);
// The same with each line break ("<br />") written as lineBreak rather than as a newline: Markdown
// reads a bare newline as a space, and keeps a line break only where the line is marked ("  \n").
QString stringByRemovingHTMLParagraphsMarkingLineBreaks(const QString& html, QStringView lineBreak);

// Plain text with automatic line breaks made into HTML: blank lines separate "<p>" paragraphs, single newlines
// become "<br />", lines of block markup stay as they are.
QString stringByAddingHTMLParagraphsAndLineBreaks(const QString& text);

// The body fragment reduced to what Apple Podcasts shows: "p", "a", "li", "ul" and "ol", no style attributes.
QString stringWithAllowedHTMLForApplePodcasts(const QString& html);

} // namespace StringExtensions
