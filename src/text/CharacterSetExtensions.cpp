/*
 * Combines the basic sets of CharacterSet into the ones that particular string operations need.
 * Each function builds its set in a local static on first call and then hands out a reference to
 * it, which callers may keep while the process runs normally.
 */
#include "text/CharacterSetExtensions.h"

using nvl::CharacterSet;

namespace CharacterSetExtensions {

const CharacterSet& whitespaceAndPunctuationSet()
{
    static const CharacterSet set = CharacterSet::whitespace().united(CharacterSet::punctuation());
    return set;
}

const CharacterSet& nullAndIllegalCharacterSet()
{
    // Start 0 with count 1 is U+0000 alone; it is an assigned control character, so
    // illegalCharacters() does not hold it.
    static const CharacterSet set = CharacterSet::illegalCharacters().united(CharacterSet::withRange(0, 1));
    return set;
}

const CharacterSet& xmlEncodedEntityCharacterSet()
{
    // The characters of the HTML 4 entity list outside ASCII, as published feeds have always encoded them.
    struct Range {
        // Start and length, not start and end: {0x00A0, 96} covers U+00A0 to U+00FF, and {0x0391,
        // 17} ends at U+03A1, leaving out the unassigned U+03A2.
        char32_t first;
        char32_t count;
    };
    static constexpr Range ranges[] = {
        {0x00A0, 96}, {0x0152, 2},  {0x0160, 2}, {0x0178, 1},  {0x02C6, 1}, {0x02DC, 1}, {0x2002, 2}, {0x2009, 1},
        {0x200C, 4},  {0x2013, 2},  {0x2018, 3}, {0x201C, 3},  {0x2020, 2}, {0x2030, 1}, {0x2039, 2}, {0x20AC, 1},
        {0x0191, 1},  {0x0391, 17}, {0x03A3, 7}, {0x03B1, 25}, {0x03D1, 2}, {0x2022, 1}, {0x2026, 1}, {0x2032, 2},
        {0x203E, 1},  {0x2044, 1},  {0x211A, 1}, {0x2111, 1},  {0x211C, 1}, {0x2122, 1}, {0x2136, 1}, {0x2190, 5},
        {0x21B5, 1},  {0x21D0, 5},  {0x2200, 1}, {0x2202, 2},  {0x2205, 1}, {0x2207, 3}, {0x220B, 1}, {0x220F, 1},
        {0x2211, 2},  {0x2217, 1},  {0x221A, 1}, {0x221D, 2},  {0x2220, 1}, {0x2227, 5}, {0x2234, 1}, {0x223C, 1},
        {0x2245, 1},  {0x2248, 1},  {0x2260, 2}, {0x2264, 2},  {0x2282, 3}, {0x2286, 2}, {0x2295, 1}, {0x2297, 1},
        {0x22A5, 1},  {0x22C5, 1},  {0x2308, 4}, {0x2329, 1},  {0x25CA, 1}, {0x2660, 1}, {0x2663, 1}, {0x2665, 2},
    };
    static const CharacterSet set = [] {
        CharacterSet result;
        // Each union creates a new frozen set, a cost paid only once because the lambda
        // initialises a static.
        for (const Range& range : ranges) {
            result = result.united(CharacterSet::withRange(range.first, range.count));
        }
        return result;
    }();
    return set;
}

const CharacterSet& validAmazonS3BucketNameSet()
{
    static const CharacterSet set =
        CharacterSet::alphanumerics().united(CharacterSet::withCharactersInString(QStringLiteral(".-")));
    return set;
}

} // namespace CharacterSetExtensions
