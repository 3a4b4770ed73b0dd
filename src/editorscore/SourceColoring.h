#pragma once

#include "text/StringExtensions.h"

#include <QList>
#include <QRegularExpression>
#include <QStringView>

// The source editor's colouring, one block (line) at a time: a scanner that takes the state the
// block before left (outside a tag, inside one, inside a quoted value and which quote) and answers
// the coloured runs, the markup that spelling skips, the Markdown images and links, and the state
// it leaves for the next block. A block is coloured again only while the state it leaves changes,
// so the colours equal those of a pass over the whole text after every edit.
namespace SourceColoring {

using Range = StringExtensions::Range;

enum class Kind { Text, Tag, Attribute, Value };

struct Run {
    qsizetype location = 0;
    qsizetype length = 0;
    Kind kind = Kind::Text;
    bool operator==(const Run&) const = default;
};

struct BlockColoring {
    QList<Run> runs;     // the characters not listed keep the text colour
    QList<Range> markup; // tags, and Markdown images and links but their bracketed text
    QList<Range> markdownImages;
    QList<Range> markdownLinks;
    int stateOut = 0;
};

// The Markdown image and link patterns: "!\[(.*?)\]\((.*?)\)" and "\[(.*?)\]\((.*?)\)" with "."
// never crossing a line terminator (LF, CR, U+2028, U+2029, U+0085), so a block's matches are
// its own.
const QRegularExpression& markdownImagePattern();
const QRegularExpression& markdownLinkPattern();

// The state before the first block.
inline constexpr int InitialState = 0;

// Colours one block. `hasNextBlock`: a line break follows the block (it belongs to the text the
// scanner sees, so a tag may run on into the next line).
BlockColoring colourBlock(QStringView block, int stateIn, bool hasNextBlock, bool useMarkdown);

} // namespace SourceColoring
