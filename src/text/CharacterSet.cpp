/*
 * Builds sets of code points on top of ICU. Each factory fills a private, still modifiable set,
 * passes it through frozen() and wraps the result, so copies of a CharacterSet can share one ICU
 * object. Operations that combine sets work on a thawed copy and leave their operands alone. The
 * named sets are function-local statics, which C++ initialises once even when several threads ask
 * first.
 */
#include "text/CharacterSet.h"

#include <unicode/uniset.h>

namespace nvl {

namespace {

// Takes sole ownership, so no modifiable pointer to the set remains with the caller once it is
// frozen and shared.
std::shared_ptr<const icu::UnicodeSet> frozen(std::unique_ptr<icu::UnicodeSet> set)
{
    set->freeze();
    return std::shared_ptr<const icu::UnicodeSet>(std::move(set));
}

// One shared instance gives default-constructed sets a real ICU object, so contains() and the
// others need no null check for them.
const std::shared_ptr<const icu::UnicodeSet>& emptySet()
{
    static const std::shared_ptr<const icu::UnicodeSet> empty = frozen(std::make_unique<icu::UnicodeSet>());
    return empty;
}

} // namespace

CharacterSet::CharacterSet() : m_set(emptySet())
{
}

CharacterSet::CharacterSet(std::shared_ptr<const icu::UnicodeSet> set) : m_set(std::move(set))
{
}

CharacterSet CharacterSet::fromPattern(const char16_t* pattern)
{
    UErrorCode status = U_ZERO_ERROR;
    auto set = std::make_unique<icu::UnicodeSet>(icu::UnicodeString(pattern), status);
    // The patterns are compiled in; a failure is a programming error, not a run-time condition.
    Q_ASSERT_X(U_SUCCESS(status), "CharacterSet", "invalid set pattern");
    // Reached where Q_ASSERT_X is compiled out: a bad pattern then yields the empty set.
    if (U_FAILURE(status)) {
        return CharacterSet();
    }
    return CharacterSet(frozen(std::move(set)));
}

CharacterSet CharacterSet::withCharactersInString(const QString& characters)
{
    auto set = std::make_unique<icu::UnicodeSet>();
    // Code point by code point, so that a surrogate pair adds one character; a lone surrogate adds itself.
    const auto units = reinterpret_cast<const char16_t*>(characters.utf16());
    // This UnicodeString borrows the QString's buffer without copying; false says that the text
    // need not be null-terminated. The borrowed buffer only has to last for this call.
    set->addAll(icu::UnicodeString(false, units, int32_t(characters.size())));
    return CharacterSet(frozen(std::move(set)));
}

CharacterSet CharacterSet::withRange(char32_t first, char32_t count)
{
    auto set = std::make_unique<icu::UnicodeSet>();
    if (count > 0 && first <= 0x10FFFF) {
        // The end is inclusive and limited to the last code point: first 0x10FFFE with count 10
        // reaches 0x110007 and is cut to 0x10FFFF. A count of 0 skips this and leaves the set
        // empty.
        const char32_t last = std::min<char32_t>(0x10FFFF, first + count - 1);
        set->add(UChar32(first), UChar32(last));
    }
    return CharacterSet(frozen(std::move(set)));
}

const CharacterSet& CharacterSet::whitespace()
{
    // The tab is a control character (Cc), not a space separator, so it has to be named besides
    // Zs.
    static const CharacterSet set = fromPattern(u"[\\p{Zs}\\u0009]");
    return set;
}

const CharacterSet& CharacterSet::newlines()
{
    static const CharacterSet set = fromPattern(u"[\\u000A-\\u000D\\u0085\\u2028\\u2029]");
    return set;
}

const CharacterSet& CharacterSet::whitespaceAndNewlines()
{
    // Includes U+0009: the whitespace set must be part of it, or trimming would leave tabs behind.
    static const CharacterSet set = fromPattern(u"[\\p{Z}\\u0009-\\u000D\\u0085]");
    return set;
}

const CharacterSet& CharacterSet::controlCharacters()
{
    static const CharacterSet set = fromPattern(u"[\\p{Cc}\\p{Cf}]");
    return set;
}

const CharacterSet& CharacterSet::illegalCharacters()
{
    // Age=3.2 holds every code point assigned in Unicode 3.2 or earlier.
    static const CharacterSet set = fromPattern(u"[[\\p{Noncharacter_Code_Point}][\\P{Age=3.2}]]");
    return set;
}

const CharacterSet& CharacterSet::punctuation()
{
    // Symbols are a separate category: "_" and "-" are in this set, "$" and "+" are not.
    static const CharacterSet set = fromPattern(u"[\\p{P}]");
    return set;
}

const CharacterSet& CharacterSet::alphanumerics()
{
    static const CharacterSet set = fromPattern(u"[\\p{L}\\p{M}\\p{N}]");
    return set;
}

const CharacterSet& CharacterSet::letters()
{
    // Marks are included so that a decomposed letter stays whole: "e" followed by U+0301 is in the
    // set with both code points.
    static const CharacterSet set = fromPattern(u"[\\p{L}\\p{M}]");
    return set;
}

bool CharacterSet::contains(char32_t codePoint) const
{
    // The bound is tested before the cast, as UChar32 is signed and ICU expects a value within the
    // Unicode range.
    return codePoint <= 0x10FFFF && m_set->contains(UChar32(codePoint));
}

bool CharacterSet::isEmpty() const
{
    return m_set->isEmpty();
}

CharacterSet CharacterSet::united(const CharacterSet& other) const
{
    // A frozen set cannot be changed, so the union is made in a thawed copy, which the caller of
    // cloneAsThawed owns.
    std::unique_ptr<icu::UnicodeSet> set(m_set->cloneAsThawed());
    set->addAll(*other.m_set);
    return CharacterSet(frozen(std::move(set)));
}

CharacterSet CharacterSet::inverted() const
{
    std::unique_ptr<icu::UnicodeSet> set(m_set->cloneAsThawed());
    // The complement covers U+0000 to U+10FFFF, so inverting the empty set gives every code point,
    // unassigned ones included.
    set->complement();
    return CharacterSet(frozen(std::move(set)));
}

} // namespace nvl
