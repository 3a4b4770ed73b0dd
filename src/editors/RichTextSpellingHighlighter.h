#pragma once

#include <QSyntaxHighlighter>

#include <memory>

namespace nvl {
class SpellChecker;
}

// What the rich editor draws over its text without changing the document (so the undo stack and
// the export never see it): misspelt words underlined. A link's text is never checked, so an
// address shown as its own text is never underlined.
class RichTextSpellingHighlighter final : public QSyntaxHighlighter {
    Q_OBJECT

public:
    // Owned by the editor, not by a document: the editor's imports replace its document.
    explicit RichTextSpellingHighlighter(QObject* parent);

    bool checksSpelling() const { return m_checker != nullptr; }
    void setSpellChecker(std::shared_ptr<nvl::SpellChecker> checker);
    nvl::SpellChecker* spellChecker() const { return m_checker.get(); }

    // The misspelt words of a block's text as (start, length) in the block, outside links and
    // images.
    QList<std::pair<int, int>> misspelledWords(const QTextBlock& block) const;

protected:
    void highlightBlock(const QString& text) override;

private:
    std::shared_ptr<nvl::SpellChecker> m_checker;
};
