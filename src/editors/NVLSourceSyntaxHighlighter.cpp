#include "editors/NVLSourceSyntaxHighlighter.h"

#include "platform/spelling/SpellChecker.h"

#include <QTextDocument>

#include <algorithm>

NVLSourceSyntaxHighlighter::NVLSourceSyntaxHighlighter(QTextDocument* document) : QSyntaxHighlighter(document)
{
}

void NVLSourceSyntaxHighlighter::setEnabled(bool enabled)
{
    if (m_enabled != enabled) {
        m_enabled = enabled;
        rehighlight();
    }
}

void NVLSourceSyntaxHighlighter::setUseMarkdown(bool useMarkdown)
{
    if (m_useMarkdown != useMarkdown) {
        m_useMarkdown = useMarkdown;
        rehighlight();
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
    rehighlight();
}

void NVLSourceSyntaxHighlighter::setChecksSpelling(bool checks, std::shared_ptr<nvl::SpellChecker> checker)
{
    const bool before = checksSpelling();
    m_checksSpelling = checks;
    m_spellChecker = std::move(checker);
    if (before != checksSpelling() || checksSpelling()) {
        rehighlight();
    }
}

QList<SourceColoring::Range> NVLSourceSyntaxHighlighter::markMisspelledWords(const QString& text,
                                                                             const QList<SourceColoring::Range>& markup)
{
    QList<SourceColoring::Range> marked;
    const QList<nvl::SpellChecker::Range> words = m_spellChecker->misspelledWords(text);
    for (const nvl::SpellChecker::Range& word : words) {
        // Tags, attribute values and Markdown addresses are never checked.
        const bool inMarkup = std::any_of(markup.begin(), markup.end(), [&word](const SourceColoring::Range& range) {
            return word.location < range.location + range.length && range.location < word.location + word.length;
        });
        if (inMarkup) {
            continue;
        }
        marked.append({word.location, word.length});
        for (qsizetype position = word.location; position < word.location + word.length; ++position) {
            QTextCharFormat underlined = format(int(position));
            underlined.setUnderlineStyle(QTextCharFormat::SpellCheckUnderline);
            underlined.setUnderlineColor(Qt::red);
            setFormat(int(position), 1, underlined);
        }
    }
    return marked;
}

void NVLSourceSyntaxHighlighter::highlightBlock(const QString& text)
{
    const bool hasNextBlock = currentBlock().next().isValid();
    const SourceColoring::BlockColoring coloring =
        SourceColoring::colourBlock(text, previousBlockState(), hasNextBlock, m_useMarkdown);
    // The block's data is kept and refilled: most blocks are coloured again many times.
    auto* data = dynamic_cast<NVLSourceBlockData*>(currentBlockUserData());
    if (data == nullptr) {
        data = new NVLSourceBlockData;
        setCurrentBlockUserData(data);
    }
    data->markup = coloring.markup;
    data->markdownImages = coloring.markdownImages;
    data->markdownLinks = coloring.markdownLinks;
    data->misspelled.clear();
    // The state goes on to the next block even while the colours are off, so that turning them
    // on again starts from exact states.
    setCurrentBlockState(coloring.stateOut);
    if (m_enabled) {
        colour(text, coloring);
    }
    if (checksSpelling()) {
        data->misspelled = markMisspelledWords(text, coloring.markup);
    }
}

void NVLSourceSyntaxHighlighter::colour(const QString& text, const SourceColoring::BlockColoring& coloring)
{
    // The text colour is the editor's palette's: text characters keep no format.
    Q_UNUSED(text);
    for (const SourceColoring::Run& run : coloring.runs) {
        setFormat(int(run.location), int(run.length), m_formats[int(run.kind)]);
    }
}
