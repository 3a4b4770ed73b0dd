/*
 * Turns free text into file names, cleaned lines, comparison results and encoded forms, and
 * decodes some of these again. The unnamed namespace holds the scanners that the public functions
 * share: set-based ones step by code point, so that a surrogate pair is tested as one character,
 * while simple replacements step by code unit. StringExtensions functions return new text, whereas
 * those of MutableStringExtensions change their argument. File names pass through trimming,
 * replacement and shortening before they are tested against the disk, and online names also depend
 * on the style stored in the user defaults. Sets and tables kept between calls are constant
 * statics, built on first use.
 */
#include "text/StringExtensions.h"

#include "platform/foundation/UserDefaults.h"
#include "text/CharacterSetExtensions.h"
#include "text/StringReplacement.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QStringDecoder>

#include <unicode/coll.h>
#include <unicode/stsearch.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>
#include <cstring>

using nvl::CharacterSet;

namespace {

// The limits count UTF-16 code units, as QString::size() does, not bytes or visible characters.
constexpr qsizetype MaximumFileNameLength = 255;
constexpr qsizetype MaximumOnlineBaseNameLength = 50;
// How far generateFilenameTruncatingToPeriod looks for a line end, and the position from which it
// starts no further word.
constexpr qsizetype GeneratedFilenameScanLimit = 128;
constexpr char16_t Ellipsis = u'\u2026';
// U+FFFC is the object replacement character, which holds an attachment's place in the text.
constexpr char16_t AttachmentCharacter = u'\uFFFC';

// The code point at `index` and how many code units it takes; a lone surrogate stands for itself.
char32_t codePointAt(const QString& text, qsizetype index, qsizetype* unitCount)
{
    // The index must lie inside the text. Callers test this first and then advance by unitCount,
    // which is 1 or 2, so their loops always move on.
    const char16_t unit = text.at(index).unicode();
    if (QChar::isHighSurrogate(unit) && index + 1 < text.size() &&
        QChar::isLowSurrogate(text.at(index + 1).unicode())) {
        *unitCount = 2;
        return QChar::surrogateToUcs4(unit, text.at(index + 1).unicode());
    }
    *unitCount = 1;
    return unit;
}

// The code point that ends just before `end`.
char32_t codePointBefore(const QString& text, qsizetype end, qsizetype* unitCount)
{
    // `end` must be at least 1. The low half is met first when reading backwards, so the pair test
    // is the mirror of the one in codePointAt.
    const char16_t unit = text.at(end - 1).unicode();
    if (QChar::isLowSurrogate(unit) && end >= 2 && QChar::isHighSurrogate(text.at(end - 2).unicode())) {
        *unitCount = 2;
        return QChar::surrogateToUcs4(text.at(end - 2).unicode(), unit);
    }
    *unitCount = 1;
    return unit;
}

// The end of the run of set members that starts at `from`.
qsizetype skippingSet(const QString& text, const CharacterSet& set, qsizetype from = 0)
{
    qsizetype index = from;
    while (index < text.size()) {
        qsizetype units = 0;
        if (!set.contains(codePointAt(text, index, &units))) {
            break;
        }
        index += units;
    }
    return index;
}

// The start of the run of set members that ends the text, searched backwards but not below
// `floor`. It returns text.size() when the last character is not in the set.
qsizetype trailingStartInSet(const QString& text, const CharacterSet& set, qsizetype floor)
{
    qsizetype end = text.size();
    while (end > floor) {
        qsizetype units = 0;
        if (!set.contains(codePointBefore(text, end, &units))) {
            break;
        }
        end -= units;
    }
    return end;
}

QString trimmed(const QString& text, const CharacterSet& set)
{
    const qsizetype start = skippingSet(text, set);
    // Passing `start` as the floor keeps `end` from falling below it. For a text made only of set
    // members both equal its size, and the result is empty rather than a negative length.
    const qsizetype end = trailingStartInSet(text, set, start);
    return text.mid(start, end - start);
}

QString removingCharacters(const QString& text, const CharacterSet& set)
{
    QString result;
    result.reserve(text.size());
    for (qsizetype index = 0; index < text.size();) {
        qsizetype units = 0;
        if (!set.contains(codePointAt(text, index, &units))) {
            // The whole code point is copied, both halves of a pair together, so removal cannot
            // leave half a character behind.
            result.append(QStringView(text).mid(index, units));
        }
        index += units;
    }
    return result;
}

// Replaces every run of U+0020 by one space.
QString collapsingSpaces(const QString& text)
{
    QString result;
    result.reserve(text.size());
    for (const QChar character : text) {
        // Only U+0020 is compared, so callers turn tabs or line breaks into spaces beforehand if
        // those are to collapse too.
        if (character == u' ' && !result.isEmpty() && result.back() == u' ') {
            continue;
        }
        result.append(character);
    }
    return result;
}

// Every `before` replaced by `after` in one pass over the text. QString::replace moves the tail once per batch
// of matches, which grows with the square of the length on texts full of matches.
QString replacingAll(const QString& text, QChar before, QStringView after)
{
    QString result;
    result.reserve(text.size());
    for (const QChar character : text) {
        if (character == before) {
            result += after;
        } else {
            result += character;
        }
    }
    return result;
}

// The first `length` code units, one fewer when the cut would split a surrogate pair: names with half a
// character cannot be stored or uploaded.
QString truncated(const QString& text, qsizetype length)
{
    if (text.size() <= length) {
        return text;
    }
    // Reading at(length) is within bounds because the text is longer than `length` here. Example:
    // "a" followed by U+1F600 has three units, and a cut at 2 would fall inside the pair, so only
    // "a" is kept.
    if (length > 0 && text.at(length - 1).isHighSurrogate() && text.at(length).isLowSurrogate()) {
        --length;
    }
    return text.left(length);
}

// Base name and extension, split at the last "."; a name whose only "." is its first character has no
// extension.
std::pair<QString, QString> splitExtension(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    // Covers both -1 (no dot) and 0 (a leading dot), so ".profile" stays whole. "a.tar.gz" gives
    // "a.tar" and "gz", and "name." gives "name" with an empty extension.
    if (dot <= 0) {
        return {name, QString()};
    }
    return {name.left(dot), name.mid(dot + 1)};
}

// Whitespace, newlines and the ellipsis, so that "Notes…" becomes "Notes". The set is built once
// and shared by every call.
const CharacterSet& fileNameTrimSet()
{
    static const CharacterSet set =
        CharacterSet::whitespaceAndNewlines().united(CharacterSet::withCharactersInString(QString(Ellipsis)));
    return set;
}

// Removes combining marks after canonical decomposition, so that "é" becomes "e".
QString strippingDiacritics(const QString& text)
{
    const QString decomposed = text.normalized(QString::NormalizationForm_D);
    QString stripped;
    stripped.reserve(decomposed.size());
    for (qsizetype index = 0; index < decomposed.size();) {
        qsizetype units = 0;
        const char32_t codePoint = codePointAt(decomposed, index, &units);
        // Only non-spacing marks are dropped. Letters without a canonical decomposition, such as
        // "ø", stay as they are.
        if (QChar::category(codePoint) != QChar::Mark_NonSpacing) {
            stripped.append(QStringView(decomposed).mid(index, units));
        }
        index += units;
    }
    // Recomposing joins again what the decomposition split but the loop kept, such as Hangul
    // syllables.
    return stripped.normalized(QString::NormalizationForm_C);
}

// Full-width and half-width forms replaced by their ordinary counterparts.
QString foldingWidth(const QString& text)
{
    QString result;
    result.reserve(text.size());
    for (qsizetype index = 0; index < text.size();) {
        qsizetype units = 0;
        const char32_t codePoint = codePointAt(text, index, &units);
        const QChar::Decomposition tag = QChar::decompositionTag(codePoint);
        // Other compatibility forms, such as ligatures or superscripts, carry different tags and
        // are kept. Example: U+FF21, the full-width "A", becomes U+0041.
        if (tag == QChar::Wide || tag == QChar::Narrow) {
            result.append(QChar::decomposition(codePoint));
        } else {
            result.append(QStringView(text).mid(index, units));
        }
        index += units;
    }
    return result;
}

// Uses Unicode case folding from ICU, not lower-casing: "ß" folds to "ss", so the result may be
// longer than the input.
QString foldingCase(const QString& text)
{
    icu::UnicodeString folded(reinterpret_cast<const char16_t*>(text.utf16()), int32_t(text.size()));
    folded.foldCase();
    return QString(reinterpret_cast<const QChar*>(folded.getBuffer()), folded.length());
}

// The key under which two texts compare equal ignoring case, diacritics and width.
QString comparisonKey(const QString& text)
{
    return foldingCase(foldingWidth(strippingDiacritics(text)));
}

// True for anything that occupies the name: a file, a directory or a symbolic link, whether or not
// the link's target exists.
bool pathExists(const QString& path)
{
    const QFileInfo info(path);
    // A dangling symbolic link is an item too: writing under its name would follow it.
    return info.exists() || info.isSymLink();
}

// Puts the number before the extension: "report", "pdf" and 2 give "report 2.pdf". With an empty
// extension no dot is added.
QString numberedName(const QString& base, const QString& extension, qsizetype number)
{
    QString name = base + u' ' + QString::number(number);
    if (!extension.isEmpty()) {
        name += u'.' + extension;
    }
    return name;
}

// Finds the first ";" at or after `from`, remembering the last answer so that a text with many "&" and few
// ";" is still scanned once.
class SemicolonFinder final {
public:
    // Only a reference is kept, so the text must outlive the finder and stay unchanged while it is
    // used.
    explicit SemicolonFinder(const QString& text) : m_text(text) {}

    // -1 when no ";" follows.
    qsizetype find(qsizetype from)
    {
        // Starting at -2 forces the first search, whereas -1 is final: once no ";" follows, none
        // is looked for again. This holds only if `from` never decreases between calls, which the
        // decoding loop ensures.
        if (m_found != -1 && m_found < from) {
            m_found = m_text.indexOf(u';', from);
        }
        return m_found;
    }

private:
    const QString& m_text;
    qsizetype m_found = -2;
};

// The value of a run of ASCII digits, or -1 when the text is not one or names no Unicode scalar value.
qint64 decimalScalarValue(QStringView digits)
{
    if (digits.isEmpty()) {
        return -1;
    }
    qint64 value = 0;
    for (const QChar character : digits) {
        if (character < u'0' || character > u'9') {
            return -1;
        }
        value = value * 10 + (character.unicode() - u'0');
        // Checking after each digit stops long before `value` could overflow, however many digits
        // the text has. Leading zeros are harmless: "0038" gives 38.
        if (value > 0x10FFFF) {
            return -1;
        }
    }
    // Zero and the surrogate range are in numeric bounds but are refused, so a caller may hand
    // every other result to fromUcs4.
    if (value == 0 || (value >= 0xD800 && value <= 0xDFFF)) {
        return -1;
    }
    return value;
}

} // namespace

namespace StringExtensions {

// File and path names

QString stringSanitizedForFileName(const QString& name)
{
    // Trimming comes first, so that a dot behind leading spaces is seen as the first character by
    // the next test.
    QString result = trimmed(name, fileNameTrimSet());
    if (result.startsWith(u'.')) {
        // A leading dot would hide the file on Unix-like systems: ".profile" becomes "-profile".
        result[0] = u'-';
    }
    for (QChar& character : result) {
        // One unit replaces one unit, so the length is unchanged and the limit can be checked
        // afterwards. An inner tab turns into "-", while tabs at the ends were already trimmed.
        if (character == u'/' || character == u':' || character == u'~' || character == u'\t') {
            character = u'-';
        }
    }
    // Inner line breaks are removed, not replaced, so the words on both sides of a break are
    // joined.
    result = removingCharacters(result, CharacterSet::newlines());
    if (result.size() > MaximumFileNameLength) {
        const auto [base, extension] = splitExtension(result);
        if (extension.isEmpty()) {
            result = truncated(result, MaximumFileNameLength);
        } else if (extension.size() <= MaximumFileNameLength - 2) {
            // The dot and extension are reserved first and the base takes what is left. For a
            // 300-unit base with "pdf" that is 255 - 1 - 3 = 251 units, which makes 255 in all.
            result = truncated(base, MaximumFileNameLength - 1 - extension.size()) + u'.' + extension;
        } else {
            // An extension of more than 253 units leaves no room for a dot and at least one unit
            // of the base, so the extension is given up.
            result = truncated(base, MaximumFileNameLength);
        }
        // The cut can leave a space or an ellipsis at the end, which the first trim could not see.
        result = trimmed(result, fileNameTrimSet());
    }
    return result;
}

// Returns the sanitised name if it is free, otherwise the first free one of "name 1.ext", "name
// 2.ext" and so on. It only tests the directory and creates nothing, so the name is not reserved.
QString makeFilenameUniqueInDirectoryAtURL(const QString& name, const QUrl& directory)
{
    const QDir folder(directory.isLocalFile() ? directory.toLocalFile() : directory.path());
    // Sanitise before testing, so that the name returned is the one known to be free.
    const QString sanitized = stringSanitizedForFileName(name);
    if (!pathExists(folder.filePath(sanitized))) {
        return sanitized;
    }
    const auto [base, extension] = splitExtension(sanitized);
    for (qsizetype number = 1;; ++number) {
        // The suffix is one space plus the digits, so it grows from 2 to 3 units at number 10 and
        // the room for the base has to be worked out anew each time.
        const qsizetype suffixLength = 1 + QString::number(number).size();
        QString keptExtension = extension;
        // Keeps the numbered name within the limit too. With ".pdf" and number 1 the room is 255 -
        // 2 - 4 = 249, and 249 + 2 + 4 is 255 again.
        qsizetype room = MaximumFileNameLength - suffixLength - (extension.isEmpty() ? 0 : extension.size() + 1);
        // The extension leaves no unit for the base, so it is dropped and the base gets its space.
        if (room < 1) {
            keptExtension.clear();
            room = MaximumFileNameLength - suffixLength;
        }
        const QString candidate = numberedName(truncated(base, room), keptExtension, number);
        if (!pathExists(folder.filePath(candidate))) {
            return candidate;
        }
    }
}

// Unlike the URL variant, this neither sanitises nor shortens the name: the caller passes one that
// is already fit for the disk, with space left for a number.
QString makeFilenameUniqueInDirectory(const QString& name, const QString& directory)
{
    const QDir folder(directory);
    if (!pathExists(folder.filePath(name))) {
        return name;
    }
    const auto [base, extension] = splitExtension(name);
    for (qsizetype number = 1;; ++number) {
        const QString candidate = numberedName(base, extension, number);
        if (!pathExists(folder.filePath(candidate))) {
            return candidate;
        }
    }
}

// Styles 0 and 3 share "-", and 1 and 4 share "_"; the lower style of each pair also lower-cases
// the name in stringSanitizedForOnlineFileName. With another style the separator is empty, so
// spaces simply vanish.
QString onlineFilenameSeparator(int style)
{
    switch (style) {
    case 0:
    case 3:
        return QStringLiteral("-");
    case 1:
    case 4:
        return QStringLiteral("_");
    default:
        return QString();
    }
}

QString onlineFilenameSeparator()
{
    return onlineFilenameSeparator(generatedFilenameStyle());
}

QString stringSanitizedForOnlineFileName(const QString& name, int style)
{
    if (style == UnchangedFilenameStyle) {
        return name;
    }
    static const CharacterSet removedCharacters =
        CharacterSet::withCharactersInString(QStringLiteral("%~#'\"\u201D\u2019\u201C\u2018?&,`"));

    // Only the base goes through the removals below. The extension is put back as it was, apart
    // from the lower-casing at the end.
    const auto [originalBase, extension] = splitExtension(name);
    QString base = stringByRemovingControlAndIllegalCharacters(originalBase);
    base = removingCharacters(base, CharacterSet::newlines());
    // Accents go before the separators are inserted, so "Café Menu" becomes "Cafe-Menu" with style
    // 3 and "cafe-menu" with style 0.
    base = strippingDiacritics(base);
    base = removingCharacters(base, removedCharacters);
    // Each space gives its own separator. "Q & A" has lost its "&" by now and keeps two spaces, so
    // style 3 yields "Q--A".
    base = replacingAll(base, u' ', onlineFilenameSeparator(style));

    QString result = base;
    if (!extension.isEmpty()) {
        result += u'.' + extension;
    }
    // Split again because the parts may have moved: "a.b." had the base "a.b" and an empty
    // extension, but the rebuilt "a.b" has the base "a" and the extension "b".
    const auto [resultBase, resultExtension] = splitExtension(result);
    // The limit is for the base alone: 60 units followed by ".jpg" become 50 + 4 = 54.
    if (resultBase.size() > MaximumOnlineBaseNameLength) {
        result = truncated(resultBase, MaximumOnlineBaseNameLength);
        if (!resultExtension.isEmpty()) {
            result += u'.' + resultExtension;
        }
    }
    if (style == 0 || style == 1) {
        result = result.toLower();
    }
    return result;
}

QString stringSanitizedForOnlineFileName(const QString& name)
{
    return stringSanitizedForOnlineFileName(name, generatedFilenameStyle());
}

// Treats `base` as a directory and gives the way from it to `path`, comparing text only: links and
// ".." are not resolved. A path that is not absolute comes back unchanged, and equal paths give an
// empty string.
QString relativePathFromPath(const QString& base, const QString& path)
{
    if (!path.startsWith(u'/')) {
        return path;
    }
    if (path == base) {
        return QString();
    }
    QString target = path;
    if (target.size() > 1 && target.endsWith(u'/')) {
        target.chop(1);
    }
    const auto components = [](const QString& absolutePath) {
        // The root counts as a component of its own, so two absolute paths share at least that
        // one.
        QStringList list{QStringLiteral("/")};
        list += absolutePath.split(u'/', Qt::SkipEmptyParts);
        return list;
    };
    const QStringList baseComponents = base.startsWith(u'/') ? components(base) : base.split(u'/', Qt::SkipEmptyParts);
    const QStringList pathComponents = components(target);

    qsizetype common = 0;
    while (common < baseComponents.size() && common < pathComponents.size() &&
           (baseComponents.at(common) == u"/" || baseComponents.at(common) == pathComponents.at(common))) {
        ++common;
    }
    QStringList result;
    // One ".." for each base component that is not shared. From "/a/b" to "/a/c/d" the root and
    // "a" are common, "b" costs one step up, and the result is "../c/d".
    for (qsizetype index = common; index < baseComponents.size(); ++index) {
        result.append(QStringLiteral(".."));
    }
    result += pathComponents.mid(common);
    return result.join(u'/');
}

QString generateFilename(const QString& text)
{
    return generateFilenameTruncatingToPeriod(text, true);
}

// Takes the first line if it ends within the scan limit, otherwise whole words up to the limit or,
// if asked, up to the first period. "Hello world. More" gives "Hello world" when truncating to the
// period. The result may be empty when the text has nothing usable.
QString generateFilenameTruncatingToPeriod(const QString& text, bool truncateToPeriod)
{
    static const CharacterSet wordEndsWithinSentence =
        CharacterSet::whitespaceAndNewlines().united(CharacterSet::controlCharacters());
    static const CharacterSet wordEndsAtPeriod =
        wordEndsWithinSentence.united(CharacterSet::withCharactersInString(QStringLiteral(".")));
    static const CharacterSet lineEnds = CharacterSet::newlines().united(CharacterSet::controlCharacters());
    const CharacterSet& wordEnds = truncateToPeriod ? wordEndsAtPeriod : wordEndsWithinSentence;
    const CharacterSet& skipped = CharacterSet::whitespaceAndNewlines();

    // Trimming with the word ends also removes leading periods when they count as such. Otherwise
    // "...and so" would stop at its first character and give no name.
    const QString source = trimmed(stringWithoutAttachments(text), wordEnds);
    const qsizetype limit = std::min(source.size(), GeneratedFilenameScanLimit);

    qsizetype lineEnd = -1;
    for (qsizetype index = 0; index < limit;) {
        qsizetype units = 0;
        // A line end decides alone, and periods before it do not count: "v1.2 notes" followed by a
        // line break gives "v1.2 notes" in either mode.
        if (lineEnds.contains(codePointAt(source, index, &units))) {
            lineEnd = index;
            break;
        }
        index += units;
    }

    QString name;
    if (lineEnd >= 0) {
        name = source.left(lineEnd);
    } else {
        qsizetype position = 0;
        bool scannedWord = true;
        // The limit is tested only between words, so a word begun before it is taken whole and a
        // name can exceed 128 units. The sanitiser applies the final length limit.
        while (scannedWord && position < limit && position < source.size()) {
            position = skippingSet(source, skipped, position);
            const qsizetype wordStart = position;
            while (position < source.size()) {
                qsizetype units = 0;
                if (wordEnds.contains(codePointAt(source, position, &units))) {
                    break;
                }
                position += units;
            }
            // An empty word means that the scan stands on a word end which is not whitespace, such
            // as a period. Skipping cannot pass it, so the loop must stop.
            scannedWord = position > wordStart;
        }
        name = source.left(position);
    }
    return stringSanitizedForFileName(trimmed(name, CharacterSet::whitespaceAndNewlines()));
}

// Joins with exactly one "/" at each seam: "/a//" with "/b/", "" and "c" gives "/a/b/c". Empty
// components and those made only of slashes are skipped.
QString stringByAppendingPathComponents(const QString& path, const QStringList& components)
{
    QString result = path;
    for (const QString& component : components) {
        qsizetype start = 0;
        while (start < component.size() && component.at(start) == u'/') {
            ++start;
        }
        const QStringView piece = QStringView(component).mid(start);
        if (piece.isEmpty()) {
            continue;
        }
        // With an empty path the first piece starts the result without a slash, so the outcome
        // stays relative.
        if (result.isEmpty()) {
            result = piece.toString();
            continue;
        }
        // The size test preserves a lone "/", which is the root and serves as the separator
        // itself.
        while (result.size() > 1 && result.endsWith(u'/')) {
            result.chop(1);
        }
        if (!result.endsWith(u'/')) {
            result += u'/';
        }
        result += piece;
    }
    return result;
}

// Canonical decomposition: a precomposed "é" becomes "e" followed by U+0301, so the result may
// have more units than the path.
QString fileSystemRepresentationString(const QString& path)
{
    return path.normalized(QString::NormalizationForm_D);
}

QString fileDisplayName(const QString& path)
{
    // Cleaning drops a trailing slash, after which QFileInfo would see an empty file name: "/a/b/"
    // gives "b".
    QString cleaned = QDir::cleanPath(path);
    if (cleaned == u"/") {
        return cleaned;
    }
    return QFileInfo(cleaned).fileName();
}

bool isEqualToFilename(const QString& name, const QString& other)
{
    return isCaseInsensitiveEqualToString(name, other);
}

// Whitespace and newlines

QString stringByTrimmingWhitespace(const QString& text)
{
    return trimmed(text, CharacterSet::whitespaceAndNewlines());
}

QString stringByRemovingNewlines(const QString& text)
{
    QString result = text;
    for (QChar& character : result) {
        // Only CR and LF are handled here, whereas stringByRemovingNewlinesAndTabs takes the full
        // newline set and tabs. A CR LF pair becomes two spaces, which collapse into one.
        if (character == u'\n' || character == u'\r') {
            character = u' ';
        }
    }
    return trimmed(collapsingSpaces(result), CharacterSet::whitespace());
}

QString stringByRemovingNewlinesAndTabs(const QString& text)
{
    QString result = text;
    const CharacterSet& newlines = CharacterSet::newlines();
    for (QChar& character : result) {
        if (character == u'\t' || newlines.contains(character.unicode())) {
            character = u' ';
        }
    }
    return trimmed(collapsingSpaces(result), CharacterSet::whitespaceAndNewlines());
}

QString stringByStandardizingNewlines(const QString& text)
{
    // Same result as one left-to-right replace-all of "(\r\n)|(\n\r)|(\r)" by "\n".
    QString result;
    result.reserve(text.size());
    for (qsizetype index = 0; index < text.size(); ++index) {
        const QChar character = text.at(index);
        // Past the end `next` is a null character, which matches neither half of a pair, so a
        // final CR is handled as a single one.
        const QChar next = index + 1 < text.size() ? text.at(index + 1) : QChar();
        if ((character == u'\r' && next == u'\n') || (character == u'\n' && next == u'\r')) {
            result += u'\n';
            // Steps over the second half of the pair. Pairs are taken from the left, so LF CR LF
            // is one pair and one LF, which gives two line breaks.
            ++index;
        } else if (character == u'\r') {
            result += u'\n';
        } else {
            result += character;
        }
    }
    return result;
}

QString stringByRemovingCharactersInSet(const QString& text, const CharacterSet& set)
{
    return removingCharacters(text, set);
}

QString stringByRemovingControlAndIllegalCharacters(const QString& text)
{
    return removingCharacters(removingCharacters(text, CharacterSet::controlCharacters()),
                              CharacterSet::illegalCharacters());
}

QString stringWithoutAttachments(const QString& text)
{
    QString result = text;
    result.remove(QChar(AttachmentCharacter));
    return result;
}

// Terminators are left out of the lines. An empty text has no lines, but a terminator at the end
// opens a last empty one: "a\r\nb\n" gives "a", "b" and "".
QStringList componentsSeparatedByLineSeparators(const QString& text)
{
    QStringList lines;
    if (text.isEmpty()) {
        return lines;
    }
    const auto isTerminator = [](char16_t unit) {
        return unit == u'\n' || unit == u'\r' || unit == u'\u0085' || unit == u'\u2028' || unit == u'\u2029';
    };
    // Counted first: a text of nothing but line breaks would otherwise regrow the list many times.
    lines.reserve(1 + std::count_if(text.cbegin(), text.cend(), [&](QChar c) { return isTerminator(c.unicode()); }));
    qsizetype lineStart = 0;
    for (qsizetype index = 0; index < text.size(); ++index) {
        const char16_t unit = text.at(index).unicode();
        if (isTerminator(unit)) {
            lines.append(text.mid(lineStart, index - lineStart));
            if (unit == u'\r' && index + 1 < text.size() && text.at(index + 1) == u'\n') {
                // CR LF is one terminator. Without this step the LF would add an empty line after
                // each such pair.
                ++index;
            }
            lineStart = index + 1;
        }
    }
    lines.append(text.mid(lineStart));
    return lines;
}

// Comparison and search

bool isCaseInsensitiveEqualToString(const QString& text, const QString& other)
{
    if (text.compare(other, Qt::CaseInsensitive) == 0) {
        return true;
    }
    // ASCII text has no diacritics or width forms to fold, so the comparison above decided
    // (feedxml_bench: ratio read).
    if (QtPrivate::isAscii(text) && QtPrivate::isAscii(other)) {
        return false;
    }
    // Slow path for text with non-ASCII characters, where both keys are built in full. It makes
    // "É" equal to "e".
    return comparisonKey(text) == comparisonKey(other);
}

bool startsWith(const QString& text, const QString& prefix)
{
    if (prefix.size() > text.size()) {
        return false;
    }
    // The slice compared has as many code units as the prefix, and folding happens after the cut.
    return isCaseInsensitiveEqualToString(text.left(prefix.size()), prefix);
}

bool endsWith(const QString& text, const QString& suffix)
{
    if (suffix.size() > text.size()) {
        return false;
    }
    return isCaseInsensitiveEqualToString(text.right(suffix.size()), suffix);
}

// Folds case only, unlike startsWith and endsWith, so "Café" does not contain "cafe" here.
bool containsString(const QString& text, const QString& other)
{
    // An empty argument is found nowhere, as with the platform's search.
    return !other.isEmpty() && text.contains(other, Qt::CaseInsensitive);
}

int numberOfOccurencesOfString(const QString& text, const QString& other)
{
    if (other.isEmpty()) {
        return 0;
    }
    int count = 0;
    qsizetype from = 0;
    while (true) {
        const qsizetype found = text.indexOf(other, from);
        if (found < 0) {
            break;
        }
        ++count;
        from = found + other.size();
        if (text.size() - from < 2) {
            break;
        }
    }
    return count;
}

// Finds matches by the collation rules of the current locale, so a match may differ in length from
// `other`. Ranges are in UTF-16 units and in text order. If ICU cannot supply a collator or
// search, the list is empty.
QList<Range> localizedStandardRangesOfString(const QString& text, const QString& other)
{
    QList<Range> ranges;
    if (other.isEmpty() || other.size() >= text.size()) {
        return ranges;
    }
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale locale(QLocale().name().toLatin1().constData());
    std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(locale, status));
    if (U_FAILURE(status)) {
        return ranges;
    }
    // Primary strength: letters compare equal whatever their case and diacritics.
    collator->setStrength(icu::Collator::PRIMARY);
    // ICU's StringSearch works only with a rule-based collator.
    auto* ruleBased = dynamic_cast<icu::RuleBasedCollator*>(collator.get());
    if (!ruleBased) {
        return ranges;
    }
    const icu::UnicodeString pattern(reinterpret_cast<const char16_t*>(other.utf16()), int32_t(other.size()));
    const icu::UnicodeString target(reinterpret_cast<const char16_t*>(text.utf16()), int32_t(text.size()));
    icu::StringSearch search(pattern, target, ruleBased, nullptr, status);
    if (U_FAILURE(status)) {
        return ranges;
    }
    int32_t from = 0;
    while (true) {
        const int32_t found = search.following(from, status);
        if (U_FAILURE(status) || found == USEARCH_DONE) {
            break;
        }
        const int32_t length = search.getMatchedLength();
        ranges.append(Range{found, length});
        // Continuing after the match keeps the ranges from overlapping.
        from = found + length;
        if (text.size() - from <= other.size() || length == 0) {
            break;
        }
    }
    return ranges;
}

// A rough test on the first "@" alone: one unit before it and two after it suffice, so "a@bc"
// passes and "a@b" does not.
bool containsEmailAddress(const QString& text)
{
    const qsizetype at = text.indexOf(u'@');
    return at >= 1 && text.size() - at - 1 >= 2;
}

// Entities and escapes

const QHash<QString, QString>& entitiesDict()
{
    static const QHash<QString, QString> entities{
        {QStringLiteral("lt"), QStringLiteral("<")},    {QStringLiteral("gt"), QStringLiteral(">")},
        {QStringLiteral("quot"), QStringLiteral("\"")}, {QStringLiteral("amp"), QStringLiteral("&")},
        {QStringLiteral("apos"), QStringLiteral("'")},
    };
    return entities;
}

// The order in which names are tried. Each name must also be a key of entitiesDict, because the
// decoder dereferences the lookup without testing it.
const QStringList& entitiesOrder()
{
    static const QStringList order{QStringLiteral("lt"), QStringLiteral("gt"), QStringLiteral("quot"),
                                   QStringLiteral("apos"), QStringLiteral("amp")};
    return order;
}

// Encoding twice gives the same text as once, because entities already present are kept. Numeric
// references are not among the five, so "&#38;" becomes "&amp;#38;".
QString stringByEncodingEntities(const QString& text)
{
    QString result;
    result.reserve(text.size() + text.size() / 8);
    for (qsizetype index = 0; index < text.size(); ++index) {
        const QChar character = text.at(index);
        switch (character.unicode()) {
        case u'&': {
            // An "&" that already starts one of the five entities is kept with the entity. Every name is made
            // of letters only, so checking the text right after the "&" is the same as finding the next ";"
            // and checking what stands between.
            const QStringView rest = QStringView(text).mid(index + 1);
            bool isEntity = false;
            for (const QString& name : entitiesOrder()) {
                if (rest.startsWith(name) && rest.mid(name.size()).startsWith(u';')) {
                    result += u'&' + name + u';';
                    // Skips the name and the ";", and the loop's own step passes the "&". For
                    // "&lt;" at 0 the index goes to 3 and then to 4.
                    index += name.size() + 1;
                    isEntity = true;
                    break;
                }
            }
            if (!isEntity) {
                result += QStringLiteral("&amp;");
            }
            break;
        }
        case u'<':
            result += QStringLiteral("&lt;");
            break;
        case u'>':
            result += QStringLiteral("&gt;");
            break;
        case u'"':
            result += QStringLiteral("&quot;");
            break;
        case u'\'':
            result += QStringLiteral("&apos;");
            break;
        default:
            result += character;
        }
    }
    return result;
}

QString stringByDecodingEntities(const QString& text)
{
    // One replace-all pass per entity, in the table's order, ending with "amp". The five entity texts never
    // overlap and no replacement forms another one, so a single scan gives the same text ("&amp;lt;" still
    // becomes "&lt;").
    QString result;
    result.reserve(text.size());
    for (qsizetype index = 0; index < text.size(); ++index) {
        const QChar character = text.at(index);
        if (character == u'&') {
            const QStringView rest = QStringView(text).mid(index + 1);
            const QString* decoded = nullptr;
            for (const QString& name : entitiesOrder()) {
                if (rest.startsWith(name) && rest.mid(name.size()).startsWith(u';')) {
                    // The pointer stays valid because the table is a constant static.
                    decoded = &entitiesDict().find(name).value();
                    index += name.size() + 1;
                    break;
                }
            }
            if (decoded) {
                result += *decoded;
                continue;
            }
        }
        result += character;
    }
    return result;
}

QString stringByEncodingXMLEntities(const QString& text)
{
    const CharacterSet& encoded = CharacterSetExtensions::xmlEncodedEntityCharacterSet();
    QString result;
    result.reserve(text.size());
    for (const QChar character : text) {
        if (encoded.contains(character.unicode())) {
            // Pads the decimal number to at least four digits, so unit 38 would be written
            // "&#0038;". decimalScalarValue accepts the leading zeros on the way back.
            result += QStringLiteral("&#%1;").arg(character.unicode(), 4, 10, QLatin1Char('0'));
        } else {
            result += character;
        }
    }
    return result;
}

// Decodes decimal references only; "&#x41;" is left as it stands. `copied` marks the end of the
// text already written and `from` where to search next, so rejected references are copied later
// along with the ordinary text.
QString stringByDecodingXMLEntities(const QString& text)
{
    QString result;
    result.reserve(text.size());
    SemicolonFinder semicolons(text);
    qsizetype copied = 0;
    qsizetype from = 0;
    while (true) {
        const qsizetype start = text.indexOf(QLatin1StringView("&#"), from);
        if (start < 0) {
            break;
        }
        const qsizetype end = semicolons.find(start + 2);
        if (end < 0) {
            break;
        }
        const qint64 value = decimalScalarValue(QStringView(text).mid(start + 2, end - start - 2));
        if (value < 0) {
            // Not a reference to a character: keep the text and look on right after the "&#".
            from = start + 2;
            continue;
        }
        result += QStringView(text).mid(copied, start - copied);
        const char32_t codePoint = char32_t(value);
        result += QString::fromUcs4(&codePoint, 1);
        copied = from = end + 1;
    }
    // Copies the rest after the last decoded reference, or the whole text if there was none.
    result += QStringView(text).mid(copied);
    return result;
}

QString stringByEscapingBackslashes(const QString& text)
{
    return replacingAll(text, u'\\', u"\\\\");
}

QString stringByEscapingQuotes(const QString& text)
{
    // The first pass adds no double quote, so the second cannot touch its output. Existing
    // backslashes are not escaped; a caller who wants that too must run
    // stringByEscapingBackslashes first, or the ones added here are doubled.
    return replacingAll(replacingAll(text, u'\'', u"\\'"), u'"', u"\\\"");
}

// URL encodings

QString amazonS3QueryEncodedString(const QString& text)
{
    // Everything but letters, digits, "-", ".", "_" and "~" is encoded, including "/", which
    // becomes "%2F". The path variant exempts the slash so that it still separates segments.
    return QString::fromLatin1(text.toUtf8().toPercentEncoding());
}

QString amazonS3PathEncodedString(const QString& text)
{
    return QString::fromLatin1(text.toUtf8().toPercentEncoding("/"));
}

QString stringByPercentEncodingURLString(const QString& text)
{
    // Reserved characters and "%" may stand in a URL and are kept, so that an encoded URL stays as it is.
    static constexpr char allowed[] = "-._~:/?#[]@!$&'()*+,;=%";
    static constexpr char digits[] = "0123456789ABCDEF";
    // Encoding works on UTF-8 bytes, so "é" becomes "%C3%A9".
    const QByteArray bytes = text.toUtf8();
    QString result;
    result.reserve(bytes.size());
    for (const char byte : bytes) {
        const auto value = static_cast<unsigned char>(byte);
        if ((value >= 'a' && value <= 'z') || (value >= 'A' && value <= 'Z') || (value >= '0' && value <= '9') ||
            (value != 0 && std::strchr(allowed, value))) {
            result += QLatin1Char(byte);
        } else {
            result += u'%';
            result += QLatin1Char(digits[value >> 4]);
            result += QLatin1Char(digits[value & 0xF]);
        }
    }
    return result;
}

QString percentEncodedURLString(const QString& text)
{
    return stringByPercentEncodingURLString(text);
}

// Other operations

QString capitalizedKeyPath(const QString& keyPath)
{
    // codePointAt reads the first unit, so an empty key path has to leave before it.
    if (keyPath.isEmpty()) {
        return keyPath;
    }
    qsizetype units = 0;
    codePointAt(keyPath, 0, &units);
    // Only the first code point is raised, and the rest keeps its case: "name.first" gives
    // "Name.first".
    return keyPath.left(units).toUpper() + keyPath.mid(units);
}

QString stringByTruncatingMiddleWithMaxLength(const QString& text, qsizetype maxLength)
{
    if (text.size() <= maxLength) {
        return text;
    }
    const qsizetype half = std::max<qsizetype>(0, maxLength / 2);
    return text.left(half) + Ellipsis + text.right(half);
}

QString stringForTimeInterval(double seconds)
{
    // Far beyond any real interval; also keeps the conversions below defined.
    constexpr double longest = 1e15;
    // NaN and infinities count as zero, since converting them to an integer would be undefined.
    seconds = std::isfinite(seconds) ? std::clamp(seconds, -longest, longest) : 0.0;
    const auto format = [](const char* singular, const char* plural, qint64 count) {
        const QString key = QCoreApplication::translate("Localizable", count == 1 ? singular : plural);
        // The count replaces "%ld" after translation, so a translated text must keep that
        // placeholder to show the number.
        return QString(key).replace(QLatin1StringView("%ld"), QString::number(count));
    };
    // Only the largest non-zero unit is shown, rounded down: 7300 seconds give "2 hours
    // remaining".
    if (const auto days = qint64(std::floor(seconds / 86400)); days != 0) {
        return format("%ld day remaining", "%ld days remaining", days);
    }
    if (const auto hours = qint64(std::floor(seconds / 3600)); hours != 0) {
        return format("%ld hour remaining", "%ld hours remaining", hours);
    }
    if (const auto minutes = qint64(std::floor(seconds / 60)); minutes != 0) {
        return format("%ld minute remaining", "%ld minutes remaining", minutes);
    }
    // Seconds are rounded up, so 0.3 still shows as "1 second remaining".
    return format("%ld second remaining", "%ld seconds remaining", qint64(std::ceil(seconds)));
}

QString stringWithCString(const char* bytes, QStringConverter::Encoding encoding, qsizetype length)
{
    if (!bytes || length <= 0) {
        return QString();
    }
    const void* zero = std::memchr(bytes, 0, size_t(length));
    // Stops at the first zero byte within `length`, and memchr reads no further, so the buffer
    // need not be terminated.
    const qsizetype usable = zero ? static_cast<const char*>(zero) - bytes : length;
    QStringDecoder decoder(encoding);
    return decoder.decode(QByteArrayView(bytes, usable));
}

int generatedFilenameStyle()
{
    // Before the feed's defaults are registered the key answers nothing; its registered value is the style.
    const QString key = QString::fromUtf16(GeneratedFilenameStyleKey);
    const nvl::UserDefaults& defaults = nvl::UserDefaults::standardUserDefaults();
    // Style 0 is a real style, so a missing key has to be told apart from a stored 0.
    if (!defaults.value(key).isValid()) {
        return DefaultGeneratedFilenameStyle;
    }
    return int(defaults.integerForKey(key));
}

} // namespace StringExtensions

namespace MutableStringExtensions {

void appendLine(QString& text, const QString& line)
{
    text += line;
    text += u'\n';
}

void replaceCharactersInSet(QString& text, const CharacterSet& set, const QString& replacement)
{
    QString result;
    result.reserve(text.size());
    for (qsizetype index = 0; index < text.size();) {
        qsizetype units = 0;
        if (set.contains(codePointAt(text, index, &units))) {
            // The replacement is inserted once per member, not once per run, and is not scanned
            // again, so it may itself contain members of the set.
            result += replacement;
        } else {
            result += QStringView(text).mid(index, units);
        }
        index += units;
    }
    text = result;
}

void removeDuplicateConsecutiveOccurrencesOfString(QString& text, const QString& unit)
{
    if (unit.isEmpty()) {
        return;
    }
    // unit = root^power with root primitive. When root cannot overlap itself, every occurrence of root lies
    // inside a maximal run of whole roots, runs never merge, and repeated pair replacement leaves a run of k
    // roots with k roots when k < 2 * power and with power + k % power roots otherwise: one pass suffices.
    const auto smallestPeriod = [](QStringView word) {
        // Knuth-Morris-Pratt failure function: the longest proper border gives the smallest period.
        QList<qsizetype> border(word.size() + 1, 0);
        // The -1 marks that no shorter border is left to try; the step after the inner loop then
        // turns it into 0.
        border[0] = -1;
        qsizetype k = -1;
        for (qsizetype index = 0; index < word.size(); ++index) {
            while (k >= 0 && word[k] != word[index]) {
                k = border[k];
            }
            border[index + 1] = ++k;
        }
        // "abab" has the border "ab", so its period is 4 - 2 = 2. "aba" has the border "a" and the
        // period 2, which does not divide its length.
        return word.size() - border[word.size()];
    };
    const qsizetype period = smallestPeriod(unit);
    // A period makes a root only if it divides the length: "abab" is "ab" twice, while "aba" is
    // its own root with power 1.
    const qsizetype rootLength = unit.size() % period == 0 ? period : unit.size();
    const QStringView root = QStringView(unit).left(rootLength);
    const qsizetype power = unit.size() / rootLength;

    if (smallestPeriod(root) != root.size()) {
        // A root that overlaps itself: repeat single passes until nothing changes, as the rule states. Each pass
        // at least halves every run, so there are logarithmically many; each is one linear scan (QString::replace
        // would move the tail once per batch of matches).
        const QString pair = unit + unit;
        while (true) {
            QString next = nvl::replacingOccurrences(text, pair, unit);
            // A pair is longer than its replacement, so an unchanged size proves that nothing was
            // replaced.
            if (next.size() == text.size()) {
                return;
            }
            text = std::move(next);
        }
    }
    QString result;
    result.reserve(text.size());
    qsizetype index = 0;
    while (index < text.size()) {
        if (!QStringView(text).mid(index).startsWith(root)) {
            result += text.at(index);
            ++index;
            continue;
        }
        qsizetype runLength = 0;
        while (QStringView(text).mid(index).startsWith(root)) {
            index += root.size();
            ++runLength;
        }
        // With "abab" the power is 2: three "ab" stay three, while five become 2 + 5 % 2 = 3. With
        // power 1 a run of any length leaves one root.
        const qsizetype kept = runLength < 2 * power ? runLength : power + runLength % power;
        for (qsizetype count = 0; count < kept; ++count) {
            result += root;
        }
    }
    text = result;
}

void fixNewlines(QString& text)
{
    // Repeatedly replacing "\n\n\n" by "\n\n" leaves every run of three or more newlines as two.
    QString result;
    result.reserve(text.size());
    qsizetype run = 0;
    for (const QChar character : text) {
        // Any other character ends the run, including CR, so line breaks written as CR LF are not
        // reduced unless they are standardised first.
        run = character == u'\n' ? run + 1 : 0;
        if (run <= 2) {
            result += character;
        }
    }
    text = result;
    removeDuplicateConsecutiveOccurrencesOfString(text, QStringLiteral("\n\n"));
}

void trimLeadingWhitespace(QString& text)
{
    text.remove(0, skippingSet(text, CharacterSet::whitespaceAndNewlines()));
}

void trimTrailingWhitespace(QString& text)
{
    // With the floor at 0 a text of nothing but whitespace becomes empty.
    text.truncate(trailingStartInSet(text, CharacterSet::whitespaceAndNewlines(), 0));
}

void trimWhitespace(QString& text)
{
    trimLeadingWhitespace(text);
    trimTrailingWhitespace(text);
}

} // namespace MutableStringExtensions
