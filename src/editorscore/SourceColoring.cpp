#include "editorscore/SourceColoring.h"

#include <QRegularExpression>
#include <QVarLengthArray>

#include <algorithm>
#include <optional>

namespace SourceColoring {

namespace {

// Where the scan of a tag's text stands; each phase is one step of the attribute loop: up to a
// space, up to a letter or digit, through the name's "=", up to a quote, inside the value, and
// the rest of a tag whose loop ended.
enum Phase { Outside = 0, ToSpace = 1, ToAlphanumeric = 2, Name = 3, ToQuote = 4, InValue = 5, Rest = 6 };

struct State {
    Phase phase = Outside;
    bool scanned = false; // the current scan took at least one character
    bool singleQuote = false;

    static State decode(int value)
    {
        State state;
        if (value < 0) {
            return state;
        }
        state.phase = Phase(value & 7);
        state.scanned = (value & 8) != 0;
        state.singleQuote = (value & 16) != 0;
        return state;
    }
    int encode() const { return int(phase) | (scanned ? 8 : 0) | (singleQuote ? 16 : 0); }
};

bool isSpace(QChar character)
{
    return character == QLatin1Char(' ') || character == QLatin1Char('\t');
}

bool isAlphanumeric(QChar character)
{
    // No mark lies below U+0300: the table is asked only beyond.
    return character.isLetterOrNumber() || (character.unicode() >= 0x300 && character.isMark());
}

// The character after "<" that starts a tag: "!/%?", or anything but a space, punctuation and a
// symbol (so letters, digits and line breaks).
bool startsTag(QChar character)
{
    if (QStringView(u"!/%?").contains(character)) {
        return true;
    }
    return !isSpace(character) && !character.isPunct() && !character.isSymbol();
}

// One character inside a tag; answers whether the tag ends with it.
bool scanTagCharacter(State& state, QChar character, bool lastOfText, Kind& kind)
{
    const bool closes = character == QLatin1Char('>');
    bool again = true;
    while (again) {
        again = false;
        switch (state.phase) {
        case ToSpace:
        case ToAlphanumeric: {
            const bool stops = state.phase == ToSpace ? isSpace(character) : isAlphanumeric(character);
            kind = Kind::Tag;
            if (!stops) {
                state.scanned = true;
            } else if (!state.scanned) {
                // A scan that takes nothing ends the attribute loop.
                state.phase = Rest;
            } else {
                // The next step starts at this character.
                state.phase = state.phase == ToSpace ? ToAlphanumeric : Name;
                state.scanned = false;
                again = true;
            }
            break;
        }
        case Name:
            kind = Kind::Attribute;
            if (character == QLatin1Char('=')) {
                // The scan for the quote starts at the "=".
                state.phase = ToQuote;
                state.scanned = true;
            }
            break;
        case ToQuote:
            kind = Kind::Tag;
            if (character == QLatin1Char('"') || character == QLatin1Char('\'')) {
                if (!state.scanned || lastOfText) {
                    state.phase = Rest;
                } else {
                    state.phase = InValue;
                    state.singleQuote = character == QLatin1Char('\'');
                    kind = Kind::Value;
                }
            } else {
                state.scanned = true;
            }
            break;
        case InValue:
            kind = Kind::Value;
            if (character == (state.singleQuote ? QLatin1Char('\'') : QLatin1Char('"'))) {
                // The scanner stops on the closing quote, so the next scan up to a space takes
                // it and the attribute after a space is found.
                state.phase = ToSpace;
                state.scanned = true;
            }
            break;
        case Rest:
        case Outside:
            kind = Kind::Tag;
            break;
        }
    }
    if (closes) {
        state = State();
        return true;
    }
    return false;
}

// Per character of a block; most lines fit without a heap allocation.
using Kinds = QVarLengthArray<Kind, 512>;
using Marks = QVarLengthArray<bool, 512>;

bool isLineTerminator(QChar character)
{
    const char16_t unit = character.unicode();
    return unit == u'\n' || unit == u'\r' || unit == 0x2028 || unit == 0x2029 || unit == 0x85;
}

struct BracketMatch {
    qsizetype start = 0;
    qsizetype end = 0;
    Range text;    // group 1, inside the square brackets
    Range address; // group 2, inside the parentheses
};

// The next match at or after `from` of the image or the link pattern, found as the patterns find
// it: the text runs to the first "](" and the address to the first ")" after it, neither across a
// line terminator. A start that fails leaves every start before that line terminator failing too
// (a later "](" would find no ")" either), so the search goes on after it and stays linear.
std::optional<BracketMatch> nextBracketed(QStringView text, qsizetype from, bool image)
{
    const QStringView opening = image ? QStringView(u"![") : QStringView(u"[");
    const qsizetype length = text.size();
    qsizetype start = from;
    while (start < length) {
        start = text.indexOf(opening, start);
        if (start < 0) {
            return std::nullopt;
        }
        const qsizetype textStart = start + opening.size();
        qsizetype index = textStart;
        qsizetype close = -1;
        for (; index < length && !isLineTerminator(text[index]); ++index) {
            if (text[index] == u']' && index + 1 < length && text[index + 1] == u'(') {
                close = index;
                break;
            }
        }
        if (close >= 0) {
            for (index = close + 2; index < length && !isLineTerminator(text[index]); ++index) {
                if (text[index] == u')') {
                    return BracketMatch{start, index + 1, Range{textStart, close - textStart},
                                        Range{close + 2, index - close - 2}};
                }
            }
        }
        // At the line terminator (or the end) that stopped the scan.
        start = std::max(index, start + 1);
    }
    return std::nullopt;
}

// Both patterns need a "[": the caller skips the lines without one (colour-full-markdown).
void colourMarkdown(QStringView block, Kinds& kinds, Marks& markup, BlockColoring& result)
{
    const auto paint = [&kinds](qsizetype from, qsizetype to, Kind kind) {
        for (qsizetype index = from; index < to; ++index) {
            kinds[index] = kind;
        }
    };
    const auto mark = [&markup](qsizetype from, qsizetype to, bool value) {
        for (qsizetype index = from; index < to; ++index) {
            markup[index] = value;
        }
    };
    for (qsizetype from = 0;;) {
        const std::optional<BracketMatch> match = nextBracketed(block, from, true);
        if (!match) {
            break;
        }
        const qsizetype altEnd = match->text.location + match->text.length;
        const qsizetype addressEnd = match->address.location + match->address.length;
        paint(match->start, match->end, Kind::Tag);
        paint(match->text.location, altEnd, Kind::Text);
        paint(match->address.location, addressEnd, Kind::Value);
        mark(match->start, match->end, true);
        mark(match->text.location, altEnd, false);
        result.markdownImages.append({match->start, match->end - match->start});
        from = match->end;
    }
    // The link pattern never matches inside an image: the images are blanked out first.
    QString blanked;
    QStringView links = block;
    if (!result.markdownImages.isEmpty()) {
        blanked = block.toString();
        for (const Range& image : result.markdownImages) {
            blanked.replace(image.location, image.length, QString(image.length, QLatin1Char('0')));
        }
        links = blanked;
    }
    for (qsizetype from = 0;;) {
        const std::optional<BracketMatch> match = nextBracketed(links, from, false);
        if (!match) {
            break;
        }
        const qsizetype textEnd = match->text.location + match->text.length;
        paint(match->start, match->start + 1, Kind::Tag);
        // A linked image keeps the image's colours.
        if (!result.markdownImages.contains(match->text)) {
            paint(match->text.location, textEnd, Kind::Text);
        }
        paint(textEnd, match->end, Kind::Tag);
        paint(match->address.location, match->address.location + match->address.length, Kind::Value);
        mark(match->start, match->end, true);
        mark(match->text.location, textEnd, false);
        result.markdownLinks.append({match->start, match->end - match->start});
        from = match->end;
    }
}

// "." of the patterns: anything but a line terminator.
const QString AnyCharacter = QStringLiteral(R"([^\n\r\x{2028}\x{2029}\x{85}])");

} // namespace

const QRegularExpression& markdownImagePattern()
{
    static const QRegularExpression pattern(QStringLiteral(R"(!\[(%1*?)\]\((%1*?)\))").arg(AnyCharacter));
    return pattern;
}

const QRegularExpression& markdownLinkPattern()
{
    static const QRegularExpression pattern(QStringLiteral(R"(\[(%1*?)\]\((%1*?)\))").arg(AnyCharacter));
    return pattern;
}

namespace {

// Character references ("&lt;", "&#169;", "&#x2014;") are markup too: spelling never reads
// "lt" out of one.
void markCharacterReferences(QStringView block, Marks& markup)
{
    static const QRegularExpression reference(
        QStringLiteral("&(?:#[0-9]{1,7}|#[xX][0-9A-Fa-f]{1,6}|[A-Za-z][A-Za-z0-9]{0,31});"));
    for (QRegularExpressionMatchIterator it = reference.globalMatch(block); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        for (qsizetype index = match.capturedStart(); index < match.capturedEnd(); ++index) {
            markup[index] = true;
        }
    }
}

} // namespace

BlockColoring colourBlock(QStringView block, int stateIn, bool hasNextBlock, bool useMarkdown)
{
    BlockColoring result;
    State state = State::decode(stateIn);
    // Most lines of prose start outside a tag and hold no "<" (nor, in Markdown, a "["): nothing
    // to colour and nothing carried on.
    const bool bracketed = useMarkdown && block.contains(QLatin1Char('['));
    const bool references = block.contains(QLatin1Char('&'));
    if (state.phase == Outside && !bracketed && !references && !block.contains(QLatin1Char('<'))) {
        result.stateOut = state.encode();
        return result;
    }
    const qsizetype length = block.size();
    Kinds kinds(length, Kind::Text);
    Marks markup(length, false);
    for (qsizetype index = 0; index < length; ++index) {
        if (state.phase == Outside) {
            // Skip to the next "<": the text between tags keeps the text colour.
            index = block.indexOf(QLatin1Char('<'), index);
            if (index < 0) {
                break;
            }
        }
        const QChar character = block[index];
        if (state.phase == Outside) {
            const bool atEnd = index + 1 >= length;
            // The line break after the block is a character of the text, and it starts a tag.
            if (atEnd ? !hasNextBlock : !startsTag(block[index + 1])) {
                continue;
            }
            state.phase = ToSpace;
            state.scanned = false;
        }
        Kind kind = Kind::Tag;
        scanTagCharacter(state, character, !hasNextBlock && index + 1 == length, kind);
        kinds[index] = kind;
        markup[index] = true;
    }
    // The line break: a character that is no space, letter, digit, "=", quote or ">".
    if (hasNextBlock && state.phase != Outside) {
        if (state.phase == ToSpace || state.phase == ToAlphanumeric || state.phase == ToQuote) {
            state.scanned = true;
        }
    }
    if (bracketed) {
        colourMarkdown(block, kinds, markup, result);
    }
    if (references) {
        markCharacterReferences(block, markup);
    }
    // Runs of equal characters, gathered on the stack and then copied once into lists of their
    // size.
    QVarLengthArray<Run, 64> runs;
    QVarLengthArray<Range, 64> marked;
    for (qsizetype index = 0; index < length;) {
        const Kind kind = kinds[index];
        const bool inMarkup = markup[index];
        qsizetype end = index + 1;
        while (end < length && kinds[end] == kind && markup[end] == inMarkup) {
            ++end;
        }
        if (kind != Kind::Text) {
            if (!runs.isEmpty() && runs.back().kind == kind && runs.back().location + runs.back().length == index) {
                runs.back().length += end - index;
            } else {
                runs.append(Run{index, end - index, kind});
            }
        }
        if (inMarkup) {
            if (!marked.isEmpty() && marked.back().location + marked.back().length == index) {
                marked.back().length += end - index;
            } else {
                marked.append(Range{index, end - index});
            }
        }
        index = end;
    }
    result.runs = QList<Run>(runs.begin(), runs.end());
    result.markup = QList<Range>(marked.begin(), marked.end());
    result.stateOut = state.encode();
    return result;
}

} // namespace SourceColoring
