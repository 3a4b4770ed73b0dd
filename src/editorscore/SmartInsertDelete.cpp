#include "editorscore/SmartInsertDelete.h"

#include <algorithm>
#include <optional>

namespace SmartInsertDelete {

namespace {

// Marks that close a phrase (no space before them) and marks that open one (no space after them).
const QString ClosingMarks = QStringLiteral(".,;:!?)]}%\u00bb\u201d\u2019\u2026");
const QString OpeningMarks = QStringLiteral("([{\u00ab\u201c\u2018");

bool isWord(QChar c)
{
    return c.isLetterOrNumber() || c.isMark();
}

// A space that smart delete may take away (a no-break space was put there on purpose).
bool isPlainSpace(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

bool isClosing(QChar c)
{
    return ClosingMarks.contains(c);
}

bool isOpening(QChar c)
{
    return OpeningMarks.contains(c);
}

// A character a selected word may start or end with: a letter, a digit or a punctuation mark;
// never white space or a picture.
bool isWordEdge(QChar c)
{
    return c != QChar::ObjectReplacementCharacter && !c.isSpace() && (isWord(c) || c.isPunct() || c.isSymbol());
}

std::optional<QChar> at(const QString& text, int index)
{
    if (index < 0 || index >= text.size()) {
        return std::nullopt;
    }
    return text.at(index);
}

} // namespace

Range deletionRange(const QString& paragraph, int start, int end)
{
    start = std::clamp(start, 0, int(paragraph.size()));
    end = std::clamp(end, start, int(paragraph.size()));
    const Range selection{start, end};
    if (start == end || !isWordEdge(paragraph.at(start)) || !isWordEdge(paragraph.at(end - 1))) {
        return selection;
    }
    const std::optional<QChar> before = at(paragraph, start - 1);
    const std::optional<QChar> after = at(paragraph, end);
    if ((before && isWord(*before)) || (after && isWord(*after))) {
        // Part of a word.
        return selection;
    }
    const bool spaceBefore = before && isPlainSpace(*before);
    const bool spaceAfter = after && isPlainSpace(*after);
    if (spaceBefore && spaceAfter) {
        return {start, end + 1};
    }
    // A line break inside the paragraph ends a line as the paragraph's end does.
    if (spaceBefore && (!after || isClosing(*after) || *after == QChar::LineSeparator)) {
        return {start - 1, end};
    }
    if (spaceAfter && (!before || isOpening(*before) || *before == QChar::LineSeparator)) {
        return {start, end + 1};
    }
    return selection;
}

Padding insertionPadding(const QString& paragraph, int start, int end, const QString& inserted)
{
    start = std::clamp(start, 0, int(paragraph.size()));
    end = std::clamp(end, start, int(paragraph.size()));
    if (inserted.isEmpty() || inserted.contains(QLatin1Char('\n')) || inserted.contains(QChar::ParagraphSeparator) ||
        inserted.contains(QChar::LineSeparator)) {
        return {};
    }
    const std::optional<QChar> before = at(paragraph, start - 1);
    const std::optional<QChar> after = at(paragraph, end);
    // A side that cuts into a word (a point inside a word, or a selection that starts or ends
    // inside one) is left as the user asked.
    const std::optional<QChar> firstReplaced = start < end ? at(paragraph, start) : after;
    const std::optional<QChar> lastReplaced = start < end ? at(paragraph, end - 1) : before;
    const bool insideBefore = before && firstReplaced && isWord(*before) && isWord(*firstReplaced);
    const bool insideAfter = after && lastReplaced && isWord(*after) && isWord(*lastReplaced);
    const QChar first = inserted.front();
    const QChar last = inserted.back();
    Padding padding;
    padding.before =
        !insideBefore && before && (isWord(*before) || isClosing(*before)) && (isWord(first) || isOpening(first));
    padding.after = !insideAfter && after && (isWord(last) || isClosing(last)) && (isWord(*after) || isOpening(*after));
    return padding;
}

} // namespace SmartInsertDelete
