#pragma once

#include "text/CharacterSet.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringConverter>
#include <QStringList>
#include <QUrl>

// Text operations shared by every part of the application. All are pure functions of their arguments (the
// online file name operations without an explicit style read one user default) and may be called from any
// thread. Lengths, indexes and limits count UTF-16 code units, as QString does.
namespace StringExtensions {

// A range of UTF-16 code units.
struct Range {
    qsizetype location = 0;
    qsizetype length = 0;
    bool operator==(const Range&) const = default;
};

// The user default that selects the style of generated server file names.
inline constexpr char16_t GeneratedFilenameStyleKey[] = u"NVLGeneratedFilenameStyle";
inline constexpr int DefaultGeneratedFilenameStyle = 4;
// The style that leaves a name exactly as it is.
inline constexpr int UnchangedFilenameStyle = 999;

// File and path names

// A name safe for the local file system: trimmed, no leading ".", no "/", ":", "~", tab or newline, at most
// 255 code units with the extension kept when it fits.
QString stringSanitizedForFileName(const QString& name);
// `name` when nothing exists under it in `directory`, else the first free "name N.ext"; sanitised for the
// file system.
QString makeFilenameUniqueInDirectoryAtURL(const QString& name, const QUrl& directory);
// The same on a directory path, without the final sanitising.
QString makeFilenameUniqueInDirectory(const QString& name, const QString& directory);
// A server file name in the given `NVLGeneratedFilenameStyle` (0 to 4, 999 for unchanged).
QString stringSanitizedForOnlineFileName(const QString& name, int style);
// The same in the style of the user default.
QString stringSanitizedForOnlineFileName(const QString& name);
// The word separator of a file name style.
QString onlineFilenameSeparator(int style);
QString onlineFilenameSeparator();
// The style the user default holds.
int generatedFilenameStyle();
// `path` relative to the base directory `base`; `path` unchanged when it is not absolute.
QString relativePathFromPath(const QString& base, const QString& path);
// A file name from the first words of a text, up to its first full stop.
QString generateFilename(const QString& text);
QString generateFilenameTruncatingToPeriod(const QString& text, bool truncateToPeriod);
QString stringByAppendingPathComponents(const QString& path, const QStringList& components);
// The decomposed form the file system stores names in.
QString fileSystemRepresentationString(const QString& path);
// The name a file manager shows for the file at `path`.
QString fileDisplayName(const QString& path);
bool isEqualToFilename(const QString& name, const QString& other);

// Whitespace and newlines

QString stringByTrimmingWhitespace(const QString& text);
// "\n" and "\r" become spaces, runs of spaces collapse, whitespace is trimmed at both ends.
QString stringByRemovingNewlines(const QString& text);
// Newline characters and tabs become spaces, runs of spaces collapse, whitespace and newlines are trimmed.
QString stringByRemovingNewlinesAndTabs(const QString& text);
// "\r\n", "\n\r" and a lone "\r" become "\n".
QString stringByStandardizingNewlines(const QString& text);
QString stringByRemovingCharactersInSet(const QString& text, const nvl::CharacterSet& set);
QString stringByRemovingControlAndIllegalCharacters(const QString& text);
// Without U+FFFC, the rich text attachment character.
QString stringWithoutAttachments(const QString& text);
// The lines without their terminators ("\n", "\r", "\r\n", U+0085, U+2028, U+2029).
QStringList componentsSeparatedByLineSeparators(const QString& text);

// Comparison and search

// Equal when case, diacritics and character width are ignored.
bool isCaseInsensitiveEqualToString(const QString& text, const QString& other);
bool startsWith(const QString& text, const QString& prefix);
bool endsWith(const QString& text, const QString& suffix);
// Case-insensitive containment: the rule for every containment test on user and feed text.
bool containsString(const QString& text, const QString& other);
int numberOfOccurencesOfString(const QString& text, const QString& other);
// Where `other` occurs in `text`, ignoring case and diacritics in the current locale.
QList<Range> localizedStandardRangesOfString(const QString& text, const QString& other);
bool containsEmailAddress(const QString& text);

// Entities and escapes

// "&" escaped unless it starts one of the five named entities, then "<", ">", '"' and "'" escaped.
QString stringByEncodingEntities(const QString& text);
QString stringByDecodingEntities(const QString& text);
// Entity name to character.
const QHash<QString, QString>& entitiesDict();
// The order in which the entities are processed.
const QStringList& entitiesOrder();
// The characters of CharacterSetExtensions::xmlEncodedEntityCharacterSet() as "&#NNNN;".
QString stringByEncodingXMLEntities(const QString& text);
// Decimal numeric character references replaced by their characters; references that name no Unicode
// scalar value stay as they are.
QString stringByDecodingXMLEntities(const QString& text);
QString stringByEscapingBackslashes(const QString& text);
QString stringByEscapingQuotes(const QString& text);

// URL encodings

QString amazonS3QueryEncodedString(const QString& text);
QString amazonS3PathEncodedString(const QString& text);
// Percent-encodes every byte that may not stand in a URL and leaves the rest, "%" included, alone.
QString stringByPercentEncodingURLString(const QString& text);
QString percentEncodedURLString(const QString& text);

// Other operations

// The first character upper-cased (full mapping), the rest unchanged.
QString capitalizedKeyPath(const QString& keyPath);
QString stringByTruncatingMiddleWithMaxLength(const QString& text, qsizetype maxLength);
// "N days remaining" and so on, in the largest non-zero unit.
QString stringForTimeInterval(double seconds);
// At most `length` bytes, fewer when a zero byte comes first, decoded; empty for a null pointer.
QString stringWithCString(const char* bytes, QStringConverter::Encoding encoding, qsizetype length);

} // namespace StringExtensions

// In-place edits of a string.
namespace MutableStringExtensions {

void appendLine(QString& text, const QString& line);
// Each character of the set replaced by `replacement`; inserted text is never scanned again.
void replaceCharactersInSet(QString& text, const nvl::CharacterSet& set, const QString& replacement);
// Every run of `unit` repeated collapses as repeated "unitunit" to "unit" replacement would leave it.
void removeDuplicateConsecutiveOccurrencesOfString(QString& text, const QString& unit);
// Every run of three or more newlines becomes two.
void fixNewlines(QString& text);
void trimLeadingWhitespace(QString& text);
void trimTrailingWhitespace(QString& text);
void trimWhitespace(QString& text);

} // namespace MutableStringExtensions
