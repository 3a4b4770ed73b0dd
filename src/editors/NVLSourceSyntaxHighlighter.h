#pragma once

#include <optional>
#include <utility>

#include "editorscore/SourceColoring.h"

#include <QColor>
#include <QSyntaxHighlighter>
#include <QTextBlockUserData>
#include <QTextLayout>

#include <array>
#include <memory>

namespace nvl {
class SpellChecker;
}

// What the colouring learnt of one block: the markup spelling skips and the Markdown images and
// links a double click selects. A block of plain text that was never coloured has none.
class NVLSourceBlockData final : public QTextBlockUserData {
public:
    QList<SourceColoring::Range> markup;
    QList<SourceColoring::Range> markdownImages;
    QList<SourceColoring::Range> markdownLinks;
    // The misspelt words outside the markup, while spelling is checked.
    QList<SourceColoring::Range> misspelled;
    // The block's layout holds formats of the colouring.
    bool formatted = false;
};

// Colours the source editor's HTML (and Markdown) block by block through the layout, so colours
// never enter the document, its undo or its text; underlines the misspelt words outside the
// markup the same way, checking only the blocks that change.
class NVLSourceSyntaxHighlighter final : public QSyntaxHighlighter {
    Q_OBJECT

public:
    struct Colors {
        QColor text; // shown by the editor through its palette: text characters keep no format
        QColor tags;
        QColor attributes;
        QColor values;
    };

    explicit NVLSourceSyntaxHighlighter(QTextDocument* document);

    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled);
    bool useMarkdown() const { return m_useMarkdown; }
    void setUseMarkdown(bool useMarkdown);
    const Colors& colors() const { return m_colors; }
    void setColors(const Colors& colors);
    // Continuous spelling through the checker (none: nothing is marked).
    bool checksSpelling() const { return m_checksSpelling && m_spellChecker != nullptr; }
    void setChecksSpelling(bool checks, std::shared_ptr<nvl::SpellChecker> checker);
    nvl::SpellChecker* spellChecker() const { return m_spellChecker.get(); }
    // The misspelt word (start, length in the document) that holds or ends at the position.
    std::optional<std::pair<int, int>> misspelledWordAt(int position) const;
    // Colours every block again from the first, as the settings stand (the text loaded, a
    // setting or the dictionary changed); edits keep colouring only the blocks they change.
    void recolourDocument();

protected:
    void highlightBlock(const QString& text) override;

private:
    // The block's markup, images, links and misspelt words into its data, and the formats
    // that show them.
    QList<QTextLayout::FormatRange> describeBlock(QTextBlock block, QStringView text,
                                                  const SourceColoring::BlockColoring& coloring);
    QList<QTextLayout::FormatRange> formatRanges(qsizetype length, const SourceColoring::BlockColoring& coloring,
                                                 const QList<SourceColoring::Range>& misspelled) const;
    QList<SourceColoring::Range> misspelledWords(QStringView text, const QList<SourceColoring::Range>& markup);
    // The underlined formats from the plain ones.
    void updateMisspeltFormats();

    bool m_enabled = false;
    bool m_checksSpelling = false;
    std::shared_ptr<nvl::SpellChecker> m_spellChecker;
    bool m_useMarkdown = false;
    Colors m_colors;
    // By SourceColoring::Kind, plain and underlined as misspelt.
    std::array<QTextCharFormat, 4> m_formats;
    std::array<QTextCharFormat, 4> m_misspeltFormats;
};
