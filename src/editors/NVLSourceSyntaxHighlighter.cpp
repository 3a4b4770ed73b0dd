#include "editors/NVLSourceSyntaxHighlighter.h"

#include "platform/spelling/SpellChecker.h"

#include <QTextBlock>
#include <QTextDocument>

#include <algorithm>

NVLSourceSyntaxHighlighter::NVLSourceSyntaxHighlighter(QTextDocument* document) : QSyntaxHighlighter(document)
{
    // Underlined before any colours are set: an editor that never colours (the episode summary)
    // still marks misspelt words.
    updateMisspeltFormats();
    // Qt would colour the whole document once the event loop runs, block by block with a layout
    // each; colouring the first block settles that, and the rest is coloured here in one pass.
    if (document != nullptr) {
        rehighlightBlock(document->begin());
        recolourDocument();
    }
}

void NVLSourceSyntaxHighlighter::setEnabled(bool enabled)
{
    if (m_enabled != enabled) {
        m_enabled = enabled;
        recolourDocument();
    }
}

void NVLSourceSyntaxHighlighter::setUseMarkdown(bool useMarkdown)
{
    if (m_useMarkdown != useMarkdown) {
        m_useMarkdown = useMarkdown;
        recolourDocument();
    }
}

void NVLSourceSyntaxHighlighter::setColors(const Colors& colors)
{
    m_colors = colors;
    // One format object per kind, shared by every run: the highlighter compares the formats of
    // neighbouring characters, which is a pointer comparison for shared ones (colour-full).
    const auto make = [](const QColor& color) {
        QTextCharFormat format;
        format.setForeground(color);
        return format;
    };
    m_formats[int(SourceColoring::Kind::Text)] = make(colors.text);
    m_formats[int(SourceColoring::Kind::Tag)] = make(colors.tags);
    m_formats[int(SourceColoring::Kind::Attribute)] = make(colors.attributes);
    m_formats[int(SourceColoring::Kind::Value)] = make(colors.values);
    updateMisspeltFormats();
    recolourDocument();
}

void NVLSourceSyntaxHighlighter::updateMisspeltFormats()
{
    for (std::size_t kind = 0; kind < m_formats.size(); ++kind) {
        // Text characters keep no colour of their own, misspelt or not.
        QTextCharFormat underlined =
            kind == std::size_t(SourceColoring::Kind::Text) ? QTextCharFormat() : m_formats[kind];
        underlined.setUnderlineStyle(QTextCharFormat::SpellCheckUnderline);
        underlined.setUnderlineColor(Qt::red);
        m_misspeltFormats[kind] = underlined;
    }
}

void NVLSourceSyntaxHighlighter::setChecksSpelling(bool checks, std::shared_ptr<nvl::SpellChecker> checker)
{
    const bool before = checksSpelling();
    m_checksSpelling = checks;
    m_spellChecker = std::move(checker);
    if (before != checksSpelling() || checksSpelling()) {
        recolourDocument();
    }
}

QList<SourceColoring::Range> NVLSourceSyntaxHighlighter::misspelledWords(QStringView text,
                                                                         const QList<SourceColoring::Range>& markup)
{
    QList<SourceColoring::Range> marked;
    const QList<nvl::SpellChecker::Range> words = m_spellChecker->misspelledWords(text.toString());
    for (const nvl::SpellChecker::Range& word : words) {
        // Tags, attribute values and Markdown addresses are never checked.
        const bool inMarkup = std::any_of(markup.begin(), markup.end(), [&word](const SourceColoring::Range& range) {
            return word.location < range.location + range.length && range.location < word.location + word.length;
        });
        if (!inMarkup) {
            marked.append({word.location, word.length});
        }
    }
    return marked;
}

QList<QTextLayout::FormatRange> NVLSourceSyntaxHighlighter::describeBlock(QTextBlock block, QStringView text,
                                                                          const SourceColoring::BlockColoring& coloring)
{
    QList<SourceColoring::Range> misspelled =
        checksSpelling() ? misspelledWords(text, coloring.markup) : QList<SourceColoring::Range>();
    // The block's data is kept and refilled: most blocks are coloured again many times. A block
    // of plain text that has none gets none.
    auto* data = dynamic_cast<NVLSourceBlockData*>(block.userData());
    if (data == nullptr) {
        if (coloring.runs.isEmpty() && coloring.markup.isEmpty() && coloring.markdownImages.isEmpty() &&
            coloring.markdownLinks.isEmpty() && misspelled.isEmpty()) {
            return {};
        }
        data = new NVLSourceBlockData;
        block.setUserData(data);
    }
    data->markup = coloring.markup;
    data->markdownImages = coloring.markdownImages;
    data->markdownLinks = coloring.markdownLinks;
    data->misspelled = std::move(misspelled);
    const QList<QTextLayout::FormatRange> ranges = formatRanges(text.size(), coloring, data->misspelled);
    data->formatted = !ranges.isEmpty();
    return ranges;
}

QList<QTextLayout::FormatRange>
NVLSourceSyntaxHighlighter::formatRanges(qsizetype length, const SourceColoring::BlockColoring& coloring,
                                         const QList<SourceColoring::Range>& misspelled) const
{
    QList<QTextLayout::FormatRange> ranges;
    // Colouring off: every character as text, so only misspelt words get a format.
    const QList<SourceColoring::Run> noRuns;
    const QList<SourceColoring::Run>& runs = m_enabled ? coloring.runs : noRuns;
    if (misspelled.isEmpty()) {
        // The text colour is the editor's palette's: text characters keep no format.
        ranges.reserve(runs.size());
        for (const SourceColoring::Run& run : runs) {
            ranges.append({int(run.location), int(run.length), m_formats[int(run.kind)]});
        }
        return ranges;
    }
    // Misspelt words are underlined in the colour of each of their characters.
    QList<std::pair<SourceColoring::Kind, bool>> characters(length, {SourceColoring::Kind::Text, false});
    for (const SourceColoring::Run& run : runs) {
        for (qsizetype index = run.location; index < run.location + run.length; ++index) {
            characters[index].first = run.kind;
        }
    }
    for (const SourceColoring::Range& word : misspelled) {
        for (qsizetype index = word.location; index < word.location + word.length; ++index) {
            characters[index].second = true;
        }
    }
    for (qsizetype index = 0; index < characters.size();) {
        const auto character = characters[index];
        qsizetype end = index + 1;
        while (end < characters.size() && characters[end] == character) {
            ++end;
        }
        if (character.second) {
            ranges.append({int(index), int(end - index), m_misspeltFormats[int(character.first)]});
        } else if (character.first != SourceColoring::Kind::Text) {
            ranges.append({int(index), int(end - index), m_formats[int(character.first)]});
        }
        index = end;
    }
    return ranges;
}

void NVLSourceSyntaxHighlighter::highlightBlock(const QString& text)
{
    const QTextBlock block = currentBlock();
    const SourceColoring::BlockColoring coloring =
        SourceColoring::colourBlock(text, previousBlockState(), block.next().isValid(), m_useMarkdown);
    // The state goes on to the next block even while the colours are off, so that turning them
    // on again starts from exact states.
    setCurrentBlockState(coloring.stateOut);
    for (const QTextLayout::FormatRange& range : describeBlock(block, text, coloring)) {
        setFormat(range.start, range.length, range.format);
    }
}

void NVLSourceSyntaxHighlighter::recolourDocument()
{
    QTextDocument* text = document();
    if (text == nullptr) {
        return;
    }
    // Each block's formats go straight to its layout and the document hears of the change once:
    // the editor lays out the blocks it shows when it shows them. Qt's own pass lays out every
    // block it colours, one at a time. The blocks are read from one copy of the text.
    const QString whole = text->toRawText();
    int state = SourceColoring::InitialState;
    qsizetype position = 0;
    bool changed = false;
    QTextBlock next;
    for (QTextBlock block = text->begin(); block.isValid(); block = next) {
        const int length = block.length();
        const QStringView blockText = QStringView(whole).mid(position, length - 1);
        position += length;
        next = block.next();
        const SourceColoring::BlockColoring coloring =
            SourceColoring::colourBlock(blockText, state, next.isValid(), m_useMarkdown);
        block.setUserState(coloring.stateOut);
        state = coloring.stateOut;
        const auto* data = dynamic_cast<const NVLSourceBlockData*>(block.userData());
        const bool wasFormatted = data != nullptr && data->formatted;
        const QList<QTextLayout::FormatRange> ranges = describeBlock(block, blockText, coloring);
        if (ranges.isEmpty() && !wasFormatted) {
            continue;
        }
        QTextLayout* layout = block.layout();
        if (!layout->preeditAreaText().isEmpty()) {
            // Text being composed in an input method: Qt's own colouring keeps it apart.
            rehighlightBlock(block);
            state = block.userState();
            continue;
        }
        layout->setFormats(ranges);
        changed = true;
    }
    if (changed) {
        text->markContentsDirty(0, text->characterCount());
    }
}

std::optional<std::pair<int, int>> NVLSourceSyntaxHighlighter::misspelledWordAt(int position) const
{
    if (document() == nullptr || !checksSpelling()) {
        return std::nullopt;
    }
    const QTextBlock block = document()->findBlock(position);
    const auto* data = dynamic_cast<const NVLSourceBlockData*>(block.userData());
    if (data == nullptr) {
        return std::nullopt;
    }
    const int offset = position - block.position();
    for (const SourceColoring::Range& word : data->misspelled) {
        if (offset >= word.location && offset <= word.location + word.length) {
            return std::pair<int, int>(block.position() + int(word.location), int(word.length));
        }
    }
    return std::nullopt;
}
