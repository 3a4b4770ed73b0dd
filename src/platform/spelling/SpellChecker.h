#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <memory>

namespace nvl {

// Spelling through Enchant 2 and the installed dictionaries (hunspell's on Debian): which words
// of a text are misspelt, what to write instead, and the words the person taught it. Learnt words
// go to Enchant's personal word list and stay; ignored ones last as long as the checker. Used on
// the GUI thread.
class SpellChecker final {
public:
    struct Range {
        qsizetype location = 0;
        qsizetype length = 0;
        bool operator==(const Range&) const = default;
    };

    // The checker of the desktop's language where a dictionary for it is installed, else of
    // English (US); one checker per language, shared by every editor. Null when no dictionary is
    // installed at all.
    static std::shared_ptr<SpellChecker> forDesktopLanguage();
    static std::shared_ptr<SpellChecker> forLanguage(const QString& language);
    // The dictionary tag the desktop's language asks for first ("en_GB").
    static QString desktopLanguage();

    ~SpellChecker();
    SpellChecker(const SpellChecker&) = delete;
    SpellChecker& operator=(const SpellChecker&) = delete;

    QString language() const { return m_language; }
    // The misspelt words of the text, by the Unicode word boundaries; words with digits and
    // single letters are never misspelt.
    QList<Range> misspelledWords(QStringView text) const;
    bool isCorrect(QStringView word) const;
    QStringList suggestions(QStringView word) const;
    // Into the personal word list, for good.
    void learnWord(const QString& word);
    // Accepted until the checker goes.
    void ignoreWord(const QString& word);

private:
    struct Handles;
    SpellChecker(std::unique_ptr<Handles> handles, QString language);

    std::unique_ptr<Handles> m_handles;
    QString m_language;
    // The answers so far: Enchant looks at the personal word list's files on every check, and
    // colouring a long description checks the same words again and again (mode-switch).
    mutable QHash<QString, bool> m_answers;
    static constexpr qsizetype MaximumAnswers = 200000;
};

} // namespace nvl
