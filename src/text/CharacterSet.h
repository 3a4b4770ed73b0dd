#pragma once

#include <QString>

#include <unicode/uversion.h>

#include <memory>

U_NAMESPACE_BEGIN
class UnicodeSet;
U_NAMESPACE_END

namespace nvl {

// An immutable set of Unicode code points, the stand-in for the platform's character set type. Backed by a
// frozen ICU set, so a set may be shared and queried from any thread. The named sets follow the Unicode
// definitions the string operations rely on and are built once per process.
class CharacterSet final {
public:
    // The empty set.
    CharacterSet();

    static CharacterSet withCharactersInString(const QString& characters);
    static CharacterSet withRange(char32_t first, char32_t count);

    // General category Zs and U+0009.
    static const CharacterSet& whitespace();
    // U+000A to U+000D, U+0085, U+2028, U+2029.
    static const CharacterSet& newlines();
    // General category Z, U+0009 to U+000D and U+0085.
    static const CharacterSet& whitespaceAndNewlines();
    // General categories Cc and Cf.
    static const CharacterSet& controlCharacters();
    // Noncharacters and the code points not assigned in Unicode 3.2.
    static const CharacterSet& illegalCharacters();
    // General category P.
    static const CharacterSet& punctuation();
    // General categories L, M and N.
    static const CharacterSet& alphanumerics();
    // General categories L and M.
    static const CharacterSet& letters();

    bool contains(char32_t codePoint) const;
    bool isEmpty() const;

    CharacterSet united(const CharacterSet& other) const;
    CharacterSet inverted() const;

private:
    explicit CharacterSet(std::shared_ptr<const icu::UnicodeSet> set);
    static CharacterSet fromPattern(const char16_t* pattern);

    std::shared_ptr<const icu::UnicodeSet> m_set;
};

} // namespace nvl
