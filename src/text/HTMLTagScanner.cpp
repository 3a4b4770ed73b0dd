/*
 * Cuts tags out of a text by pairing a "<" that opens a tag with the next ">" behind it. nextTag
 * gets the two positions from nextTagStart and nextClosingBracket, which both store the start and
 * result of their last search. While a new start lies within the stretch a stored search covered,
 * the text is not read again.
 */
#include "text/HTMLTagScanner.h"

#include "text/CharacterSet.h"

namespace nvl {

namespace {

// A search from 3 that found 10 answers for starts 3 to 10 but not for 11; `from` is -1 until a
// first search has run.
bool answers(const auto& search, qsizetype index)
{
    // Nothing was found from `from` on, or the hit lies at or after `index`: the same answer holds for `index`.
    return search.from >= 0 && search.from <= index && (search.found < 0 || search.found >= index);
}

} // namespace

bool HTMLTagScanner::opensTag(const QString& text, qsizetype index)
{
    if (index + 1 >= text.size()) {
        return true;
    }
    const QChar next = text.at(index + 1);
    if (next == u'!' || next == u'/') {
        return true;
    }
    if (next.unicode() < 0x80) {
        return (next >= u'a' && next <= u'z') || (next >= u'A' && next <= u'Z');
    }
    char32_t codePoint = next.unicode();
    // Letters beyond the BMP take two UTF-16 units, which must be joined before the set lookup.
    if (next.isHighSurrogate() && index + 2 < text.size() && text.at(index + 2).isLowSurrogate()) {
        codePoint = QChar::surrogateToUcs4(next, text.at(index + 2));
    }
    return CharacterSet::letters().contains(codePoint);
}

bool HTMLTagScanner::tagEqualsIgnoringCase(const QString& tag, QLatin1StringView expected)
{
    if (tag.compare(expected, Qt::CaseInsensitive) == 0) {
        return true;
    }
    // Diacritics and width only matter beyond ASCII.
    for (const QChar character : tag) {
        if (character.unicode() >= 0x80) {
            return StringExtensions::isCaseInsensitiveEqualToString(tag, QString(expected));
        }
    }
    return false;
}

qsizetype HTMLTagScanner::nextTagStart(qsizetype index)
{
    if (answers(m_start, index)) {
        return m_start.found;
    }
    qsizetype found = m_text.indexOf(u'<', index);
    while (found >= 0 && !opensTag(m_text, found)) {
        found = m_text.indexOf(u'<', found + 1);
    }
    // A miss is stored too, so later starts get -1 at once.
    m_start = {index, found};
    return found;
}

qsizetype HTMLTagScanner::nextClosingBracket(qsizetype index)
{
    if (answers(m_closing, index)) {
        return m_closing.found;
    }
    const qsizetype found = m_text.indexOf(u'>', index);
    m_closing = {index, found};
    return found;
}

QString HTMLTagScanner::nextTag(qsizetype index, StringExtensions::Range* tagRange)
{
    if (index < 0 || index >= m_text.size()) {
        return {};
    }
    const qsizetype start = nextTagStart(index);
    if (start < 0) {
        return {};
    }
    // Starting at the "<" rather than at `index` skips a stray ">" before the tag. With none
    // behind it, no later "<" can be closed either, so the null string may end the scan.
    const qsizetype end = nextClosingBracket(start);
    if (end < 0) {
        return {};
    }
    if (tagRange) {
        *tagRange = {start, end - start + 1};
    }
    return m_text.mid(start, end - start + 1);
}

} // namespace nvl
