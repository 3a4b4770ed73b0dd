#pragma once

#include "editorscore/SourceColoring.h"

#include <QColor>
#include <QSyntaxHighlighter>
#include <QTextBlockUserData>

#include <array>
#include <memory>

namespace nvl {
class SpellChecker;
}

// What the colouring learnt of one block: the markup spelling skips and the Markdown images and
// links a double click selects.
class NVLSourceBlockData final : public QTextBlockUserData {
public:
    QList<SourceColoring::Range> markup;
    QList<SourceColoring::Range> markdownImages;
    QList<SourceColoring::Range> markdownLinks;
    // The misspelt words outside the markup, while spelling is checked.
    QList<SourceColoring::Range> misspelled;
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

protected:
    void highlightBlock(const QString& text) override;

private:
    void colour(const QString& text, const SourceColoring::BlockColoring& coloring);
    QList<SourceColoring::Range> markMisspelledWords(const QString& text, const QList<SourceColoring::Range>& markup);

    bool m_enabled = false;
    bool m_checksSpelling = false;
    std::shared_ptr<nvl::SpellChecker> m_spellChecker;
    bool m_useMarkdown = false;
    Colors m_colors;
    // By SourceColoring::Kind.
    std::array<QTextCharFormat, 4> m_formats;
};
