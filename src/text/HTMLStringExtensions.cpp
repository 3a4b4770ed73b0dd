#include "text/HTMLStringExtensions.h"

#include "text/CharacterSet.h"
#include "text/HTMLDocument.h"
#include "text/HTMLTagScanner.h"
#include "text/StringReplacement.h"

#include <QStringList>

namespace StringExtensions {

namespace {

bool isNewline(QChar character)
{
    const char16_t unit = character.unicode();
    return (unit >= 0x0A && unit <= 0x0D) || unit == 0x85 || unit == 0x2028 || unit == 0x2029;
}

bool isSpaceOrTab(QChar character)
{
    return character == u' ' || character == u'\t';
}

qsizetype nextNewline(const QString& text, qsizetype from)
{
    for (qsizetype index = from; index < text.size(); ++index) {
        if (isNewline(text.at(index))) {
            return index;
        }
    }
    return -1;
}

// Whether the text reads as itself through the HTML parse, trimmed: one line without markup,
// character references, control characters or no-break spaces ("&" only before a character that
// starts no reference). Feed titles mostly are; the parse costs more than the rest of reading
// them (feedxml_bench: ratio read-atom).
bool isPlainLine(const QString& text)
{
    const qsizetype size = text.size();
    for (qsizetype index = 0; index < size; ++index) {
        const char16_t unit = text.at(index).unicode();
        if (unit < 0x20 || unit == u'<' || unit == 0x7F || unit == 0xA0 || isNewline(QChar(unit))) {
            return false;
        }
        if (unit == u'&' && index + 1 < size) {
            const char16_t next = text.at(index + 1).unicode();
            if ((next >= u'a' && next <= u'z') || (next >= u'A' && next <= u'Z') || (next >= u'0' && next <= u'9') ||
                next == u'#') {
                return false;
            }
        }
    }
    return true;
}

QString innerOfTag(const QString& tag)
{
    return tag.mid(1, tag.size() - 2);
}

} // namespace

const QSet<QString>& implicitParagraphTags()
{
    static const QSet<QString> tags{
        QStringLiteral("/h1"), QStringLiteral("/h2"),  QStringLiteral("/h3"),  QStringLiteral("/h4"),
        QStringLiteral("/h5"), QStringLiteral("/h6"),  QStringLiteral("/div"), QStringLiteral("/p"),
        QStringLiteral("br"),  QStringLiteral("br/"),  QStringLiteral("br /"), QStringLiteral("hr"),
        QStringLiteral("hr/"), QStringLiteral("hr /"), QStringLiteral("ul"),   QStringLiteral("ol"),
        QStringLiteral("/ul"), QStringLiteral("/ol"),  QStringLiteral("/li"),  QStringLiteral("blockquote"),
        QStringLiteral("pre"),
    };
    return tags;
}

QString nextTagFromIndex(const QString& text, qsizetype index, Range* tagRange)
{
    return nvl::HTMLTagScanner(text).nextTag(index, tagRange);
}

QString tagWithoutAttributes(const QString& tag)
{
    for (qsizetype index = 0; index < tag.size(); ++index) {
        if (isSpaceOrTab(tag.at(index))) {
            return tag.left(index);
        }
    }
    return tag;
}

QString stringByRemovingHTMLMarkupPreservingNewlines(const QString& html, bool preservingNewlines,
                                                     const QString& replacementBullet)
{
    if (isPlainLine(html)) {
        return stringByTrimmingWhitespace(html);
    }
    QString text;
    if (auto document = nvl::HTMLDocument::documentWithBodyString(html)) {
        text = document->bodyWithParagraphsAndLineBreaksRemovedPreservingNewlines(preservingNewlines);
    } else {
        text = html;
    }

    // One forward scan; a replacement is never scanned again, so a bullet that holds markup stays as given.
    const QString bullet = replacementBullet.isNull() ? QStringLiteral("* ") : replacementBullet;
    QString plain;
    plain.reserve(text.size());
    nvl::HTMLTagScanner(text).copyTextBetweenTags(plain, [&](const QString& tag, const Range& range) {
        if (nvl::HTMLTagScanner::tagEqualsIgnoringCase(tag, QLatin1StringView("<li>"))) {
            plain += bullet;
        } else if (nvl::HTMLTagScanner::tagEqualsIgnoringCase(tag, QLatin1StringView("</li>"))) {
            plain += QLatin1Char('\n');
        }
        return range.location + range.length;
    });

    plain = nvl::replacingOccurrences(plain, u"\n\n\n\n", u"\n\n");
    plain = nvl::replacingOccurrences(plain, u"\n\n\n", u"\n\n");
    plain = nvl::replacingOccurrences(plain, u"&amp;", u"&", Qt::CaseInsensitive);
    plain = nvl::replacingOccurrences(plain, u"&gt;", u">", Qt::CaseInsensitive);
    plain = nvl::replacingOccurrences(plain, u"&lt;", u"<", Qt::CaseInsensitive);
    plain = nvl::replacingOccurrences(plain, u"&nbsp;", u" ", Qt::CaseInsensitive);
    MutableStringExtensions::trimWhitespace(plain);
    return stringByDecodingXMLEntities(plain);
}

QString stringByRemovingHTMLMarkup(const QString& html)
{
    return stringByRemovingHTMLMarkupPreservingNewlines(html, false, QString());
}

namespace {

// Paragraphs and line breaks to newlines; each line break is written as lineBreak.
QString removeParagraphsAndLineBreaks(const QString& html, bool preservingNewlines, QStringView lineBreak)
{
    QString text = html;
    MutableStringExtensions::trimWhitespace(text);
    if (!preservingNewlines) {
        text = stringByRemovingCharactersInSet(text, nvl::CharacterSet::newlines());
    }

    static const QStringList blockNames{
        QStringLiteral("h1"),  QStringLiteral("h2"),         QStringLiteral("h3"),
        QStringLiteral("h4"),  QStringLiteral("h5"),         QStringLiteral("h6"),
        QStringLiteral("div"), QStringLiteral("blockquote"), QStringLiteral("pre"),
    };
    const auto isBlockOpener = [](const QString& inner) { return blockNames.contains(inner); };
    const auto isBlockCloser = [](const QString& inner) {
        return inner.startsWith(QLatin1Char('/')) && blockNames.contains(inner.mid(1));
    };

    // The result is built front to back: the text before the scan position is final, so "the tag stands at
    // position 0" means nothing has been written yet.
    QString result;
    result.reserve(text.size() + text.size() / 8);
    bool afterBreak = false;
    nvl::HTMLTagScanner(text).copyTextBetweenTags(result, [&](const QString& tag, const Range& range) {
        const qsizetype position = range.location + range.length;
        const QString inner = innerOfTag(tag);
        const QString lowerInner = inner.toLower();
        const QString name = tagWithoutAttributes(inner).toLower();
        const bool atStart = result.isEmpty();
        const bool notFollowedByNewline = position >= text.size() || text.at(position) != u'\n';

        if (name == QLatin1String("p")) {
            if (!atStart) {
                result += QLatin1Char('\n');
            }
        } else if (name == QLatin1String("/p")) {
            result += QLatin1Char('\n');
            afterBreak = true;
        } else if (name == QLatin1String("br") || name == QLatin1String("br/")) {
            result += lineBreak;
            afterBreak = true;
        } else if (name == QLatin1String("ol") || name == QLatin1String("ul")) {
            if (!afterBreak && !atStart) {
                result += QLatin1Char('\n');
            }
            result += QLatin1Char('<') + name + QLatin1Char('>');
            if (notFollowedByNewline) {
                result += QLatin1Char('\n');
            }
            afterBreak = true;
        } else if (name == QLatin1String("/li") || name == QLatin1String("/ol") || name == QLatin1String("/ul")) {
            if (!afterBreak) {
                result += QLatin1Char('\n');
            }
            result += QLatin1Char('<') + inner + QLatin1Char('>');
            if (notFollowedByNewline) {
                result += QLatin1Char('\n');
            }
            afterBreak = true;
        } else if (isBlockOpener(lowerInner)) {
            if (!afterBreak) {
                result += QLatin1String("\n\n");
            }
            result += QLatin1Char('<') + inner + QLatin1Char('>');
            afterBreak = false;
        } else if (isBlockCloser(lowerInner)) {
            result += QLatin1Char('<') + inner + QLatin1Char('>');
            afterBreak = false;
        } else {
            result += tag;
        }
        return position;
    });

    MutableStringExtensions::trimWhitespace(result);
    MutableStringExtensions::fixNewlines(result);
    return result;
}

} // namespace

QString stringByRemovingHTMLParagraphsAndLineBreaksPreservingNewlines(const QString& html, bool preservingNewlines)
{
    return removeParagraphsAndLineBreaks(html, preservingNewlines, u"\n");
}

QString stringByRemovingHTMLParagraphsAndLineBreaks(const QString& html)
{
    return stringByRemovingHTMLParagraphsAndLineBreaksPreservingNewlines(html, false);
}

QString stringByRemovingHTMLParagraphsMarkingLineBreaks(const QString& html, QStringView lineBreak)
{
    return removeParagraphsAndLineBreaks(html, false, lineBreak);
}

namespace {

// One line of the text, as the paragraph builder sees it.
struct Line {
    QString text;    // through its newline, with a "<br />" put in front of it earlier
    QString trimmed; // without spaces and tabs at the ends; the newline stays
};

QString trimmedSpacesAndTabs(const QString& line)
{
    qsizetype start = 0;
    qsizetype end = line.size();
    while (start < end && isSpaceOrTab(line.at(start))) {
        ++start;
    }
    while (end > start && isSpaceOrTab(line.at(end - 1))) {
        --end;
    }
    return line.mid(start, end - start);
}

bool isBlankLine(QStringView line)
{
    for (const QChar character : line) {
        if (!isSpaceOrTab(character) && !isNewline(character)) {
            return false;
        }
    }
    return true;
}

bool startsWithTagCharacter(QStringView line)
{
    for (const QChar character : line) {
        if (!isSpaceOrTab(character)) {
            return character == u'<';
        }
    }
    return false;
}

// Whether the line ends in a tag after which a paragraph starts anyway ("<br>", "</div>", "<ul>", ...).
bool endsWithImplicitParagraphTag(const QString& trimmed)
{
    QString compact;
    compact.reserve(trimmed.size());
    for (const QChar character : trimmed) {
        if (!isSpaceOrTab(character)) {
            compact += character;
        }
    }
    if (compact.size() < 2 || compact.at(compact.size() - 2) != u'>' || !isNewline(compact.back())) {
        return false;
    }
    const qsizetype open = compact.lastIndexOf(u'<');
    if (open < 0) {
        return false;
    }
    const qsizetype closing = compact.size() - 2;
    return implicitParagraphTags().contains(compact.mid(open + 1, closing - open - 1).toLower());
}

const QString& lineBreak()
{
    static const QString text = QStringLiteral("<br />");
    return text;
}

// Wraps the lines of a text in paragraphs. Built front to back: `m_output` is final, `m_pending` is the open
// paragraph (from its start to the current line), `m_position` indexes the input. `m_breakBeforeLine` stands for
// a "<br />" that an earlier line put at the start of the current one.
class ParagraphWrapper final {
public:
    explicit ParagraphWrapper(const QString& input)
        : m_input(input), m_scanner(input), m_implicitTags(implicitParagraphTags())
    {
        m_output.reserve(input.size() + input.size() / 4);
    }

    QString wrapped()
    {
        bool movedPastFirstLine = false;
        while (true) {
            const qsizetype newline = nextNewline(m_input, m_position);
            if (newline < 0) {
                break;
            }
            const qsizetype lineStart = m_position;
            const qsizetype lineEnd = newline + 1;
            Line line;
            line.text = (m_breakBeforeLine ? lineBreak() : QString()) + m_input.mid(lineStart, lineEnd - lineStart);
            m_breakBeforeLine = false;
            movedPastFirstLine = true;
            m_position = lineEnd;
            takeLine(line, lineStart, lineEnd);
        }
        if (!movedPastFirstLine) {
            // A single line is not wrapped.
            return m_input;
        }
        return finished();
    }

private:
    // A section that is kept as it is, from a line that opens it to its closing text.
    struct SkipPair {
        QString openingName;
        QString closingText;
        // The last search for the closing text, remembered so that many openers without one do not search
        // the rest each time.
        qsizetype searchedFrom = -1;
        qsizetype found = -1;
    };

    void takeLine(Line& line, qsizetype lineStart, qsizetype lineEnd)
    {
        if (isBlankLine(line.text)) {
            endParagraphBefore(line);
            return;
        }
        line.trimmed = trimmedSpacesAndTabs(line.text);
        if (line.trimmed.startsWith(QLatin1Char('<')) && skipPairedSection(line.trimmed, lineStart)) {
            return;
        }
        if (endsWithImplicitParagraphTag(line.trimmed)) {
            endParagraphBefore(line);
            return;
        }
        if (lineEnd >= m_input.size()) {
            closeParagraph(line);
            return;
        }
        continueParagraph(line, lineEnd);
    }

    // Whether the line opens a section kept as it is (a script, a comment) that is closed further on; the
    // section then joins the paragraph and the input continues after it.
    bool skipPairedSection(const QString& trimmed, qsizetype lineStart)
    {
        const qsizetype closingBracket = trimmed.indexOf(QLatin1Char('>'));
        const QString name =
            closingBracket < 0 ? QString() : tagWithoutAttributes(trimmed.mid(1, closingBracket - 1)).toLower();
        for (SkipPair& pair : m_skipPairs) {
            if (name != pair.openingName) {
                continue;
            }
            if (pair.searchedFrom < 0 || pair.searchedFrom > lineStart || (pair.found >= 0 && pair.found < lineStart)) {
                pair.searchedFrom = lineStart;
                pair.found = m_input.indexOf(pair.closingText, lineStart);
            }
            if (pair.found < 0) {
                return false;
            }
            const qsizetype skipEnd = pair.found + pair.closingText.size();
            m_pending += QStringView(m_input).mid(lineStart, skipEnd - lineStart);
            m_position = skipEnd;
            return true;
        }
        return false;
    }

    // The open paragraph and the line go out as they are.
    void endParagraphBefore(const Line& line)
    {
        m_output += m_pending;
        m_output += line.text;
        m_pending.clear();
    }

    void closeParagraph(const Line& line)
    {
        m_output += QLatin1String("<p>");
        m_output += m_pending;
        m_output += QStringView(line.text).chopped(1);
        m_output += QLatin1String("</p>\n");
        m_output += line.text.back();
        m_pending.clear();
    }

    // What the next line makes of this one: the end of the paragraph before a blank line, a line break before
    // text or a tag that starts no paragraph of its own.
    void continueParagraph(const Line& line, qsizetype lineEnd)
    {
        const qsizetype followingNewline = nextNewline(m_input, lineEnd);
        if (followingNewline < 0) {
            // The last, unterminated line follows.
            m_pending += line.trimmed;
            m_breakBeforeLine = true;
            return;
        }
        const QStringView following = QStringView(m_input).mid(lineEnd, followingNewline + 1 - lineEnd);
        if (isBlankLine(following)) {
            closeParagraph(line);
        } else if (startsWithTagCharacter(following)) {
            const QString tag = m_scanner.nextTag(lineEnd);
            const QString tagName = tag.isNull() ? QString() : tagWithoutAttributes(innerOfTag(tag));
            if (m_implicitTags.contains(tagName)) {
                m_pending += line.text;
            } else {
                m_pending += line.trimmed;
                m_pending += lineBreak();
                m_pending += QLatin1Char('\n');
            }
        } else {
            m_pending += line.trimmed;
            m_breakBeforeLine = true;
        }
    }

    // The output with the rest after the last newline: wrapped in a paragraph unless it ends in a tag after
    // which a paragraph starts anyway.
    QString finished()
    {
        const QString rest = m_pending + (m_breakBeforeLine ? lineBreak() : QString()) + m_input.mid(m_position);
        bool wrap = true;
        if (rest.endsWith(QLatin1Char('>'))) {
            const qsizetype open = rest.lastIndexOf(QLatin1Char('<'));
            if (open >= 0) {
                QString name = rest.mid(open + 1, rest.size() - open - 2);
                for (qsizetype index = 0; index < name.size(); ++index) {
                    if (nvl::CharacterSet::whitespaceAndNewlines().contains(name.at(index).unicode())) {
                        name.truncate(index);
                        break;
                    }
                }
                wrap = !m_implicitTags.contains(name.toLower());
            }
        }
        if (wrap) {
            m_output += QLatin1String("<p>") + rest + QLatin1String("</p>\n");
        } else {
            m_output += rest;
        }
        return nvl::replacingOccurrences(m_output, u"\n\n", u"\n");
    }

    const QString& m_input;
    QString m_output;
    QString m_pending;
    qsizetype m_position = 0;
    bool m_breakBeforeLine = false;
    nvl::HTMLTagScanner m_scanner;
    const QSet<QString>& m_implicitTags;
    SkipPair m_skipPairs[2] = {{QStringLiteral("script"), QStringLiteral("</script>")},
                               {QStringLiteral("!--"), QStringLiteral("-->")}};
};

} // namespace

QString stringByAddingHTMLParagraphsAndLineBreaks(const QString& text)
{
    QString input = text;
    MutableStringExtensions::trimWhitespace(input);
    if (input.isEmpty()) {
        return input;
    }
    return ParagraphWrapper(input).wrapped();
}

QString stringWithAllowedHTMLForApplePodcasts(const QString& html)
{
    static const QSet<QString> allowedTags{QStringLiteral("p"), QStringLiteral("a"), QStringLiteral("li"),
                                           QStringLiteral("ul"), QStringLiteral("ol")};
    auto document = nvl::HTMLDocument::documentWithBodyString(html);
    if (!document) {
        return {};
    }
    return stringByTrimmingWhitespace(document->bodyWithAllowedTags(allowedTags, true, false));
}

} // namespace StringExtensions
