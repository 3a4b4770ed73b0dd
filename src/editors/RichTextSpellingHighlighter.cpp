/*
 * Underlines misspelt words while the editor lays out its text. For each block highlightBlock asks
 * misspelledWords, which runs the checker over the block's text and drops the words that touch a
 * link or an image. Without a checker nothing is underlined.
 */
#include "editors/RichTextSpellingHighlighter.h"

#include "platform/spelling/SpellChecker.h"

#include <QTextBlock>

RichTextSpellingHighlighter::RichTextSpellingHighlighter(QObject* parent) : QSyntaxHighlighter(parent)
{
}

void RichTextSpellingHighlighter::setSpellChecker(std::shared_ptr<nvl::SpellChecker> checker)
{
    if (checker == m_checker) {
        return;
    }
    m_checker = std::move(checker);
    // Runs for a null checker too, which clears the underlines already drawn.
    rehighlight();
}

namespace {

// The runs of a block that are no prose: links and object characters.
QList<std::pair<int, int>> excludedRuns(const QTextBlock& block)
{
    QList<std::pair<int, int>> runs;
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        const QTextCharFormat format = fragment.charFormat();
        if (format.isAnchor() || format.isImageFormat()) {
            // Fragment positions count from the start of the document, the checker's ranges from
            // the start of the block: in a block at 120 a link at 126 becomes start 6.
            runs.append({fragment.position() - block.position(), fragment.length()});
        }
    }
    return runs;
}

bool overlaps(const QList<std::pair<int, int>>& runs, int start, int length)
{
    return std::any_of(runs.begin(), runs.end(), [&](const std::pair<int, int>& run) {
        // Ends are exclusive: for a run (5, 4) a word starting at 9 does not overlap, one starting
        // at 8 does.
        return start < run.first + run.second && run.first < start + length;
    });
}

} // namespace

QList<std::pair<int, int>> RichTextSpellingHighlighter::misspelledWords(const QTextBlock& block) const
{
    QList<std::pair<int, int>> words;
    if (!m_checker) {
        return words;
    }
    const QList<std::pair<int, int>> excluded = excludedRuns(block);
    const QString text = block.text();
    for (const nvl::SpellChecker::Range& range : m_checker->misspelledWords(text)) {
        if (!overlaps(excluded, int(range.location), int(range.length))) {
            words.append({int(range.location), int(range.length)});
        }
    }
    return words;
}

void RichTextSpellingHighlighter::highlightBlock(const QString& text)
{
    Q_UNUSED(text);
    // The block is needed rather than its text alone, because links and images show only in its
    // formats.
    const QTextBlock block = currentBlock();
    if (!m_checker) {
        return;
    }
    QTextCharFormat misspelt;
    misspelt.setUnderlineStyle(QTextCharFormat::SpellCheckUnderline);
    misspelt.setUnderlineColor(QColor(0xd0, 0x20, 0x20));
    for (const std::pair<int, int>& word : misspelledWords(block)) {
        setFormat(word.first, word.second, misspelt);
    }
}
