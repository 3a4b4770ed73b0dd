/*
 * Finds misspelt words, suggests replacements and records accepted ones through an Enchant
 * dictionary. A checker is obtained from the factories, which share one live instance per language
 * or return null when no dictionary can be opened, so the other methods rely on an open
 * dictionary. Scanning a text splits it at word boundaries, filters the pieces and asks for each
 * remaining word's verdict, which is cached. Teaching or ignoring a word changes the dictionary
 * and must also drop that word's cached verdict.
 */
#include "platform/spelling/SpellChecker.h"

#include <QHash>
#include <QLocale>
#include <QTextBoundaryFinder>

#include <enchant.h>

namespace nvl {

namespace {

struct BrokerDeleter {
    void operator()(EnchantBroker* broker) const { enchant_broker_free(broker); }
};

bool isCheckedWord(QStringView word)
{
    // Length counts UTF-16 units, so "a" is skipped while "4th" fails on its digit and "--" for
    // want of a letter.
    if (word.size() < 2) {
        return false;
    }
    bool hasLetter = false;
    for (const QChar character : word) {
        if (character.isDigit()) {
            return false;
        }
        hasLetter = hasLetter || character.isLetter();
    }
    return hasLetter;
}

} // namespace

// The dictionary belongs to the broker that issued it, so both are held together and released in a
// fixed order.
struct SpellChecker::Handles {
    std::unique_ptr<EnchantBroker, BrokerDeleter> broker;
    EnchantDict* dictionary = nullptr;

    ~Handles()
    {
        // This body runs before the members are destroyed, so the broker is still alive to take
        // its dictionary back.
        if (dictionary != nullptr) {
            enchant_broker_free_dict(broker.get(), dictionary);
        }
    }
};

SpellChecker::SpellChecker(std::unique_ptr<Handles> handles, QString language)
    : m_handles(std::move(handles)), m_language(std::move(language))
{
}

SpellChecker::~SpellChecker() = default;

QString SpellChecker::desktopLanguage()
{
    return QLocale::system().name();
}

std::shared_ptr<SpellChecker> SpellChecker::forLanguage(const QString& language)
{
    // A dictionary is large to load: the editors share one per language while any of them lives.
    static QHash<QString, std::weak_ptr<SpellChecker>> open;
    // The table holds weak references, so an entry whose checker has gone yields null here and is
    // replaced below. Failures are not stored; a later call tries again.
    if (std::shared_ptr<SpellChecker> existing = open.value(language).lock()) {
        return existing;
    }
    auto handles = std::make_unique<Handles>();
    handles->broker.reset(enchant_broker_init());
    if (!handles->broker) {
        return nullptr;
    }
    const QByteArray tag = language.toUtf8();
    if (language.isEmpty() || enchant_broker_dict_exists(handles->broker.get(), tag.constData()) == 0) {
        return nullptr;
    }
    handles->dictionary = enchant_broker_request_dict(handles->broker.get(), tag.constData());
    if (handles->dictionary == nullptr) {
        return nullptr;
    }
    std::shared_ptr<SpellChecker> checker(new SpellChecker(std::move(handles), language));
    open.insert(language, checker);
    return checker;
}

std::shared_ptr<SpellChecker> SpellChecker::forDesktopLanguage()
{
    const QString desktop = desktopLanguage();
    // For "de_AT" the order is "de_AT", "de", "en_US"; the first that opens wins.
    for (const QString& language : {desktop, desktop.section(QLatin1Char('_'), 0, 0), QStringLiteral("en_US")}) {
        if (std::shared_ptr<SpellChecker> checker = forLanguage(language)) {
            return checker;
        }
    }
    return nullptr;
}

bool SpellChecker::isCorrect(QStringView word) const
{
    const QString key = word.toString();
    if (const auto known = m_answers.constFind(key); known != m_answers.constEnd()) {
        return known.value();
    }
    const QByteArray bytes = key.toUtf8();
    // Enchant returns 0 for a word it accepts; a positive result (unknown) and a negative one
    // (error) both count as misspelt.
    const bool correct = enchant_dict_check(m_handles->dictionary, bytes.constData(), bytes.size()) == 0;
    // The cache is emptied whole at its limit, which bounds memory at the price of asking again.
    if (m_answers.size() >= MaximumAnswers) {
        m_answers.clear();
    }
    m_answers.insert(key, correct);
    return correct;
}

QList<SpellChecker::Range> SpellChecker::misspelledWords(QStringView text) const
{
    QList<Range> result;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Word, text.data(), int(text.size()));
    qsizetype start = -1;
    // The finder stands on the first boundary (0) before it moves.
    for (qsizetype position = finder.position(); position >= 0; position = finder.toNextBoundary()) {
        const QTextBoundaryFinder::BoundaryReasons reasons = finder.boundaryReasons();
        // One boundary can end a word and start the next, so the end is handled before start is
        // overwritten. In "teh cat" the boundary at 3 closes the word begun at 0, giving the range
        // {0, 3}.
        if (reasons.testFlag(QTextBoundaryFinder::EndOfItem) && start >= 0) {
            const QStringView word = text.mid(start, position - start);
            if (isCheckedWord(word) && !isCorrect(word)) {
                result.append({start, position - start});
            }
            start = -1;
        }
        if (reasons.testFlag(QTextBoundaryFinder::StartOfItem)) {
            start = position;
        }
    }
    return result;
}

QStringList SpellChecker::suggestions(QStringView word) const
{
    const QByteArray bytes = word.toUtf8();
    size_t count = 0;
    char** list = enchant_dict_suggest(m_handles->dictionary, bytes.constData(), bytes.size(), &count);
    QStringList result;
    for (size_t index = 0; index < count; ++index) {
        result.append(QString::fromUtf8(list[index]));
    }
    // The strings were copied into the result above, so Enchant's list can be released here.
    if (list != nullptr) {
        enchant_dict_free_string_list(m_handles->dictionary, list);
    }
    return result;
}

void SpellChecker::learnWord(const QString& word)
{
    const QByteArray bytes = word.toUtf8();
    enchant_dict_add(m_handles->dictionary, bytes.constData(), bytes.size());
    // Without this a cached "misspelt" answer would outlive the change to the dictionary.
    m_answers.remove(word);
}

void SpellChecker::ignoreWord(const QString& word)
{
    const QByteArray bytes = word.toUtf8();
    enchant_dict_add_to_session(m_handles->dictionary, bytes.constData(), bytes.size());
    m_answers.remove(word);
}

} // namespace nvl
